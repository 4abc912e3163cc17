/*
 * Presents the open dataset's rows as a table and turns the data link's notifications into model
 * signals. The full path is reload(), which resolves the columns, caches the row count, resets the
 * model and then announces the cursor. Lighter notifications keep that cached shape and only ask
 * for cells or header marks to be redrawn, falling back to reload() where they find the row count
 * changed. Cell text is not stored here: data() fetches it when a view asks, and reports a failed
 * read by signal instead of throwing.
 */
#include "DataSetTableModel.h"

#include "HandlerGuard.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <rtl/Exceptions.h>

#include <algorithm>

namespace ui {

namespace {
bool isNumeric(data::FieldType type)
{
    switch (type) {
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::LargeInt:
    case data::FieldType::Float:
        return true;
    default:
        return false;
    }
}
} // namespace

DataSetTableModel::DataSetTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void DataSetTableModel::setDataSource(data::DataSource *source)
{
    if (linkTo(source))
        reload();
}

data::ClientDataSet *DataSetTableModel::dataSet() const
{
    return linkedSource() ? linkedSource()->dataSet() : nullptr;
}

void DataSetTableModel::setColumns(const QList<GridColumn> &columns)
{
    m_columns = columns;
    reload();
}

void DataSetTableModel::resolveColumns()
{
    // Cleared before the check, so a closed or missing dataset leaves the model with no columns.
    m_shown.clear();
    m_fieldIndex.clear();
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    if (m_columns.isEmpty()) {
        for (int i = 0; i < ds->fieldCount(); ++i) {
            data::Field *f = ds->field(i);
            if (!f->visible())
                continue;
            // The width of -1 and the empty title leave both to the field.
            m_shown.append(GridColumn {f->fieldName(), QString(), -1, true});
            // Stays parallel to m_shown: with fields 0, 1 (hidden) and 2, the list is {0, 2}, so
            // column 1 reads field 2.
            m_fieldIndex.append(i);
        }
        return;
    }
    for (const GridColumn &c : m_columns) {
        if (!c.visible)
            continue;
        // A column naming no field of the dataset stays out of the grid rather than failing
        // every paint.
        data::Field *f = ds->findField(c.fieldName);
        if (!f)
            continue;
        m_shown.append(c);
        m_fieldIndex.append(f->index());
    }
}

// With 3 counted rows and the cursor on row 3, the result is max(3, 4) = 4, so the row being
// appended gets a line of its own.
int DataSetTableModel::computeRowCount() const
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return 0;
    // An appended row being inserted may sit past the rows the dataset counts.
    return std::max(ds->recordCount(), ds->currentRow() + 1);
}

void DataSetTableModel::reload()
{
    // The column lists and the row count change only between begin and end of the reset; a view
    // that saw them change outside it would hold stale indexes.
    beginResetModel();
    resolveColumns();
    m_rowCount = computeRowCount();
    m_reportedFailure = false;
    endResetModel();
    data::ClientDataSet *ds = dataSet();
    m_lastCurrent = ds && ds->active() ? ds->currentRow() : -1;
    // Emitted after the reset, and even for an unchanged row, because a reset drops the view's
    // current index and the grid has to select the row again.
    emit currentRowChanged(m_lastCurrent);
}

void DataSetTableModel::refreshHeaders()
{
    // Without columns the last section would be -1, an invalid range.
    if (!m_shown.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_shown.size()) - 1);
}

int DataSetTableModel::fieldIndexAt(int column) const
{
    return column >= 0 && column < m_fieldIndex.size() ? m_fieldIndex.at(column) : -1;
}

// The index was cached at the last reload, so it is checked against the present field count before
// use. A column out of range arrives here as -1 and gives nullptr.
data::Field *DataSetTableModel::fieldAt(int column) const
{
    data::ClientDataSet *ds = dataSet();
    const int fi = fieldIndexAt(column);
    return ds && fi >= 0 && fi < ds->fieldCount() ? ds->field(fi) : nullptr;
}

