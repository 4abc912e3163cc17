// The engine on its own over an in-memory binding: expressions and the value callback, the
// stretch and shift rules, page breaks with header and footer, and the files it reads and writes.
#include "MemoryBinding.h"
#include "TestTemplates.h"

#include <data/ClientDataSet.h>
#include <report/DataSetBinding.h>
#include <report/ExpressionEvaluator.h>
#include <report/FontResolver.h>
#include <report/PreparedReport.h>
#include <report/Report.h>
#include <report/ReportPreparer.h>
#include <report/ReportVariables.h>
#include <report/TemplateFile.h>
#include <report/TextLayouter.h>
#include <rtl/Exceptions.h>

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

#include <FakeServer.h>

using namespace report;
using reporttest::band;
using reporttest::font;
using reporttest::numberedRows;

namespace {

// A fixed moment keeps the expected texts constant. Its day, month, hour, minute and second differ
// and have one digit, so swapped parts or a missing leading zero would show.
const QDateTime kPreparedAt(QDate(2026, 3, 4), QTime(5, 6, 7));

// A Letter page with margins of 10 mm: header 25 mm, data bands, footer 4 mm.
ReportTemplate letterTemplate(double dataHeight = 110)
{
    ReportObject name = ReportObject::memo(QStringLiteral("Name"), QRectF(40, 3, 120, 5),
                                           QStringLiteral("[Empresa.\"NOM\"]"), font(10, true));
    // The name may grow to the full height of its band; the number and the title below it shift
    // when its text reaches them.
    name.stretchMode = StretchMode::MaxHeight;
    ReportObject nit = ReportObject::memo(QStringLiteral("Nit"), QRectF(110, 8, 50, 4),
                                          QStringLiteral("NIT: [Empresa.\"NIT\"]"), font(8, true));
    nit.shiftMode = ShiftMode::WhenOverlapped;
    ReportObject title = ReportObject::memo(QStringLiteral("Title"), QRectF(40, 11.97, 120, 4),
                                            QStringLiteral("Listado"), font(8, true));
    title.stretchMode = StretchMode::MaxHeight;
    title.shiftMode = ShiftMode::WhenOverlapped;
    // It may shift like the others, but it starts at 170 mm while the name ends at 160, so the two
    // do not meet sideways. stretchAndShift() relies on that.
    ReportObject beside = ReportObject::memo(QStringLiteral("Beside"), QRectF(170, 12, 26, 4),
                                             QStringLiteral("Página: [PAGE#]"), font(6, true));
    beside.shiftMode = ShiftMode::WhenOverlapped;
    ReportBand header = band(BandType::PageHeader, 25, {name, nit, title, beside});
    header.canStretch = true;
    // Qualified because this function has the same name as the shared helper it calls.
    return reporttest::letterTemplate(
        QStringLiteral("Prueba"),
        {header,
         band(BandType::MasterData, dataHeight,
              {ReportObject::memo(QStringLiteral("Value"), QRectF(0, 1, 100, 5),
                                  QStringLiteral("[Filas.\"V\"]"), font(10)),
               ReportObject::line(QStringLiteral("Bottom"), QRectF(0, dataHeight, 196, 0))}),
         band(BandType::PageFooter, 4,
              {ReportObject::memo(QStringLiteral("Foot"), QRectF(0, 0, 40, 4),
                                  QStringLiteral("Pie [PAGE#]"), font(8))})});
}

QList<QVariantMap> rowsOf(int n)
{
    return numberedRows(QStringLiteral("Fila %1"), n);
}

// Finds the nth item of that name, counting from 0, or null if there are fewer. The counter goes
// down only on a matching name, since && skips it otherwise: with nth = 1 the first match lowers
// it to 0 and the second is returned. The pointer leads into the page, which must outlive it.
const PreparedItem *item(const PreparedPage &page, const QString &name, int nth = 0)
{
    for (const auto &i : page.items)
        if (i.objectName == name && nth-- == 0)
            return &i;
    return nullptr;
}

int countItems(const PreparedPage &page, const QString &name)
{
    return int(std::count_if(page.items.begin(), page.items.end(),
                             [&](const PreparedItem &i) { return i.objectName == name; }));
}

// The two datasets the template reads and the table that finds them by name. Tests fill rows and
// adjust company before calling prepare().
struct Fixture
{
    MemoryBinding company {
        QStringLiteral("Empresa"),
        {{{QStringLiteral("NOM"), QStringLiteral("Acme S.A.")}, {QStringLiteral("NIT"), 900123}}}};
    MemoryBinding rows {QStringLiteral("Filas")};
    // Holds pointers to the two members above, so it has to be declared after them, and a copied
    // Fixture would still point at the bindings of the first.
    QHash<QString, DataBinding *> bindings = reporttest::bindingsOf({&company, &rows});

