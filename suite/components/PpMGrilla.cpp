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

PpMGrilla::PpMGrilla(TOrvaneDBgrid *grid, Exportar *exportar, QWidget *parent)
    : QMenu(parent)
    , m_grid(grid)
    , m_exportar(exportar)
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
            [this] { ui::guard([&] { exportarCsv(); }, parentWidget()); });
    connect(xlsx, &QAction::triggered, this,
            [this] { ui::guard([&] { exportarXlsx(); }, parentWidget()); });
    connect(color, &QAction::triggered, this,
            [this] { ui::guard([&] { colores(); }, parentWidget()); });

    pedirArchivo = [this](const QString &suggested, const QString &filter) {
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
        connect(grid, &QWidget::customContextMenuRequested, this,
                [this](const QPoint &at) { popup(m_grid->viewport()->mapToGlobal(at)); });
    }
}

PpMGrilla::~PpMGrilla() = default;

void PpMGrilla::exportarCsv()
{
    exportarA(false);
}

void PpMGrilla::exportarXlsx()
{
    exportarA(true);
}

void PpMGrilla::exportarA(bool xlsx)
{
    if (!m_grid || !m_exportar)
        return;
    const QString ext = xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv");
    const QString filter = xlsx ? tr("Libro de Excel (*.xlsx)") : tr("Texto separado (*.csv)");
    const auto settings = ui::userSettings();
    QString dir =
        settings ? settings->value(QStringLiteral("exportar/carpeta")).toString() : QString();
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    QString path = pedirArchivo(QDir(dir).filePath(NombreArchivo + ext), filter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(ext, Qt::CaseInsensitive))
        path += ext;
    if (settings)
        settings->setValue(QStringLiteral("exportar/carpeta"), QFileInfo(path).absolutePath());
    m_exportar->setTitulo(NombreArchivo);
    if (m_exportar->ejecutar(m_grid, path, xlsx ? Exportar::Formato::Xlsx : Exportar::Formato::Csv))
        ui::showMessage(
            tr("Se exportaron %n fila(s) a \"%1\".", nullptr, m_grid->model()->rowCount())
                .arg(QDir::toNativeSeparators(path)),
            parentWidget());
}

void PpMGrilla::colores()
{
    if (!m_grid)
        return;
    ColorGrilla dialog(parentWidget());
    dialog.setColores(m_grid->ColorFilaA(), m_grid->ColorFilaB(), m_grid->ColorFoco());
    if (!dialog.ejecutar())
        return;
    m_grid->setColorFilaA(dialog.colorFilaA());
    m_grid->setColorFilaB(dialog.colorFilaB());
    m_grid->setColorFoco(dialog.colorFoco());
    m_grid->guardarPreferencias();
}
