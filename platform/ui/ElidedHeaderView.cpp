#include "ElidedHeaderView.h"

#include <QPainter>

#include <QStyleOptionHeaderV2>

namespace ui {

ElidedHeaderView::ElidedHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

void ElidedHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeaderV2 option;
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    const QString title = option.text;
    // The section's frame and background without its label, then the label cut to its room:
    // Qt 6.4's styles centre a title too long for its section and clip it on both sides.
    option.text.clear();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    QStyleOptionHeaderV2 label = option;
    label.rect = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    label.text = option.fontMetrics.elidedText(title, textElideMode(), label.rect.width());
    painter->save();
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_HeaderLabel, &label, painter, this);
    painter->restore();
}

} // namespace ui