    // Builds a new preparer for each call, so nothing is carried over from an earlier preparation,
    // and stamps the result with the fixed moment.
    PreparedReport prepare(const ReportTemplate &t, ValueCallback cb = {})
    {
        ReportPreparer preparer(t, bindings, std::move(cb));
        return preparer.prepare(kPreparedAt);
    }
};

} // namespace

// Goes from the small parts to the whole: expressions and variables, line breaking, layout and
// page breaks, the Report object with its error handling and accumulated pages, then pictures,
// search and the two file formats. Each slot builds its own data, so they do not depend on one
// another.
class TestReportEngine : public QObject
{
    Q_OBJECT
private slots:
    void expressions_data();
    void expressions();
    void expressionErrors_data();
    void expressionErrors();
    void textsExpandedAgainReadTheirValuesAgain();
    void dataSetFieldsFollowTheDataSetReopened();
    void valueCallback();
    void variableCategories();
    void lineBreaking();
    void justifiedLines();
    void stretchAndShift_data();
    void stretchAndShift();
    void pageBreaks_data();
    void pageBreaks();
    void bandTallerThanPage();
    void dataErrorEndsPreparation();
    void clearLastReport();
    void picturesByContent();
    void findText();
    void preparedFileRoundTrip();
    void preparedFileRejectsDamage_data();
    void preparedFileRejectsDamage();
    void templateFileRoundTrip();
    void templateFileRejects_data();
    void templateFileRejects();
};

void TestReportEngine::expressions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("field") << "[Empresa.\"NOM\"]"
                           << "Acme S.A.";
    QTest::newRow("fields with text") << "NIT: [Empresa.\"NIT\"] - [Empresa.\"NOM\"]"
                                      << "NIT: 900123 - Acme S.A.";
    QTest::newRow("page") << "Página: [PAGE#]"
                          << "Página: 3";
    QTest::newRow("date of preparation") << "Fecha: [DATE]"
                                         << "Fecha: 04/03/2026";
    QTest::newRow("time of preparation") << "Hora: [TIME]"
                                         << "Hora: 05:06:07";
    QTest::newRow("variable from callback") << "Orvane: [gStNomProg]"
                                            << "Orvane: DAzArova";
    // A declared name without a value prints as nothing. A name that is not declared is an error
    // instead, as expressionErrors() shows.
    QTest::newRow("declared variable left empty") << "Usuario: [gStCodUsua]"
                                                  << "Usuario: ";
    QTest::newRow("blank inside brackets") << "[ PAGE# ]"
                                           << "3";
    // The field's content looks like expressions itself. It must come out as it is: a value is
    // inserted once and not expanded in turn.
    QTest::newRow("value is not read again") << "[Empresa.\"RAW\"]"
                                             << "[PAGE#] [Empresa.\"NOM\"]";
    // A bracket without its partner does not open an expression and stays in the text.
    QTest::newRow("unpaired bracket is text") << "a [b"
                                              << "a [b";
    QTest::newRow("no expression") << "Asignaciones"
                                   << "Asignaciones";
}

// Works on the evaluator alone, without template or pages; page number and moment are handed to it
// directly.
void TestReportEngine::expressions()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    MemoryBinding company(QStringLiteral("Empresa"),
                          {{{QStringLiteral("NOM"), QStringLiteral("Acme S.A.")},
                            {QStringLiteral("NIT"), 900123},
                            {QStringLiteral("RAW"), QStringLiteral("[PAGE#] [Empresa.\"NOM\"]")}}});
    QHash<QString, DataBinding *> bindings = reporttest::bindingsOf({&company});
    ReportVariables vars;
    vars.addCategory(QStringLiteral("Globales"));
    vars.add(QStringLiteral("gStCodUsua"));
    vars.add(QStringLiteral("gStNomProg"));
    ExpressionEvaluator e;
    // The evaluator gets addresses, so the table and the variables are declared before it and live
    // longer.
    e.setBindings(&bindings);
    e.setVariables(&vars);
    e.setPage(3);
    e.setPreparedAt(kPreparedAt);
    // Knows one name. For gStCodUsua it changes nothing, which is how that row comes out empty.
    e.setValueCallback([](const QString &name, QVariant &value) {
        if (name == QLatin1String("gStNomProg"))
            value = QStringLiteral("DAzArova");
    });
    QCOMPARE(e.expand(text, QStringLiteral("Memo")), expected);
}

