/*
 * Shows the change history of the data source's current record in a grid, one row for each datum
 * whose text differs before and after. Link notifications, setDataSource and showEvent end in
 * programar, which folds them into a single deferred recargar. That calls leer to fill m_lineas,
 * then fills the grid through fila. Export reads the same m_lineas through the same fila, so it
 * covers the rows last read. Until setConexion has supplied a server, a reading leaves the panel
 * empty.
 */
#include "PanelHistorial.h"

#include <suite/components/Exportar.h>

#include <data/ClientDataSet.h>
#include <rtl/Variants.h>
#include <ui/HandlerGuard.h>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One compared datum. The campo is a column name without its side: leer puts A_ or N_ in front, so
// COD_ARBO is read from A_COD_ARBO and N_COD_ARBO.
struct Dato
{
    const char *campo;
    const char *titulo;
};

// What a user reads as the record's data; the audit stamps are the panel's own who and when.
const Dato kDatos[] = {{"COD_EMPR", "Empresa"},
                       {"TIP_JEDE", "Tipo"},
                       {"COD_JEDE", "Designación"},
                       {"COD_ARBO", "Árbol"},
                       {"IDE_ARBO", "Identificador del árbol"},
                       {"RMT_ANIV", "Nodo"},
                       {"ACT_ESTA", "Estado"}};

// Turns the one-letter code into its title; an unknown code comes back as it is, so the row still
// shows something.
QString movimiento(const QString &tipo)
{
    if (tipo == QLatin1String("A"))
        return QStringLiteral("Alta");
    if (tipo == QLatin1String("M"))
        return QStringLiteral("Modificación");
    if (tipo == QLatin1String("B"))
        return QStringLiteral("Baja");
    return tipo;
}

} // namespace

PanelHistorial::PanelHistorial(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PnlHistorial"));
    m_titulo = new QLabel(tr("Historial"), this);
    m_titulo->setObjectName(QStringLiteral("lblHistorial"));
    QFont bold = m_titulo->font();
    bold.setBold(true);
    m_titulo->setFont(bold);
    auto *boton = new QPushButton(tr("Exportar..."), this);
    boton->setObjectName(QStringLiteral("btnExportarHistorial"));
    m_tabla = new QTableWidget(0, int(titulos().size()), this);
    m_tabla->setObjectName(QStringLiteral("tblHistorial"));
    m_tabla->setHorizontalHeaderLabels(titulos());
    m_tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tabla->verticalHeader()->hide();
    m_tabla->horizontalHeader()->setStretchLastSection(true);
    m_tabla->setAlternatingRowColors(true);
    auto *barra = new QHBoxLayout;
    barra->addWidget(m_titulo, 1);
    barra->addWidget(boton);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addLayout(barra);
    layout->addWidget(m_tabla, 1);
    connect(boton, &QPushButton::clicked, this, [this] { ui::guard([&] { exportar(); }, this); });
}

PanelHistorial::~PanelHistorial() = default;

// Schedules a reading itself, so the panel is refreshed for the new source without waiting for a
// notification. While the panel is hidden this does nothing, and showEvent makes up for it.
void PanelHistorial::setDataSource(data::DataSource *source)
{
    linkTo(source);
    programar();
}

// The order here must match fila, since grid and export pair titles with values by position only.
QStringList PanelHistorial::titulos()
{
    return {tr("Fecha y hora"), tr("Usuario"), tr("Movimiento"),
            tr("Dato"),         tr("Antes"),   tr("Después")};
}

// The date stays a QDateTime in the variant, and recargar formats it for the grid. The index must
// be within m_lineas; it is not checked here.
QVariantList PanelHistorial::fila(int i) const
{
    const Linea &l = m_lineas[i];
    return {l.hora, l.usuario, l.movimiento, l.dato, l.antes, l.despues};
}

void PanelHistorial::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    programar();
}

// Notifications arrive inside dataset operations: the reading waits for the event loop.
void PanelHistorial::programar()
{
    // One pending reading serves a whole burst of notifications. Requests made while hidden are
    // dropped without loss, because showEvent asks again.
    if (m_programado || !isVisible())
        return;
    m_programado = true;
    // With this as context object, the timer's call is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before reading, so a notification that arrives during recargar can schedule
        // another one.
        m_programado = false;
        ui::guard([&] { recargar(); }, this);
    });
}

