// The assignments report of the data module: its template, variables and value callback, and the
// report it prepares over datasets shaped like the data module's, read back from the PDF.
#include "AssignmentData.h"
#include "PdfReader.h"

#include <DNmAdesi/frxRNmAdesi.h>

#include <suite/context/HostServices.h>

#include <report/PdfExport.h>
#include <rtl/FormatSettings.h>

#include <QTemporaryDir>
#include <QtTest>

using namespace report;

namespace {

// Makes texts that can be told apart on the page: level i of assignment c starts with i * 10 + c
// and then repeats i and c, so assignment(4, 3) ends with "34 Unidad3x4", the text
// emptyLevelsPrintTheirLabels() looks for. The list stops at the given count; with fewer than 7
// levels the deeper ones have no value to print.
Assignment assignment(int code, int levels)
{
    Assignment a;
    a.codJede = code;
    a.designation = QStringLiteral("Jefe de área %1").arg(code);
    for (int i = 1; i <= levels; ++i)
        a.levels << QStringLiteral("%1 Unidad%2x%3").arg(i * 10 + code).arg(i).arg(code);
    return a;
}

// Comes back null for a name the template does not hold, so objects() verifies the pointer before
// it reads through it.
const ReportObject *object(const ReportTemplate &t, const QString &name)
{
    return t.findObject(name);
}

} // namespace

// One report instance serves the whole class. The first slots read its template, variables and
// settings; the later ones mostly go through exportWith(), which fills the dataset, prepares,
// writes a PDF and reads it back. QtTest runs the slots in the order declared, so a value left in
// the shared fields by one slot is what the next one finds.
class TestFrxRNmAdesi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageAndBands();
    void objects_data();
    void objects();
    void variables();
    void settingsOfTheComponents();
    void getValue_data();
    void getValue();
    void emptyListPrintsHeaderAndFooter();
    void twoAssignmentsFillAPage();
    void emptyLevelsPrintTheirLabels();
    void footerTexts();
    void positionsFollowTheTemplate();
    void showReportPreparesAnewAndKeepsTheCursor();

private:
    std::unique_ptr<PdfReader> exportWith(const QList<Assignment> &rows);

    // Declared before m_report and so destroyed after it: the report's providers hand out the
    // addresses of datasets that live inside this object.
    AssignmentData m_data;
    std::unique_ptr<TfrxRNmAdesi> m_report;
    QTemporaryDir m_dir;
    // The report asks for the user and the company through lambdas, so assigning here changes what
    // the next request gets, without building the report again.
    QString m_user = QStringLiteral("JPEREZ");
    qint32 m_company = 1;
};

void TestFrxRNmAdesi::initTestCase()
{
    // The lambdas run when the report asks, not here. Capturing this rather than copies is what
    // lets getValue() switch company and user later. The datasets already exist as members of
    // m_data, so the report can be wired to them before open().
    m_report = std::make_unique<TfrxRNmAdesi>(
        [this] { return &m_data.QryGnEmpre; }, [this] { return &m_data.QryNmAdesi; },
        [this] { return m_company; }, [this] { return m_user; });
    m_data.open();
}

// Runs the whole path for the given rows and hands the caller a reader of its own for the
// resulting file. Pages are counted from 1 in that reader, unlike the prepared report, which the
// engine tests index from 0.
std::unique_ptr<PdfReader> TestFrxRNmAdesi::exportWith(const QList<Assignment> &rows)
{
    m_data.setAssignments(rows);
    // With true the pages of the previous call are dropped; with false the new ones would be added
    // after them and the page counts below would include earlier exports.
    m_report->frxRNmAdesi.prepareReport(true);
    // A new file name for each call. twoAssignmentsFillAPage() still holds the reader of its first
    // export while the second is being written, so the two must not share a path.
    static int n = 0;
    const QString path = m_dir.filePath(QStringLiteral("asignaciones%1.pdf").arg(++n));
    m_report->frxRNmAdesi.exportToPdf(path);
    return std::make_unique<PdfReader>(path);
}

