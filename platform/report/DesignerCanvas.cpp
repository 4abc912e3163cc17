/*
 * Draws a report page at its size in millimetres and turns mouse and key input into changes of the
 * objects' geometry. Bands are stacked with a caption strip above each; bandTop() and toCanvas()
 * place them for both painting and hit testing, so the two agree. A press picks the selection and
 * starts a drag, moves rewrite the geometry from the one saved at the press, and the release
 * reports the change. The page is edited in place through a pointer, so setPage() must be called
 * again whenever the page's address changes.
 */
#include "DesignerCanvas.h"

#include "FontResolver.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace report {
namespace {

constexpr double kBandGap = 5; // mm between bands on the canvas, where their names show
constexpr double kHandle = 6;  // pixels

QString bandCaption(const ReportBand &b)
{
    switch (b.type) {
    case BandType::PageHeader:
        return QStringLiteral("Encabezado de página: %1").arg(b.name);
    case BandType::PageFooter:
        return QStringLiteral("Pie de página: %1").arg(b.name);
    case BandType::MasterData:
        return b.dataSet.isEmpty() ? QStringLiteral("Datos: %1").arg(b.name)
                                   : QStringLiteral("Datos: %1 (%2)").arg(b.name, b.dataSet);
    }
    return b.name;
}

// Keeps geometry to hundredths of a millimetre: 12.3456 becomes round(1234.56) / 100 = 12.35.
double roundMm(double v)
{
    return std::round(v * 100) / 100;
}

} // namespace

