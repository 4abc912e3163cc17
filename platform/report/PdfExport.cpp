/*
 * Turns a prepared report into PDF bytes or a PDF file. The engine's own writer is tried first;
 * when it declines, its output is dropped, Qt draws every page again and qpdf fills in the
 * information, the viewer preferences and the pictures. What drawPages() notes about the pictures
 * is what lets encodePictures() pair Qt's image objects with the report's originals. Without
 * encryption the completed document is Qt's bytes followed by an appended update; a refused
 * permission makes qpdf write the whole document anew instead.
 */
#include "PdfExport.h"

#include "PageRenderer.h"
#include "PdfDocument.h"
#include "PreparedReport.h"

#include <rtl/Exceptions.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace report {
namespace {

// Dots per inch of Qt's writer. It makes 1200 / 25.4, about 47.24 units a millimetre, so a page
// 210 mm wide spans about 9921 units.
constexpr int kResolution = 1200;

// qpdf takes its text as UTF-8 in a std::string.
std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// What drawing the pages tells the completion: the pictures in the order they first appear,
// which is the order in which the writer makes their image objects, and the pages where they do.
struct Drawn
{
    // Indices into the report's pictures, each of them once. If page 0 shows pictures 4 and 2 and
    // page 1 shows 2 and 7, this holds 4, 2, 7 and firstPages holds 0, 0, 1.
    std::vector<int> pictureOrder;
    // Runs parallel to pictureOrder, so a page is repeated when several pictures appear first on
    // it.
    std::vector<int> firstPages;
};

// Draws every page with Qt's writer onto `out`.
Drawn drawPages(const PreparedReport &report, const PdfExportSettings &settings,
                const PdfExport::Progress &progress, QIODevice &out)
{
    Drawn drawn;
    QPdfWriter writer(&out);
    writer.setResolution(kResolution);
    writer.setTitle(settings.title.isEmpty() ? report.name() : settings.title);
    writer.setCreator(settings.creator);
    if (report.isEmpty())
        throw rtl::Error(QStringLiteral("El informe no tiene páginas que exportar"));
    // A page takes its layout when it starts: the first at begin(), the others at newPage(). Each
    // layout is therefore set just before.
    writer.setPageLayout(PageRenderer::pageLayout(report.pageSize(0)));
    QPainter painter;
    if (!painter.begin(&writer))
        throw rtl::Error(QStringLiteral("No se pudo crear el documento PDF"));
    std::set<int> seen;
    for (int i = 0; i < report.pageCount(); ++i) {
        const PreparedPage page = report.page(i);
        if (i > 0) {
            writer.setPageLayout(PageRenderer::pageLayout(page.size));
            writer.newPage();
        }
        // insert() reports true only the first time a picture comes by, so a logo repeated on
        // every page is noted once.
        for (const auto &item : page.items)
            if (item.kind == PreparedItem::Picture && seen.insert(item.picture).second) {
                drawn.pictureOrder.push_back(item.picture);
                drawn.firstPages.push_back(i);
            }
        const double perMm = kResolution / 25.4;
        PageRenderer::render(painter, report, page,
                             QRectF(0, 0, page.size.width() * perMm, page.size.height() * perMm));
        // Called once the page is drawn, with a count that starts at 1; without a callback the
        // export cannot be cancelled here.
        if (progress && !progress(i + 1, report.pageCount())) {
            painter.end();
            throw rtl::Abort();
        }
    }
    // The writer puts out the fonts, the cross-reference table and the trailer when the painter
    // ends; before that the device holds no complete document.
    painter.end();
    return drawn;
}

// Page `index` of the document, reached through the page tree without reading the other pages.
QPDFObjectHandle pageAt(QPDF &pdf, int index)
{
    QPDFObjectHandle node = pdf.getRoot().getKey("/Pages");
    // The limit on the depth ends the walk even if the nodes of a damaged tree point back at each
    // other; the result is then null.
    for (int depth = 0; depth < 64; ++depth) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray())
            break;
        const int n = kids.getArrayNItems();
        // Qt's writer puts every page straight under the root node.
        if (node.getKey("/Count").isInteger() && node.getKey("/Count").getIntValue() == n)
            return index < n ? kids.getArrayItem(index) : QPDFObjectHandle::newNull();
        bool descended = false;
        // Skips whole subtrees by their page counts, and index becomes relative to the node
        // entered. With kids of 10, 10 and 5 pages, index 13 becomes 3 after the first kid, and
        // the second is entered to look for its page 3. A kid without /Count counts as one page.
        for (int k = 0; k < n && !descended; ++k) {
            QPDFObjectHandle kid = kids.getArrayItem(k);
            const int count =
                kid.getKey("/Count").isInteger() ? int(kid.getKey("/Count").getIntValue()) : 1;
            if (index < count) {
                if (!kid.getKey("/Kids").isArray())
                    return kid;
                node = kid;
                descended = true;
            } else {
                index -= count;
            }
        }
        // No kid holds the index, so it lies past the last page.
        if (!descended)
            break;
    }
    return QPDFObjectHandle::newNull();
}