void TestFrxRNmAdesi::pageAndBands()
{
    const ReportTemplate &t = m_report->frxRNmAdesi.reportTemplate();
    QCOMPARE(t.pages.size(), std::size_t(1));
    const ReportPage &p = t.pages[0];
    QCOMPARE(p.name, QStringLiteral("Page1"));
    QCOMPARE(p.paperSizeCode, 1);
    QCOMPARE(p.printedSize(), QSizeF(215.9, 279.4));
    QCOMPARE(p.margins, QMarginsF(10, 10, 10, 10));
    // The paper width less both margins: 215.9 - 10 - 10 = 195.9. The tolerance absorbs the
    // rounding of the subtraction.
    QVERIFY(qAbs(p.bandWidth() - 195.9) < 1e-9);
    QCOMPARE(p.bands.size(), std::size_t(3));
    QCOMPARE(p.bands[0].name, QStringLiteral("PageHeader1"));
    // The three heights decide the page breaks tested further down. Between the margins there are
    // 259.4 mm; header and footer take 29 of them and leave 230.4, room for two data bands of 110
    // but not for a third.
    QCOMPARE(p.bands[0].height, 25.0);
    QVERIFY(p.bands[0].canStretch);
    QCOMPARE(p.bands[1].name, QStringLiteral("MasterData1"));
    QCOMPARE(p.bands[1].height, 110.0);
    // The same name prefixes the fields in the memo texts, as in [QryNmAdesi."COD_JEDE"], so the
    // band and its memos read from one dataset.
    QCOMPARE(p.bands[1].dataSet, QStringLiteral("QryNmAdesi"));
    QCOMPARE(p.bands[1].rowCount, 0);
    QCOMPARE(p.bands[2].name, QStringLiteral("PageFooter1"));
    QCOMPARE(p.bands[2].height, 4.0);
    QCOMPARE(t.scriptLanguage, QStringLiteral("PascalScript"));
    QCOMPARE(t.scriptText, QStringList({"begin", "", "end."}));
}

