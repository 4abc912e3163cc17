/*
 * Puts export and colour commands into a grid's context menu. A request on the grid opens the menu
 * at the pointer, and both export actions meet in exportTo(), which gets a path through askPath
 * and hands it with the grid to the exporter. The grid is watched by a QPointer and may be
 * destroyed first; the exporter is a plain pointer and must stay alive as long as the menu can
 * export.
 */
#include "PpMGrilla.h"

#include <suite/components/ColorGrilla.h>
#include <suite/components/Exportar.h>
#include <suite/components/TOrvaneDBgrid.h>

#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>
#include <ui/UserSettings.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

PpMGrilla::PpMGrilla(TOrvaneDBgrid *grid, Exportar *exporter, QWidget *parent)
    : QMenu(parent)
    , m_grid(grid)
    , m_exporter(exporter)
{
    setObjectName(QStringLiteral("PpMGrilla"));
    QAction *csv = addAction(tr("Exportar a &CSV..."));
    csv->setObjectName(QStringLiteral("MniExportarCsv"));
    QAction *xlsx = addAction(tr("Exportar a &Excel (XLSX)..."));
    xlsx->setObjectName(QStringLiteral("MniExportarXlsx"));
    addSeparator();
    QAction *color = addAction(tr("C&olores de la grilla..."));
    color->setObjectName(QStringLiteral("MniColorGrilla"));
    connect(csv, &QAction::triggered, this,
            [this] { ui::guard([&] { exportCsv(); }, parentWidget()); });
    connect(xlsx, &QAction::triggered, this,
            [this] { ui::guard([&] { exportXlsx(); }, parentWidget()); });
    connect(color, &QAction::triggered, this,
            [this] { ui::guard([&] { colors(); }, parentWidget()); });

    // A replaceable function, so a caller can supply a path without a dialog; exportTo() relies
    // only on an empty string meaning that nothing was chosen.
    askPath = [this](const QString &suggested, const QString &filter) {
        QFileDialog dialog(parentWidget(), tr("Exportar la grilla"), suggested, filter);
        dialog.setObjectName(QStringLiteral("DlgExportar"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.selectFile(suggested);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };

    if (grid) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        // The position comes in viewport coordinates, hence the mapping through the viewport. With
        // this as context the connection ends with the menu.
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { popup(m_grid->viewport()->mapToGlobal(at)); });
    }
}

PpMGrilla::~PpMGrilla() = default;

void PpMGrilla::exportCsv()
{
    exportTo(false);
}

void PpMGrilla::exportXlsx()
{
    exportTo(true);
}

void PpMGrilla::exportTo(bool xlsx)
{
    // A grid destroyed in the meantime reads as null here, and the command does nothing.
    if (!m_grid || !m_exporter)
        return;
    const QString ext = xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    const QString filter = xlsx ? tr("Libro de Excel (*.xlsx)") : tr("Texto separado (*.csv)");
    const auto settings = ui::userSettings();
    QString dir =
        settings ? settings->value(QStringLiteral("exportar/carpeta")).toString() : QString();
    // The folder of the last export is used only while it still exists; the documents folder and
    // then the home folder stand in for it.
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    QString path = askPath(QDir(dir).filePath(FileName + ext), filter);
    if (path.isEmpty())
        return;
    // A typed "ventas" becomes "ventas.csv", while "ventas.CSV" is kept because case is ignored.
    if (!path.endsWith(ext, Qt::CaseInsensitive))
        path += ext;
    // Stored before the export runs, so the folder is remembered even when run() fails.
    if (settings)
        settings->setValue(QStringLiteral("exportar/carpeta"), QFileInfo(path).absolutePath());
    m_exporter->setTitle(FileName);
    if (m_exporter->run(m_grid, path, xlsx ? Exportar::Format::Xlsx : Exportar::Format::Csv))
        ui::showMessage(
            tr("Se exportaron %n fila(s) a \"%1\".", nullptr, m_grid->model()->rowCount())
                .arg(QDir::toNativeSeparators(path)),
            parentWidget());
}

void PpMGrilla::colors()
{
    if (!m_grid)
        return;
    ColorGrilla dialog(parentWidget());
    dialog.setColors(m_grid->ColorFilaA(), m_grid->ColorFilaB(), m_grid->ColorFoco());
    if (!dialog.run())
        return;
    // The colours go to the grid before saveSettings(), so that the new ones are there to be
    // saved; a dialog that was given up changes neither.
    m_grid->setColorFilaA(dialog.colorFilaA());
    m_grid->setColorFilaB(dialog.colorFilaB());
    m_grid->setColorFoco(dialog.colorFoco());
    m_grid->saveSettings();
}