int DataSetTableModel::columnOfField(const QString &fieldName) const
{
    for (int c = 0; c < m_shown.size(); ++c) {
        if (m_shown.at(c).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

int DataSetTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int DataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant DataSetTableModel::data(const QModelIndex &index, int role) const
{
    data::ClientDataSet *ds = dataSet();
    // The bound is the cached count, the one views were told, not the dataset's present one.
    if (!index.isValid() || !ds || !ds->active() || index.row() >= m_rowCount)
        return {};
    data::Field *f = fieldAt(index.column());
    if (!f)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int((isNumeric(f->dataType()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const auto reportReadFailure = [this](const QString &message) {
        // One failing calculated column would otherwise emit once per painted cell. The flag is
        // mutable because data() is const; reload(), dataSetChanged() and calculatedChanged()
        // clear it, so a later failure is reported again.
        if (!m_reportedFailure) {
            m_reportedFailure = true;
            emit rowReadFailed(message);
        }
    };
    try {
        const bool editing =
            ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert;
        if (editing && index.row() == ds->currentRow())
            return f->asString();
        return ds->rowText(index.row(), fieldIndexAt(index.column()));
    } catch (const rtl::Abort &) {
        // A calculation that gives up silently leaves its cells empty, as in any handler.
        return {};
    } catch (const std::exception &e) {
        // Painting must not throw nor open a message box; the view reports the first failure
        // after the paint. The module's calculation handler may throw anything.
        reportReadFailure(messageOf(e));
        return {};
    } catch (...) {
        reportReadFailure(QStringLiteral("Error inesperado"));
        return {};
    }
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role != Qt::DisplayRole)
            return {};
        data::ClientDataSet *ds = dataSet();
        if (!ds || !ds->active() || section != ds->currentRow())
            return QString();
        switch (ds->state()) {
        case data::DataSetState::Insert:
            return QStringLiteral("*");
        case data::DataSetState::Edit:
            return QStringLiteral("I");
        default:
            return QString(QChar(0x25BA));
        }
    }
    if (section < 0 || section >= m_shown.size())
        return {};
    // The tooltip gives the whole title where the column is too narrow for it.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const GridColumn &c = m_shown.at(section);
        // The column's own title wins, then the field's display label; the field name is left for
        // a column whose field can't be reached.
        if (!c.title.isEmpty())
            return c.title;
        data::Field *f = fieldAt(section);
        return f ? f->displayLabel() : c.fieldName;
    }
    return {};
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void DataSetTableModel::activeChanged(bool)
{
    reload();
}

void DataSetTableModel::dataSetChanged()
{
    data::ClientDataSet *ds = dataSet();
    // The shape test below takes in the last column too: if it maps to field 2 and the dataset now
    // has 2 fields, 2 < 2 fails and the model reloads. A closed dataset also reloads, which
    // empties the columns.
    const int rows = computeRowCount();
    // Same shape: repaint in place so the view keeps its scroll position.
    if (rows == m_rowCount && ds && ds->active() && !m_shown.isEmpty()
        && fieldIndexAt(int(m_shown.size()) - 1) < ds->fieldCount()) {
        m_reportedFailure = false;
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, int(m_shown.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, std::max(0, rows - 1));
        const int current = ds->currentRow();
        if (current != m_lastCurrent) {
            m_lastCurrent = current;
            emit currentRowChanged(current);
        }
        return;
    }
    reload();
}

void DataSetTableModel::recordChanged(data::Field *)
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    // dataChanged can't add or remove rows, so a different count needs the reset.
    const int rows = computeRowCount();
    if (rows != m_rowCount) {
        reload();
        return;
    }
    // The whole row is redrawn, whichever field changed.
    const int row = ds->currentRow();
    if (row >= 0 && row < m_rowCount && !m_shown.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_shown.size()) - 1));
}

void DataSetTableModel::calculatedChanged()
{
    // The rows stay where they are; only what they show is read again.
    m_reportedFailure = false;
    if (m_rowCount > 0 && !m_shown.isEmpty())
        emit dataChanged(index(0, 0), index(m_rowCount - 1, int(m_shown.size()) - 1));
}

void DataSetTableModel::dataSetScrolled(int)
{
    data::ClientDataSet *ds = dataSet();
    if (!ds)
        return;
    const int current = ds->active() ? ds->currentRow() : -1;
    // Moving from row 2 to row 5 redraws both header sections: 2 loses the mark and 5 gains it.
    // The old row must be kept before m_lastCurrent is overwritten.
    const int previous = m_lastCurrent;
    m_lastCurrent = current;
    if (previous >= 0 && previous < m_rowCount)
        emit headerDataChanged(Qt::Vertical, previous, previous);
    if (current >= 0 && current < m_rowCount)
        emit headerDataChanged(Qt::Vertical, current, current);
    emit currentRowChanged(current);
}

void DataSetTableModel::stateChanged()
{
    // Starting an insert past the end can raise the count, for example from 3 to 4, and leaving it
    // can lower it again; otherwise only the current row's mark changes.
    if (computeRowCount() != m_rowCount) {
        reload();
    } else if (m_lastCurrent >= 0 && m_lastCurrent < m_rowCount) {
        emit headerDataChanged(Qt::Vertical, m_lastCurrent, m_lastCurrent);
    }
    // Comes last, so listeners find the row count already up to date.
    emit dataSetStateChanged();
}

} // namespace ui