// Replaces Qt's re-encoded pictures by the originals encoded at the asked quality. The pictures
// are looked for on the pages where they first appear. Returns the image objects replaced.
std::vector<QPDFObjectHandle> encodePictures(QPDF &pdf, const PreparedReport &report,
                                             const std::vector<int> &order,
                                             const std::vector<int> &firstPages, int quality)
{
    std::map<int, QPDFObjectHandle> images; // by object number: the writer's creation order
    // The set reads a page once even if several pictures appear first on it.
    for (int index : std::set<int>(firstPages.begin(), firstPages.end())) {
        QPDFObjectHandle page = pageAt(pdf, index);
        if (!page.isDictionary())
            return {};
        for (auto &[name, image] : QPDFPageObjectHelper(page).getImages())
            images.emplace(image.getObjectID(), image);
    }
    if (images.size() != order.size())
        return {}; // not the document we drew: leave its pictures as Qt wrote them
    std::size_t k = 0;
    // This first pass only compares sizes, pairing the lowest object number with the first picture
    // drawn, the next with the second and so on. It ends before anything is changed, so a mismatch
    // at the last image leaves all of them untouched instead of half replaced.
    for (auto &[id, image] : images) {
        const QImage &picture = report.pictures().at(order[k++]);
        QPDFObjectHandle dict = image.getDict();
        if (!dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger()
            || dict.getKey("/Width").getIntValue() != picture.width()
            || dict.getKey("/Height").getIntValue() != picture.height())
            return {};
    }
    std::vector<QPDFObjectHandle> replaced;
    k = 0;
    for (auto &[id, image] : images) {
        // k moves on even when the encoding fails, so the next image still meets its own picture;
        // the failed one stays as Qt wrote it.
        const QByteArray jpeg = PdfDocument::jpeg(report.pictures().at(order[k++]), quality);
        if (jpeg.isEmpty())
            continue;
        QPDFObjectHandle dict = image.getDict();
        // The dictionary still describes Qt's samples and must now fit the JPEG. A soft mask or
        // decode array left in place would go on being applied to the new data.
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.removeKey("/SMask");
        dict.removeKey("/Decode");
        // The null clears the decode parameters, which belonged to the previous filter.
        image.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
        replaced.push_back(image);
    }
    return replaced;
}

// Completes the document Qt drew: information, viewer preferences, pictures. Returns the objects
// it changed or made.
std::vector<QPDFObjectHandle> finish(QPDF &pdf, const PreparedReport &report,
                                     const PdfExportSettings &s, const Drawn &drawn)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    // The dictionary has to be an indirect object: the trailer names it by reference, and
    // incrementalUpdate() skips whatever has no object number.
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    // An empty value removes the key, so nothing Qt may have put there survives under it.
    auto setText = [&](const char *key, const QString &value) {
        if (value.isEmpty())
            info.removeKey(key);
        else
            info.replaceKey(key, QPDFObjectHandle::newUnicodeString(utf8(value)));
    };
    setText("/Title", s.title.isEmpty() ? report.name() : s.title);
    setText("/Author", s.author);
    setText("/Subject", s.subject);
    setText("/Keywords", s.keywords);
    // Unlike the other texts, an empty creator leaves the entry as Qt wrote it.
    if (!s.creator.isEmpty())
        setText("/Creator", s.creator);

    QPDFObjectHandle prefs = QPDFObjectHandle::newDictionary();
    prefs.replaceKey("/HideToolbar", QPDFObjectHandle::newBool(s.hideToolbar));
    prefs.replaceKey("/HideMenubar", QPDFObjectHandle::newBool(s.hideMenubar));
    prefs.replaceKey("/HideWindowUI", QPDFObjectHandle::newBool(s.hideWindowUI));
    prefs.replaceKey("/FitWindow", QPDFObjectHandle::newBool(s.fitWindow));
    prefs.replaceKey("/CenterWindow", QPDFObjectHandle::newBool(s.centerWindow));
    prefs.replaceKey("/PrintScaling",
                     QPDFObjectHandle::newName(s.printScaling ? "/AppDefault" : "/None"));
    pdf.getRoot().replaceKey("/ViewerPreferences", prefs);

    // The preferences are a direct dictionary inside the root, so it is the root that has to be
    // written again. The trailer has no number and is not listed: incrementalUpdate() composes a
    // new one.
    std::vector<QPDFObjectHandle> changed = {info, pdf.getRoot()};
    for (QPDFObjectHandle &image :
         encodePictures(pdf, report, drawn.pictureOrder, drawn.firstPages, s.pictureQuality))
        changed.push_back(image);
    return changed;
}

