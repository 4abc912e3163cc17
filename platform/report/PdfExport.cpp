#include "PdfExport.h"

#include "PageRenderer.h"
#include "PreparedReport.h"

#include <rtl/Exceptions.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSaveFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <map>
#include <set>

namespace report {
namespace {

constexpr int kResolution = 1200;

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Draws every page with Qt's writer. Returns the pictures in the order they first appear, which
// is the order in which the writer makes their image objects.
QByteArray drawPages(const PreparedReport &report, const PdfExportSettings &settings,
                     const PdfExport::Progress &progress, std::vector<int> &pictureOrder)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setTitle(settings.title.isEmpty() ? report.name() : settings.title);
    writer.setCreator(settings.creator);
    if (report.isEmpty())
        throw rtl::Error(QStringLiteral("El informe no tiene páginas que exportar"));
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
        for (const auto &item : page.items)
            if (item.kind == PreparedItem::Picture && seen.insert(item.picture).second)
                pictureOrder.push_back(item.picture);
        const double perMm = kResolution / 25.4;
        PageRenderer::render(painter, report, page,
                             QRectF(0, 0, page.size.width() * perMm, page.size.height() * perMm));
        if (progress && !progress(i + 1, report.pageCount())) {
            painter.end();
            throw rtl::Abort();
        }
    }
    painter.end();
    return bytes;
}

// Replaces Qt's re-encoded pictures by the originals encoded at the asked quality.
void encodePictures(QPDF &pdf, const PreparedReport &report, const std::vector<int> &order,
                    int quality)
{
    std::map<int, QPDFObjectHandle> images; // by object number: the writer's creation order
    for (auto &page : QPDFPageDocumentHelper(pdf).getAllPages())
        for (auto &[name, image] : page.getImages())
            images.emplace(image.getObjectID(), image);
    if (images.size() != order.size())
        return; // not the document we drew: leave its pictures as Qt wrote them
    std::size_t k = 0;
    for (auto &[id, image] : images) {
        const QImage &picture = report.pictures().at(order[k++]);
        QPDFObjectHandle dict = image.getDict();
        if (!dict.getKey("/Width").isInteger() || !dict.getKey("/Height").isInteger()
            || dict.getKey("/Width").getIntValue() != picture.width()
            || dict.getKey("/Height").getIntValue() != picture.height())
            return;
    }
    k = 0;
    for (auto &[id, image] : images) {
        const QImage picture =
            report.pictures().at(order[k++]).convertToFormat(QImage::Format_RGB888);
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(std::clamp(quality, 1, 100));
        if (!writer.write(picture))
            continue;
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        dict.removeKey("/SMask");
        dict.removeKey("/Decode");
        image.replaceStreamData(jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                                QPDFObjectHandle::newNull());
    }
}

QByteArray complete(const QByteArray &drawn, const PreparedReport &report,
                    const PdfExportSettings &s, const std::vector<int> &pictureOrder)
{
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("report.pdf", drawn.constData(), size_t(drawn.size()));

    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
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

    encodePictures(pdf, report, pictureOrder, s.pictureQuality);

    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setCompressStreams(true);
    // Qt's streams are compressed already: copied as they are, not inflated and deflated again.
    writer.setDecodeLevel(qpdf_dl_none);
    if (!(s.allowPrint && s.allowModify && s.allowCopy && s.allowAnnotate)) {
        // A random owner password: nobody is meant to lift the restrictions.
        const QByteArray owner = QByteArray::number(QRandomGenerator::system()->generate64(), 36)
            + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        writer.setR6EncryptionParameters("", owner.constData(), true, s.allowCopy, s.allowModify,
                                         s.allowAnnotate, s.allowAnnotate, s.allowModify,
                                         s.allowPrint ? qpdf_r3p_full : qpdf_r3p_none, true);
    }
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()),
                      qsizetype(buffer->getSize()));
}

} // namespace

QByteArray PdfExport::toBytes(const PreparedReport &report, const PdfExportSettings &settings,
                              const Progress &progress)
{
    std::vector<int> pictureOrder;
    const QByteArray drawn = drawPages(report, settings, progress, pictureOrder);
    try {
        return complete(drawn, report, settings, pictureOrder);
    } catch (const std::exception &e) {
        throw rtl::Error(QStringLiteral("No se pudo completar el documento PDF: %1")
                             .arg(QString::fromLocal8Bit(e.what())));
    }
}

void PdfExport::toFile(const PreparedReport &report, const QString &path,
                       const PdfExportSettings &settings, const Progress &progress)
{
    const QByteArray bytes = toBytes(report, settings, progress);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw rtl::Error(
            QStringLiteral("No se puede escribir el archivo %1: %2").arg(path, file.errorString()));
}

} // namespace report
