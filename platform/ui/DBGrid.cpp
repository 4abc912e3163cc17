#include "DBGrid.h"

#include "ElidedHeaderView.h"
#include "HandlerGuard.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <rtl/Exceptions.h>

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>

#include <algorithm>

namespace ui {

namespace {
constexpr int kMaxDefaultChars = 50;
}

DBGrid::DBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DataSetTableModel(this))
{
    auto *header = new ElidedHeaderView(Qt::Horizontal, this);
    header->setSectionsClickable(true);
    setHorizontalHeader(header);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid as it leaves any other control; the arrows move between cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    horizontalHeader()->setHighlightSections(false);
    // A title too long for its column keeps its start and its end ("Códi…vel 7"): the columns
    // that differ only at the end can still be told apart.
    horizontalHeader()->setTextElideMode(Qt::ElideMiddle);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(14);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);

    connect(m_model, &DataSetTableModel::currentRowChanged, this, &DBGrid::followDataSet);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { layoutColumns(); });
    // A calculated field that fails while a row is painted is shown once, after the paint.
    connect(m_model, &DataSetTableModel::rowReadFailed, this, [this](const QString &message) {
        QTimer::singleShot(0, this, [this, message] {
            if (!reportsReadFailure || reportsReadFailure(message))
                guard([&] { throw rtl::Error(message); }, this);
        });
    });
}

DBGrid::~DBGrid()
{
    tellShownRows(false);
}

// The rows in view are the dataset's buffers: they keep their calculated values while shown, and
// a row scrolled back into view is read (calculated) again.
void DBGrid::tellShownRows(bool shown)
{
    data::ClientDataSet *ds = shown ? dataSet() : nullptr;
    if (m_shownOn && m_shownOn != ds)
        m_shownOn->setShownRows(this, 0, 0);
    m_shownOn = ds;
    if (!ds)
        return;
    const int first = rowAt(0);
    if (first < 0) {
        ds->setShownRows(this, 0, 0);
        return;
    }
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = m_model->rowCount() - 1;
    ds->setShownRows(this, first, last - first + 1);
}

void DBGrid::paintEvent(QPaintEvent *event)
{
    tellShownRows(true);
    // The rows this paint calculates, announced together before the first is; what was
    // prepared for them goes with the paint.
    data::ClientDataSet::RowsAhead ahead;
    const int first = rowAt(event->rect().top());
    int last = rowAt(event->rect().bottom());
    if (last < 0)
        last = m_model->rowCount() - 1;
    if (m_shownOn && first >= 0 && last >= first && paintsCalculated(event->rect()))
        ahead = m_shownOn->readingRows(first, last - first + 1);
    QTableView::paintEvent(event);
}

bool DBGrid::paintsCalculated(const QRect &area) const
{
    const int first = columnAt(area.left());
    int last = columnAt(area.right());
    if (last < 0)
        last = m_model->columnCount() - 1;
    for (int c = std::max(first, 0); c <= last; ++c) {
        const data::Field *f = m_model->fieldAt(c);
        if (f && f->isCalculated() && !isColumnHidden(c))
            return true;
    }
    return false;
}

void DBGrid::hideEvent(QHideEvent *event)
{
    tellShownRows(false);
    QTableView::hideEvent(event);
}

void DBGrid::setDataSource(data::DataSource *source)
{
    m_model->setDataSource(source);
}

void DBGrid::setColumns(const QList<GridColumn> &columns)
{
    m_model->setColumns(columns);
}

data::Field *DBGrid::selectedField() const
{
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    return m_model->fieldAt(column);
}

void DBGrid::setShowTitles(bool on)
{
    horizontalHeader()->setVisible(on);
}

void DBGrid::setShowIndicator(bool on)
{
    verticalHeader()->setVisible(on);
}

int DBGrid::columnWidthFor(int column) const
{
    const GridColumn &c = m_model->shownColumn(column);
    if (c.width >= 0)
        return c.width;
    const QFontMetrics fm = fontMetrics();
    int chars = 10;
    // A long text column (a 250-character name) would push every other column out of sight.
    if (data::Field *f = m_model->fieldAt(column))
        chars = std::min(f->displayWidth(), kMaxDefaultChars);
    const QString title = m_model->headerData(column, Qt::Horizontal).toString();
    const int byData = fm.averageCharWidth() * chars + 6;
    const int byTitle = horizontalHeader()->fontMetrics().horizontalAdvance(title) + 10;
    return std::max(byData, byTitle);
}

void DBGrid::layoutColumns()
{
    m_model->refreshHeaders();
    for (int c = 0; c < m_model->columnCount(); ++c)
        setColumnWidth(c, columnWidthFor(c));
    followDataSet(dataSet() && dataSet()->active() ? dataSet()->currentRow() : -1);
}

void DBGrid::followDataSet(int row)
{
    if (m_following)
        return;
    m_following = true;
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        clearSelection();
    } else {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        const QModelIndex target = m_model->index(row, std::max(0, column));
        if (target != currentIndex())
            selectionModel()->setCurrentIndex(
                target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(target);
    }
    viewport()->update();
    m_following = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
    if (m_following || !current.isValid())
        return;
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active() || current.row() == ds->currentRow())
        return;
    const int row = current.row();
    // The move goes through the dataset (its scroll events, a pending post); when the dataset
    // refuses it, the grid goes back to the dataset's row.
    const bool moved = guard([&] { ds->setCurrentRow(row); }, this);
    if (!moved || ds->currentRow() != row)
        QTimer::singleShot(0, this, [this] {
            if (dataSet() && dataSet()->active())
                followDataSet(dataSet()->currentRow());
        });
}

void DBGrid::keyPressEvent(QKeyEvent *event)
{
    // Esc belongs to the form (its cancel button); Enter to its default button.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    // Ctrl+Tab leaves the grid too, as it leaves the controls that keep Tab for themselves.
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && (event->modifiers() & Qt::ControlModifier)) {
        const bool back =
            event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
        focusNextPrevChild(!back);
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (onDblClick)
        guard(onDblClick, this);
}

void DBGrid::showEvent(QShowEvent *event)
{
    QTableView::showEvent(event);
    layoutColumns();
}

} // namespace ui
