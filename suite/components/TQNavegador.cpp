/*
 * Shows a row of ten buttons that move through and edit the dataset of a linked data source. A
 * click or a navigation key ends in btnClick(), which runs beforeAction, the dataset operation and
 * onClick in that order inside one guard, then refreshes the buttons. An exception in any step
 * skips the rest, and declining a delete works the same way. Everything is tied together by
 * position: button i has name i, hint i, glyph i and flag 1u << i.
 */
#include "TQNavegador.h"

#include <suite/components/TQDatasetLog.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// The order here has to match kHints, the cases of glyph(), the enabled[] table in updateButtons()
// and the bits of Button; moving one entry means moving it in all of them.
const char *const kNames[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                              "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
const char *const kHints[] = {"Primer registro", "Registro anterior", "Registro siguiente",
                              "Último registro", "Insertar registro", "Eliminar registro",
                              "Editar registro", "Guardar cambios",   "Cancelar cambios",
                              "Refrescar datos"};
constexpr int kCount = 10;

QIcon glyph(int which, const QColor &color)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // x is the left edge of a triangle 5 wide and 10 high. With x = 6 and left set, the point is
    // at (6, 8) and the base at 11.
    auto triangle = [&](double x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 3);
            path.lineTo(x, 8);
            path.lineTo(x + 5, 13);
        } else {
            path.moveTo(x, 3);
            path.lineTo(x + 5, 8);
            path.lineTo(x, 13);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (which) {
    case 0:
        p.drawLine(QPointF(4, 3), QPointF(4, 13));
        triangle(6, true);
        break;
    case 1:
        triangle(5.5, true);
        break;
    case 2:
        triangle(5.5, false);
        break;
    case 3:
        triangle(5, false);
        p.drawLine(QPointF(12, 3), QPointF(12, 13));
        break;
    case 4:
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 5:
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case 6:
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(4, 12), QPointF(12, 4));
        p.drawLine(QPointF(3, 13), QPointF(5, 13));
        break;
    case 7:
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 4)}));
        break;
    case 8:
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    default:
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
        // arc starts at 30 degrees and sweeps 300, leaving a 60 degree gap at the right, below the
        // arrowhead.
        p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 300 * 16);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(11, 1.5), QPointF(14, 5), QPointF(10, 6)}));
        break;
    }
    return QIcon(pm);
}

} // namespace

TQNavegador::TQNavegador(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kCount; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kNames[i]));
        // Delete (5) and cancel (8), which discard data, are drawn in red and the others in dark
        // blue.
        b->setIcon(glyph(i, i == 5 || i == 8 ? QColor(160, 0, 0) : QColor(0, 0, 128)));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The buttons never take the focus, so a click leaves it where it was; the navigator
        // itself is the single tab stop and handles the keys.
        b->setFocusPolicy(Qt::NoFocus);
        // Index 5 gives 1u << 5 = 32, the flag for delete. The lambda copies the flag, so it does
        // not depend on the loop variable.
        const Button which = Button(1u << i);
        connect(b, &QToolButton::clicked, this, [this, which] { btnClick(which); });
        layout->addWidget(b);
        m_buttons.append(b);
    }
    setFocusPolicy(Qt::TabFocus);
    // These three calls index m_buttons from 0 to 9 and so must follow the loop that fills it. The
    // empty list selects the default hints.
    setHints({});
    relayout();
    updateButtons();
}

void TQNavegador::setDataSource(data::DataSource *source)
{
    if (linkTo(source))
        updateButtons();
}

QToolButton *TQNavegador::button(Button which) const
{
    // The comparison is with single flags, so a combination of them matches nothing and gives
    // null.
    for (int i = 0; i < kCount; ++i) {
        if (which == Button(1u << i))
            return m_buttons.at(i);
    }
    return nullptr;
}

void TQNavegador::setVisibleButtons(Buttons buttons)
{
    m_visible = buttons;
    relayout();
}

void TQNavegador::setFlat(bool flat)
{
    m_flat = flat;
    for (QToolButton *b : m_buttons)
        b->setAutoRaise(flat);
}

void TQNavegador::setHints(const QStringList &hints)
{
    m_hints = hints;
    // A short list replaces only the leading hints: with two given, buttons 0 and 1 change and the
    // rest show their defaults. An empty string within the list counts as given and leaves that
    // button without a tooltip.
    for (int i = 0; i < kCount; ++i)
        m_buttons.at(i)->setToolTip(i < hints.size() ? hints.at(i) : QString::fromUtf8(kHints[i]));
}