void TestReportEngine::expressionErrors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The first two messages begin with the name of the object being expanded, so a user can find
    // it in the template; the missing field is reported without it.
    QTest::newRow("unknown variable") << "[gStNada]"
                                      << "Memo9: expresión desconocida [gStNada]";
    QTest::newRow("unknown binding")
        << "[Otra.\"NOM\"]"
        << "Memo9: el conjunto de datos 'Otra' no está disponible en el informe";
    QTest::newRow("unknown field") << "[Empresa.\"NADA\"]"
                                   << "Campo 'NADA' no encontrado";
}

void TestReportEngine::expressionErrors()
{
    QFETCH(QString, text);
    QFETCH(QString, message);
    MemoryBinding company(QStringLiteral("Empresa"),
                          {{{QStringLiteral("NOM"), QStringLiteral("x")}}});
    QHash<QString, DataBinding *> bindings = reporttest::bindingsOf({&company});
    // Neither variables nor callback are set, so nothing can supply the unknown name.
    ExpressionEvaluator e;
    e.setBindings(&bindings);
    try {
        e.expand(text, QStringLiteral("Memo9"));
        // Reached when expand() returns normally. An exception of another type is not caught here
        // and fails the test as well.
        QFAIL("no error");
    } catch (const rtl::Error &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestReportEngine::textsExpandedAgainReadTheirValuesAgain()
{
    // The evaluator keeps how a text is cut into expressions, never what they gave.
    MemoryBinding company(QStringLiteral("Empresa"),
                          {{{QStringLiteral("NOM"), QStringLiteral("Acme")}}});
    QHash<QString, DataBinding *> bindings = reporttest::bindingsOf({&company});
    ExpressionEvaluator e;
    e.setBindings(&bindings);
    // One and the same text for both calls, so the second can use what the evaluator kept from the
    // first. Field and page number both change in between; a remembered result would still say
    // "Acme p. 1".
    const QString text = QStringLiteral("[Empresa.\"NOM\"] p. [PAGE#]");
    e.setPage(1);
    QCOMPARE(e.expand(text, QStringLiteral("Memo")), QStringLiteral("Acme p. 1"));
    company.rows[0][QStringLiteral("NOM")] = QStringLiteral("Zeta");
    e.setPage(2);
    QCOMPARE(e.expand(text, QStringLiteral("Memo")), QStringLiteral("Zeta p. 2"));
}

void TestReportEngine::dataSetFieldsFollowTheDataSetReopened()
{
    // A binding looks a field up once; a dataset opened again with its fields in another order
    // is read by name all the same.
    FakeServer server;
    // The fake server hands this packet to the dataset on open(): B is the second column now and
    // becomes the first below.
    server.packet.fields = {data::FieldDef {QStringLiteral("A"), data::FieldType::String, 10},
                            data::FieldDef {QStringLiteral("B"), data::FieldType::String, 10}};
    server.packet.rows = {data::Row {QStringLiteral("a1"), QStringLiteral("b1")}};
    data::ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.setProviderName(QStringLiteral("DtsPrueba"));
    ds.setCommandText(QStringLiteral("SELECT A, B FROM PRUEBA"));
    ds.open();
    DataSetBinding binding(QStringLiteral("Filas"), &ds);
    // Asked for in lower case though the field is called B, so the lookup ignores case. This first
    // call is what lets the binding remember where it found the field.
    QCOMPARE(binding.fieldText(QStringLiteral("b")), QStringLiteral("b1"));
    ds.close();
    server.packet.fields = {data::FieldDef {QStringLiteral("B"), data::FieldType::String, 10},
                            data::FieldDef {QStringLiteral("A"), data::FieldType::String, 10}};
    server.packet.rows = {data::Row {QStringLiteral("b2"), QStringLiteral("a2")}};
    ds.open();
    // With the position remembered from the first opening this would read the second column and
    // give "a2".
    QCOMPARE(binding.fieldText(QStringLiteral("b")), QStringLiteral("b2"));
    QCOMPARE(binding.fieldText(QStringLiteral("A")), QStringLiteral("a2"));
}

void TestReportEngine::valueCallback()
{
    // The callback sees every variable with its template value and may replace it; a name it does
    // not know keeps the value the engine passed.
    ReportTemplate t = letterTemplate();
    t.variables.add(QStringLiteral("conValor"), QStringLiteral("del diseño"));
    t.variables.add(QStringLiteral("vacia"));
    // Takes over the footer text, which is expanded once per page.
    t.pages[0].bands[2].objects[0].text = QStringLiteral("[conValor]|[vacia]|[porCallback]");
    // No rows are given, so there is one page and one footer, and the callback should be asked
    // three times in all.
    Fixture f;
    QList<std::pair<QString, QVariant>> seen;
    const PreparedReport r = f.prepare(t, [&](const QString &name, QVariant &value) {
        seen.append({name, value});
        if (name == QLatin1String("porCallback"))
            value = 42;
    });
    QCOMPARE(item(r.page(0), "Foot")->lines.at(0).text, QStringLiteral("del diseño||42"));
    // Three calls and no more, although the header contains dataset fields and [PAGE#]: those are
    // resolved without asking the callback.
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0].first, QStringLiteral("conValor"));
    QCOMPARE(seen[0].second.toString(), QStringLiteral("del diseño"));
    QCOMPARE(seen[1].first, QStringLiteral("vacia"));
    // A variable declared without a value reaches the callback as an invalid variant, not as an
    // empty string.
    QVERIFY(!seen[1].second.isValid());
    // This name is not declared in the template. The callback is asked about it all the same, and
    // the value it gives keeps it from being an error.
    QCOMPARE(seen[2].first, QStringLiteral("porCallback"));
}

