// The PDF as a reader gets it: poppler finds the text where the page model put it and shows the
// page as the renderer draws it, the fonts are embedded from their files, the information
// dictionary and viewer preferences are ours, the pictures are JPEG at the asked quality and the
// permissions are enforced.
#include "MemoryBinding.h"
#include "PdfReader.h"
#include "TestTemplates.h"

#include <report/FontResolver.h>
#include <report/PageRenderer.h>
#include <report/PdfExport.h>
#include <report/Report.h>
#include <report/ReportPreparer.h>
#include <rtl/Exceptions.h>

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

using namespace report;
using reporttest::band;
using reporttest::font;

namespace {

// BMP stores the pixels without loss, so decoding these bytes again gives a test the exact
// reference picture. Red grows only with x, from 0 to 319 * 255 / 320 = 254, which makes it the
// channel to compare after JPEG. Blue wraps from 255 to 0 where x + y reaches 256.
QByteArray pictureBytes()
{
    // A picture with smooth gradients, where the JPEG quality shows in the size.
    QImage image(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 320, y * 255 / 200, (x + y) % 256));
    return reporttest::encoded(image, "BMP");
}

// The band heights fix the page break the tests count on. Letter paper of 279.4 mm less two
// margins of 10, the 25 mm header and the 4 mm footer leaves 230.4 mm for data, so 230.4 / 40
// gives five records a page. Changing a height here moves the records that the tests expect on
// page 1 and page 2.
ReportTemplate pdfTemplate()
{
    ReportObject right = ReportObject::memo(QStringLiteral("Right"), QRectF(0, 0, 40, 4),
                                            QStringLiteral("Orvane: DAzArova"), font(8));
    // The box starts at the left margin, so its right edge is at 10 + 40 = 50 mm; a word ending
    // there shows that the alignment was applied, as left-aligned text would end elsewhere.
    right.hAlign = HAlign::Right;
    return reporttest::letterTemplate(
        QStringLiteral("Asignaciones"),
        {band(BandType::PageHeader, 25,
              {reporttest::picture(QStringLiteral("Picture1"), QRectF(0, 0, 40, 25)),
               ReportObject::memo(QStringLiteral("Name"), QRectF(40, 3, 120, 5),
                                  QStringLiteral("[Empresa.\"NOM\"]"), font(10, true))}),
         band(BandType::MasterData, 40,
              {ReportObject::memo(QStringLiteral("Value"), QRectF(0, 0, 194, 5),
                                  QStringLiteral("Designación [Filas.\"V\"]"))}),
         band(BandType::PageFooter, 4, {right})});
}

// Keeps the exported file and the report it came from together. The temporary directory is deleted
// with this struct, so path is good only while the struct lives, and a test must hold on to the
// returned pointer for as long as it reads the file.
struct Exported
{
    QTemporaryDir dir;
    QString path;
    PreparedReport prepared;
};

// Prepares the template against two in-memory bindings and exports the result. The bindings are
// locals that end with this function while the prepared report is returned, and some tests export
// it again, so it has to stand without its data. The default of 8 rows fills two pages with 5 and
// 3 records; 2 rows give a single page.
std::unique_ptr<Exported> exportReport(const PdfExportSettings &settings, int rows = 8)
{
    MemoryBinding company(QStringLiteral("Empresa"),
                          {{{QStringLiteral("NOM"), QStringLiteral("Compañía Ñandú Ltda.")},
                            {QStringLiteral("BMP"), pictureBytes()}}});
    MemoryBinding data(QStringLiteral("Filas"),
                       reporttest::numberedRows(QStringLiteral("JEFE-%1"), rows));
    // The bindings are passed by address, so company and data must stay alive until prepare() has
    // returned.
    const auto bindings = reporttest::bindingsOf({&company, &data});
    auto out = std::make_unique<Exported>();
    out->prepared = ReportPreparer(pdfTemplate(), bindings, {}).prepare();
    out->path = out->dir.filePath(QStringLiteral("informe.pdf"));
    PdfExport::toFile(out->prepared, out->path, settings);
    return out;
}

// Sets just the texts of the information dictionary. Title, picture quality and permissions keep
// their defaults, and tests rely on that: one compares the default quality with a low one, another
// expects an unencrypted file.
PdfExportSettings ourSettings()
{
    PdfExportSettings s;
    s.author = QStringLiteral("DAzArova");
    s.subject = QStringLiteral("Exportación PDF de DAzArova");
    s.creator = QStringLiteral("DAzArova");
    return s;
}

} // namespace

