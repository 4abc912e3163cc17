#include "TOrvaneDBgrid.h"

#include <data/ClientDataSet.h>

#include <QPainter>
#include <QStyledItemDelegate>

class TOrvaneDBgrid::RowDelegate : public QStyledItemDelegate
{
public:
    explicit RowDelegate(TOrvaneDBgrid *grid)
        : QStyledItemDelegate(grid)
        , m_grid(grid)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QColor back = m_grid->rowColor(index.row());
        painter->fillRect(opt.rect, back);
        const bool focused = back == m_grid->ColorFoco() && isCurrent(index.row());
        // The grid draws its own rows: no style selection on top of the row colours.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        opt.backgroundBrush = Qt::NoBrush;
        opt.palette.setColor(QPalette::Text,
                             focused ? m_grid->palette().color(QPalette::HighlightedText)
                                     : m_grid->palette().color(QPalette::Text));
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    bool isCurrent(int row) const
    {
        data::ClientDataSet *ds = m_grid->dataSet();
        return ds && ds->active() && ds->currentRow() == row;
    }

    TOrvaneDBgrid *m_grid;
};

TOrvaneDBgrid::TOrvaneDBgrid(QWidget *parent)
    : ui::DBGrid(parent)
    , m_colorA(Qt::white)
    , m_colorB(palette().color(QPalette::ToolTipBase))
    , m_colorFoco(palette().color(QPalette::Highlight))
{
    setItemDelegate(new RowDelegate(this));
}

TOrvaneDBgrid::~TOrvaneDBgrid() = default;

void TOrvaneDBgrid::setColorFilaA(const QColor &color)
{
    m_colorA = color;
    viewport()->update();
}

void TOrvaneDBgrid::setColorFilaB(const QColor &color)
{
    m_colorB = color;
    viewport()->update();
}

void TOrvaneDBgrid::setColorFoco(const QColor &color)
{
    m_colorFoco = color;
    viewport()->update();
}

void TOrvaneDBgrid::setWidth(int width)
{
    if (width == this->width())
        return;
    resize(width, height());
    layoutColumns();
}

QColor TOrvaneDBgrid::rowColor(int row) const
{
    data::ClientDataSet *ds = dataSet();
    if (ds && ds->active() && ds->currentRow() == row)
        return m_colorFoco;
    return row % 2 == 0 ? m_colorA : m_colorB;
}