// Where the cross-reference section of a document begins: the number after its last startxref.
qint64 startXref(const QByteArray &tail)
{
    const qsizetype at = tail.lastIndexOf("startxref");
    // Both callers run this inside a try block, where notCompleted() turns the exception into an
    // rtl::Error.
    if (at < 0)
        throw std::runtime_error("startxref not found");
    bool ok = false;
    // Skips the nine letters of the keyword and takes the first line that follows. From
    // "startxref\n48213\n%%EOF\n" it reads 48213; the second trimming drops a carriage return
    // before the line feed.
    const qint64 offset = tail.mid(at + 9).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    if (!ok)
        throw std::runtime_error("startxref unreadable");
    return offset;
}

// The changed objects as an incremental update to append to the document Qt drew, which then
// stays as it is: qpdf only reads the few objects it changes, however many pages there are.
QByteArray incrementalUpdate(QPDF &pdf, std::vector<QPDFObjectHandle> changed, qint64 drawnSize,
                             qint64 previousXref)
{
    // Keeps the first object apart from the last line of the drawn document. The byte is part of
    // out and so is counted in the offsets.
    QByteArray out("\n");
    std::map<int, std::pair<int, qint64>> offsets; // number -> generation, offset
    for (QPDFObjectHandle &object : changed) {
        // Direct objects have number 0 and cannot be written on their own; an object listed twice
        // is written the first time only.
        const int number = object.getObjectID();
        if (number <= 0 || offsets.count(number))
            continue;
        // Offsets count from the start of the finished file, not of the update: after 50000 drawn
        // bytes the first object begins at 50001, past the line feed.
        offsets[number] = {object.getGeneration(), drawnSize + out.size()};
        out += QByteArray::number(number) + ' ' + QByteArray::number(object.getGeneration())
            + " obj\n";
        // The raw data goes out still encoded, as its /Filter says. The length is set in a shallow
        // copy, which leaves qpdf's own dictionary alone.
        if (object.isStream()) {
            const auto data = object.getRawStreamData();
            QPDFObjectHandle dict = object.getDict().shallowCopy();
            dict.replaceKey("/Length", QPDFObjectHandle::newInteger(qint64(data->getSize())));
            out += QByteArray::fromStdString(dict.unparseResolved()) + "\nstream\n";
            out.append(reinterpret_cast<const char *>(data->getBuffer()),
                       qsizetype(data->getSize()));
            out += "\nendstream";
        } else {
            out += QByteArray::fromStdString(object.unparseResolved());
        }
        out += "\nendobj\n";
    }
    const qint64 xref = drawnSize + out.size();
    out += "xref\n";
    char entry[32];
    // Every object gets a subsection of its own, "number 1", because the numbers changed need not
    // be consecutive. An entry must be exactly 20 bytes long, the blank before the line feed
    // included: offset 50001 gives "0000050001 00000 n ".
    for (const auto &[number, where] : offsets) {
        std::snprintf(entry, sizeof entry, "%010lld %05d n \n",
                      static_cast<long long>(where.second), where.first);
        out += QByteArray::number(number) + " 1\n" + entry;
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    // /Size is one more than the highest object number in the whole file. If it was 120 and a new
    // information dictionary took number 120, it becomes 121; if only older objects changed, it
    // stays.
    const qint64 size = std::max<qint64>(
        trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0,
        offsets.empty() ? 0 : offsets.rbegin()->first + 1);
    // Readers start from the last trailer, so it names the root and the information again; /Prev
    // leads them to the earlier table for every object not rewritten here.
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root "
        + QByteArray::fromStdString(trailer.getKey("/Root").unparse()) + " /Info "
        + QByteArray::fromStdString(trailer.getKey("/Info").unparse());
    if (trailer.hasKey("/ID"))
        out += " /ID " + QByteArray::fromStdString(trailer.getKey("/ID").unparseResolved());
    out += " /Prev " + QByteArray::number(previousXref) + " >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// Decides the route in toBytes() and toFile(). Encryption touches the strings and streams of the
// whole document, so an appended update can serve only when this is false.
bool encrypts(const PdfExportSettings &s)
{
    return !(s.allowPrint && s.allowModify && s.allowCopy && s.allowAnnotate);
}

void setUpWriter(QPDFWriter &writer, const PdfExportSettings &s)
{
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    // Qt's streams are compressed already: copied as they are, not inflated and deflated again.
    writer.setDecodeLevel(qpdf_dl_none);
    if (encrypts(s)) {
        // A random owner password: nobody is meant to lift the restrictions.
        const QByteArray owner = QByteArray::number(QRandomGenerator::system()->generate64(), 36)
            + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        // Reading by accessibility tools stays allowed. Assembling pages follows allowModify like
        // other changes, filling in forms follows allowAnnotate, and printing is either full or
        // refused, with no low resolution in between.
        writer.setR6EncryptionParameters("", owner.constData(), true, s.allowCopy, s.allowModify,
                                         s.allowAnnotate, s.allowAnnotate, s.allowModify,
                                         s.allowPrint ? qpdf_r3p_full : qpdf_r3p_none, true);
    }
}

// As it never returns, toBytes() can end in its catch clause without a return value.
[[noreturn]] void notCompleted(const std::exception &e)
{
    throw rtl::Error(QStringLiteral("No se pudo completar el documento PDF: %1")
                         .arg(QString::fromLocal8Bit(e.what())));
}

} // namespace

QByteArray PdfExport::toBytes(const PreparedReport &report, const PdfExportSettings &settings,
                              const Progress &progress)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool own = PdfDocument::write(report, settings, progress, buffer);
    if (own && !encrypts(settings))
        return bytes;
    // Has a value only when Qt drew the pages. A document of our own that just needs encrypting
    // skips finish(), being complete already.
    std::optional<Drawn> drawn;
    if (!own) {
        // Reopening the emptied array starts again at position 0, so nothing of the rejected
        // attempt remains. The progress callback sees the pages counted from 1 a second time.
        buffer.close();
        bytes.clear();
        buffer.open(QIODevice::WriteOnly);
        drawn = drawPages(report, settings, progress, buffer);
    }
    buffer.close();
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, so bytes must stay unchanged for as long
        // as pdf is used. The name only serves its messages.
        pdf.processMemoryFile("report.pdf", bytes.constData(), size_t(bytes.size()));
        if (drawn) {
            const std::vector<QPDFObjectHandle> changed = finish(pdf, report, settings, *drawn);
            // The last 1024 bytes are ample for the closing startxref lines. The sum makes a new
            // array and leaves the one qpdf reads from intact.
            if (!encrypts(settings))
                return bytes
                    + incrementalUpdate(pdf, changed, bytes.size(), startXref(bytes.right(1024)));
        }
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        setUpWriter(writer, settings);
        writer.write();
        // Holds qpdf's buffer until QByteArray has made its copy.
        const auto written = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(written->getBuffer()),
                          qsizetype(written->getSize()));
    } catch (const std::exception &e) {
        notCompleted(e);
    }
}

