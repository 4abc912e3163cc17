/*
 * Turns a report's template and bindings into prepared pages and hands those to a preview, a PDF
 * file or a paged device. Exporting and printing take m_prepared as it stands, so prepareReport()
 * has to run first when current data is wanted. Showing and designing go to a sink if one is set
 * and otherwise to a window opener; both are static and shared by every Report in the process.
 */
#include "Report.h"

#include "DataBinding.h"
#include "PageRenderer.h"
#include "PdfExport.h"
#include "ReportPreparer.h"
#include "TemplateFile.h"

#include <rtl/Exceptions.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

namespace report {
namespace {

Report::PreviewSink &previewSink()
{
    static Report::PreviewSink sink;
    return sink;
}

Report::PreviewSink &designerSink()
{
    static Report::PreviewSink sink;
    return sink;
}

struct WindowOpeners
{
    Report::WindowOpener preview;
    Report::WindowOpener designer;
};

WindowOpeners &windowOpeners()
{
    static WindowOpeners openers;
    return openers;
}

void openWindow(const Report::WindowOpener &opener, Report &report, QWidget *parent)
{
    if (!opener)
        throw rtl::Error(QStringLiteral("Este programa no puede mostrar reportes"));
    opener(report, parent);
}

void appendPages(PreparedReport &to, const PreparedReport &from)
{
    // Picture indexes are local to one PreparedReport, so the pictures are added to the target
    // first and the items are renumbered through this map. With two pictures already in the
    // target, the first one appended gets the key "appended:2".
    QList<int> pictureMap;
    for (const QImage &picture : from.pictures())
        pictureMap.append(to.addPicture(
            picture, QByteArray("appended:") + QByteArray::number(to.pictures().size())));
    for (int i = 0; i < from.pageCount(); ++i) {
        // The page is a copy, so renumbering leaves the source's items as they were; an index
        // outside the map becomes -1.
        PreparedPage page = from.page(i);
        for (auto &item : page.items)
            if (item.kind == PreparedItem::Picture)
                item.picture = pictureMap.value(item.picture, -1);
        to.addPage(page);
    }
}

} // namespace

Report::Report(QObject *parent)
    : QObject(parent)
{
}

Report::~Report() = default;

void Report::setPreviewSink(PreviewSink sink)
{
    previewSink() = std::move(sink);
}
void Report::setDesignerSink(PreviewSink sink)
{
    designerSink() = std::move(sink);
}
void Report::setWindowOpeners(WindowOpener preview, WindowOpener designer)
{
    windowOpeners() = {std::move(preview), std::move(designer)};
}

void Report::loadTemplate(const QString &path)
{
    m_template = TemplateFile::load(path);
}
void Report::saveTemplate(const QString &path) const
{
    TemplateFile::save(m_template, path);
}

void Report::addBinding(DataBinding *binding)
{
    // A second binding with the same user name replaces the first in the table.
    if (binding)
        m_bindings.insert(binding->userName(), binding);
}

void Report::removeBinding(DataBinding *binding)
{
    // The pointer is compared as well, so removing a binding whose name another has since taken
    // leaves the newer one registered.
    if (binding && m_bindings.value(binding->userName()) == binding)
        m_bindings.remove(binding->userName());
}

void Report::prepareReport(bool clearLastReport)
{
    ReportPreparer preparer(m_template, m_bindings, onGetValue);
    PreparedReport fresh = preparer.prepare();
    if (clearLastReport || m_prepared.isEmpty()) {
        m_prepared = std::move(fresh);
    } else {
        appendPages(m_prepared, fresh);
    }
}

void Report::showReport(bool clearLastReport)
{
    prepareReport(clearLastReport);
    showPreparedReport();
}

void Report::showPreparedReport(QWidget *parent)
{
    if (previewSink()) {
        previewSink()(*this);
        return;
    }
    openWindow(windowOpeners().preview, *this, parent);
}

void Report::designReport(QWidget *parent)
{
    if (designerSink()) {
        designerSink()(*this);
        return;
    }
    openWindow(windowOpeners().designer, *this, parent);
}

void Report::exportToPdf(const QString &path) const
{
    PdfExport::toFile(m_prepared, path, m_pdfSettings);
}

void Report::print(QPagedPaintDevice &device, int fromPage, int toPage,
                   const QString &deviceName) const
{
    if (m_prepared.isEmpty())
        return;
    // An out-of-range last page is clamped: with 5 pages, both -1 and 9 become 4.
    if (toPage < 0 || toPage >= m_prepared.pageCount())
        toPage = m_prepared.pageCount() - 1;
    // The first page's layout is set before the painter begins; later pages set theirs before
    // newPage(), because a new layout applies to the page started next.
    device.setPageLayout(PageRenderer::pageLayout(m_prepared.pageSize(fromPage)));
    QPainter painter;
    if (!painter.begin(&device))
        throw rtl::Error(QStringLiteral("No se pudo iniciar la impresión en %1").arg(deviceName));
    for (int i = fromPage; i <= toPage; ++i) {
        if (i > fromPage) {
            device.setPageLayout(PageRenderer::pageLayout(m_prepared.pageSize(i)));
            device.newPage();
        }
        // The whole sheet: the layout has no margins.
        const QRectF paper = device.pageLayout().fullRectPixels(device.logicalDpiX());
        PageRenderer::render(painter, m_prepared, i, QRectF(QPointF(0, 0), paper.size()));
    }
    painter.end();
}

} // namespace report