void TestReportEngine::variableCategories()
{
    ReportVariables v;
    v.addCategory(QStringLiteral(" Globales"));
    v.add(QStringLiteral("gStCodUsua"));
    v.add(QStringLiteral("gStNomProg"));
    v.addCategory(QStringLiteral("Reporte")); // the leading blank is what marks it
    v.add(QStringLiteral("gSmCodEmpr"));
    QCOMPARE(v.variableNames(), QStringList({"gStCodUsua", "gStNomProg", "gSmCodEmpr"}));
    // A variable belongs to the last category added before it, and the name comes back with its
    // leading blank.
    QCOMPARE(v.categoryOf(QStringLiteral("gStNomProg")), QStringLiteral(" Globales"));
    QCOMPARE(v.categoryOf(QStringLiteral("gSmCodEmpr")), QStringLiteral(" Reporte"));
    // Categories sit in the same list as the variables but are not found as variables.
    QVERIFY(!v.contains(QStringLiteral(" Globales")));
    // Index 3 follows one category and two variables. The blank was added by addCategory(), since
    // the test passed the name without it.
    QCOMPARE(v.entries().at(3).name, QStringLiteral(" Reporte"));
}

// Calls the line breaker directly with measured text, the width in millimetres and whether to
// wrap.
void TestReportEngine::lineBreaking()
{
    const TextMetrics &m = TextMetrics::of(font(10, true));
    const QString text = QStringLiteral(
        "COMPAÑÍA NACIONAL DE SERVICIOS INTEGRALES DE NÓMINA Y RECURSOS HUMANOS DEL PACÍFICO");
    const auto lines = TextLayouter::breakLines(text, m, 60, true);
    QVERIFY(lines.size() >= 3);
    QStringList joined;
    for (const auto &l : lines) {
        // The width must hold for the measured line; the small allowance is for rounding.
        QVERIFY2(l.width <= 60 + 1e-6, qPrintable(l.text));
        joined << l.text;
    }
    // A break takes the place of exactly one blank, so joining the lines with blanks gives back
    // the text with nothing lost or doubled.
    QCOMPARE(joined.join(QLatin1Char(' ')), text);
    // A word wider than the line is cut inside; an explicit line break always breaks.
    const auto cut = TextLayouter::breakLines(QString(40, QLatin1Char('W')), m, 20, true);
    QVERIFY(cut.size() > 1);
    // A carriage return with a line feed counts as one break: two lines, not three with an empty
    // one between.
    QCOMPARE(TextLayouter::breakLines(QStringLiteral("a\r\nb"), m, 100, true).size(),
             std::size_t(2));
    // Without wrapping the text stays on one line, however far it runs past the width.
    QCOMPARE(TextLayouter::breakLines(text, m, 60, false).size(), std::size_t(1));
}

void TestReportEngine::justifiedLines()
{
    ReportTemplate t = letterTemplate();
    ReportObject &value = t.pages[0].bands[1].objects[0];
    value.hAlign = HAlign::Justify;
    // Lets the memo grow with its lines, which would not fit its 5 mm.
    value.stretchMode = StretchMode::ActualHeight;
    value.geometry.setWidth(60);
    Fixture f;
    f.rows.rows = {{{QStringLiteral("V"),
                     QStringLiteral("Dirección general de planeación estratégica y control "
                                    "de gestión regional\nÚltimo párrafo corto")}}};
    const PreparedReport r = f.prepare(t);
    const PreparedPage page = r.page(0);
    const PreparedItem *text = item(page, "Value");
    QVERIFY(text && text->lines.size() >= 3);
    // The gap is kept on both sides, so the text has the width less two gaps.
    const double available = 60 - 2 * value.gapX;
    const double left = 10 + value.gapX;
    for (std::size_t i = 0; i < text->lines.size(); ++i) {
        const PreparedTextLine &line = text->lines[i];
        // A line ends a paragraph if it is the short second paragraph itself or stands directly
        // before it. This relies on that paragraph fitting on one line.
        const bool last = line.text == QStringLiteral("Último párrafo corto")
            || (i + 1 < text->lines.size()
                && text->lines[i + 1].text == QStringLiteral("Último párrafo corto"));
        QCOMPARE(line.origin.x(), left);
        if (last) {
            QCOMPARE(line.wordSpacing, 0.0); // the end of a paragraph stays as it is
        } else {
            QVERIFY2(line.wordSpacing > 0, qPrintable(line.text));
            // The words are spread until the line fills the width exactly, and the recorded width
            // includes that extra space.
            QVERIFY(qAbs(line.width - available) < 1e-9);
        }
    }
}