class TestReportPdf : public QObject
{
    Q_OBJECT
private slots:
    void textIsFoundWhereThePageModelPutIt();
    void fontsAreEmbedded();
    void justifiedLinesReachTheRightEdge();
    void informationAndViewerPreferences();
    void picturesAtTheAskedQuality();
    void permissions_data();
    void permissions();
    void overwritesWithoutAskingAndKeepsFileOnFailure();
    void cancelledExportWritesNothing();
    void pageShowsWhatTheRendererDraws();
    void aCharacterItsFaceLacksStillShows();
};

// Each expected position is a sum in millimetres from the page corner: margin, band, object, then
// the text gap. Pages count from 1 in the reader, while the prepared report counts them from 0.
void TestReportPdf::textIsFoundWhereThePageModelPutIt()
{
    const auto pdf = exportReport(ourSettings());
    PdfReader reader(pdf->path);
    QCOMPARE(reader.pageCount(), pdf->prepared.pageCount());
    QCOMPARE(reader.pageCount(), 2); // five bands of 40 mm in 230.4 mm, 8 rows
    QVERIFY(reader.pageText(1).contains(QStringLiteral("Compañía Ñandú Ltda.")));
    // JEFE-5 and JEFE-6 are the two sides of the page break: the fifth record is the last that
    // fits on page 1 and the sixth opens page 2.
    QVERIFY(reader.pageText(1).contains(QStringLiteral("Designación JEFE-5")));
    QVERIFY(reader.pageText(2).contains(QStringLiteral("Designación JEFE-6")));
    QVERIFY(!reader.pageText(1).contains(QStringLiteral("JEFE-6")));

    // Left-aligned text starts at the object's left plus its gap, and its top is the line's top.
    const PdfWord name = reader.find(QStringLiteral("Compañía"), 1);
    // The 10 mm margin and the memo's left of 40 mm put the text at 50 mm plus the gap. Half a
    // millimetre is left for the difference between a glyph's box and its origin.
    QVERIFY(qAbs(name.box.left() - (10 + 40 + pxToMm(2))) < 0.5);
    QVERIFY(qAbs(name.box.top() - (10 + 3 + pxToMm(1))) < 0.5);
    const PdfWord third = reader.find(QStringLiteral("JEFE-3"), 1);
    // The third record has the header and two whole bands above it: 10 + 25 + 80 = 115 mm, plus
    // the gap.
    QVERIFY(qAbs(third.box.top() - (10 + 25 + 2 * 40 + pxToMm(1))) < 0.5);
    // Right-aligned in its 40 mm: the last word ends at the right edge less the gap.
    const PdfWord end = reader.find(QStringLiteral("DAzArova"), 2);
    QVERIFY2(qAbs(end.box.right() - (10 + 40 - pxToMm(2))) < 0.5,
             qPrintable(QString::number(end.box.right())));
}

// Reads the font table that poppler lists, one row a font, and requires each font to be embedded
// and to carry a Unicode map; without the map the letters could be seen but not reliably searched
// or copied.
void TestReportPdf::fontsAreEmbedded()
{
    const auto pdf = exportReport(ourSettings());
    const QStringList fonts = PdfReader(pdf->path).fonts();
    QVERIFY(!fonts.isEmpty());
    QStringList faces;
    for (const QString &row : fonts) {
        // name, type (two words), encoding, emb, sub, uni, object number and generation
        const QStringList cols = row.simplified().split(QLatin1Char(' '));
        // Columns are counted from the end because the type takes more than one word. With
        // generation last, the object number, uni, sub and emb follow backwards, so emb is the
        // fifth from the end and uni the third.
        QVERIFY2(cols.size() >= 8 && cols.at(cols.size() - 5) == QLatin1String("yes"),
                 qPrintable(row));
        QVERIFY2(cols.at(cols.size() - 3) == QLatin1String("yes"), qPrintable(row)); // Unicode map
        // A subset font has a tag before its name, as in ABCDEF+LiberationSans; the part after the
        // last plus is the face, and a name without a plus is kept whole.
        faces << cols.first().section(QLatin1Char('+'), -1);
    }
    faces.sort();
    // Sorting first makes the comparison independent of the table's order. The list must match
    // exactly, so a face embedded twice would fail as well as a missing one.
    QCOMPARE(faces, QStringList({"LiberationSans", "LiberationSans-Bold"}));
}