void PdfExport::toFile(const PreparedReport &report, const QString &path,
                       const PdfExportSettings &settings, const Progress &progress)
{
    auto cannotWrite = [&](const QSaveFile &f) {
        return rtl::Error(
            QStringLiteral("No se puede escribir el archivo %1: %2").arg(path, f.errorString()));
    };
    if (!encrypts(settings)) {
        // Our own writer goes straight into the file, which replaces the old one when complete.
        QSaveFile direct(path);
        if (!direct.open(QIODevice::WriteOnly))
            throw cannotWrite(direct);
        // If this throws, the save file is destroyed without commit(), which discards the partial
        // copy and leaves the existing file in place.
        if (PdfDocument::write(report, settings, progress, direct)) {
            if (!direct.commit())
                throw cannotWrite(direct);
            return;
        }
        direct.cancelWriting();
    }
    // A report of many pages goes from file to file, never whole in memory: it is drawn into a
    // file of a private folder, and qpdf reads from there what it completes or encrypts.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/zuv-pdf-XXXXXX"));
    if (!folder.isValid())
        throw rtl::Error(
            QStringLiteral("No se pudo crear la carpeta temporal del documento PDF: %1")
                .arg(folder.errorString()));
    // The drawn file is not encrypted even when the result will be, so the folder and the file are
    // open to their owner alone.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto cannotDraw = [](const QFile &f) {
        return rtl::Error(
            QStringLiteral("No se pudo crear el documento PDF: %1").arg(f.errorString()));
    };
    QFile drawnFile(folder.filePath(QStringLiteral("drawn.pdf")));
    if (!drawnFile.open(QIODevice::ReadWrite | QIODevice::NewOnly,
                        QFile::ReadOwner | QFile::WriteOwner))
        throw cannotDraw(drawnFile);
    std::optional<Drawn> drawn;
    // Without encryption our own writer has already declined above, so Qt draws at once. With
    // encryption that attempt was skipped, and it is made here for the first time.
    if (!encrypts(settings) || !PdfDocument::write(report, settings, progress, drawnFile)) {
        // Both calls are needed: resize() does not move the position, and writing on from the old
        // one would leave a gap of zeros at the start.
        if (!drawnFile.resize(0) || !drawnFile.seek(0))
            throw cannotDraw(drawnFile);
        drawn = drawPages(report, settings, progress, drawnFile);
    }
    // qpdf opens the file by name through a handle of its own and would miss bytes still in Qt's
    // buffer.
    if (!drawnFile.flush())
        throw cannotDraw(drawnFile);
    const qint64 drawnSize = drawnFile.size();
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly))
        throw cannotWrite(target);
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf fetches objects as they are asked for, so the drawn file has to stay in place until
        // the writing ends; folder is declared outside the block and outlives pdf.
        const QByteArray drawnName = QFile::encodeName(drawnFile.fileName());
        pdf.processFile(drawnName.constData());
        const std::vector<QPDFObjectHandle> changed =
            drawn ? finish(pdf, report, settings, *drawn) : std::vector<QPDFObjectHandle>();
        if (encrypts(settings)) {
            // qpdf writes the whole document through its own stream on the save file's
            // descriptor; the save file then puts it in place.
            FILE *out = ::fdopen(::dup(target.handle()), "wb");
            if (!out)
                throw cannotWrite(target);
            // qpdf keeps the name's pointer until the write ends.
            const QByteArray outName = QFile::encodeName(path);
            QPDFWriter writer(pdf);
            // The last argument makes qpdf close the stream, and with it only the duplicated
            // descriptor; the save file keeps its own for commit().
            writer.setOutputFile(outName.constData(), out, true);
            setUpWriter(writer, settings);
            writer.write();
        } else {
            // A file shorter than 1024 bytes is read from its start.
            drawnFile.seek(std::max<qint64>(0, drawnSize - 1024));
            const QByteArray update =
                incrementalUpdate(pdf, changed, drawnSize, startXref(drawnFile.read(1024)));
            // Reading the tail left the position at the end.
            drawnFile.seek(0);
            QByteArray chunk;
            // Copies one mebibyte at a time, so memory use does not grow with the document.
            while (!(chunk = drawnFile.read(1 << 20)).isEmpty())
                if (target.write(chunk) != chunk.size())
                    throw cannotWrite(target);
            // Has to follow exactly drawnSize bytes, from which its offsets were reckoned.
            if (target.write(update) != update.size())
                throw cannotWrite(target);
        }
    } catch (const rtl::Error &) {
        // These errors already carry their final message and pass on without the wording of
        // notCompleted().
        throw;
    } catch (const std::exception &e) {
        notCompleted(e);
    }
    // Only here does the new document take the place of an existing file.
    if (!target.commit())
        throw cannotWrite(target);
}

} // namespace report