// The long name has to wrap to at least four lines, which is enough to reach the objects below it.
void TestReportEngine::stretchAndShift_data()
{
    QTest::addColumn<QString>("companyName");
    QTest::addColumn<bool>("grows");
    QTest::newRow("short name") << "Acme S.A." << false;
    QTest::newRow("name of several lines")
        << "COMPAÑÍA NACIONAL DE SERVICIOS INTEGRALES DE NÓMINA, RECURSOS HUMANOS Y ADMINISTRACIÓN "
           "DE PERSONAL DEL PACÍFICO, DEL CARIBE Y DE LOS LLANOS ORIENTALES, SOCIEDAD POR ACCIONES "
           "SIMPLIFICADA DE ECONOMÍA MIXTA"
        << true;
}

void TestReportEngine::stretchAndShift()
{
    QFETCH(QString, companyName);
    QFETCH(bool, grows);
    Fixture f;
    f.company.rows[0][QStringLiteral("NOM")] = companyName;
    f.rows.rows = rowsOf(3);
    const PreparedReport r = f.prepare(letterTemplate());
    const PreparedPage &p = r.page(0);
    const PreparedItem *name = item(p, "Name");
    const PreparedItem *nit = item(p, "Nit");
    const PreparedItem *title = item(p, "Title");
    const PreparedItem *beside = item(p, "Beside");
    QVERIFY(name && nit && title && beside);
    // The lowest point of the letters: the last baseline plus the descent. The item's own
    // rectangle will not do, because MaxHeight stretches it to the bottom of the band even when
    // the text is short.
    const double nameTextBottom =
        name->lines.back().origin.y() + TextMetrics::of(font(10, true)).descent();
    const PreparedItem *firstValue = item(p, "Value");
    if (!grows) {
        QCOMPARE(name->lines.size(), std::size_t(1));
        // Nothing moves: 10 + 8 = 18 for the number and 10 + 11.97 = 21.97 for the title. The
        // stretched rectangle of the name covers both, so only its text may count for shifting.
        QCOMPARE(nit->rect.top(), 18.0);
        QCOMPARE(title->rect.top(), 21.97);
        QVERIFY(qAbs(firstValue->rect.top() - (10 + 25 + 1)) < 1e-6);
        // Stretched to the band's bottom: 25 mm band from 10 mm.
        QVERIFY(qAbs(name->rect.bottom() - 35) < 1e-6);
    } else {
        QVERIFY(name->lines.size() >= 4);
        // Pushed below the grown name, and the title below the pushed NIT.
        QVERIFY2(nit->rect.top() >= nameTextBottom - 0.01,
                 qPrintable(QString::number(nit->rect.top())));
        QVERIFY(nit->rect.top() > 18.5);
        QVERIFY(title->rect.top() >= nit->rect.bottom() - 1e-6);
        // The band grew to hold them, so the data band starts lower.
        QVERIFY(firstValue->rect.top() > 10 + 25 + 1 + 1e-6);
        // The value sits 1 mm inside its band, so its top less 1 is where the data band starts.
        // That must be the bottom of the pushed title or the designed 35 mm, whichever is lower on
        // the page.
        QVERIFY(qAbs(firstValue->rect.top() - 1 - std::max(title->rect.bottom(), 35.0)) < 1e-6);
    }
    // Beside the name, never under it: it stays where it was designed.
    QCOMPARE(beside->rect.top(), 22.0);
    // Whatever the header did, nothing of the data prints over the footer.
    const double footerTop = item(p, "Foot")->rect.top();
    for (const PreparedPage &page : r.pages())
        for (const PreparedItem &i : page.items)
            if (i.objectName != QLatin1String("Foot"))
                QVERIFY2(i.rect.bottom() <= footerTop + 1e-6, qPrintable(i.objectName));
}