// Takes the line breaks and baselines from the prepared page, then looks up the last word of each
// line in the PDF and checks where it ends.
void TestReportPdf::justifiedLinesReachTheRightEdge()
{
    ReportTemplate t = pdfTemplate();
    // A reference into the local template, so the changes below reach the report prepared from it.
    // Band 1 is the data band and its first object is the Value memo.
    ReportObject &value = t.pages[0].bands[1].objects[0];
    value.hAlign = HAlign::Justify;
    value.stretchMode = StretchMode::ActualHeight;
    // Narrow enough for the text to wrap into three lines or more, which is verified before the
    // lines are used.
    value.geometry.setWidth(70);
    value.text =
        QStringLiteral("alfa beta gama delta épsilon zeta eta theta iota kappa lambda mu nu xi "
                       "ómicron pi rho sigma tau ípsilon");
    MemoryBinding company(
        QStringLiteral("Empresa"),
        {{{QStringLiteral("NOM"), QStringLiteral("x")}, {QStringLiteral("BMP"), QByteArray()}}});
    // A single record prints the band once, so there is one Value item to find. Its field is empty
    // because the memo's text no longer refers to it.
    MemoryBinding data(QStringLiteral("Filas"), {{{QStringLiteral("V"), QString()}}});
    const auto bindings = reporttest::bindingsOf({&company, &data});
    const PreparedReport prepared = ReportPreparer(t, bindings, {}).prepare();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("justificado.pdf"));
    PdfExport::toFile(prepared, path, ourSettings());
    // This local page must outlive item, which points into its list of items.
    const PreparedPage page = prepared.page(0);
    const PreparedItem *item = nullptr;
    for (const auto &i : page.items)
        if (i.objectName == QLatin1String("Value"))
            item = &i;
    QVERIFY(item && item->lines.size() >= 3);
    const QList<PdfWord> words = PdfReader(path).words();
    // The margin and the box width give 10 + 70 = 80 mm, less the gap the template holds for this
    // memo.
    const double right = 10 + 70 - value.gapX;
    // The last line is left out since justified text ends its final line at its natural width.
    // Writing l + 1 < size() also avoids the wrap-around that size() - 1 would give on an empty
    // list.
    for (std::size_t l = 0; l + 1 < item->lines.size(); ++l) {
        const QString lastWord = item->lines[l].text.section(QLatin1Char(' '), -1);
        const double baseline = item->lines[l].origin.y();
        const auto w = std::find_if(words.begin(), words.end(), [&](const PdfWord &w) {
            // The text alone could match a word on another line, so the height decides too. The
            // word's box reaches below the baseline by its descent, hence a tolerance of 2 mm and
            // not equality.
            return w.text == lastWord && qAbs(w.box.bottom() - baseline) < 2;
        });
        QVERIFY2(w != words.end(), qPrintable(lastWord));
        QVERIFY2(qAbs(w->box.right() - right) < 0.5,
                 qPrintable(QStringLiteral("%1 %2").arg(lastWord).arg(w->box.right())));
    }
}

// Checks the file with two independent readers: poppler for the information dictionary, qpdf for
// the catalog entries that poppler's listing does not give.
void TestReportPdf::informationAndViewerPreferences()
{
    const auto pdf = exportReport(ourSettings());
    PdfReader reader(pdf->path);
    QCOMPARE(reader.info(QStringLiteral("Author")), QStringLiteral("DAzArova"));
    QCOMPARE(reader.info(QStringLiteral("Subject")), QStringLiteral("Exportación PDF de DAzArova"));
    // No setting supplies the title; it is the name the template was given.
    QCOMPARE(reader.info(QStringLiteral("Title")), QStringLiteral("Asignaciones"));
    QCOMPARE(reader.info(QStringLiteral("Creator")), QStringLiteral("DAzArova"));
    QCOMPARE(reader.info(QStringLiteral("Encrypted")), QStringLiteral("no"));

    QPDF doc;
    doc.processFile(pdf->path.toLocal8Bit().constData());
    QPDFObjectHandle prefs = doc.getRoot().getKey("/ViewerPreferences");
    QVERIFY(prefs.isDictionary());
    for (const char *key :
         {"/HideToolbar", "/HideMenubar", "/HideWindowUI", "/FitWindow", "/CenterWindow"}) {
        // The type is checked before the value, so a missing key fails here with its name. The
        // keys must be present and false, not merely absent.
        QVERIFY2(prefs.getKey(key).isBool(), key);
        QVERIFY2(!prefs.getKey(key).getBoolValue(), key);
    }
    QCOMPARE(QString::fromStdString(prefs.getKey("/PrintScaling").getName()),
             QStringLiteral("/None"));
    QVERIFY(!doc.getRoot().hasKey("/Outlines"));
    // The document reads without any repair.
    QVERIFY(!doc.getAllObjects().empty());
    // Must come after getAllObjects(): qpdf parses objects when they are asked for, so damage in
    // one that nobody read would leave no warning.
    QVERIFY(!doc.anyWarnings());
}

