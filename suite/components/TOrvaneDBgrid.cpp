/*
 * Colours the rows of a data grid by position and by the dataset's cursor, and keeps those colours
 * and the column widths in the user settings. For each cell the delegate asks rowColor() for the
 * background and then lets the standard delegate draw the text over it. Settings are read on the
 * first show and written on later hides. The widths read stay in m_widths, because each model
 * reset lays out the columns again and applyWidths() must then put them back.
 */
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
        // The focus colour may equal one of the stripe colours, so the colour match alone is not
        // enough; isCurrent() keeps ordinary rows of that colour in normal text.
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
    , m_colorFocus(palette().color(QPalette::Highlight))
{
    // setItemDelegate() does not take ownership; the delegate is freed because the grid is its
    // parent.
    setItemDelegate(new RowDelegate(this));
    // After the grid's own layout of a new model: the user's widths go over the designed ones.
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { applyWidths(); });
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
    m_colorFocus = color;
    viewport()->update();
}

void TOrvaneDBgrid::setWidth(int width)
{
    // An unchanged width returns before layoutColumns(), so the columns are laid out anew only
    // when the width really differs.
    if (width == this->width())
        return;
    resize(width, height());
    layoutColumns();
}

QColor TOrvaneDBgrid::rowColor(int row) const
{
    data::ClientDataSet *ds = dataSet();
    if (ds && ds->active() && ds->currentRow() == row)
        return m_colorFocus;
    // The cursor's row has been dealt with above, so it breaks the stripes without shifting them:
    // rows 0 and 2 take colour A, rows 1 and 3 colour B.
    return row % 2 == 0 ? m_colorA : m_colorB;
}

QString TOrvaneDBgrid::settingsKey() const
{
    // A grid "G" in a window "W" gives "grillas/W.G". Both object names are part of the key, so
    // renaming either one abandons the stored values.
    return QStringLiteral("grillas/%1.%2").arg(window()->objectName(), objectName());
}

void TOrvaneDBgrid::saveSettings() const
{
    const auto settings = ui::userSettings();
    // Grids without an object name would share one key within a window, so they are not stored at
    // all.
    if (!settings || objectName().isEmpty())
        return;
    settings->beginGroup(settingsKey());
    settings->setValue(QStringLiteral("colorFilaA"), m_colorA.name());
    settings->setValue(QStringLiteral("colorFilaB"), m_colorB.name());
    settings->setValue(QStringLiteral("colorFoco"), m_colorFocus.name());
    // Widths are keyed by field name, not by position, so they still fit when columns are
    // reordered. Columns without a field are skipped.
    QVariantMap widths;
    for (int c = 0; c < model()->columnCount(); ++c)
        if (const data::Field *f = dataModel()->fieldAt(c))
            widths.insert(f->fieldName(), columnWidth(c));
    // With no field columns there is nothing to save, and the widths stored earlier are left in
    // place.
    if (!widths.isEmpty())
        settings->setValue(QStringLiteral("anchos"), widths);
    settings->endGroup();
}

void TOrvaneDBgrid::readSettings()
{
    const auto settings = ui::userSettings();
    if (!settings || objectName().isEmpty())
        return;
    settings->beginGroup(settingsKey());
    const auto color = [&](const char *key, QColor &into) {
        // A missing key yields an empty string and so an invalid QColor; the colour already set
        // then stays.
        const QColor c(settings->value(QLatin1String(key)).toString());
        if (c.isValid())
            into = c;
    };
    color("colorFilaA", m_colorA);
    color("colorFilaB", m_colorB);
    color("colorFoco", m_colorFocus);
    m_widths = settings->value(QStringLiteral("anchos")).toMap();
    settings->endGroup();
    applyWidths();
    viewport()->update();
}

void TOrvaneDBgrid::applyWidths()
{
    for (int c = 0; c < model()->columnCount(); ++c)
        if (const data::Field *f = dataModel()->fieldAt(c)) {
            // A field with no stored width reads as 0 and keeps the width from the grid's own
            // layout.
            const int w = m_widths.value(f->fieldName()).toInt();
            if (w > 0)
                setColumnWidth(c, w);
        }
}

void TOrvaneDBgrid::showEvent(QShowEvent *event)
{
    // Reading waits for the first show because settingsKey() needs the window and object names,
    // which are usually set after construction. The flag keeps later shows from reading again.
    if (!m_settingsRead) {
        m_settingsRead = true;
        readSettings();
    }
    ui::DBGrid::showEvent(event);
}

void TOrvaneDBgrid::hideEvent(QHideEvent *event)
{
    // Before the first read the members hold only defaults, and saving them would overwrite what
    // the user chose earlier.
    if (m_settingsRead)
        saveSettings();
    ui::DBGrid::hideEvent(event);
}
