/*
 * Builds a report template in JSON from a title and a list of columns, and feeds it with rows held
 * in memory. The constructor lays out the page and registers the Filas binding with the report.
 * agregarFila then appends to that binding, and reporte() prepares the report by walking it. Add
 * the rows before calling reporte(), since later ones show only after another call. Template and
 * binding agree by name alone: the data set "Filas" and the fields C0, C1 and so on.
 */
#include "ListadoReporte.h"

#include <report/DataBinding.h>
#include <report/Report.h>
#include <report/TemplateFile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr double kAnchoUtil = 190; // A4 less the margins

// Positions and sizes are in millimetres, like the column widths. Text does not wrap, because the
// bands have fixed heights.
QJsonObject memo(const QString &name, double left, double top, double width, double height,
                 const QString &text, bool bold, const QString &hAlign = QStringLiteral("left"))
{
    return QJsonObject {
        {"kind", "memo"},
        {"name", name},
        {"left", left},
        {"top", top},
        {"width", width},
        {"height", height},
        {"text", text},
        {"font", QJsonObject {{"family", "Arial"}, {"size", 8}, {"bold", bold}}},
        {"hAlign", hAlign},
        {"wordWrap", false},
    };
}

} // namespace

// The rows as the engine walks them; the fields are C0, C1... plus the indentation.
class ListadoReporte::Filas : public report::DataBinding
{
public:
    // A row may carry fewer texts than there are columns; fieldText gives the missing ones as
    // empty.
    struct Fila
    {
        QStringList valores;
        int sangria = 0;
    };
    QList<Fila> filas;
    int actual = 0;

    // Must stay equal to the "dataSet" of the detail band and to the prefix in the [Filas."C0"]
    // expressions, or the template no longer finds these rows.
    QString userName() const override { return QStringLiteral("Filas"); }
    void first() override { actual = 0; }
    void next() override { ++actual; }
    bool eof() const override { return actual >= filas.size(); }
    // Guards fieldText when the cursor stands past the last row or the list is empty.
    bool hasRecord() const override { return actual >= 0 && actual < filas.size(); }
    QString fieldText(const QString &field) const override
    {
        if (!hasRecord())
            return {};
        const Fila &f = filas[actual];
        // The column number follows the first letter: "C3" gives 3, the fourth text. Just column 0
        // is indented, two spaces a step, so sangria 3 puts six in front.
        const int c = field.mid(1).toInt();
        if (c < 0 || c >= f.valores.size())
            return {};
        // Figure spaces keep their width where blanks at the start of a line might not.
        return c == 0 ? QString(f.sangria * 2, QChar(0x2007)) + f.valores[0] : f.valores[c];
    }
    QByteArray fieldBytes(const QString &field) const override { return fieldText(field).toUtf8(); }
};

ListadoReporte::ListadoReporte(const QString &titulo, const QList<Columna> &columnas)
    : m_filas(std::make_unique<Filas>())
    , m_reporte(std::make_unique<report::Report>())
{
    QJsonArray header {memo(QStringLiteral("Titulo"), 0, 0, kAnchoUtil, 6, titulo, true),
                       memo(QStringLiteral("Fecha"), kAnchoUtil - 50, 0, 50, 5,
                            QStringLiteral("[DATE] [TIME]"), false, QStringLiteral("right"))};
    QJsonArray data;
    // Each column starts where the previous one ended: widths 30, 40 and 20 start at 0, 30 and 70.
    // Widths are used as given, so a sum above kAnchoUtil runs past the right margin.
    double left = 0;
    for (int c = 0; c < columnas.size(); ++c) {
        const Columna &col = columnas[c];
        const QString align = col.derecha ? QStringLiteral("right") : QStringLiteral("left");
        header.append(memo(QStringLiteral("Cabeza%1").arg(c), left, 8, col.ancho, 5, col.titulo,
                           true, align));
        // Head and data cell share left edge, width and alignment, which keeps the titles over
        // their values. The quotes around C%1 are part of the expression.
        data.append(memo(QStringLiteral("Dato%1").arg(c), left, 0, col.ancho, 4.5,
                         QStringLiteral("[Filas.\"C%1\"]").arg(c), false, align));
        left += col.ancho;
    }
    header.append(QJsonObject {{"kind", "line"},
                               {"name", "Raya"},
                               {"left", 0},
                               {"top", 13.5},
                               {"width", kAnchoUtil},
                               {"height", 0}});
    // header and data must be complete by now, because QJsonArray is copied by value into the
    // page. The width of 210 less two margins of 10 gives the 190 of kAnchoUtil.
    const QJsonObject page {
        {"name", "Page1"},
        {"paperSize", 9},
        {"width", 210},
        {"height", 297},
        {"margins", QJsonObject {{"left", 10}, {"top", 10}, {"right", 10}, {"bottom", 10}}},
        {"bands",
         QJsonArray {
             QJsonObject {
                 {"type", "pageHeader"}, {"name", "Cabecera"}, {"height", 15}, {"objects", header}},
             QJsonObject {{"type", "masterData"},
                          {"name", "Detalle"},
                          {"height", 4.5},
                          {"dataSet", "Filas"},
                          {"objects", data}},
             QJsonObject {{"type", "pageFooter"},
                          {"name", "Pie"},
                          {"height", 6},
                          {"objects",
                           QJsonArray {memo(QStringLiteral("Pagina"), 0, 1, kAnchoUtil, 4,
                                            QStringLiteral("Página [PAGE#]"), false,
                                            QStringLiteral("right"))}}}}},
    };
    const QJsonObject doc {{"format", "dazarova-report-template"},
                           {"version", 1},
                           {"name", titulo},
                           {"pages", QJsonArray {page}}};
    m_reporte->setReportTemplate(
        report::TemplateFile::fromJson(QJsonDocument(doc).toJson(QJsonDocument::Compact)));
    // The report gets a plain pointer; this object keeps ownership of the rows.
    m_reporte->addBinding(m_filas.get());
}

// The binding is withdrawn while both objects still exist. The destructor also has to be defined
// here, where Filas and Report are complete types, for the unique_ptr members to delete them.
ListadoReporte::~ListadoReporte()
{
    m_reporte->removeBinding(m_filas.get());
}

void ListadoReporte::agregarFila(const QStringList &valores, int sangria)
{
    m_filas->filas.append({valores, sangria});
}

int ListadoReporte::filas() const
{
    return int(m_filas->filas.size());
}

report::Report &ListadoReporte::reporte()
{
    // Prepared on each call, so rows added since the last one are included. The reference is valid
    // only while this ListadoReporte lives.
    m_reporte->prepareReport(true);
    return *m_reporte;
}