// Exports the same report at two qualities, then follows the picture from poppler's listing to the
// raw stream that qpdf reads, and compares it with the source.
void TestReportPdf::picturesAtTheAskedQuality()
{
    PdfExportSettings low = ourSettings();
    low.pictureQuality = 20;
    const auto high = exportReport(ourSettings());
    const auto lowPdf = exportReport(low);
    // One image object however many pages show it, encoded as JPEG.
    const QStringList images = PdfReader(high->path).images();
    QCOMPARE(images.size(), 2); // on both pages, the same object
    for (const QString &row : images)
        QVERIFY2(row.contains(QStringLiteral(" jpeg ")), qPrintable(row));
    // Splitting at spaces gives fixed columns for these rows: 3 is the width, 10 the object
    // number. Equal object numbers on both rows show that the picture is stored once.
    const QStringList cols0 = images[0].simplified().split(QLatin1Char(' '));
    const QStringList cols1 = images[1].simplified().split(QLatin1Char(' '));
    QCOMPARE(cols0.at(10), cols1.at(10)); // object number
    QCOMPARE(cols0.at(3), QStringLiteral("320"));
    // The two files differ in picture quality alone, so the smaller size shows that the setting
    // reached the encoder.
    QVERIFY(QFileInfo(lowPdf->path).size() < QFileInfo(high->path).size());

    // The stream is our JPEG at 95: decoding it gives the picture back closely.
    QPDF doc;
    doc.processFile(high->path.toLocal8Bit().constData());
    // The number printed by poppler addresses the same object in qpdf, with generation 0.
    QPDFObjectHandle image = doc.getObjectByID(cols0.at(10).toInt(), 0);
    // Raw means that no filter is undone, so the bytes are the JPEG file itself. Decoded stream
    // data would be bare pixels, which QImage could not load as JPEG.
    const auto raw = image.getRawStreamData();
    const QImage decoded = QImage::fromData(
        QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize())),
        "JPEG");
    QCOMPARE(decoded.size(), QSize(320, 200));
    const QImage original = QImage::fromData(pictureBytes());
    // Samples every seventh pixel both ways, 46 by 29 points, and keeps the largest difference in
    // red. JPEG is lossy, so a difference below 40 of 255 is accepted.
    int worst = 0;
    for (int y = 0; y < 200; y += 7)
        for (int x = 0; x < 320; x += 7)
            worst = std::max(worst, qAbs(qRed(decoded.pixel(x, y)) - qRed(original.pixel(x, y))));
    QVERIFY2(worst < 40, qPrintable(QString::number(worst)));
}

// Each row takes away one permission and leaves the other, so a swap of the two flags between the
// settings and the file would fail both rows.
void TestReportPdf::permissions_data()
{
    QTest::addColumn<bool>("print");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no copy") << true << false << "copy:no";
    QTest::newRow("no print") << false << true << "print:no";
}

void TestReportPdf::permissions()
{
    QFETCH(bool, print);
    QFETCH(bool, copy);
    QFETCH(QString, expected);
    PdfExportSettings s = ourSettings();
    s.allowPrint = print;
    s.allowCopy = copy;
    const auto pdf = exportReport(s, 2);
    PdfReader reader(pdf->path);
    const QString encrypted = reader.info(QStringLiteral("Encrypted"));
    QVERIFY2(encrypted.startsWith(QStringLiteral("yes")) && encrypted.contains(expected),
             qPrintable(encrypted));
    // An empty user password: anyone still opens and reads it.
    QVERIFY(reader.pageText(1).contains(QStringLiteral("JEFE-1")));
}

