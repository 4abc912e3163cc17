#pragma once

#include "PreparedReport.h"

#include <QAbstractScrollArea>

#include <vector>

namespace report {

// The pages of a prepared report one under the other, drawn straight from the page model. Only
// the pages that intersect the viewport are drawn, so a long report scrolls as fast as a short one.
class PreviewPagesView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit PreviewPagesView(QWidget *parent = nullptr);

    void setReport(const PreparedReport *report); // not owned; call again after it changes
    const PreparedReport *report() const { return m_report; }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    void zoomToPageWidth();
    void zoomToWholePage();

    int currentPage() const; // the page at the top of the viewport
    void goToPage(int page);
    void setHighlight(const TextMatch &match);
    const TextMatch &highlight() const { return m_highlight; }

    // The page rectangle in widget coordinates of the scrolled content.
    QRectF pageRect(int page) const;
    // How many pages the last paint drew.
    int pagesDrawnLastPaint() const { return m_drawnLastPaint; }

signals:
    void currentPageChanged(int page);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void relayout();
    double pixelsPerMm() const;

    const PreparedReport *m_report = nullptr;
    double m_zoom = 1.0;
    std::vector<double> m_pageTops; // content pixels
    double m_contentWidth = 0;
    double m_contentHeight = 0;
    TextMatch m_highlight;
    int m_drawnLastPaint = 0;
    int m_lastReportedPage = -1;
};

} // namespace report
