/*
 * Paints a prepared page, laid out in millimetres, with a QPainter. One factor, taken from the
 * width of the target over the width of the page, turns positions, pen widths, font sizes and word
 * gaps into device units. Items are painted in their stored order, so a later one covers an
 * earlier one, and the painter gets its state back at the end.
 */
#include "PageRenderer.h"

#include "FontResolver.h"

#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

namespace report {

QPageLayout PageRenderer::pageLayout(const QSizeF &pageSize)
{
    // Width and height pass through as given: a page wider than tall shows it in its size and not
    // in the orientation.
    return QPageLayout(QPageSize(pageSize, QPageSize::Millimeter), QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

void PageRenderer::render(QPainter &painter, const PreparedReport &report, int pageIndex,
                          const QRectF &target, const Highlight &highlight)
{
    render(painter, report, report.page(pageIndex), target, highlight);
}

void PageRenderer::render(QPainter &painter, const PreparedReport &report, const PreparedPage &page,
                          const QRectF &target, const Highlight &highlight)
{
    // The height follows the same factor, so the target must keep the page's proportions and the
    // page width must not be zero. A 210 mm page on 840 units gives 4 units per mm; at 96 dpi
    // (3.78 units per mm) the font scale is then 1.058, and a 10 point font is set to 10.58
    // points.
    const double scale = target.width() / page.size.width(); // device units per mm
    const double deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // A point on the device: the painter draws fonts at the device's resolution, so a font of
    // p points would be p points tall however far the page is zoomed; scale it to the page.
    const double fontScale = scale / (deviceDpi / kMmPerInch);
    auto map = [&](const QPointF &mm) { return target.topLeft() + mm * scale; };
    auto mapRect = [&](const QRectF &mm) { return QRectF(map(mm.topLeft()), mm.size() * scale); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Counts skipped items too, because a highlight names its item by the index in page.items.
    int itemIndex = -1;
    for (const PreparedItem &item : page.items) {
        ++itemIndex;
        switch (item.kind) {
        case PreparedItem::Line: {
            // A negative width becomes 0, which Qt draws as a line one pixel wide at any zoom. The
            // flat cap ends the line exactly at its end points.
            painter.setPen(
                QPen(item.color, std::max(item.penWidth * scale, 0.0), Qt::SolidLine, Qt::FlatCap));
            painter.drawLine(map(item.rect.topLeft()), map(item.rect.bottomRight()));
            break;
        }
        case PreparedItem::Box: {
            const QRectF r = mapRect(item.rect);
            if (item.color.isValid())
                painter.fillRect(r, item.color);
            if (item.frame.sides != FrameNone) {
                // Square caps reach half a pen width past each end, which closes the corner where
                // two sides meet.
                painter.setPen(
                    QPen(item.frame.color, item.frame.width * scale, Qt::SolidLine, Qt::SquareCap));
                if (item.frame.sides & FrameTop)
                    painter.drawLine(r.topLeft(), r.topRight());
                if (item.frame.sides & FrameBottom)
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
                if (item.frame.sides & FrameLeft)
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (item.frame.sides & FrameRight)
                    painter.drawLine(r.topRight(), r.bottomRight());
            }
            break;
        }
        case PreparedItem::Picture: {
            if (item.picture < 0 || item.picture >= report.pictures().size())
                break;
            painter.save();
            // The rectangle clips while the target places the picture, so a picture may be larger
            // than its frame. Intersecting keeps a clip that the caller has set.
            painter.setClipRect(mapRect(item.rect), Qt::IntersectClip);
            painter.drawImage(mapRect(item.target), report.pictures().at(item.picture));
            painter.restore();
            break;
        }
        case PreparedItem::Text: {
            QFont font = FontResolver::font(item.font);
            font.setPointSizeF(item.font.pointSize * fontScale);
            painter.setFont(font);
            if (item.clip) {
                painter.save();
                painter.setClipRect(mapRect(item.rect), Qt::IntersectClip);
            }
            for (int l = 0; l < int(item.lines.size()); ++l) {
                const PreparedTextLine &line = item.lines[l];
                // The mark is filled before the text is drawn, so the letters stay on top of it.
                if (highlight.item == itemIndex && highlight.line == l) {
                    const TextMetrics &m = TextMetrics::of(item.font);
                    const QString before = line.text.left(highlight.position);
                    const QString found = line.text.mid(highlight.position, highlight.length);
                    // The metrics know nothing of the justification, so each space adds its extra
                    // gap: with "ab cd " before the match and 0.5 mm per space, the mark moves 1
                    // mm further right.
                    const double x0 = line.origin.x() + m.width(before)
                        + before.count(QLatin1Char(' ')) * line.wordSpacing;
                    const double w =
                        m.width(found) + found.count(QLatin1Char(' ')) * line.wordSpacing;
                    // The line's origin lies on the baseline; the mark starts one ascent above it.
                    painter.fillRect(
                        mapRect(QRectF(x0, line.origin.y() - m.ascent(), w, m.height())),
                        QColor(255, 220, 0, 160));
                }
                painter.setPen(item.font.color);
                if (line.wordSpacing > 0) {
                    QFont justified = font;
                    // The gap is stored in millimetres, hence the scale. The plain font is set
                    // again afterwards, so that the next line does not inherit the gap.
                    justified.setWordSpacing(line.wordSpacing * scale);
                    painter.setFont(justified);
                    painter.drawText(map(line.origin), line.text);
                    painter.setFont(font);
                } else {
                    painter.drawText(map(line.origin), line.text);
                }
            }
            if (item.clip)
                painter.restore();
            break;
        }
        }
    }
    painter.restore();
}

} // namespace report
