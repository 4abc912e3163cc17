#include "TOrvaneDBgrid.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <ui/DataSetTableModel.h>
#include <ui/UserSettings.h>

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
    // After the grid's own layout of a new model: the user's widths go over the designed ones.
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { aplicarAnchos(); });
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

QString TOrvaneDBgrid::clavePreferencias() const
{
    return QStringLiteral("grillas/%1.%2").arg(window()->objectName(), objectName());
}

void TOrvaneDBgrid::guardarPreferencias() const
{
    const auto settings = ui::userSettings();
    if (!settings || objectName().isEmpty())
        return;
    settings->beginGroup(clavePreferencias());
    settings->setValue(QStringLiteral("colorFilaA"), m_colorA.name());
    settings->setValue(QStringLiteral("colorFilaB"), m_colorB.name());
    settings->setValue(QStringLiteral("colorFoco"), m_colorFoco.name());
    QVariantMap anchos;
    for (int c = 0; c < model()->columnCount(); ++c)
        if (const data::Field *f = dataModel()->fieldAt(c))
            anchos.insert(f->fieldName(), columnWidth(c));
    if (!anchos.isEmpty())
        settings->setValue(QStringLiteral("anchos"), anchos);
    settings->endGroup();
}

void TOrvaneDBgrid::leerPreferencias()
{
    const auto settings = ui::userSettings();
    if (!settings || objectName().isEmpty())
        return;
    settings->beginGroup(clavePreferencias());
    const auto color = [&](const char *key, QColor &into) {
        const QColor c(settings->value(QLatin1String(key)).toString());
        if (c.isValid())
            into = c;
    };
    color("colorFilaA", m_colorA);
    color("colorFilaB", m_colorB);
    color("colorFoco", m_colorFoco);
    m_anchos = settings->value(QStringLiteral("anchos")).toMap();
    settings->endGroup();
    aplicarAnchos();
    viewport()->update();
}

void TOrvaneDBgrid::aplicarAnchos()
{
    for (int c = 0; c < model()->columnCount(); ++c)
        if (const data::Field *f = dataModel()->fieldAt(c)) {
            const int w = m_anchos.value(f->fieldName()).toInt();
            if (w > 0)
                setColumnWidth(c, w);
        }
}

void TOrvaneDBgrid::showEvent(QShowEvent *event)
{
    if (!m_leidas) {
        m_leidas = true;
        leerPreferencias();
    }
    ui::DBGrid::showEvent(event);
}

void TOrvaneDBgrid::hideEvent(QHideEvent *event)
{
    if (m_leidas)
        guardarPreferencias();
    ui::DBGrid::hideEvent(event);
}
