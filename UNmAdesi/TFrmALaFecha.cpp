/*
 * Lists a company's assignments as they stood at a chosen moment and offers the same rows as a
 * printable report. The method ver makes two server reads, joins designation names to the rows in
 * memory, and keeps the texts in m_filas and the moment in m_momento. Grid, fila and listado work
 * from those texts, so the report shows the moment last read, not a date merely typed in the
 * editor. Before the first ver the listing has no rows.
 */
#include "TFrmALaFecha.h"

#include <DNmAdesi/ListadoReporte.h>

#include <data/ClientDataSet.h>
#include <report/Report.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>
#include <ui/HandlerGuard.h>

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column order shared by the header, the rows built in ver and the widths in listado; a change
// here must be made in those places too.
const QStringList &titulos()
{
    static const QStringList t {QStringLiteral("Designación"), QStringLiteral("Árbol"),
                                QStringLiteral("Id."),         QStringLiteral("Nodo"),
                                QStringLiteral("Usuario"),     QStringLiteral("Fecha"),
                                QStringLiteral("Estado")};
    return t;
}

} // namespace

// The server is held by reference and used again at each ver, so it must outlive the window.
TFrmALaFecha::TFrmALaFecha(data::RemoteServer &servidor, int empresa, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_servidor(servidor)
    , m_empresa(empresa)
{
    setObjectName(QStringLiteral("FrmALaFecha"));
    // Closing destroys the window, so it must be created with new, and a plain pointer to it is
    // invalid after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Asignaciones a la fecha - empresa %1").arg(empresa));
    resize(760, 480);
    m_fecha = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    m_fecha->setObjectName(QStringLiteral("dteMomento"));
    m_fecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    m_fecha->setCalendarPopup(true);
    auto *ver = new QPushButton(tr("Ver"), this);
    ver->setObjectName(QStringLiteral("btnVer"));
    ver->setDefault(true);
    auto *previa = new QPushButton(tr("Vista previa..."), this);
    previa->setObjectName(QStringLiteral("btnVistaPrevia"));
    m_tabla = new QTableWidget(0, int(titulos().size()), this);
    m_tabla->setObjectName(QStringLiteral("tblALaFecha"));
    m_tabla->setHorizontalHeaderLabels(titulos());
    m_tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tabla->verticalHeader()->hide();
    m_tabla->horizontalHeader()->setStretchLastSection(true);
    m_resumen = new QLabel(this);
    m_resumen->setObjectName(QStringLiteral("lblResumen"));

    auto *barra = new QHBoxLayout;
    barra->addWidget(new QLabel(tr("Fecha y hora:"), this));
    barra->addWidget(m_fecha);
    barra->addWidget(ver);
    barra->addStretch(1);
    barra->addWidget(previa);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(barra);
    layout->addWidget(m_tabla, 1);
    layout->addWidget(m_resumen);
    // Inside the lambda the plain name would mean the local button, which hides the method; hence
    // this->ver.
    connect(ver, &QPushButton::clicked, this,
            [this] { ui::guard([&] { this->ver(m_fecha->dateTime()); }, this); });
    connect(previa, &QPushButton::clicked, this,
            [this] { ui::guard([&] { vistaPrevia(); }, this); });
}

TFrmALaFecha::~TFrmALaFecha() = default;

// The rows and the moment are replaced only after both datasets have opened, so an exception while
// opening either one leaves the previous list in place.
void TFrmALaFecha::ver(const QDateTime &momento)
{
    data::ClientDataSet nombres;
    nombres.setRemoteServer(&m_servidor);
    nombres.setProviderName(QStringLiteral("DtsPTemporal"));
    // The select order matters: the loop below reads the code as column 0 and the name as column
    // 1. Only names of type D are fetched.
    nombres.setCommandText(
        QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = ")
        + QString::number(m_empresa) + QStringLiteral(" AND TIP_JEDE = ")
        + rtl::quotedStr(QStringLiteral("D")));
    nombres.open();
    // Names by code, so each history row needs a hash lookup and not a query of its own. If a code
    // came twice, the later name would win.
    QHash<int, QString> nombre;
    for (int r = 0; r < nombres.recordCount(); ++r)
        nombre.insert(rtl::varToInt(nombres.rowValue(r, 0)),
                      rtl::varToString(nombres.rowValue(r, 1)).trimmed());

    data::ClientDataSet h;
    h.setRemoteServer(&m_servidor);
    h.setProviderName(QStringLiteral("DtsPNmHadesi"));
    h.createParam(QStringLiteral("COD_EMPR"), data::FieldType::SmallInt).value = m_empresa;
    h.createParam(QStringLiteral("A_LA_FECHA"), data::FieldType::DateTime).value = momento;
    h.open();
    auto texto = [&h](int r, const char *campo) {
        return rtl::varToString(h.rowValue(r, h.fieldByName(QLatin1String(campo))->index()))
            .trimmed();
    };
    m_filas.clear();
    for (int r = 0; r < h.recordCount(); ++r) {
        const QString jede = texto(r, "COD_JEDE");
        // A code without a name gives an empty string, and the row then shows the code alone: "15
        // Gerente" with a name, "15" without.
        const QString n = nombre.value(jede.toInt());
        const QDateTime hora =
            h.rowValue(r, h.fieldByName(QStringLiteral("ACT_HORA"))->index()).toDateTime();
        // Seven texts in the order of titulos; listado passes them to the report unchanged.
        m_filas.append({n.isEmpty() ? jede : jede + QLatin1Char(' ') + n, texto(r, "COD_ARBO"),
                        texto(r, "IDE_ARBO"), texto(r, "RMT_ANIV"), texto(r, "ACT_USUA"),
                        hora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                        texto(r, "ACT_ESTA")});
    }
    // Kept for the report's title, because the editor can be changed afterwards without a new
    // reading.
    m_momento = momento;
    // Brings the editor into line when ver is called with a moment that did not come from it.
    m_fecha->setDateTime(momento);
    m_tabla->setRowCount(int(m_filas.size()));
    // The table owns its items, and setItem deletes the one it replaces, so repeated readings do
    // not pile them up.
    for (int r = 0; r < m_filas.size(); ++r)
        for (int c = 0; c < m_filas[r].size(); ++c)
            m_tabla->setItem(r, c, new QTableWidgetItem(m_filas[r][c]));
    m_tabla->resizeColumnsToContents();
    m_resumen->setText(tr("%1 asignaciones al %2")
                           .arg(m_filas.size())
                           .arg(momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
}

int TFrmALaFecha::filas() const
{
    return int(m_filas.size());
}

// The index must lie between 0 and filas() - 1; it is not checked here.
QStringList TFrmALaFecha::fila(int i) const
{
    return m_filas[i];
}

std::unique_ptr<ListadoReporte> TFrmALaFecha::listado() const
{
    // One width per title, indexed by the same counter, so a new title without a width here would
    // read past the array.
    const double anchos[] = {70, 14, 10, 18, 22, 36, 14};
    QList<ListadoReporte::Columna> columnas;
    // The last member is true for columns 1 to 3: tree, identifier and node.
    for (int c = 0; c < titulos().size(); ++c)
        columnas.append({titulos()[c], anchos[c], c >= 1 && c <= 3});
    auto out = std::make_unique<ListadoReporte>(
        tr("Asignaciones de la empresa %1 al %2")
            .arg(m_empresa)
            .arg(m_momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))),
        columnas);
    for (const QStringList &f : m_filas)
        out->agregarFila(f);
    return out;
}

void TFrmALaFecha::vistaPrevia()
{
    // Held in a member so that the report outlives this call. A further preview replaces the
    // listing and frees the earlier one.
    m_listado = listado();
    m_listado->reporte().showPreparedReport(this);
}