// Lists geometry in millimetres relative to the band, font size, boldness, raw text and the two
// layout modes. Alignment and italics have no column, since they depart from the usual value in
// few objects; objects() works those out from the name.
void TestFrxRNmAdesi::objects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRectF>("geometry");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<int>("shift");
    // The enums travel as int through the table and are cast again in objects(), so both sides of
    // the comparison have the same type.
    const int none = int(StretchMode::None), maxH = int(StretchMode::MaxHeight);
    const int never = int(ShiftMode::Never), over = int(ShiftMode::WhenOverlapped);
    QTest::newRow("name") << "QryGnEmpreNOM_EMPR" << QRectF(40, 3, 120, 5) << 10.0 << true
                          << "[QryGnEmpre.\"NOM_EMPR\"]" << maxH << never;
    QTest::newRow("nit") << "QryGnEmpreNIT_EMPR" << QRectF(110, 8, 50, 4) << 8.0 << true
                         << "NIT: [QryGnEmpre.\"NIT_EMPR\"]" << none << over;
    QTest::newRow("title") << "Memo1" << QRectF(40, 11.97, 120, 4) << 8.0 << true
                           << "NOMINA - Asignaciones" << maxH << over;
    QTest::newRow("subtitle") << "Memo2" << QRectF(40, 15.97, 120, 4) << 8.0 << true
                              << "Asignaciones" << maxH << over;
    QTest::newRow("page") << "SysMemo1" << QRectF(170, 8, 26, 4) << 6.0 << true << "Página: [PAGE#]"
                          << none << never;
    QTest::newRow("date") << "SysMemo2" << QRectF(170, 12, 26, 4) << 6.0 << true << "Fecha: [DATE]"
                          << none << never;
    QTest::newRow("time") << "SysMemo3" << QRectF(170, 16, 26, 4) << 6.0 << true << "Hora: [TIME]"
                          << none << never;
    // From here the rows belong to the data band, whose tops start again near 0. The level blocks
    // repeat every 12 mm: the label of level n sits at 26 + 12 * (n - 1) and its value 6 mm lower.
    // Level 4 gives 62 for Memo14, level 5 gives 80 for the value in Memo17, level 7 gives 98 and
    // 104. The table samples these levels rather than listing the seven.
    QTest::newRow("Memo7") << "Memo7" << QRectF(0, 0.41, 25, 5) << 10.0 << true << "Designación"
                           << none << never;
    QTest::newRow("designation") << "QryNmAdesiCOD_JEDE" << QRectF(0, 6.47, 194, 5) << 10.0 << false
                                 << "[QryNmAdesi.\"COD_JEDE\"] [QryNmAdesi.\"DtfNmbDesig\"]" << none
                                 << never;
    QTest::newRow("Memo8") << "Memo8" << QRectF(0, 13, 25, 5) << 10.0 << true << "Arbol" << none
                           << never;
    QTest::newRow("tree")
        << "QryNmAdesiCOD_ARBO" << QRectF(0, 20, 194, 5) << 10.0 << false
        << "[QryNmAdesi.\"COD_ARBO\"] [QryNmAdesi.\"IDE_ARBO\"] [QryNmAdesi.\"DtfNmbArbol\"]"
        << none << never;
    QTest::newRow("Memo9") << "Memo9" << QRectF(0, 26, 25, 5) << 10.0 << true << "Nivel 1" << none
                           << never;
    QTest::newRow("level 1") << "QryNmAdesiDtfCodNiv1" << QRectF(0, 32, 194, 5) << 10.0 << false
                             << "[QryNmAdesi.\"DtfCodNiv1\"] [QryNmAdesi.\"DtfNmbNiv1\"]" << none
                             << never;
    QTest::newRow("Memo14") << "Memo14" << QRectF(0, 62, 25, 5) << 10.0 << true << "Nivel 4" << none
                            << never;
    QTest::newRow("Memo17") << "Memo17" << QRectF(0, 80, 194, 5) << 10.0 << false
                            << "[QryNmAdesi.\"DtfCodNiv5\"] [QryNmAdesi.\"DtfNmbNiv5\"]" << none
                            << never;
    QTest::newRow("Memo20") << "Memo20" << QRectF(0, 98, 25, 5) << 10.0 << true << "Nivel 7" << none
                            << never;
    QTest::newRow("Memo21") << "Memo21" << QRectF(0, 104, 194, 5) << 10.0 << false
                            << "[QryNmAdesi.\"DtfCodNiv7\"] [QryNmAdesi.\"DtfNmbNiv7\"]" << none
                            << never;
    // The footer memos, side by side on a 4 mm band: their left edges 0, 60, 110 and 160 return in
    // footerTexts() with the page margin added.
    QTest::newRow("Memo3") << "Memo3" << QRectF(0, 0, 40, 4) << 8.0 << false
                           << "Orvane: [gStNomProg]" << none << never;
    QTest::newRow("Memo4") << "Memo4" << QRectF(60, 0, 50, 4) << 8.0 << false
                           << "Usuario: [gStCodUsua]" << none << never;
    QTest::newRow("Memo5") << "Memo5" << QRectF(110, 0, 50, 4) << 8.0 << false << "Orvane Nómina"
                           << none << never;
    QTest::newRow("Memo6") << "Memo6" << QRectF(160, 0, 36, 4) << 8.0 << false << "Orvane Sistemas"
                           << none << never;
}

