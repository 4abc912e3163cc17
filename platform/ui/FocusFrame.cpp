/*
 * Draws a keyboard focus frame, either straight onto a widget during its own painting or through a
 * child overlay. The overlay filters its owner's events to appear, disappear and resize with it.
 * Both ways take the style state from the widget itself.
 */
#include "FocusFrame.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

namespace ui {

namespace {

const char *const kOverlayName = "focusFrameOverlay";

// Lies over its owner, children included, while the owner has the focus, and draws the frame
// with the owner's state. Mouse clicks go through it.
class FocusOverlay : public QWidget
{
public:
    explicit FocusOverlay(QWidget &owner)
        : QWidget(&owner)
    {
        // showFocusFrame() finds an existing overlay by this name.
        setObjectName(QLatin1String(kOverlayName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        owner.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        QWidget *owner = parentWidget();
        switch (event->type()) {
        case QEvent::FocusIn:
            setGeometry(owner->rect());
            // Puts the overlay above sibling children, including those created after it.
            raise();
            show();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(owner->rect());
            break;
        default:
            break;
        }
        // The owner still handles each event itself.
        return false;
    }

    void paintEvent(QPaintEvent *) override
    {
        QWidget &owner = *parentWidget();
        QPainter painter(this);
        QStyleOptionFocusRect option;
        // The overlay never has the focus, so the state must come from the owner.
        option.initFrom(&owner);
        option.rect = rect().adjusted(1, 1, -1, -1);
        option.backgroundColor = owner.palette().color(owner.backgroundRole());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &owner);
    }
};

} // namespace

void paintFocusFrame(QWidget &widget)
{
    // Any other painter on the widget must have ended, as Qt allows one at a time.
    QPainter painter(&widget);
    QStyleOptionFocusRect option;
    option.initFrom(&widget);
    option.rect = widget.rect().adjusted(1, 1, -1, -1);
    option.backgroundColor = widget.palette().color(widget.backgroundRole());
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &widget);
}

void showFocusFrame(QWidget &widget)
{
    // Repeated calls add no second overlay; the widget, as parent, deletes it.
    if (!widget.findChild<QWidget *>(QLatin1String(kOverlayName), Qt::FindDirectChildrenOnly))
        new FocusOverlay(widget);
}

} // namespace ui
