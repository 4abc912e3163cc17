/*
 * Lays the pages of a report out in one column of pixels and paints those in sight. relayout works
 * out the page tops and scroll ranges; painting and moving between pages rely on them, so it must
 * run after a change of report, zoom or viewport size. Scrolling only asks for a repaint, and
 * paintEvent then signals the page reached. It shares m_lastReportedPage with goToPage, so that a
 * page is not signalled twice in a row.
 */
#include "PreviewPagesView.h"

#include "PageRenderer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace report {
namespace {
constexpr double kGap = 12; // pixels between pages and around them
}

PreviewPagesView::PreviewPagesView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PreviewPages"));
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

// At 96 dots per inch and zoom 1 this is about 3.78. The vertical resolution serves both
// directions, so pages keep their proportions.
double PreviewPagesView::pixelsPerMm() const
{
    return m_zoom * logicalDpiY() / 25.4;
}

void PreviewPagesView::setReport(const PreparedReport *report)
{
    m_report = report;
    m_highlight = {};
    relayout();
    viewport()->update();
}

void PreviewPagesView::setZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.1, 8.0);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    // Asked before m_zoom changes, while the tops still belong to the old zoom; goToPage then
    // needs the new ones from relayout.
    const int page = currentPage();
    m_zoom = zoom;
    relayout();
    goToPage(page);
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void PreviewPagesView::zoomToPageWidth()
{
    if (!m_report || m_report->isEmpty())
        return;
    const double width = m_report->pageSize(currentPage()).width() * logicalDpiY() / 25.4;
    setZoom((viewport()->width() - 2 * kGap) / width);
}

void PreviewPagesView::zoomToWholePage()
{
    if (!m_report || m_report->isEmpty())
        return;
    // The page's size at zoom 1; the tighter side decides. A4 at 96 dots per inch is about 794 by
    // 1123 pixels, so a viewport of 900 by 700 gives the smaller of 876 / 794 and 676 / 1123,
    // about 0.6.
    const QSizeF size = m_report->pageSize(currentPage()) * (logicalDpiY() / 25.4);
    setZoom(std::min((viewport()->width() - 2 * kGap) / size.width(),
                     (viewport()->height() - 2 * kGap) / size.height()));
}

// At 4 pixels per mm, two A4 pages of 1188 pixels start at 12 and 1212, and the content ends at
// 2412.
void PreviewPagesView::relayout()
{
    m_pageTops.clear();
    m_contentWidth = 0;
    double y = kGap;
    if (m_report) {
        const double ppm = pixelsPerMm();
        for (int i = 0; i < m_report->pageCount(); ++i) {
            const QSizeF size = m_report->pageSize(i);
            m_pageTops.push_back(y);
            y += size.height() * ppm + kGap;
            m_contentWidth = std::max(m_contentWidth, size.width() * ppm + 2 * kGap);
        }
    }
    m_contentHeight = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, int(m_contentHeight) - viewport()->height()));
    horizontalScrollBar()->setRange(0, std::max(0, int(m_contentWidth) - viewport()->width()));
}

QRectF PreviewPagesView::pageRect(int page) const
{
    if (!m_report || page < 0 || page >= int(m_pageTops.size()))
        return {};
    const QSizeF size = m_report->pageSize(page) * pixelsPerMm();
    // Centred in the wider of viewport and content, so narrower pages stay in line with the widest
    // one when the view scrolls sideways.
    const double x =
        std::max(kGap, (std::max<double>(viewport()->width(), m_contentWidth) - size.width()) / 2);
    return QRectF(QPointF(x, m_pageTops[page]), size);
}

int PreviewPagesView::currentPage() const
{
    if (m_pageTops.empty())
        return 0;
    // The page a third of the way down the viewport counts as current. upper_bound gives the first
    // top past that point, and the page before it is the answer, held at 0 above the first top.
    const double y = verticalScrollBar()->value() + viewport()->height() / 3.0;
    const auto it = std::upper_bound(m_pageTops.begin(), m_pageTops.end(), y);
    return std::max(0, int(it - m_pageTops.begin()) - 1);
}

void PreviewPagesView::goToPage(int page)
{
    if (m_pageTops.empty())
        return;
    page = std::clamp(page, 0, int(m_pageTops.size()) - 1);
    verticalScrollBar()->setValue(int(m_pageTops[page] - kGap));
    viewport()->update();
    if (page != m_lastReportedPage) {
        m_lastReportedPage = page;
        emit currentPageChanged(page);
    }
}

void PreviewPagesView::setHighlight(const TextMatch &match)
{
    m_highlight = match;
    if (match.page >= 0) {
        // The match must come from the report being shown: at() throws for an item or line it does
        // not have. The view moves only when the baseline is out of sight or close to the bottom.
        const QRectF page = pageRect(match.page);
        const PreparedPage found = m_report->page(match.page);
        const auto &item = found.items.at(match.item);
        const double y = page.top() + item.lines.at(match.line).origin.y() * pixelsPerMm();
        const int top = verticalScrollBar()->value();
        if (y < top || y > top + viewport()->height() - 20)
            verticalScrollBar()->setValue(int(y - viewport()->height() / 3.0));
    }
    viewport()->update();
}

void PreviewPagesView::paintEvent(QPaintEvent *event)
{
    m_drawnLastPaint = 0;
    if (!m_report)
        return;
    QPainter painter(viewport());
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF visible = QRectF(event->rect()).translated(scroll);
    // Pages are ordered by their tops: start at the first that may reach the visible area.
    auto first = std::upper_bound(m_pageTops.begin(), m_pageTops.end(), visible.top());
    int start = std::max(0, int(first - m_pageTops.begin()) - 1);
    for (int i = start; i < int(m_pageTops.size()); ++i) {
        const QRectF rect = pageRect(i);
        if (rect.top() > visible.bottom())
            break;
        if (!rect.intersects(visible))
            continue;
        const QRectF onScreen = rect.translated(-scroll);
        painter.fillRect(onScreen.translated(3, 3), QColor(0, 0, 0, 90));
        painter.fillRect(onScreen, Qt::white);
        PageRenderer::Highlight h;
        if (m_highlight.page == i)
            h = {m_highlight.item, m_highlight.line, m_highlight.position, m_highlight.length};
        PageRenderer::render(painter, *m_report, i, onScreen, h);
        ++m_drawnLastPaint;
    }
    const int page = currentPage();
    if (page != m_lastReportedPage) {
        m_lastReportedPage = page;
        emit currentPageChanged(page);
    }
}

void PreviewPagesView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Each paint works out the page positions from the scroll bars, so nothing is shifted here.
void PreviewPagesView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void PreviewPagesView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        setZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

} // namespace report
