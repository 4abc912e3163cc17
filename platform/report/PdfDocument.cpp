/*
 * Writes a prepared report as a PDF, in batches of pages. Each batch is decoded in parallel, gets
 * its fonts looked up on the calling thread, is turned into content streams in parallel and is
 * then written in page order by the calling thread. Object numbers are reserved before the objects
 * are written, so pages can refer to fonts that follow only after the last page, when the glyphs
 * in use are known. The page tree, catalog and document information close the file.
 */
#include "PdfDocument.h"

#include "FontResolver.h"
#include "PdfObjectWriter.h"
#include "PdfPageContent.h"
#include "PreparedReport.h"
#include "TrueTypeFace.h"

#include <rtl/Exceptions.h>

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRawFont>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace report {
namespace {

// Pages made together: enough to keep the cores busy, few enough to hold little memory.
constexpr int kBatch = 64;

// The faces of the report's fonts, found once each, and the glyphs the pages show of them.
class Faces
{
public:
    // The face a font prints in, or null when it is not a TrueType face.
    const PdfFace *of(const FontSpec &spec)
    {
        // A report has few fonts, and every text item asks: a look along them, no key made.
        for (const Known &known : m_byFont)
            if (known.bold == spec.bold && known.italic == spec.italic
                && known.family == spec.family)
                return known.face.get();
        // The entry is added before anything can fail, so a font without a usable face is
        // remembered as null and not tried again. The faces sit behind pointers, so those handed
        // out stay valid when the list grows.
        m_byFont.push_back({spec.family, spec.bold, spec.italic, nullptr});
        // Stays null for a face we cannot embed.
        std::unique_ptr<PdfFace> &entry = m_byFont.back().face;
        const QRawFont raw = QRawFont::fromFont(FontResolver::font(spec));
        if (!raw.isValid())
            return nullptr;
        // The key describes the face that was found and not the one asked for: two families that
        // resolve to the same face share one index, and so one embedded font.
        const QString faceKey = raw.familyName() + QLatin1Char('|') + raw.styleName()
            + QLatin1Char('|') + QString::number(raw.weight()) + QString::number(int(raw.style()));
        int index = m_indexOf.value(faceKey, -1);
        if (index < 0) {
            // A table that cannot be used throws before the list has grown, so no index is spent
            // on the face.
            try {
                m_faces.push_back(std::make_unique<TrueTypeFace>(
                    [&](const char *tag) { return raw.fontTable(tag); }));
            } catch (const rtl::Error &) {
                return nullptr;
            }
            index = int(m_faces.size()) - 1;
            m_indexOf.insert(faceKey, index);
            // Grows together with m_faces, as both are read by the same index.
            m_used.emplace_back();
        }
        entry = std::make_unique<PdfFace>();
        entry->index = index;
        entry->face = m_faces[std::size_t(index)].get();
        // Set when bold was asked for but the face found is lighter than DemiBold, such as a
        // regular face of weight 400. The slant below works alike: italic was asked for and the
        // face is upright.
        entry->boldSynthesized = spec.bold && raw.weight() < QFont::DemiBold;
        entry->italicSynthesized = spec.italic && raw.style() == QFont::StyleNormal;
        return entry.get();
    }

    int count() const { return int(m_faces.size()); }
    const TrueTypeFace &face(int index) const { return *m_faces[std::size_t(index)]; }
    // Glyph -> the character it was first shown for.
    std::map<quint16, char32_t> &used(int index) { return m_used[std::size_t(index)]; }

private:
    // One font as the report asks for it, with the result of its lookup. Size and colour play no
    // part, so they do not lead to further entries.
    struct Known
    {
        QString family;
        bool bold;
        bool italic;
        std::unique_ptr<PdfFace> face;
    };
    std::vector<Known> m_byFont;
    QHash<QString, int> m_indexOf;
    std::vector<std::unique_ptr<TrueTypeFace>> m_faces;
    std::vector<std::map<quint16, char32_t>> m_used;
};

// Runs job(i) for i in [0, n) on up to `threads` threads; the first error is rethrown here.
template<typename Job>
void inParallel(int n, int threads, const Job &job)
{
    std::atomic<int> next {0};
    std::exception_ptr error;
    std::atomic<bool> failed {false};
    auto work = [&] {
        // Each thread takes the next free number, so a slow job does not hold up the others. After
        // a failure no new job starts, but those already running finish.
        for (int i = next++; i < n && !failed; i = next++) {
            try {
                job(i);
            } catch (...) {
                // Only the first thread to fail gets false from the exchange and stores its error.
                // It is read after the joins, so it needs no lock.
                if (!failed.exchange(true))
                    error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: 3 jobs and 8 threads make 2 extra threads.
    for (int t = 1; t < std::min(threads, n); ++t)
        pool.emplace_back(work);
    work();
    // All threads must be joined before the rethrow: they use the local variables here, and
    // destroying a running std::thread ends the program.
    for (std::thread &t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

// Prefers JPEG and falls back on deflated RGB samples when the encoder yields nothing. The JPEG
// names its filter in the dictionary and passes false, while the deflated samples pass true.
void writePicture(PdfObjectWriter &w, int number, const QImage &picture, int quality)
{
    const QByteArray size = "/Width " + QByteArray::number(picture.width()) + " /Height "
        + QByteArray::number(picture.height());
    const QByteArray jpeg = PdfDocument::jpeg(picture, quality);
    const QByteArray common =
        "/Type /XObject /Subtype /Image " + size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
    if (!jpeg.isEmpty()) {
        w.writeStream(number, common + " /Filter /DCTDecode", jpeg, false);
        return;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray samples;
    // Copied row by row, because QImage pads its rows to four bytes: a row 5 pixels wide holds 15
    // bytes of samples in 16, and the padding must not reach the PDF.
    for (int y = 0; y < rgb.height(); ++y)
        samples.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), rgb.width() * 3);
    w.writeStream(number, common, PdfObjectWriter::deflate(samples), true);
}

// Pads to four digits, so 0x41 gives 0041; a longer number would not be cut.
QByteArray hex4(quint32 v)
{
    return QByteArray::number(v, 16).rightJustified(4, '0').toUpper();
}

QByteArray unicodeHex(char32_t c)
{
    if (c < 0x10000)
        return hex4(c);
    const char32_t v = c - 0x10000;
    // Characters above U+FFFF become a UTF-16 surrogate pair: U+1F600 leaves 0xF600, which gives
    // D83D and DE00.
    return hex4(0xD800 + (v >> 10)) + hex4(0xDC00 + (v & 0x3FF));
}

// Maps glyph numbers back to characters, so that a viewer can search and copy the text although
// the pages hold only glyph numbers.
QByteArray toUnicodeMap(const std::map<quint16, char32_t> &used)
{
    QByteArray cmap = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = used.begin();
    while (it != used.end()) {
        QByteArray block;
        int n = 0;
        // A block of this format may hold at most 100 entries, so 250 glyphs make blocks of 100,
        // 100 and 50.
        for (; it != used.end() && n < 100; ++it, ++n)
            block += '<' + hex4(it->first) + "> <" + unicodeHex(it->second) + ">\n";
        cmap += QByteArray::number(n) + " beginbfchar\n" + block + "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CIDInit /ProcSet findresource /DefineResource pop\n"
            "end\nend\n";
    return cmap;
}

// The subset's tag: six capitals that follow from the glyphs it holds.
QByteArray subsetTag(int face, const std::map<quint16, char32_t> &used)
{
    // The face index enters first, so that faces using the same glyph numbers start from different
    // values. The map is sorted, so the order in which the pages showed the glyphs does not
    // matter. Overflow simply wraps, as the type is unsigned.
    quint64 h = 1469598103934665603ull ^ quint64(face);
    for (const auto &entry : used)
        h = (h ^ entry.first) * 1099511628211ull;
    QByteArray tag;
    for (int i = 0; i < 6; ++i, h /= 26)
        tag += char('A' + h % 26);
    return tag;
}

void writeFace(PdfObjectWriter &w, int type0, const TrueTypeFace &face, int index,
               const std::map<quint16, char32_t> &used)
{
    // Reserved together because the objects refer to each other before they are written. The
    // number of the Type0 font comes from the caller, since the pages already name it.
    const int cid = w.reserve();
    const int descriptor = w.reserve();
    const int file = w.reserve();
    const int unicode = w.reserve();
    const QByteArray name = '/' + subsetTag(index, used) + '+' + face.postScriptName().toLatin1();
    w.writeObject(type0,
                  "<< /Type /Font /Subtype /Type0 /BaseFont " + name
                      + " /Encoding /Identity-H /DescendantFonts [" + QByteArray::number(cid)
                      + " 0 R] /ToUnicode " + QByteArray::number(unicode) + " 0 R >>");
    QByteArray widths = "[";
    // A value no 16-bit glyph number can reach, meaning that no run is open. Consecutive glyphs
    // share a run: glyphs 3, 4 and 7 with advances 500, 600 and 250 give [3 [500 600] 7 [250]].
    quint32 previous = 0x10000;
    for (const auto &entry : used) {
        if (entry.first != previous + 1)
            widths += (previous == 0x10000 ? "" : "] ") + QByteArray::number(entry.first) + " [";
        else
            widths += ' ';
        PdfObjectWriter::appendNumber(widths, face.advance(entry.first));
        previous = entry.first;
    }
    widths += used.empty() ? "]" : "]]";
    // With the Identity mapping the codes in the pages are the glyph numbers themselves, so the
    // subset has to keep the numbering of the full face.
    w.writeObject(cid,
                  "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name
                      + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                        " /FontDescriptor "
                      + QByteArray::number(descriptor) + " 0 R /CIDToGIDMap /Identity /DW 0 /W "
                      + widths + " >>");
    // The bits add up: a slanted face of fixed pitch gives 4 + 1 + 64 = 69, an upright
    // proportional one 4.
    const int flags = 4 | (face.fixedPitch() ? 1 : 0) | (face.italicAngle() != 0 ? 64 : 0);
    w.writeObject(
        descriptor,
        "<< /Type /FontDescriptor /FontName " + name + " /Flags " + QByteArray::number(flags)
            + " /FontBBox [" + QByteArray::number(face.boxLeft()) + ' '
            + QByteArray::number(face.boxBottom()) + ' ' + QByteArray::number(face.boxRight()) + ' '
            + QByteArray::number(face.boxTop()) + "] /ItalicAngle "
            + PdfObjectWriter::number(face.italicAngle()) + " /Ascent "
            + QByteArray::number(face.ascent()) + " /Descent " + QByteArray::number(face.descent())
            + " /CapHeight " + QByteArray::number(face.capHeight()) + " /StemV 80 /FontFile2 "
            + QByteArray::number(file) + " 0 R >>");
    std::set<quint16> glyphs;
    for (const auto &entry : used)
        glyphs.insert(entry.first);
    const QByteArray subset = face.subset(glyphs);
    // Length1 is the size of the font before compression, so it is taken from the subset and not
    // from the deflated bytes.
    w.writeStream(file, "/Length1 " + QByteArray::number(subset.size()),
                  PdfObjectWriter::deflate(subset), true);
    w.writeStream(unicode, QByteArray(), PdfObjectWriter::deflate(toUnicodeMap(used)), true);
}

QByteArray infoDictionary(const PreparedReport &report, const PdfExportSettings &s)
{
    QByteArray info = "<<";
    // An empty value leaves out its key altogether.
    auto text = [&](const char *key, const QString &value) {
        if (!value.isEmpty())
            info += QByteArray(" ") + key + ' ' + PdfObjectWriter::textString(value);
    };
    text("/Title", s.title.isEmpty() ? report.name() : s.title);
    text("/Author", s.author);
    text("/Subject", s.subject);
    text("/Keywords", s.keywords);
    text("/Creator", s.creator);
    const QDateTime now = QDateTime::currentDateTime();
    // In minutes. The sign is written apart from the digits, so -210 gives -03'30' and neither
    // part carries a minus of its own.
    const int offset = now.offsetFromUtc() / 60;
    info += " /CreationDate (D:" + now.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()
        + (offset < 0 ? '-' : '+')
        + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') + '\''
        + QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0') + "')";
    return info + " >>";
}

QByteArray catalog(int pages, const PdfExportSettings &s)
{
    auto flag = [](bool b) { return b ? QByteArray("true") : QByteArray("false"); };
    return "<< /Type /Catalog /Pages " + QByteArray::number(pages)
        + " 0 R /ViewerPreferences << /HideToolbar " + flag(s.hideToolbar) + " /HideMenubar "
        + flag(s.hideMenubar) + " /HideWindowUI " + flag(s.hideWindowUI) + " /FitWindow "
        + flag(s.fitWindow) + " /CenterWindow " + flag(s.centerWindow) + " /PrintScaling "
        + (s.printScaling ? "/AppDefault" : "/None") + " >> >>";
}

QByteArray resources(const PdfPageContent &c, const std::vector<int> &faceObjects,
                     const std::vector<int> &pictureObjects)
{
    QByteArray r = "<< /ProcSet [/PDF /Text /ImageC]";
    auto ref = [](int n) { return ' ' + QByteArray::number(n) + " 0 R"; };
    // The page's own names of the document's objects: /F0, /F1... or /Im0, /Im1...
    auto named = [&](const char *dictionary, const char *prefix, const std::vector<int> &used,
                     const std::vector<int> &objects) {
        if (used.empty())
            return;
        r += dictionary;
        // The position in the page's list makes the name and the value picks the object: a page
        // using faces 4 and 1 calls them /F0 and /F1. The content stream must count in the same
        // order.
        for (std::size_t k = 0; k < used.size(); ++k)
            r += prefix + QByteArray::number(qsizetype(k)) + ref(objects[std::size_t(used[k])]);
        r += " >>";
    };
    named(" /Font <<", " /F", c.faces, faceObjects);
    named(" /XObject <<", " /Im", c.pictures, pictureObjects);
    if (!c.alphas.empty()) {
        r += " /ExtGState <<";
        for (std::size_t k = 0; k < c.alphas.size(); ++k) {
            // Alpha runs from 0 to 255 here and from 0 to 1 in the PDF, so 128 becomes about
            // 0.502; it is set for filling and for stroking.
            const QByteArray a = PdfObjectWriter::number(c.alphas[k] / 255.0);
            r += " /GS" + QByteArray::number(qsizetype(k)) + " << /ca " + a + " /CA " + a + " >>";
        }
        r += " >>";
    }
    return r + " >>";
}

} // namespace

// Returns false when a font has no face to embed or a page cannot be drawn. Earlier batches may
// have been written by then, so the caller must discard the output on false as well as on an
// exception.
bool PdfDocument::write(const PreparedReport &report, const PdfExportSettings &settings,
                        const PdfExport::Progress &progress, QIODevice &out)
{
    if (report.isEmpty())
        throw rtl::Error(QStringLiteral("El informe no tiene páginas que exportar"));
    PdfObjectWriter w(out);
    const int root = w.reserve();
    const int pagesNode = w.reserve();
    const int info = w.reserve();
    Faces faces;
    std::vector<int> faceObjects; // by face, 0 until used
    std::vector<int> pictureObjects(std::size_t(report.pictures().size()), 0); // by picture
    std::vector<int> pageObjects;
    const int total = report.pageCount();
    // The system may report 0 when it does not know its cores; the clamp then leaves one thread.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));

    for (int first = 0; first < total; first += kBatch) {
        const int n = std::min(kBatch, total - first);
        std::vector<PreparedPage> pages(static_cast<std::size_t>(n));
        // Each job fills only its own slot of a vector that keeps its size, so the threads need no
        // lock.
        inParallel(n, threads, [&](int k) { pages[std::size_t(k)] = report.page(first + k); });
        // Faces come from the font database, on this thread.
        std::vector<std::vector<const PdfFace *>> pageFaces(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) {
            const PreparedPage &page = pages[std::size_t(k)];
            std::vector<const PdfFace *> &itemFaces = pageFaces[std::size_t(k)];
            // Items other than text keep a null face, so the list stays parallel to page.items.
            itemFaces.resize(page.items.size());
            for (std::size_t i = 0; i < itemFaces.size(); ++i) {
                const PreparedItem &item = page.items[i];
                if (item.kind != PreparedItem::Text)
                    continue;
                if (!(itemFaces[i] = faces.of(item.font)))
                    return false;
            }
        }
        // Faces first met in this batch get 0, meaning no object number yet; this has to follow
        // the lookup above, which raises the count.
        faceObjects.resize(std::size_t(faces.count()), 0);
        std::vector<PdfPageContent> contents(static_cast<std::size_t>(n));
        inParallel(n, threads, [&](int k) {
            contents[std::size_t(k)] = pdfPageContent(
                pages[std::size_t(k)], pageFaces[std::size_t(k)], int(report.pictures().size()));
        });
        for (int k = 0; k < n; ++k) {
            const PdfPageContent &c = contents[std::size_t(k)];
            if (!c.drawable)
                return false;
            // Only the number is fixed now. The font itself waits until the last page, as later
            // pages may still add glyphs.
            for (const int face : c.faces)
                if (!faceObjects[std::size_t(face)])
                    faceObjects[std::size_t(face)] = w.reserve();
            // emplace keeps an existing entry, so a glyph shown for two characters stays with the
            // first.
            for (const PdfPageContent::Glyph &g : c.glyphs)
                faces.used(g.face).emplace(g.glyph, g.character);
            for (const int picture : c.pictures) {
                int &number = pictureObjects[std::size_t(picture)];
                // The first page that shows a picture writes it; later pages refer to the same
                // object.
                if (!number) {
                    number = w.reserve();
                    writePicture(w, number, report.pictures().at(picture), settings.pictureQuality);
                }
            }
            const int contentObject = w.reserve();
            w.writeStream(contentObject, QByteArray(), c.stream, true);
            // From millimetres to points: a width of 210 mm becomes about 595.28.
            const QSizeF size = pages[std::size_t(k)].size * kPointsPerMm;
            const int page = w.reserve();
            w.writeObject(page,
                          "<< /Type /Page /Parent " + QByteArray::number(pagesNode)
                              + " 0 R /MediaBox [0 0 " + PdfObjectWriter::number(size.width()) + ' '
                              + PdfObjectWriter::number(size.height()) + "] /Contents "
                              + QByteArray::number(contentObject) + " 0 R /Resources "
                              + resources(c, faceObjects, pictureObjects) + " >>");
            pageObjects.push_back(page);
            // Told after each page, counting from 1 to the total; an answer of false abandons the
            // export with an exception.
            if (progress && !progress(first + k + 1, total))
                throw rtl::Abort();
        }
    }

    // A face that was looked up but appears in no page's content still has 0 here and is not
    // embedded.
    for (int f = 0; f < faces.count(); ++f)
        if (faceObjects[std::size_t(f)])
            writeFace(w, faceObjects[std::size_t(f)], faces.face(f), f, faces.used(f));
    QByteArray kids;
    // Room for entries such as "1234 0 R ", nine bytes each; longer numbers merely make the array
    // grow.
    kids.reserve(qsizetype(pageObjects.size()) * 9);
    for (const int page : pageObjects)
        kids += QByteArray::number(page) + " 0 R ";
    w.writeObject(pagesNode,
                  "<< /Type /Pages /Kids [" + kids + "] /Count "
                      + QByteArray::number(qsizetype(pageObjects.size())) + " >>");
    w.writeObject(root, catalog(pagesNode, settings));
    w.writeObject(info, infoDictionary(report, settings));
    QByteArray id(16, Qt::Uninitialized);
    // Four 32-bit values fill the 16 bytes of the file identifier.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(id.data()), 4);
    w.finish(root, info, id);
    return true;
}

// An empty result means that the encoder failed, which writePicture() takes as the sign to store
// plain samples. The conversion to RGB888 drops any alpha channel, and a quality of 0 is raised to
// 1.
QByteArray PdfDocument::jpeg(const QImage &picture, int quality)
{
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(std::clamp(quality, 1, 100));
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
        return {};
    return jpeg;
}

} // namespace report
