#pragma once

#include "PreparedReport.h"

#include <QPageLayout>
#include <QRectF>

class QPainter;

namespace report {

// Draws one prepared page on any painter: the preview's widget, a printer, a PDF writer or an
// image. Fonts are sized from the device's resolution so that a line measured at preparation
// covers the same millimetres everywhere.
// A found text to mark: the item and line of the page, and the characters in the line.
struct TextHighlight
{
    int item = -1;
    int line = -1;
    int position = 0;
    int length = 0;
};

class PageRenderer
{
public:
    using Highlight = TextHighlight;

    // The paper of a prepared page, without margins: pages place everything themselves.
    static QPageLayout pageLayout(const QSizeF &pageSize);

    // target: the page's rectangle in the painter's device coordinates.
    static void render(QPainter &painter, const PreparedReport &report, int pageIndex,
                       const QRectF &target, const Highlight &highlight = {});
    // The same for a page already decoded from the report, which holds its pictures.
    static void render(QPainter &painter, const PreparedReport &report, const PreparedPage &page,
                       const QRectF &target, const Highlight &highlight = {});
};

} // namespace report