// Sizes stand for the file's content: the same report with the same settings must give the same
// length, and a failed export must leave that length as it was.
void TestReportPdf::overwritesWithoutAskingAndKeepsFileOnFailure()
{
    auto pdf = exportReport(ourSettings(), 2);
    const qint64 before = QFileInfo(pdf->path).size();
    PdfExport::toFile(pdf->prepared, pdf->path, ourSettings()); // replaces, no question
    QCOMPARE(QFileInfo(pdf->path).size(), before);
    // Nothing to export: an error, and the existing file stays.
    QVERIFY_THROWS_EXCEPTION(rtl::Error,
                             PdfExport::toFile(PreparedReport(), pdf->path, ourSettings()));
    QCOMPARE(QFileInfo(pdf->path).size(), before);
}

// With 2 rows the report has one page, so progress is reported once, as 1 of 1. Returning false
// even then must raise rtl::Abort and leave no file behind, not even a finished one.
void TestReportPdf::cancelledExportWritesNothing()
{
    auto pdf = exportReport(ourSettings(), 2);
    const QString other = pdf->dir.filePath(QStringLiteral("cancelado.pdf"));
    QList<int> seen;
    QVERIFY_THROWS_EXCEPTION(
        rtl::Abort,
        PdfExport::toFile(pdf->prepared, other, ourSettings(), [&](int done, int total) {
            seen << done << total;
            return false;
        }));
    QCOMPARE(seen, QList<int>({1, 1}));
    QVERIFY(!QFile::exists(other));
}

namespace {

// A page of every kind of primitive: fills, frames, lines, an underlined, a bold italic, a
// justified and a clipped text, a half-transparent fill and a picture cut at its box.
PreparedReport everyPrimitive()
{
    PreparedReport report;
    // The returned index is what a picture item stores to name its picture, so the picture is
    // added before the item that uses it.
    const int logo = report.addPicture(QImage::fromData(pictureBytes()), "logo");
    PreparedPage page;
    page.size = QSizeF(100, 80);
    // Builds a text item with a single line. The origin is the start of the baseline, not the top
    // of the box: a box from 26 to 34 mm has its baseline at 32. The kind is left at its default.
    auto text = [](QRectF rect, FontSpec f, QPointF origin, QString line, double width,
                   double wordSpacing = 0) {
        PreparedItem item;
        item.rect = rect;
        item.font = f;
        item.lines.push_back({origin, std::move(line), width, wordSpacing});
        return item;
    };
    PreparedItem box;
    box.kind = PreparedItem::Box;
    box.rect = QRectF(5, 5, 40, 12);
    box.color = QColor(0x33, 0x66, 0x99);
    box.frame = {FrameAll, Qt::red, 0.8};
    page.items.push_back(box);
    PreparedItem line;
    line.kind = PreparedItem::Line;
    // For a line the rectangle's two corners are its ends, so this one has no height and is still
    // to be drawn.
    line.rect = QRectF(QPointF(5, 22), QPointF(95, 22));
    line.color = Qt::darkGreen;
    line.penWidth = 1.2;
    page.items.push_back(line);
    FontSpec underlined = font(14);
    underlined.underline = true;
    page.items.push_back(text({50, 5, 45, 8}, underlined, {50, 11}, "Subrayado", 30));
    FontSpec boldItalic = font(12, true);
    boldItalic.italic = true;
    boldItalic.color = QColor(0x99, 0x11, 0x11);
    page.items.push_back(text({5, 26, 90, 8}, boldItalic, {5, 32}, "Negrita cursiva", 40));
    const double natural = TextMetrics::of(font(10)).width(QStringLiteral("a b c d"));
    // Three spaces share what the natural width lacks of 90 mm. Were the text 18 mm wide, each
    // space would grow by 24 mm and the line would end at 95 mm, the box's right edge.
    page.items.push_back(
        text({5, 36, 90, 6}, font(10), {5, 41}, "a b c d", 90, (90 - natural) / 3));
    PreparedItem clipped = text({5, 45, 20, 6}, font(16), {5, 51}, "Recortadísimo", 60);
    clipped.clip = true;
    page.items.push_back(clipped);
    // The first box is reused; the page already holds its own copy, so these changes do not reach
    // it. An alpha of 128 is about half of 255.
    box.rect = QRectF(30, 44, 30, 10);
    box.color = QColor(0, 0, 0, 128);
    box.frame = {};
    page.items.push_back(box);
    PreparedItem picture;
    picture.kind = PreparedItem::Picture;
    picture.rect = QRectF(65, 40, 30, 30);
    // The picture is laid out in target, 48 by 30 mm, the same 1.6 proportion as its 320 by 200
    // pixels, but shows only inside rect. Of 55 to 103 mm across, 65 to 95 remains; of 45 to 75 mm
    // down, 45 to 70.
    picture.target = QRectF(55, 45, 48, 30);
    picture.picture = logo;
    page.items.push_back(picture);
    report.addPage(page);
    return report;
}

// Mean darkness of every 5 mm square of a grey image of a page at 100 dpi.
std::vector<double> cellDarkness(const QImage &grey)
{
    const int cell = 20; // pixels
    std::vector<double> cells;
    // Only whole squares are counted. A page 100 mm wide is about 394 pixels at 100 dpi, so 19
    // squares fit and the last 14 pixels are ignored.
    for (int y = 0; y + cell <= grey.height(); y += cell)
        for (int x = 0; x + cell <= grey.width(); x += cell) {
            double sum = 0;
            for (int j = y; j < y + cell; ++j)
                for (int i = x; i < x + cell; ++i)
                    sum += 255 - qGray(grey.pixel(i, j));
            cells.push_back(sum / (cell * cell));
        }
    return cells;
}

} // namespace