void TestFrxRNmAdesi::objects()
{
    QFETCH(QString, name);
    QFETCH(QRectF, geometry);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(QString, text);
    QFETCH(int, stretch);
    QFETCH(int, shift);
    // Looked up by name over the whole template, so a row need not say which band holds its
    // object.
    const ReportObject *o = object(m_report->frxRNmAdesi.reportTemplate(), name);
    QVERIFY(o);
    QCOMPARE(o->geometry, geometry);
    QCOMPARE(o->font.family, QStringLiteral("Arial"));
    QCOMPARE(o->font.pointSize, size);
    QCOMPARE(o->font.bold, bold);
    QCOMPARE(o->font.color, QColor(Qt::black));
    QCOMPARE(o->text, text);
    QCOMPARE(int(o->stretchMode), stretch);
    QCOMPARE(int(o->shiftMode), shift);
    // Memo3 is the one right-aligned object of the table; footerTexts() checks the same on paper,
    // where its text must end near the 40 mm edge.
    QVERIFY(o->hAlign == (name == QLatin1String("Memo3") ? HAlign::Right : HAlign::Left));
    QVERIFY(o->vAlign
            == (name.startsWith(QLatin1String("SysMemo")) ? VAlign::Center : VAlign::Top));
    // Comparing with the result of the name test covers both directions: Memo6 must be italic and
    // the other rows must not be.
    QCOMPARE(o->font.italic, name == QLatin1String("Memo6"));
}

// Checks the declared variables and the objects that are not memos, which the table of objects()
// leaves out.
void TestFrxRNmAdesi::variables()
{
    // Categories and variables share one list in declaration order. An entry that begins with a
    // blank is a category, which is why " Globales" and " Reporte" stand among the names.
    const auto &entries = m_report->frxRNmAdesi.reportTemplate().variables.entries();
    QStringList names;
    for (const auto &e : entries) {
        names << e.name;
        // The template carries no values of its own; what prints for these names has to come from
        // the value callback tested in getValue().
        QVERIFY(!e.value.isValid());
    }
    QCOMPARE(names,
             QStringList({" Globales", "gStCodUsua", "gStDateFormat", "gStNomProg", " Reporte",
                          "gSmCodEmpr"}));
    const auto &t = m_report->frxRNmAdesi.reportTemplate();
    const ReportObject *picture = t.findObject(QStringLiteral("Picture1"));
    QVERIFY(picture);
    QVERIFY(picture->kind == ObjectKind::Picture);
    // Starts at the left edge and ends at 40 mm, just where the company name and the titles begin,
    // and fills the 25 mm height of the header.
    QCOMPARE(picture->geometry, QRectF(0, 0, 40, 25));
    QCOMPARE(picture->dataSet, QStringLiteral("QryGnEmpre"));
    QCOMPARE(picture->dataField, QStringLiteral("BMP_REPO"));
    QVERIFY(picture->center && !picture->highQuality && !picture->transparent);
    for (const char *line : {"Line1", "Line2"}) {
        const ReportObject *l = t.findObject(QString::fromLatin1(line));
        QVERIFY(l && l->kind == ObjectKind::Line);
        QCOMPARE(l->geometry.width(), 196.0);
        QCOMPARE(l->geometry.height(), 0.0);
        QCOMPARE(l->lineColor, QColor(Qt::black));
    }
    // Equal to the height of the data band, so the line closes the record at the band's lower
    // edge.
    QCOMPARE(t.findObject(QStringLiteral("Line2"))->geometry.top(), 110.0);
}