// Rows keep the order in which the server returns them; nothing here sorts. One history row can
// give several lines, or none when no listed datum differs.
QList<PanelHistorial::Linea> PanelHistorial::leer(data::RemoteServer &servidor, int empresa,
                                                  const QString &tipo, int designacion)
{
    data::ClientDataSet h;
    h.setRemoteServer(&servidor);
    h.setProviderName(QStringLiteral("DtsPNmHadesi"));
    h.createParam(QStringLiteral("COD_EMPR"), data::FieldType::SmallInt).value = empresa;
    h.createParam(QStringLiteral("TIP_JEDE"), data::FieldType::String).value = tipo;
    h.createParam(QStringLiteral("COD_JEDE"), data::FieldType::SmallInt).value = designacion;
    h.open();
    auto col = [&h](const QString &name) { return h.fieldByName(name)->index(); };
    const int cHora = col(QStringLiteral("HOR_HIST")), cUsua = col(QStringLiteral("COD_USUA")),
              cTipo = col(QStringLiteral("TIP_HIST")), cJede = col(QStringLiteral("COD_JEDE")),
              cNomJede = col(QStringLiteral("NOM_JEDE"));
    QList<Linea> out;
    for (int r = 0; r < h.recordCount(); ++r) {
        // Who, when and movement are common to the row's lines, so they are read once and copied
        // into each.
        Linea base;
        base.hora = h.rowValue(r, cHora).toDateTime();
        base.usuario = rtl::varToString(h.rowValue(r, cUsua)).trimmed();
        base.movimiento = movimiento(rtl::varToString(h.rowValue(r, cTipo)).trimmed());
        // Text of one side of a datum. Null and blank both become an empty string, so a change
        // between them gives no line.
        auto texto = [&](const QString &prefix, const Dato &d) {
            const QVariant v = h.rowValue(r, col(prefix + QLatin1String(d.campo)));
            if (rtl::varIsNull(v))
                return QString();
            QString t = rtl::varToString(v).trimmed();
            const QString campo = QLatin1String(d.campo);
            // The node carries the level name of its own side: code 12 with A_NOM_NIVE "Ventas"
            // reads "12 Ventas". As the name is part of the compared text, a different name under
            // the same code also gives a line.
            if (campo == QLatin1String("RMT_ANIV")) {
                const QString nombre =
                    rtl::varToString(h.rowValue(r, col(prefix + QStringLiteral("NOM_NIVE"))))
                        .trimmed();
                if (!nombre.isEmpty())
                    t += QLatin1Char(' ') + nombre;
            } else if (campo == QLatin1String("COD_JEDE")
                       && rtl::varToString(h.rowValue(r, cJede)).trimmed() == t) {
                // The row brings a single name, belonging to its own COD_JEDE, so only a side with
                // that code gets it. For a row of 15, a side with 15 shows the name and a side
                // with 12 shows the bare number.
                const QString nombre = rtl::varToString(h.rowValue(r, cNomJede)).trimmed();
                if (!nombre.isEmpty())
                    t += QLatin1Char(' ') + nombre;
            }
            return t;
        };
        for (const Dato &d : kDatos) {
            Linea l = base;
            l.dato = QString::fromUtf8(d.titulo);
            l.antes = texto(QStringLiteral("A_"), d);
            l.despues = texto(QStringLiteral("N_"), d);
            // Compares the displayed texts, not the raw values, so differences lost in trimming
            // are not reported.
            if (l.antes != l.despues)
                out.append(l);
        }
    }
    return out;
}

void PanelHistorial::recargar()
{
    m_lineas.clear();
    data::DataSource *source = linkedSource();
    data::ClientDataSet *ds = source ? source->dataSet() : nullptr;
    // A record still in Insert state is left out, even if its key fields are already filled in.
    if (m_servidor && ds && ds->active() && ds->recordCount() > 0
        && ds->state() != data::DataSetState::Insert) {
        data::Field *empr = ds->fieldByName(QStringLiteral("COD_EMPR"));
        data::Field *tipo = ds->fieldByName(QStringLiteral("TIP_JEDE"));
        data::Field *jede = ds->fieldByName(QStringLiteral("COD_JEDE"));
        if (!empr->isNull() && !tipo->isNull() && !jede->isNull()) {
            m_lineas = leer(*m_servidor, empr->asInteger(), tipo->asString(), jede->asInteger());
            m_titulo->setText(tr("Historial de la designación %1").arg(jede->asInteger()));
        }
    }
    // Also reached when the key was complete but the server returned no differences, so the title
    // names a designation only above actual lines.
    if (m_lineas.isEmpty())
        m_titulo->setText(tr("Historial"));
    m_tabla->setRowCount(int(m_lineas.size()));
    for (int i = 0; i < m_lineas.size(); ++i) {
        const QVariantList values = fila(i);
        for (int c = 0; c < values.size(); ++c) {
            // Only column 0 holds a date; the remaining columns are already text.
            const QString text = c == 0
                ? values[c].toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                : values[c].toString();
            m_tabla->setItem(i, c, new QTableWidgetItem(text));
        }
    }
    m_tabla->resizeColumnsToContents();
}

void PanelHistorial::exportar()
{
    QString filtro;
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Exportar historial"), QStringLiteral("Historial.xlsx"),
        tr("Libro de Excel (*.xlsx);;Texto separado por comas (*.csv)"), &filtro);
    // Cancelling the dialog gives an empty path, and nothing is written.
    if (!path.isEmpty())
        exportarA(path);
}

void PanelHistorial::exportarA(const QString &path)
{
    Exportar e(this);
    e.setTitle(tr("Historial"));
    // Rows are fetched by index through fila. The ending decides the format regardless of case:
    // "datos.CSV" gives CSV, while "datos" or any other ending gives XLSX.
    e.run(
        titulos(), int(m_lineas.size()), [this](int i) { return fila(i); }, path,
        path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ? Exportar::Format::Csv
                                                                  : Exportar::Format::Xlsx);
}
