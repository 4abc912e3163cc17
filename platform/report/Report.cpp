#include "Report.h"

#include "DataBinding.h"
#include "DesignerWindow.h"
#include "PageRenderer.h"
#include "PdfExport.h"
#include "PreviewWindow.h"
#include "ReportPreparer.h"
#include "TemplateFile.h"

#include <rtl/Exceptions.h>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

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

void appendPages(PreparedReport &to, const PreparedReport &from)
{
    QList<int> pictureMap;
    for (int i = 0; i < from.pictures().size(); ++i)
        pictureMap.append(
            to.addPicture(from.pictures().at(i),
                          QByteArray("appended:") + QByteArray::number(to.pictures().size())));
    for (const PreparedPage &page : from.pages()) {
        PreparedPage &copy = to.addPage(page.size, page.paperSizeCode, page.landscape);
        copy.items = page.items;
        for (auto &item : copy.items)
            if (item.kind == PreparedItem::Picture)
                item.picture = pictureMap.value(item.picture, -1);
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
    if (binding)
        m_bindings.insert(binding->userName(), binding);
}

void Report::removeBinding(DataBinding *binding)
{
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
    auto *window = new PreviewWindow(this, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (m_previewOptions.modal)
        window->exec();
    else
        window->show();
}

void Report::designReport(QWidget *parent)
{
    if (designerSink()) {
        designerSink()(*this);
        return;
    }
    DesignerWindow designer(this, parent);
    designer.exec();
}

void Report::exportToPdf(const QString &path) const
{
    PdfExport::toFile(m_prepared, path, m_pdfSettings);
}

void Report::print(QPrinter &printer, int fromPage, int toPage) const
{
    if (m_prepared.isEmpty())
        return;
    if (toPage < 0 || toPage >= m_prepared.pageCount())
        toPage = m_prepared.pageCount() - 1;
    printer.setFullPage(true);
    printer.setPageLayout(PageRenderer::pageLayout(m_prepared.page(fromPage)));
    QPainter painter;
    if (!painter.begin(&printer))
        throw rtl::Error(
            QStringLiteral("No se pudo iniciar la impresión en %1").arg(printer.printerName()));
    for (int i = fromPage; i <= toPage; ++i) {
        const PreparedPage &page = m_prepared.page(i);
        if (i > fromPage) {
            printer.setPageLayout(PageRenderer::pageLayout(page));
            printer.newPage();
        }
        const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
        PageRenderer::render(painter, m_prepared, i, QRectF(QPointF(0, 0), paper.size()));
    }
    painter.end();
}

} // namespace report