// Fixes the settings kept beside the template: PDF export, designer defaults, printer and preview.
// Nothing is prepared or exported here.
void TestFrxRNmAdesi::settingsOfTheComponents()
{
    const PdfExportSettings &pdf = m_report->frxRNmAdesi.pdfSettings();
    QCOMPARE(pdf.pictureQuality, 95);
    QCOMPARE(pdf.author, QStringLiteral("DAzArova"));
    QCOMPARE(pdf.subject, QStringLiteral("Exportación PDF de DAzArova"));
    QVERIFY(pdf.allowPrint && pdf.allowModify && pdf.allowCopy && pdf.allowAnnotate);
    QVERIFY(!pdf.hideToolbar && !pdf.hideMenubar && !pdf.hideWindowUI && !pdf.fitWindow
            && !pdf.centerWindow);
    QVERIFY(pdf.showProgress && !pdf.overwritePrompt && !pdf.outline && !pdf.pdfA);
    const DesignerDefaults &d = m_report->frxRNmAdesi.designerDefaults();
    // Paper code of the designer defaults, which is separate from the report's own page: that one
    // has code 1 in pageAndBands().
    QCOMPARE(d.paperSizeCode, 9);
    QCOMPARE(d.margins, QMarginsF(10, 10, 10, 10));
    QCOMPARE(d.font.family, QStringLiteral("Arial"));
    QCOMPARE(d.font.pointSize, 10.0);
    QVERIFY(!d.font.bold && !d.memoParentFont && !d.landscape && !d.rightToLeft);
    QCOMPARE(d.templateExtension, QStringLiteral("fr3"));
    QCOMPARE(m_report->frxRNmAdesi.printerName(), QStringLiteral("Por defecto"));
    QCOMPARE(m_report->frxRNmAdesi.previewOptions().zoom, 1.0);
    QCOMPARE(m_report->frxRNmAdesi.previewOptions().buttons, unsigned(PreviewOptions::All));
}

// The last two rows expect the value that went in. One is a name the callback does not know, the
// other a known name in lower case, which counts as unknown too.
void TestFrxRNmAdesi::getValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("date format") << "gStDateFormat" << QVariant(QStringLiteral("dd/MM/yyyy"));
    QTest::newRow("company") << "gSmCodEmpr" << QVariant(qint32(7));
    QTest::newRow("user") << "gStCodUsua" << QVariant(QStringLiteral("MGOMEZ"));
    QTest::newRow("program") << "gStNomProg" << QVariant(QStringLiteral("DAzArova"));
    QTest::newRow("unknown keeps the value") << "gStOtra" << QVariant(QStringLiteral("como vino"));
    QTest::newRow("case matters") << "gstnomprog" << QVariant(QStringLiteral("como vino"));
}

void TestFrxRNmAdesi::getValue()
{
    QFETCH(QString, name);
    QFETCH(QVariant, expected);
    // The format is set on a shared instance, so it remains in force for the slots that follow.
    rtl::FormatSettings::instance().setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    m_company = 7;
    m_user = QStringLiteral("MGOMEZ");
    // A recognisable starting value: if it is still there after the call, the callback left the
    // name alone. An empty variant could not be told from one that was cleared.
    QVariant value(QStringLiteral("como vino"));
    m_report->frxRNmAdesiGetValue(name, value);
    QCOMPARE(value, expected);
    // Variants holding different integer types can compare equal, so the type is checked on its
    // own; the company must arrive as a qint32.
    QCOMPARE(value.typeId(), expected.typeId());
    m_company = 1;
    m_user = QStringLiteral("JPEREZ");
}

// A report without records still has one page. The missing labels prove that the data band was not
// printed at all, since a band over empty values would show them, as emptyLevelsPrintTheirLabels()
// does.
void TestFrxRNmAdesi::emptyListPrintsHeaderAndFooter()
{
    const auto pdf = exportWith({});
    QCOMPARE(pdf->pageCount(), 1);
    const QString text = pdf->pageText(1);
    QVERIFY2(text.contains(QStringLiteral("Industrias Andinas S.A.")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("NIT: 900123456")));
    QVERIFY(text.contains(QStringLiteral("NOMINA - Asignaciones")));
    QVERIFY(text.contains(QStringLiteral("Página: 1")));
    QVERIFY(text.contains(QStringLiteral("Orvane: DAzArova")));
    QVERIFY(!text.contains(QStringLiteral("Designación")));
    QVERIFY(!text.contains(QStringLiteral("Nivel")));
}