// Compares two pictures of one page, poppler's of the PDF and the renderer's own, by the mean
// darkness of small squares. A pixel by pixel comparison would fail on the smoothing of edges.
void TestReportPdf::pageShowsWhatTheRendererDraws()
{
    const PreparedReport report = everyPrimitive();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("primitivas.pdf"));
    PdfExport::toFile(report, path, ourSettings());
    // With -singlefile and -gray the program adds .pgm to the output prefix and no page number,
    // which gives the name read next.
    PdfReader::run(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"),
                    QStringLiteral("-singlefile"), path, dir.filePath(QStringLiteral("pdf"))});
    const QImage fromPdf(dir.filePath(QStringLiteral("pdf.pgm")));
    QVERIFY(!fromPdf.isNull());

    // Takes its size from poppler's image, so that both give the same squares whatever way poppler
    // rounds the page to pixels.
    QImage drawn(fromPdf.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    // 100 / 0.0254 is 3937 dots per metre, the 100 dpi given to pdftoppm. Otherwise the image
    // would have a default resolution, and sizes that depend on it would not match.
    drawn.setDotsPerMeterX(qRound(100 / 0.0254));
    drawn.setDotsPerMeterY(qRound(100 / 0.0254));
    {
        // The block ends the painter before the image is read.
        QPainter painter(&drawn);
        PageRenderer::render(painter, report, 0, QRectF(QPointF(0, 0), drawn.size()));
    }
    const std::vector<double> a = cellDarkness(fromPdf);
    const std::vector<double> b = cellDarkness(drawn);
    QCOMPARE(a.size(), b.size());
    double worst = 0;
    double inked = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i]));
        inked += b[i];
    }
    // Two blank images would agree perfectly; some ink in the renderer's image makes the
    // comparison mean something.
    QVERIFY(inked > 0);
    // Edges smoothed a little differently move a square's darkness by a few levels; a missing,
    // misplaced, unclipped or wrongly coloured primitive by tens.
    QVERIFY2(worst < 24, qPrintable(QString::number(worst)));
}

void TestReportPdf::aCharacterItsFaceLacksStillShows()
{
    // The snowman is in none of the Liberation faces: Qt's writer shows it in a face that has it.
    PreparedReport report;
    PreparedPage page;
    page.size = QSizeF(100, 40);
    PreparedItem item;
    item.rect = QRectF(5, 5, 90, 10);
    item.font = font(12);
    item.lines.push_back({QPointF(5, 12), QStringLiteral("Nieve \u2603 y sol"), 40, 0});
    page.items.push_back(item);
    report.addPage(page);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nieve.pdf"));
    PdfExport::toFile(report, path, ourSettings());
    PdfReader reader(path);
    // The whole phrase is looked for, so the change of face around the snowman must not split or
    // reorder the text next to it.
    QVERIFY2(reader.pageText(1).contains(QStringLiteral("Nieve \u2603 y sol")),
             qPrintable(reader.pageText(1)));
    // The information dictionary has to be ours on this path as well, not what Qt's writer would
    // put there.
    QCOMPARE(reader.info(QStringLiteral("Author")), QStringLiteral("DAzArova"));
}

QTEST_MAIN(TestReportPdf)
#include "tst_report_pdf.moc"
