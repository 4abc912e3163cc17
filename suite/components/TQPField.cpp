/*
 * Sets up a flat lookup button that draws its own icon and passes clicks to a replaceable handler.
 */
#include "TQPField.h"

#include <ui/FocusFrame.h>
#include <ui/HandlerGuard.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {
// The button's glyph: an ellipsis, the usual sign of "choose from a list".
QIcon lookupGlyph()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    // The centres fall at x = 3.5, 8 and 12.5; with a radius of 1.6 the dots span 1.9 to 14.1,
    // inside the 16 pixels.
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QPointF(3.5 + i * 4.5, 11.5), 1.6, 1.6);
    return QIcon(pm);
}
} // namespace

TQPField::TQPField(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setIcon(lookupGlyph());
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] {
        // Tested at click time, so the handler may be assigned after construction or left empty.
        if (onClick)
            ui::guard(onClick, this);
    });
}

TQPField::~TQPField() = default;

void TQPField::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (hasFocus())
        ui::paintFocusFrame(*this);
}
