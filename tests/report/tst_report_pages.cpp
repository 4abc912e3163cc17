// The prepared pages kept encoded: every field of a page comes back as it went in, pages spilled
// to the private file draw, read and search as the pages kept in memory, and the file's folder is
// private and gone once no report holds the pages.
#include "MemoryBinding.h"
#include "TestTemplates.h"

#include <report/PageRenderer.h>
#include <report/PdfExport.h>
#include <report/PreparedReport.h>
#include <report/Report.h>
#include <report/ReportPreparer.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace report;

namespace {

// One shifted by 40 is 1,099,511,627,776 bytes, far above what the pages here encode to, so under
// this budget nothing spills. The value 0 serves as the opposite end, where every page goes to the
// file.
constexpr qint64 kEverything = qint64(1) << 40;

// Sets the memory budget of the reports started in a scope.
class Budget
{
public:
    // The budget is one setting shared by all reports, so the old value is read in the
    // initializer, before the body overwrites it. A scope has to be in place before the report it
    // is meant for is made.
    explicit Budget(qint64 bytes)
        : m_before(PreparedReport::memoryBudget())
    {
        PreparedReport::setMemoryBudget(bytes);
    }
    // Runs on early exits too: a failing QCOMPARE or QVERIFY returns from the test function, and
    // without this its budget would leak into the next test. Nested scopes unwind in reverse
    // order, each restoring what it found.
    ~Budget() { PreparedReport::setMemoryBudget(m_before); }

private:
    qint64 m_before;
};

QByteArray png(QColor color)
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(color);
    return reporttest::encoded(image, "PNG");
}

// A page of every kind of primitive: a framed and filled memo, a picture, a line, and a band per
// record with a value that wraps and one that is cut.
ReportTemplate everyKindTemplate()
{
    ReportObject title = ReportObject::memo(QStringLiteral("Title"), QRectF(40, 2, 100, 8),
                                            QStringLiteral("Página [PAGE#] — ñandú"), {});
    title.frame.sides = FrameAll;
    title.fill = QColor(240, 240, 200);
    ReportObject wrapped = ReportObject::memo(QStringLiteral("Wrapped"), QRectF(0, 1, 60, 20),
                                              QStringLiteral("[Filas.\"V\"]"), {});
    wrapped.hAlign = HAlign::Justify;
    ReportObject cut = ReportObject::memo(QStringLiteral("Cut"), QRectF(70, 1, 20, 5),
                                          QStringLiteral("[Filas.\"V\"]"), {});
    cut.wordWrap = false;
    return reporttest::letterTemplate(
        QStringLiteral("Páginas"),
        {reporttest::band(
             BandType::PageHeader, 20,
             {reporttest::picture(QStringLiteral("Logo"), QRectF(0, 0, 30, 20)), title}),
         reporttest::band(
             BandType::MasterData, 30,
             {wrapped, cut, ReportObject::line(QStringLiteral("Rule"), QRectF(0, 30, 196, 0))})});
}