void TQNavegador::relayout()
{
    for (int i = 0; i < kCount; ++i)
        m_buttons.at(i)->setVisible(m_visible.testFlag(Button(1u << i)));
}

void TQNavegador::updateButtons()
{
    data::ClientDataSet *ds = linkedSource() ? linkedSource()->dataSet() : nullptr;
    // A disabled data source is treated like a closed dataset, which turns every button off. The
    // tests below reach ds only when active is true, so a null dataset is never dereferenced.
    const bool active = ds && ds->active() && (!linkedSource() || linkedSource()->enabled());
    const bool editing = active
        && (ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert);
    const bool empty = !active || ds->isEmpty();
    // Entries are in button order. On an open but empty dataset in no edit state, insert, edit and
    // refresh are available while delete is not.
    const bool enabled[kCount] = {
        active && !ds->bof(),
        active && !ds->bof(), // first, prior
        active && !ds->eof(),
        active && !ds->eof(), // next, last
        active,               // insert
        active && !empty,     // delete
        active && !editing,   // edit
        editing,
        editing, // post, cancel
        active,  // refresh
    };
    for (int i = 0; i < kCount; ++i)
        m_buttons.at(i)->setEnabled(enabled[i]);
}

QString TQNavegador::deleteConfirmation(const data::ClientDataSet &ds)
{
    const QString key = TQDatasetLog::keyOf(ds, true);
    // keyOf() is empty when there is no record or no key field, and the question then goes without
    // a name.
    return key.isEmpty() ? QString::fromUtf8("¿Eliminar el registro?")
                         : QString::fromUtf8("¿Eliminar el registro %1?").arg(key);
}

void TQNavegador::doAction(Button which)
{
    data::ClientDataSet *ds = linkedSource() ? linkedSource()->dataSet() : nullptr;
    if (!ds)
        return;
    switch (which) {
    case nbFirst:
        ds->first();
        break;
    case nbPrior:
        ds->prior();
        break;
    case nbNext:
        ds->next();
        break;
    case nbLast:
        ds->last();
        break;
    case nbInsert:
        ds->insert();
        break;
    case nbDelete:
        // Any answer but Yes, including closing the box, leaves by exception. A plain return would
        // let btnClick() go on to onClick and report a delete that did not happen.
        if (ConfirmDelete
            && ui::messageDlg(deleteConfirmation(*ds), ui::MessageKind::Confirmation,
                              ui::mbYes | ui::mbNo, this)
                != ui::mbYes)
            throw rtl::Abort();
        deleteRecord(*ds);
        break;
    case nbEdit:
        ds->edit();
        break;
    case nbPost:
        ds->post();
        break;
    case nbCancel:
        ds->cancel();
        break;
    case nbRefresh:
        ds->refresh();
        break;
    }
}

void TQNavegador::deleteRecord(data::ClientDataSet &ds)
{
    // The count tells a refused delete from one that succeeded before the error: from 5 records, 4
    // afterwards means it took place, while 5 means nothing was removed and onClick stays silent.
    const int before = ds.recordCount();
    try {
        ds.deleteRecord();
    } catch (...) {
        // The record is gone, though the one shown after it could not be read: what follows a
        // delete (the form sends it to the server) runs all the same, or the delete would wait
        // unsent in the change log while the user was told of another record's failure.
        if (ds.recordCount() < before && onClick)
            onClick(nbDelete);
        // Rethrowing still shows the error and skips the onClick in btnClick(), so the handler is
        // not called twice for one delete.
        throw;
    }
}

void TQNavegador::btnClick(Button which)
{
    ui::guard(
        [&] {
            // The hook runs before the dataset is touched, so it can veto the action by throwing.
            if (beforeAction)
                beforeAction(which);
            doAction(which);
            if (onClick)
                onClick(which);
        },
        this);
    // This stays outside the guard so that the buttons match the dataset after a failed or
    // declined action as well.
    updateButtons();
}

void TQNavegador::keyPressEvent(QKeyEvent *event)
{
    Button which;
    switch (event->key()) {
    case Qt::Key_Home:
        which = nbFirst;
        break;
    case Qt::Key_End:
        which = nbLast;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    // The page keys move a single record, just like the arrows.
    case Qt::Key_PageUp:
        which = nbPrior;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        which = nbNext;
        break;
    default:
        // Keys without a meaning here go to the base class, which ignores them so that the parent
        // can handle them.
        QWidget::keyPressEvent(event);
        return;
    }
    // The keyboard obeys the same limits as the mouse: a key whose button is hidden or disabled
    // does nothing, and it is not passed on to the parent.
    if (m_visible.testFlag(which) && button(which)->isEnabled())
        btnClick(which);
}