void TestFrxRNmAdesi::twoAssignmentsFillAPage()
{
    auto pdf = exportWith({assignment(1, 7), assignment(2, 7)});
    QCOMPARE(pdf->pageCount(), 1);
    // The label appears once in a data band, so its count is the number of records on the page.
    // Two bands end at 10 + 25 + 220 = 255 mm, above the footer at 265.4; a third would reach 365.
    QCOMPARE(pdf->pageText(1).count(QStringLiteral("Designación")), 2);
    pdf = exportWith({assignment(1, 7), assignment(2, 7), assignment(3, 7)});
    QCOMPARE(pdf->pageCount(), 2);
    // Code and name come from two expressions in one memo, with the blank between them taken from
    // the template text.
    QVERIFY(pdf->pageText(1).contains(QStringLiteral("2 Jefe de área 2")));
    QVERIFY(!pdf->pageText(1).contains(QStringLiteral("Jefe de área 3")));
    const QString second = pdf->pageText(2);
    QVERIFY(second.contains(QStringLiteral("3 Jefe de área 3")));
    QVERIFY(second.contains(QStringLiteral("Página: 2")));
    QVERIFY(second.contains(QStringLiteral("Industrias Andinas S.A.")));
    QVERIFY(second.contains(QStringLiteral("Usuario: JPEREZ")));
    // Every record was read, and so calculated, for the report.
    QVERIFY(m_data.calcCalls >= 3);
}

void TestFrxRNmAdesi::emptyLevelsPrintTheirLabels()
{
    const auto pdf = exportWith({assignment(4, 3)});
    const QString text = pdf->pageText(1);
    for (int level = 1; level <= 7; ++level)
        QVERIFY(text.contains(QStringLiteral("Nivel %1").arg(level)));
    QVERIFY(text.contains(QStringLiteral("34 Unidad3x4")));
    // The value lines of levels 4 to 7 hold only the blank between two empty values, so each
    // label is followed straight by the next.
    QVERIFY2(text.contains(QStringLiteral("Nivel 4 Nivel 5 Nivel 6 Nivel 7")), qPrintable(text));
}

void TestFrxRNmAdesi::footerTexts()
{
    // Set here as well, so the texts below do not depend on what an earlier slot left in the
    // field.
    m_user = QStringLiteral("JPEREZ");
    const auto pdf = exportWith({assignment(1, 7)});
    const PdfWord orvane = pdf->find(QStringLiteral("Orvane:"), 1);
    const PdfWord program = pdf->find(QStringLiteral("DAzArova"), 1);
    // The page is checked before the boxes are used, because the positions mean something only for
    // a word that was found.
    QVERIFY(orvane.page == 1 && program.page == 1);
    // Right-aligned within its 40 mm from the left margin.
    QVERIFY2(qAbs(program.box.right() - (10 + 40 - pxToMm(2))) < 0.5,
             qPrintable(QString::number(program.box.right())));
    // Well clear of the left margin: text aligned to the left would start at 10 mm plus the gap.
    QVERIFY(orvane.box.left() > 10 + 5);
    const PdfWord user = pdf->find(QStringLiteral("Usuario:"), 1);
    QVERIFY(qAbs(user.box.left() - (10 + 60 + pxToMm(2))) < 0.5);
    const PdfWord code = pdf->find(QStringLiteral("JPEREZ"), 1);
    QVERIFY(code.page == 1);
    QVERIFY(code.box.left() > user.box.right());
    // Label and user code are one memo text, so they must share a line.
    QVERIFY(qAbs(code.box.top() - user.box.top()) < 0.1);
    // The footer sits at the bottom margin: 279.4 - 10 - 4.
    QVERIFY(qAbs(user.box.top() - (265.4 + pxToMm(1))) < 0.5);
    // Two neighbouring memos read as one run of text, with nothing printed between them.
    QVERIFY(pdf->pageText(1).contains(QStringLiteral("Orvane Nómina Orvane Sistemas")));
}