// Pairs a number of records with the bands expected on each page. The list for no records holds
// one 0: one page without a data band.
void TestReportEngine::pageBreaks_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("bandsPerPage");
    QTest::newRow("empty list: one page") << 0 << QList<int> {0};
    QTest::newRow("one") << 1 << QList<int> {1};
    QTest::newRow("two fill a page") << 2 << QList<int> {2};
    QTest::newRow("third starts page 2") << 3 << QList<int> {2, 1};
    QTest::newRow("five") << 5 << QList<int> {2, 2, 1};
}

void TestReportEngine::pageBreaks()
{
    QFETCH(int, records);
    QFETCH(QList<int>, bandsPerPage);
    Fixture f;
    f.rows.rows = rowsOf(records);
    // The band that starts a page shows that page and still its own record's number.
    ReportTemplate t = letterTemplate();
    // The third record should read "Fila 3 3/2": the line number goes on across pages, while the
    // page number is that of the page the band moved to.
    t.pages[0].bands[1].objects[0].text = QStringLiteral("[Filas.\"V\"] [LINE#]/[PAGE#]");
    const PreparedReport r = f.prepare(t);
    QCOMPARE(r.pageCount(), bandsPerPage.size());
    int row = 0;
    for (int i = 0; i < r.pageCount(); ++i) {
        const PreparedPage &p = r.page(i);
        QCOMPARE(p.size, QSizeF(215.9, 279.4));
        QCOMPARE(countItems(p, "Value"), bandsPerPage[i]);
        QVERIFY(item(p, "Name"));
        const PreparedItem *foot = item(p, "Foot");
        QVERIFY(foot);
        QCOMPARE(foot->lines.at(0).text, QStringLiteral("Pie %1").arg(i + 1));
        // The footer stands at the bottom margin, 279.4 - 10 - 4 = 265.4, however much or little
        // is printed above it.
        QVERIFY(qAbs(foot->rect.top() - (279.4 - 10 - 4)) < 1e-6);
        QCOMPARE(item(p, "Beside")->lines.at(0).text, QStringLiteral("Página: %1").arg(i + 1));
        for (int b = 0; b < bandsPerPage[i]; ++b) {
            const PreparedItem *v = item(p, "Value", b);
            ++row;
            QCOMPARE(v->lines.at(0).text, QStringLiteral("Fila %1 %1/%2").arg(row).arg(i + 1));
            // Bands follow each other without gaps below the header: the first value of a page is
            // at 36 mm, the second at 146.
            QVERIFY(qAbs(v->rect.top() - (35 + 110 * b + 1)) < 1e-6);
            QVERIFY(item(p, "Bottom", b)->rect.bottom() <= foot->rect.top() + 1e-6);
        }
    }
    // The rows are begun and ended once for the whole report, not once per page.
    QCOMPARE(f.rows.begun, 1);
    QCOMPARE(f.rows.ended, 1);
}

void TestReportEngine::bandTallerThanPage()
{
    // A band that fits on no page prints once per page, cut at the footer, and the report ends.
    ReportTemplate t = letterTemplate(300);
    // Starts at 35 + 228 = 263 mm, above the footer at 265.4, and would end at 268, so it is
    // printed but cut.
    t.pages[0].bands[1].objects.push_back(ReportObject::memo(
        QStringLiteral("Deep"), QRectF(0, 228, 50, 5), QStringLiteral("cortado"), font(10)));
    // Would start at 285 mm, past the footer, and is left out whole.
    t.pages[0].bands[1].objects.push_back(ReportObject::memo(
        QStringLiteral("Lost"), QRectF(0, 250, 50, 5), QStringLiteral("perdido"), font(10)));
    Fixture f;
    f.rows.rows = rowsOf(2);
    const PreparedReport r = f.prepare(t);
    QCOMPARE(r.pageCount(), 2);
    for (const PreparedPage &p : r.pages()) {
        const double footerTop = item(p, "Foot")->rect.top();
        QCOMPARE(countItems(p, "Value"), 1);
        QVERIFY(!item(p, "Lost"));
        // The closing line lies at the band's lower edge, 35 + 300 mm, and is left out like
        // "Lost".
        QVERIFY(!item(p, "Bottom"));
        const PreparedItem *deep = item(p, "Deep");
        QVERIFY(deep);
        QVERIFY(deep->clip);
        QVERIFY(deep->rect.bottom() <= footerTop + 1e-6);
    }
}

