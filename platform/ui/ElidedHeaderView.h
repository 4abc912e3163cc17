#pragma once

#include <QHeaderView>

namespace ui {

// A header whose titles, when wider than their sections, are cut with an ellipsis by the
// header's text elide mode, whatever the style does with that mode. The whole title stays in
// the model's tooltip.
class ElidedHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit ElidedHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
};

} // namespace ui