DesignerCanvas::DesignerCanvas(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("DesignerCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

// The selection is cleared directly and the signal sent even if nothing was selected: the old
// indexes mean other objects on another page, and listeners must also reload when the same page is
// set again after a change.
void DesignerCanvas::setPage(ReportPage *page)
{
    m_page = page;
    m_selection = {};
    updateGeometry();
    // A new size hint does not by itself resize a widget inside a scroll area that leaves its size
    // alone, so the canvas takes the size itself.
    resize(sizeHint());
    update();
    emit selectionChanged();
}

double DesignerCanvas::pixelsPerMm() const
{
    // At 96 dpi this is 96 / 25.4, about 3.78 pixels.
    return logicalDpiY() / 25.4;
}

// Each band brings the gap that carries its caption. With a top margin of 10 and heights 20 and
// 30, band 0 starts at 15 and band 1 at 10 + 25 + 5 = 40. One past the last band gives 75, the end
// of the stack plus a gap, which sizeHint() uses.
double DesignerCanvas::bandTop(int band) const
{
    double top = m_page ? m_page->margins.top() : 0;
    for (int i = 0; m_page && i < band && i < int(m_page->bands.size()); ++i)
        top += kBandGap + m_page->bands[i].height;
    return top + kBandGap;
}

// A page must be set: unlike bandTop(), this reads it unchecked.
QPointF DesignerCanvas::toCanvas(int band, const QPointF &mm) const
{
    return QPointF(m_page->margins.left() + mm.x(), bandTop(band) + mm.y()) * pixelsPerMm();
}

QRectF DesignerCanvas::objectRect(int band, const ReportObject &o) const
{
    QRectF r(toCanvas(band, o.geometry.topLeft()), o.geometry.size() * pixelsPerMm());
    if (o.kind == ObjectKind::Line)
        r.adjust(0, -2, 0, 2); // a line is picked within two pixels
    return r;
}

QSize DesignerCanvas::sizeHint() const
{
    if (!m_page)
        return {200, 200};
    const double width = m_page->printedSize().width();
    double height = bandTop(int(m_page->bands.size())) + m_page->margins.bottom();
    // The stack of bands and gaps may be longer or shorter than the paper; the canvas is at least
    // one sheet high.
    height = std::max(height, m_page->printedSize().height());
    return QSizeF(width * pixelsPerMm() + 1, height * pixelsPerMm() + 1).toSize();
}

void DesignerCanvas::select(const Selection &selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
    emit selectionChanged();
}

ReportBand *DesignerCanvas::selectedBand() const
{
    if (!m_page || m_selection.band < 0 || m_selection.band >= int(m_page->bands.size()))
        return nullptr;
    return &m_page->bands[m_selection.band];
}

// The indexes are checked at each call, so a stale selection cannot read past the end. The pointer
// leads into the band's own list and lasts only until objects or bands are added or removed.
ReportObject *DesignerCanvas::selectedObject() const
{
    ReportBand *band = selectedBand();
    if (!band || m_selection.object < 0 || m_selection.object >= int(band->objects.size()))
        return nullptr;
    return &band->objects[m_selection.object];
}

DesignerCanvas::Selection DesignerCanvas::hitTest(const QPointF &pos, bool *onHandle) const
{
    *onHandle = false;
    if (!m_page)
        return {};
    // Goes backwards through the drawing order, so that of overlapping objects the one painted
    // last, on top, is found first.
    for (int b = int(m_page->bands.size()) - 1; b >= 0; --b) {
        const auto &objects = m_page->bands[b].objects;
        for (int o = int(objects.size()) - 1; o >= 0; --o) {
            const QRectF r = objectRect(b, objects[o]);
            // The grip is a 12 pixel square centred on the corner, twice as wide as the 6 pixel
            // one painted. Half of it reaches past the object, so it is tested before the object's
            // own rectangle.
            const QRectF handle(r.bottomRight() - QPointF(kHandle, kHandle),
                                QSizeF(kHandle * 2, kHandle * 2));
            if (b == m_selection.band && o == m_selection.object && handle.contains(pos)) {
                *onHandle = true;
                return {b, o};
            }
            if (r.contains(pos))
                return {b, o};
        }
    }
    const double ppm = pixelsPerMm();
    // No object was hit. A band answers for its caption strip and its height, whatever the x, and
    // object -1 selects the band itself.
    for (int b = 0; b < int(m_page->bands.size()); ++b) {
        const double top = bandTop(b) * ppm;
        if (pos.y() >= top - kBandGap * ppm && pos.y() < top + m_page->bands[b].height * ppm)
            return {b, -1};
    }
    return {};
}

void DesignerCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().dark());
    if (!m_page)
        return;
    const double ppm = pixelsPerMm();
    const QSizeF paper = m_page->printedSize();
    // The white sheet runs the widget's full height, so bands beyond the paper's length still lie
    // on white.
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(paper.width(), height() / ppm) * ppm), Qt::white);
    const double left = m_page->margins.left() * ppm;
    const double width = m_page->bandWidth() * ppm;
    QFont captionFont = font();
    captionFont.setPointSizeF(7);
    for (int b = 0; b < int(m_page->bands.size()); ++b) {
        const ReportBand &band = m_page->bands[b];
        const double top = bandTop(b) * ppm;
        const QRectF bandRect(left, top, width, band.height * ppm);
        p.fillRect(QRectF(left, top - kBandGap * ppm, width, kBandGap * ppm),
                   b == m_selection.band && m_selection.object < 0 ? QColor(180, 200, 240)
                                                                   : QColor(225, 225, 225));
        p.setFont(captionFont);
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(left + 4, top - kBandGap * ppm, width - 8, kBandGap * ppm),
                   Qt::AlignVCenter | Qt::AlignLeft, bandCaption(band));
        p.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
        p.drawRect(bandRect);
        for (int o = 0; o < int(band.objects.size()); ++o) {
            const ReportObject &obj = band.objects[o];
            // Not objectRect(), whose widening of lines for picking would draw a horizontal line
            // slanted.
            const QRectF r(toCanvas(b, obj.geometry.topLeft()), obj.geometry.size() * ppm);
            if (obj.kind == ObjectKind::Line) {
                p.setPen(QPen(obj.lineColor, std::max(1.0, obj.lineWidth * ppm)));
                p.drawLine(r.topLeft(), r.bottomRight());
            } else if (obj.kind == ObjectKind::Picture) {
                p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
                p.drawRect(r);
                p.drawLine(r.topLeft(), r.bottomRight());
                p.drawLine(r.topRight(), r.bottomLeft());
                p.setFont(captionFont);
                p.drawText(r, Qt::AlignCenter, obj.name);
            } else {
                if (obj.fill.isValid())
                    p.fillRect(r, obj.fill);
                p.setPen(QPen(QColor(170, 170, 170), 1, Qt::DotLine));
                p.drawRect(r);
                QFont f = FontResolver::font(obj.font);
                // The factor is the canvas scale over the screen's own pixels per mm. As
                // pixelsPerMm() stands it is 1, so 10 pt stays 10 pt.
                f.setPointSizeF(obj.font.pointSize * ppm / (logicalDpiY() / 25.4));
                p.setFont(f);
                p.setPen(obj.font.color);
                // Justified text is shown aligned left here.
                int flags = Qt::TextWordWrap;
                flags |= obj.hAlign == HAlign::Right ? Qt::AlignRight
                    : obj.hAlign == HAlign::Center   ? Qt::AlignHCenter
                                                     : Qt::AlignLeft;
                flags |= obj.vAlign == VAlign::Center ? Qt::AlignVCenter
                    : obj.vAlign == VAlign::Bottom    ? Qt::AlignBottom
                                                      : Qt::AlignTop;
                // restore() drops the clip again; otherwise it would cut the selection frame and
                // the objects that follow.
                p.save();
                p.setClipRect(r);
                p.drawText(
                    r.adjusted(obj.gapX * ppm, obj.gapY * ppm, -obj.gapX * ppm, -obj.gapY * ppm),
                    flags, obj.text);
                p.restore();
            }
            if (b == m_selection.band && o == m_selection.object) {
                p.setPen(QPen(QColor(30, 90, 220), 1.5));
                p.setBrush(Qt::NoBrush);
                p.drawRect(r);
                p.fillRect(QRectF(r.bottomRight() - QPointF(kHandle / 2, kHandle / 2),
                                  QSizeF(kHandle, kHandle)),
                           QColor(30, 90, 220));
            }
        }
    }
}

void DesignerCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus();
    bool onHandle = false;
    const Selection hit = hitTest(event->position(), &onHandle);
    select(hit);
    // Every press on an object starts a drag; one without movement leaves the geometry equal, and
    // the release then reports nothing.
    if (ReportObject *o = selectedObject()) {
        m_drag = onHandle ? Drag::Resize : Drag::Move;
        m_dragStart = event->position();
        m_dragGeometry = o->geometry;
    }
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent *event)
{
    ReportObject *o = selectedObject();
    // With mouse tracking on, moves also arrive while no button is down; Drag::None sorts them
    // out.
    if (m_drag == Drag::None || !o)
        return;
    // Measured from the press, not from the last move, so that rounding does not add up. At 96 dpi
    // 38 pixels are 10.054 mm, and an object that started at 5 lands on 15.05.
    const QPointF delta = (event->position() - m_dragStart) / pixelsPerMm();
    QRectF g = m_dragGeometry;
    if (m_drag == Drag::Move) {
        // The top stops at the band's own, while the left may go negative, into the page margin.
        g.moveTopLeft(
            QPointF(roundMm(g.left() + delta.x()), roundMm(std::max(0.0, g.top() + delta.y()))));
    } else {
        g.setWidth(roundMm(std::max(0.0, g.width() + delta.x())));
        g.setHeight(roundMm(std::max(0.0, g.height() + delta.y())));
    }
    o->geometry = g;
    update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent *)
{
    // Listeners hear of a drag once, at its end, and only if it changed something.
    if (m_drag != Drag::None && selectedObject() && selectedObject()->geometry != m_dragGeometry)
        emit objectChanged();
    m_drag = Drag::None;
}

void DesignerCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    bool onHandle = false;
    select(hitTest(event->position(), &onHandle));
    if (ReportObject *o = selectedObject();
        o && o->kind != ObjectKind::Line && o->kind != ObjectKind::Picture)
        emit editTextRequested();
}

void DesignerCanvas::keyPressEvent(QKeyEvent *event)
{
    ReportObject *o = selectedObject();
    if (!o) {
        // Keys without a use here go to the base class, which lets the parent widgets have them.
        QWidget::keyPressEvent(event);
        return;
    }
    const double step = (event->modifiers() & Qt::ControlModifier) ? 0.1 : 1.0;
    const bool resize = event->modifiers() & Qt::ShiftModifier;
    QRectF &g = o->geometry;
    switch (event->key()) {
    case Qt::Key_Left:
        resize ? g.setWidth(std::max(0.0, g.width() - step)) : g.translate(-step, 0);
        break;
    case Qt::Key_Right:
        resize ? g.setWidth(g.width() + step) : g.translate(step, 0);
        break;
    case Qt::Key_Up:
        resize ? g.setHeight(std::max(0.0, g.height() - step)) : g.translate(0, -step);
        break;
    case Qt::Key_Down:
        resize ? g.setHeight(g.height() + step) : g.translate(0, step);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Steps of 0.1 leave binary remainders (0.1 + 0.2 gives 0.30000000000000004); rounding after
    // each one keeps them from piling up.
    g = QRectF(roundMm(g.left()), roundMm(g.top()), roundMm(g.width()), roundMm(g.height()));
    update();
    emit objectChanged();
}

} // namespace report