void TestReportEngine::dataErrorEndsPreparation()
{
    Fixture f;
    f.rows.rows = rowsOf(4);
    f.rows.failAtRow = 2;
    Report report;
    report.setReportTemplate(letterTemplate());
    report.addBinding(&f.company);
    report.addBinding(&f.rows);
    // The first preparation has to succeed, so that there are pages to compare after the failure.
    f.rows.failAtRow = -1;
    report.prepareReport(true);
    QCOMPARE(report.preparedReport().pageCount(), 2);
    // From now on the walk fails at this row, part of the way through the four.
    f.rows.failAtRow = 2;
    QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, report.prepareReport(true));
    // The bindings were released and the pages of the last good preparation stay.
    QCOMPARE(f.rows.ended, f.rows.begun);
    QCOMPARE(report.preparedReport().pageCount(), 2);
}

void TestReportEngine::clearLastReport()
{
    Fixture f;
    f.rows.rows = rowsOf(3);
    Report report;
    report.setReportTemplate(letterTemplate());
    report.addBinding(&f.company);
    report.addBinding(&f.rows);
    report.prepareReport(true);
    QCOMPARE(report.preparedReport().pageCount(), 2);
    report.prepareReport(false);
    // With false the new pages are added after the old ones: 2 + 2.
    QCOMPARE(report.preparedReport().pageCount(), 4);
    f.rows.rows = rowsOf(1);
    report.prepareReport(true);
    // With true the four pages go and the single record starts again from one.
    QCOMPARE(report.preparedReport().pageCount(), 1);
    // One move to the first row for each of the three preparations.
    QCOMPARE(f.rows.firstCalls, 3);
}

// A picture per record: equal bytes share one image, whether they follow each other or not;
// other bytes of the same size are another image; a second preparation starts its own list.
void TestReportEngine::picturesByContent()
{
    QImage red(8, 6, QImage::Format_RGB32), blue(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QByteArray a = reporttest::encoded(red, "PNG"), b = reporttest::encoded(blue, "PNG");
    // At 20 mm a band the six records fit on one page, and the items come in the order of the
    // rows.
    ReportTemplate t = letterTemplate(20);
    t.pages[0].bands[1].objects.push_back(
        reporttest::picture(QStringLiteral("Pic"), QRectF(120, 0, 10, 10), QStringLiteral("Filas"),
                            QStringLiteral("P")));
    Fixture f;
    // The fourth entry is a copy of the red file with one byte added. It still decodes to the same
    // picture, which separates comparing bytes from comparing pixels. The last entry repeats the
    // first after others have come between.
    const QList<QByteArray> perRow {a, a, b, QByteArray(a).append('\0'), b, a};
    for (int i = 0; i < perRow.size(); ++i)
        f.rows.rows.append({{QStringLiteral("V"), i}, {QStringLiteral("P"), perRow[i]}});
    // One preparer for both passes: if it kept its picture list, the second pass would not give
    // the same three pictures and valid indexes.
    ReportPreparer preparer(t, f.bindings, {});
    for (int pass = 0; pass < 2; ++pass) {
        const PreparedReport r = preparer.prepare(kPreparedAt);
        // Three for six records: red, blue, and red with the extra byte.
        QCOMPARE(r.pictures().size(), 3);
        QList<int> shown;
        for (int p = 0; p < r.pageCount(); ++p)
            for (const PreparedItem &i : r.page(p).items)
                if (i.objectName == QLatin1String("Pic"))
                    shown.append(i.picture);
        QCOMPARE(shown.size(), perRow.size());
        for (int i = 0; i < perRow.size(); ++i)
            QCOMPARE(r.pictures().at(shown[i]).pixel(0, 0),
                     (perRow[i] == b ? blue : red).pixel(0, 0));
        QCOMPARE(shown[0], shown[1]);
        QCOMPARE(shown[0], shown[5]);
        QCOMPARE(shown[2], shown[4]);
        QVERIFY(shown[0] != shown[2]);
        QVERIFY(shown[3] != shown[0]); // the same image, but other bytes
    }
}

void TestReportEngine::findText()
{
    Fixture f;
    f.rows.rows = rowsOf(5);
    const PreparedReport r = f.prepare(letterTemplate());
    TextMatch m = r.find(QStringLiteral("fila 3"));
    // Pages count from 0 here. Records 1 and 2 fill page 0, so the third is on page 1, found
    // although its capital letter differs.
    QCOMPARE(m.page, 1);
    QCOMPARE(r.page(m.page).items[m.item].lines[m.line].text, QStringLiteral("Fila 3"));
    // Next matches go forward and wrap around to the first.
    m = r.find(QStringLiteral("Pie"));
    QCOMPARE(m.page, 0);
    // Passing the last match makes the search go on after it. Five records give three pages with
    // one footer each, so the fourth search is the one that wraps.
    m = r.find(QStringLiteral("Pie"), m);
    QCOMPARE(m.page, 1);
    m = r.find(QStringLiteral("Pie"), m);
    m = r.find(QStringLiteral("Pie"), m);
    QCOMPARE(m.page, 0);
    QCOMPARE(r.find(QStringLiteral("no está")).page, -1);
    // The last argument asks for matching case, and then the lower-case text is not found.
    QCOMPARE(r.find(QStringLiteral("fila 3"), {}, true).page, -1);
}

void TestReportEngine::preparedFileRoundTrip()
{
    Fixture f;
    f.rows.rows = rowsOf(3);
    PreparedReport r = f.prepare(letterTemplate());
    QImage logo(20, 10, QImage::Format_RGB32);
    logo.fill(Qt::red);
    // The template has no picture, so one is added by hand; otherwise the file would be written
    // with an empty picture list and that part would go untested.
    r.addPicture(logo, "logo");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("informe.rprep"));
    r.saveToFile(path);
    PreparedReport back;
    back.loadFromFile(path);
    QVERIFY(back == r);
    QCOMPARE(back.pageText(1), r.pageText(1));
}