// Two calls with the same row count must give equal reports, since the spilled and in-memory
// results are compared as a whole. That is why the moment passed to prepare is fixed rather than
// the current time.
PreparedReport prepareEveryKind(int rows)
{
    MemoryBinding company(QStringLiteral("Empresa"), {{{QStringLiteral("BMP"), png(Qt::blue)}}});
    MemoryBinding data(QStringLiteral("Filas"),
                       reporttest::numberedRows(QStringLiteral("Fila %1: alfa beta gama delta "
                                                               "épsilon zeta eta theta iota kappa "
                                                               "lambda"),
                                                rows));
    const ReportTemplate t = everyKindTemplate();
    return ReportPreparer(t, reporttest::bindingsOf({&company, &data}), {})
        .prepare(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
}

QImage drawn(const PreparedReport &report, int page)
{
    // 408 by 528 has the proportions of a Letter sheet, 8.5 by 11 at 48 pixels each, so the page
    // is drawn undistorted. The fill is needed because a new QImage holds uninitialized pixels,
    // which would make equal pages compare unequal.
    QImage image(408, 528, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PageRenderer::render(painter, report, page, QRectF(0, 0, 408, 528));
    return image;
}

// Hidden and system entries count as well, so a dot file is not missed. A folder that does not
// exist also gives false, so callers check separately that it is there.
bool hasNamedFiles(const QString &folder)
{
    return !QDir(folder)
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                .isEmpty();
}

} // namespace

class TestReportPages : public QObject
{
    Q_OBJECT
private slots:
    void everyFieldComesBack_data();
    void everyFieldComesBack();
    void spilledPagesAsInMemory_data();
    void spilledPagesAsInMemory();
    void spillFolderPrivateAndGone();
};

void TestReportPages::everyFieldComesBack_data()
{
    // The column type has to match both the streamed values and QFETCH exactly, hence the cast of
    // the plain 0 below.
    QTest::addColumn<qint64>("budget");
    QTest::newRow("in memory") << kEverything;
    QTest::newRow("spilled") << qint64(0);
}

void TestReportPages::everyFieldComesBack()
{
    QFETCH(qint64, budget);
    const Budget scope(budget);
    PreparedItem text;
    text.objectName = QStringLiteral("Texto");
    // 1.25 and 100.125 are exact in binary, but 0.1 is not: narrowed to float and back it would
    // differ, as would the 1.0 / 3 further down.
    text.rect = QRectF(1.25, 2.5, 100.125, 0.1);
    text.clip = true;
    text.font.family = QStringLiteral("Liberation Serif");
    text.font.pointSize = 7.5;
    text.font.italic = text.font.underline = true;
    text.font.color = QColor(10, 20, 30, 40);
    // Covers a line with letters outside ASCII, a line with no text at all, and one with a
    // negative position and a value close to zero.
    text.lines = {{QPointF(1.5, 3.25), QStringLiteral("justificada — ñ €"), 98.75, 0.3333},
                  {QPointF(1.5, 7.5), QString(), 0, 0},
                  {QPointF(-2, 1e-9), QStringLiteral("x"), 1.0 / 3, 0}};
    PreparedItem line;
    line.kind = PreparedItem::Line;
    // Both corners share y = 110, so the rectangle is 196 wide and 0 high; a flat rectangle must
    // not be taken for an empty one and dropped.
    line.rect = QRectF(QPointF(0, 110), QPointF(196, 110));
    // QColor remembers that it was given as HSV, and its own equality tells it from the same shade
    // held as RGB.
    line.color = QColor::fromHsv(120, 200, 100);
    line.penWidth = 0.265;
    PreparedItem box;
    box.kind = PreparedItem::Box;
    box.objectName = QStringLiteral("Caja");
    box.rect = QRectF(5, 5, 50, 20);
    box.frame = {FrameTop | FrameLeft, QColor(Qt::red), 0.5};
    box.penWidth = 0.5;
    PreparedItem picture;
    picture.kind = PreparedItem::Picture;
    picture.rect = QRectF(0, 0, 40, 25);
    picture.target = QRectF(-3, 1, 46, 23);
    picture.picture = 0;
    const PreparedItem plain; // every field at its default

    PreparedReport r;
    r.addPicture(QImage(4, 4, QImage::Format_RGB32), "pic");
    // The middle page has no items and carries 256, the first number that does not fit in one
    // byte. The last one repeats an item, so two equal neighbours must both come back.
    const std::vector<PreparedPage> pages {
        {QSizeF(215.9, 279.4), 1, false, {text, line, box, picture, plain}},
        {QSizeF(279.4, 215.9), 256, true, {}},
        {QSizeF(210, 297), 9, false, {box, text, text}},
    };
    for (const PreparedPage &p : pages)
        r.addPage(p);
    // One check serves both rows: a budget above 0 must leave no spill folder, and a budget of 0
    // must create one.
    QCOMPARE(r.spillFolder().isEmpty(), budget > 0);
    QCOMPARE(r.pageCount(), int(pages.size()));
    for (int i = 0; i < r.pageCount(); ++i) {
        QVERIFY2(r.page(i) == pages[std::size_t(i)], qPrintable(QString::number(i)));
        QCOMPARE(r.pageSize(i), pages[std::size_t(i)].size);
    }
    // A copy shares the pages; what either adds later stays its own.
    PreparedReport copy = r;
    // Both reports now append at index 3, the copy first. If they shared the tail, the second
    // append would disturb the first; page 2 is read again to see that the shared part is
    // untouched.
    copy.addPage(pages[0]);
    r.addPage(pages[1]);
    QCOMPARE(copy.page(3), pages[0]);
    QCOMPARE(r.page(3), pages[1]);
    QCOMPARE(copy.page(2), pages[2]);
}

void TestReportPages::spilledPagesAsInMemory_data()
{
    QTest::addColumn<double>("inMemoryShare"); // of the pages' bytes
    QTest::newRow("all spilled") << 0.0;
    QTest::newRow("first pages in memory") << 0.4;
}

void TestReportPages::spilledPagesAsInMemory()
{
    QFETCH(double, inMemoryShare);
    // Held outside the block so that the report outlives the large budget, which must be gone
    // before the small one is set.
    std::optional<PreparedReport> inMemory;
    {
        const Budget scope(kEverything);
        inMemory = prepareEveryKind(15);
    }
    // The encoded size is known only after preparing, so the budget is a share of the measured
    // bytes: 10,000 bytes at 0.4 would give 4,000, and at 0.0 nothing is left for memory.
    const qint64 budget = qint64(double(inMemory->pageBytesInMemory()) * inMemoryShare);
    const Budget scope(budget);
    const PreparedReport spilled = prepareEveryKind(15);
    QVERIFY(inMemory->spillFolder().isEmpty());
    QVERIFY(!spilled.spillFolder().isEmpty());
    QVERIFY(spilled.pageBytesSpilled() > 0);
    QCOMPARE(spilled.pageBytesInMemory() > 0, budget > 0);
    QVERIFY(inMemory->pageCount() >= 2);
    QVERIFY(spilled == *inMemory);
    for (int i = 0; i < spilled.pageCount(); ++i) {
        QCOMPARE(spilled.pageText(i), inMemory->pageText(i));
        QVERIFY2(drawn(spilled, i) == drawn(*inMemory, i), qPrintable(QString::number(i)));
    }
    // Search walks the spilled pages the same way, wrapping around.
    TextMatch a, b;
    for (int step = 0; step < 20; ++step) {
        // Each result is passed back in as the starting point of the next search, so both reports
        // must agree on the whole sequence of matches and not just on the first.
        a = inMemory->find(QStringLiteral("fila 1"), a);
        b = spilled.find(QStringLiteral("fila 1"), b);
        QCOMPARE(b, a);
    }
    // Equality alone would also hold if neither search found anything; a match past the first page
    // rules that out.
    QVERIFY(a.page > 0);
    // The saved file does not depend on where the pages were kept.
    QBuffer one, two;
    one.open(QIODevice::WriteOnly);
    two.open(QIODevice::WriteOnly);
    inMemory->save(one);
    spilled.save(two);
    QCOMPARE(two.data(), one.data());
    // Nor does the PDF, which reads the pages on several threads at once (its moment and its
    // random identifier aside).
    auto shown = [](const PreparedReport &r) {
        static const QRegularExpression varying(
            QStringLiteral("/CreationDate \\(D:[^)]*\\)|/ID \\[<[0-9a-f]*> <[0-9a-f]*>\\]"));
        // Latin-1 maps each byte to one character, so compressed streams survive the conversion
        // and still count in the comparison.
        return QString::fromLatin1(PdfExport::toBytes(r, {})).remove(varying);
    };
    const QString pdf = shown(*inMemory);
    // Guards against comparing two empty results. The trailing space keeps the page tree's /Type
    // /Pages from matching.
    QVERIFY(pdf.contains(QLatin1String("/Type /Page ")));
    QCOMPARE(shown(spilled), pdf);
}

void TestReportPages::spillFolderPrivateAndGone()
{
    const Budget scope(0);
    // Temporary files of this test only, to see that none stays behind.
    QTemporaryDir out;
    // Both folders are made before TMPDIR changes, so the exported PDF lands outside the folder
    // whose contents are checked.
    QTemporaryDir temp;
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", tmpBefore); });
    MemoryBinding company(QStringLiteral("Empresa"), {{{QStringLiteral("BMP"), png(Qt::red)}}});
    MemoryBinding data(QStringLiteral("Filas"),
                       {{{QStringLiteral("V"), QStringLiteral("uno")}},
                        {{QStringLiteral("V"), QStringLiteral("dos")}}});
    QString first, second;
    std::optional<PreparedReport> kept;
    {
        Report report;
        report.setReportTemplate(everyKindTemplate());
        report.addBinding(&company);
        report.addBinding(&data);
        report.prepareReport(true);
        first = report.preparedReport().spillFolder();
        QVERIFY(QFileInfo(first).isDir());
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(first).permissions() & others, QFile::Permissions());
        // No name is left in the folder, yet the next check still reads page text, which with a
        // budget of 0 comes from the spilled pages.
        QVERIFY2(!hasNamedFiles(first), "the page file keeps no name in the folder");
        QVERIFY(report.preparedReport().pageText(0).contains(QStringLiteral("ñandú")));
        // The PDF export's own files go when it is done.
        report.exportToPdf(out.filePath(QStringLiteral("paginas.pdf")));
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("paginas.pdf"))).size() > 0);
        // Only the spill folder itself may remain here once the export has returned.
        QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList {QFileInfo(first).fileName()});

        // Preparing anew lets the previous pages go; a copy still holding them keeps them.
        kept = report.preparedReport();
        // At this point kept is the one holder of the first pages, so the old folder must survive
        // this call and vanish at the reset.
        report.prepareReport(true);
        second = report.preparedReport().spillFolder();
        QVERIFY(second != first);
        QVERIFY(QFileInfo(first).isDir());
        kept.reset();
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo(second).isDir());
    }
    // The end of the block destroyed the report, the last holder of the second pages; the path
    // strings live outside it so they can be checked now.
    QVERIFY(!QFileInfo::exists(second));
    QVERIFY(!hasNamedFiles(temp.path()));
}

QTEST_MAIN(TestReportPages)
#include "tst_report_pages.moc"
