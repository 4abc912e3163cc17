/*
 * Imports assignments from a sheet in two steps, a check with preview and then the writing. In
 * abrirArchivo the sheet is read and handed to m_importacion, whose rows mostrar draws. The user
 * may untick rows, and importar copies the ticks back, applies them and draws the rows again with
 * any errors. Table row r stands for filas()[r] throughout; that position is the only link between
 * them, so the table must not be sorted or filtered on its own.
 */
#include "TFrmImportar.h"

#include <DNmAdesi/LectorHoja.h>

#include <ui/HandlerGuard.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// The server is handed on to m_importacion for the dialog's whole life; usuario comes by value, so
// it can be moved into the member.
TFrmImportar::TFrmImportar(data::RemoteServer &server, int empresa, QString usuario,
                           QWidget *parent)
    : QDialog(parent)
    , m_importacion(server, empresa)
    , m_usuario(std::move(usuario))
{
    setObjectName(QStringLiteral("FrmImportar"));
    setWindowTitle(tr("Importar asignaciones - empresa %1").arg(empresa));
    resize(820, 520);
    auto *archivo = new QPushButton(tr("Archivo..."), this);
    archivo->setObjectName(QStringLiteral("btnArchivo"));
    m_todoONada =
        new QCheckBox(tr("Todo o nada: si una fila es rechazada no se escribe ninguna"), this);
    m_todoONada->setObjectName(QStringLiteral("chkTodoONada"));
    m_todoONada->setChecked(true);
    auto *importar = new QPushButton(tr("Importar"), this);
    importar->setObjectName(QStringLiteral("btnImportar"));
    auto *cerrar = new QPushButton(tr("Cerrar"), this);
    m_tabla = new QTableWidget(0, 4, this);
    m_tabla->setObjectName(QStringLiteral("tblVistaPrevia"));
    m_tabla->setHorizontalHeaderLabels(
        {tr("Línea"), tr("Designación y nodo"), tr("Movimiento"), tr("Estado")});
    // Stops text editing only; the check boxes in the first column still answer to clicks.
    m_tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tabla->verticalHeader()->hide();
    m_tabla->horizontalHeader()->setStretchLastSection(true);
    m_progreso = new QProgressBar(this);
    m_progreso->setObjectName(QStringLiteral("prgImportar"));
    m_progreso->setValue(0);
    m_resumen = new QLabel(this);
    m_resumen->setObjectName(QStringLiteral("lblResumen"));

    auto *arriba = new QHBoxLayout;
    arriba->addWidget(archivo);
    arriba->addWidget(m_todoONada, 1);
    auto *abajo = new QHBoxLayout;
    abajo->addWidget(m_progreso, 1);
    abajo->addWidget(importar);
    abajo->addWidget(cerrar);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(arriba);
    layout->addWidget(m_tabla, 1);
    layout->addWidget(m_resumen);
    layout->addLayout(abajo);

    connect(archivo, &QPushButton::clicked, this, [this] {
        ui::guard(
            [&] {
                const QString path = QFileDialog::getOpenFileName(
                    this, tr("Importar asignaciones"), QString(),
                    tr("Hojas (*.xlsx *.csv);;Libro de Excel (*.xlsx);;Texto separado (*.csv)"));
                if (!path.isEmpty())
                    abrirArchivo(path);
            },
            this);
    });
    connect(importar, &QPushButton::clicked, this,
            [this] { ui::guard([&] { this->importar(); }, this); });
    connect(cerrar, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmImportar::~TFrmImportar() = default;

void TFrmImportar::abrirArchivo(const QString &path)
{
    // The sheet is read completely before revisar is called, so an exception in leerHoja leaves
    // the rows of the previous file as they were.
    m_importacion.revisar(leerHoja(path));
    m_progreso->setValue(0);
    mostrar();
}

void TFrmImportar::mostrar()
{
    const auto &filas = m_importacion.filas();
    m_tabla->setRowCount(int(filas.size()));
    int ok = 0;
    for (int r = 0; r < filas.size(); ++r) {
        const ImportacionAsignaciones::Fila &f = filas[r];
        auto *linea = new QTableWidgetItem(QString::number(f.linea));
        // An empty motivo means that the row can be imported. Only such rows get a check state,
        // and with it a box; ok counts them whether ticked or not.
        if (f.motivo.isEmpty()) {
            linea->setFlags(linea->flags() | Qt::ItemIsUserCheckable);
            linea->setCheckState(f.aceptada ? Qt::Checked : Qt::Unchecked);
            ++ok;
        }
        m_tabla->setItem(r, 0, linea);
        // Falls back from the description to the designation's number, and to an empty cell when
        // that number is not positive.
        m_tabla->setItem(r, 1,
                         new QTableWidgetItem(
                             f.descripcion.isEmpty()
                                 ? (f.designacion > 0 ? QString::number(f.designacion) : QString())
                                 : f.descripcion));
        // The movement is named only for importable rows; a row with a motivo leaves the cell
        // empty.
        m_tabla->setItem(r, 2,
                         new QTableWidgetItem(f.motivo.isEmpty()
                                                  ? (f.nueva ? tr("Alta") : tr("Cambio de nodo"))
                                                  : QString()));
        // An error comes before a motivo, and OK appears only when both are empty. A row with an
        // error but no motivo turns red yet keeps its box and still counts as importable.
        const QString estado = !f.error.isEmpty() ? f.error
            : !f.motivo.isEmpty()                 ? f.motivo
                                                  : tr("OK");
        auto *item = new QTableWidgetItem(estado);
        if (!f.motivo.isEmpty() || !f.error.isEmpty())
            item->setForeground(QColor(0xb0, 0x30, 0x20));
        m_tabla->setItem(r, 3, item);
    }
    m_tabla->resizeColumnsToContents();
    // Rows with errors are those with a motivo: of 10 rows with 3 motivos, the text gives 7
    // importable and 3 with errors.
    m_resumen->setText(tr("%1 filas: %2 se pueden importar, %3 con errores")
                           .arg(filas.size())
                           .arg(ok)
                           .arg(filas.size() - ok));
}

int TFrmImportar::importar()
{
    auto &filas = m_importacion.filas();
    for (int r = 0; r < filas.size(); ++r) {
        QTableWidgetItem *item = m_tabla->item(r, 0);
        // Set anew for each row before writing, so ticks changed since the last drawing count. A
        // row with a motivo stays out whatever its cell says.
        filas[r].aceptada = filas[r].motivo.isEmpty() && item && item->checkState() == Qt::Checked;
    }
    const int escritas =
        m_importacion.aplicar(m_todoONada->isChecked(), m_usuario, [this](int n, int total) {
            m_progreso->setMaximum(total);
            m_progreso->setValue(n);
            // Lets the bar repaint during the writing. User input is held back until later, so a
            // click cannot start a second import or close the dialog from within this call.
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
    mostrar();
    // Has to follow mostrar, which writes the summary from scratch and would erase the added
    // count.
    m_resumen->setText(m_resumen->text() + tr("; %1 filas escritas").arg(escritas));
    // Listeners hear only of imports that wrote something; with 0 rows written no signal is sent.
    if (escritas > 0)
        emit importado(escritas);
    return escritas;
}