void TestReportEngine::preparedFileRejectsDamage_data()
{
    QTest::addColumn<int>("cut"); // bytes kept; -1 garbage instead
    QTest::newRow("not a report") << -1;
    // The number is how many bytes of a good file are kept. The larger cut must stay below the
    // full length, or the file would be whole and load without error.
    QTest::newRow("header only") << 8;
    QTest::newRow("cut in the middle") << 400;
}

void TestReportEngine::preparedFileRejectsDamage()
{
    QFETCH(int, cut);
    Fixture f;
    f.rows.rows = rowsOf(3);
    const PreparedReport r = f.prepare(letterTemplate());
    QByteArray bytes;
    {
        // The inner block destroys the buffer before the bytes are cut or replaced, since a
        // QBuffer must not have its array changed under it while open.
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        r.save(out);
    }
    bytes = cut < 0 ? QByteArray("%PDF-1.4 esto no es un informe") : bytes.left(cut);
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    // Starts with a full report rather than an empty one, so that a load that wrote some pages
    // before failing would be seen in the comparison.
    PreparedReport target = r;
    QVERIFY_THROWS_EXCEPTION(rtl::Error, target.load(in));
    QVERIFY(target == r); // a failed load leaves what was there
}

// Sets frame, fill, alignment, variables and a picture to values of their own, because a property
// left at its default would compare equal even if the file did not store it.
void TestReportEngine::templateFileRoundTrip()
{
    ReportTemplate t = letterTemplate();
    t.variables.addCategory(QStringLiteral(" Globales"));
    t.variables.add(QStringLiteral("gStCodUsua"));
    t.pages[0].bands[0].objects[0].frame = {FrameTop | FrameBottom, Qt::blue, 0.5};
    t.pages[0].bands[0].objects[0].fill = QColor(250, 250, 200);
    t.pages[0].bands[0].objects[0].hAlign = HAlign::Right;
    t.pages[0].bands[0].objects[0].vAlign = VAlign::Center;
    ReportObject picture;
    picture.kind = ObjectKind::Picture;
    picture.name = QStringLiteral("Logo");
    picture.geometry = QRectF(0, 0, 40, 25);
    picture.dataSet = QStringLiteral("Empresa");
    picture.dataField = QStringLiteral("BMP");
    t.pages[0].bands[0].objects.push_back(picture);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plantilla.fr3"));
    TemplateFile::save(t, path);
    const ReportTemplate back = TemplateFile::load(path);
    QVERIFY(back == t);
}

// The cases go from the outside in: no JSON, a foreign format name, a higher version, then two
// files whose format and version are accepted, so that the band type or the width is what gets
// them refused.
void TestReportEngine::templateFileRejects_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not json") << QByteArray("<?xml version=\"1.0\"?><report/>");
    QTest::newRow("other format") << QByteArray(R"({"format":"otro","version":1})");
    QTest::newRow("newer version")
        << QByteArray(R"({"format":"dazarova-report-template","version":9})");
    QTest::newRow("bad band type") << QByteArray(
        R"({"format":"dazarova-report-template","version":1,"pages":[{"bands":[{"type":"x"}]}]})");
    QTest::newRow("negative width") << QByteArray(
        R"({"format":"dazarova-report-template","version":1,"pages":[{"bands":[{"type":"masterData","objects":[{"kind":"memo","width":-5}]}]}]})");
}

void TestReportEngine::templateFileRejects()
{
    QFETCH(QByteArray, json);
    // Reads straight from the bytes, without a file, and expects the library's own error type for
    // each kind of bad content.
    QVERIFY_THROWS_EXCEPTION(rtl::Error, TemplateFile::fromJson(json));
}

QTEST_MAIN(TestReportEngine)
#include "tst_report_engine.moc"