void TestFrxRNmAdesi::positionsFollowTheTemplate()
{
    const auto pdf = exportWith({assignment(1, 7), assignment(2, 7)});
    struct Expect
    {
        const char *word;
        double left;
        double top;
    };
    // Text origin = page margin + band top + object position + the memo's gaps.
    const double gx = pxToMm(2), gy = pxToMm(1);
    // The header starts at the top margin, 10 mm, and the data band below it at 10 + 25 = 35.
    // "Arbol", for example, is expected at 35 + 13 plus the vertical gap.
    const Expect expected[] = {
        {"Industrias", 10 + 40 + gx, 10 + 3 + gy}, {"NIT:", 10 + 110 + gx, 10 + 8 + gy},
        {"NOMINA", 10 + 40 + gx, 10 + 11.97 + gy}, {"Designación", 10 + gx, 35 + 0.41 + gy},
        {"Arbol", 10 + gx, 35 + 13 + gy},          {"Jefe", 10 + gx, 35 + 6.47 + gy},
    };
    for (const Expect &e : expected) {
        const PdfWord w = pdf->find(QString::fromUtf8(e.word), 1);
        QVERIFY2(w.page == 1, e.word);
        // This word follows the code and a blank in its memo, so its left edge depends on the
        // width of the text before it; only its height can be predicted from the template.
        if (QByteArray(e.word) != "Jefe")
            QVERIFY2(qAbs(w.box.left() - e.left) < 0.5,
                     qPrintable(QStringLiteral("%1 left %2").arg(e.word).arg(w.box.left())));
        QVERIFY2(qAbs(w.box.top() - e.top) < 0.5,
                 qPrintable(QStringLiteral("%1 top %2").arg(e.word).arg(w.box.top())));
    }
    // The second block starts 110 mm below the first.
    QList<PdfWord> labels;
    for (const PdfWord &w : pdf->words())
        if (w.text == QStringLiteral("Designación"))
            labels << w;
    QCOMPARE(labels.size(), 2);
    // A far tighter tolerance than above: whatever offset lies between the text origin and the top
    // of the word's box is the same for both labels and drops out of the difference.
    QVERIFY(qAbs(labels[1].box.top() - labels[0].box.top() - 110) < 0.05);
    // The system texts are centred in their 4 mm: 6 pt text is about 2.2 mm tall.
    const PdfWord page = pdf->find(QStringLiteral("Página:"), 1);
    QVERIFY(qAbs(page.box.center().y() - (10 + 8 + 2)) < 0.5);
    QVERIFY(qAbs(page.box.left() - (10 + 170 + gx)) < 0.5);
}

void TestFrxRNmAdesi::showReportPreparesAnewAndKeepsTheCursor()
{
    int shown = 0;
    int pages = 0;
    // Stands in for the viewer: it counts the calls and notes how many pages the report had when
    // it was shown. It holds references to local variables, so the empty set installed at the end
    // has to replace it before they go out of scope.
    HostServices::install({.showReport = [&](Report &r) {
        ++shown;
        pages = r.preparedReport().pageCount();
    }});
    m_data.setAssignments({assignment(1, 7), assignment(2, 7), assignment(3, 7)});
    // The middle of three rows, neither the first nor the last, so a cursor left at either end of
    // the walk would be noticed.
    m_data.QryNmAdesi.setCurrentRow(1);
    m_report->ShowReport(true);
    QCOMPARE(shown, 1);
    QCOMPARE(pages, 2);
    QCOMPARE(m_data.QryNmAdesi.currentRow(), 1);
    m_data.setAssignments({assignment(1, 7)});
    m_report->ShowReport(true);
    QCOMPARE(shown, 2);
    // One page and not three: the second call replaced the two pages of the first.
    QCOMPARE(pages, 1);
    HostServices::install({});
}

// Supplies main() with the application object. The moc output is included after it because the
// Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TestFrxRNmAdesi)
#include "tst_frxrnmadesi.moc"
