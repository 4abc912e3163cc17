/*
 * Tracks what happened to each physical row since it was read and turns that into the delta to
 * send. An edit or deletion must be recorded before the store is overwritten, because the values
 * as read are copied from the store at that moment. Once the answer is in, applied() merges the
 * accepted rows, while revertAll() writes the copies back instead. Statuses are indexed by
 * physical row, so a dropped row is cleared and marked Dead rather than removed.
 */
#include "ChangeLog.h"

#include "ColumnStore.h"

#include <QSet>

#include <algorithm>

namespace data {

ChangeLog::ChangeLog(ColumnStore &store)
    : m_store(store)
{
}

void ChangeLog::reset(int rows)
{
    // A large answer opens without a status a row: they are written out on the first change.
    m_read = rows;
    m_status.clear();
    m_originals.clear();
    m_changed.clear();
    m_errors.clear();
}

int ChangeLog::count() const
{
    // A Dead row has nothing to send, and statuses not yet written out count as zero changes.
    return int(std::count_if(m_status.begin(), m_status.end(), [](Status s) {
        return s == Status::Modified || s == Status::Inserted || s == Status::Deleted;
    }));
}

QVariant ChangeLog::originalValue(int row, int slot) const
{
    // Modified and deleted rows have a copy here. For a row without one, the store still holds the
    // value as read.
    const auto it = m_originals.constFind(row);
    if (it != m_originals.constEnd())
        return it.value().value(slot);
    if (status(row) == Status::Inserted)
        return QVariant();
    return m_store.value(row, slot);
}

Row ChangeLog::dataRow(int row) const
{
    Row values;
    values.reserve(m_store.columnCount());
    for (int slot = 0; slot < m_store.columnCount(); ++slot)
        values.append(m_store.value(row, slot));
    return values;
}

void ChangeLog::writeOut()
{
    // This only grows the list, so rows inserted later stay. With 1000 rows read, the first insert
    // finds 1000 statuses and takes number 1000, which the assertion in recordInsert() relies on.
    if (m_status.size() < std::size_t(m_read))
        m_status.resize(std::size_t(m_read), Status::Unmodified);
}

void ChangeLog::recordInsert(int row)
{
    writeOut();
    Q_ASSERT(std::size_t(row) == m_status.size());
    m_status.push_back(Status::Inserted);
}

void ChangeLog::recordEdit(int row, const std::vector<bool> &assigned)
{
    writeOut();
    Status &st = m_status[std::size_t(row)];
    if (st == Status::Unmodified) {
        // Copied on the first edit only; a second edit must not replace the values as read with
        // edited ones.
        m_originals.insert(row, dataRow(row));
        m_changed.insert(row, QList<bool>(m_store.columnCount(), false));
        st = Status::Modified;
    }
    // An inserted row goes as a whole: which of its values were assigned does not matter.
    if (st != Status::Modified)
        return;
    // Marks add up over several posts: slot 1 assigned in one and slot 3 in the next leaves both
    // true.
    QList<bool> &changed = m_changed[row];
    for (std::size_t slot = 0; slot < assigned.size(); ++slot)
        if (assigned[slot])
            changed[qsizetype(slot)] = true;
}

bool ChangeLog::recordDelete(int row)
{
    writeOut();
    Status &st = m_status[std::size_t(row)];
    // The provider has not taken this row, so there is no deletion to send.
    if (st == Status::Inserted) {
        st = Status::Dead;
        m_store.clearRow(row);
        m_errors.remove(row);
        return true;
    }
    // A row modified earlier already has its copy, and the store now holds the edited values.
    if (st == Status::Unmodified)
        m_originals.insert(row, dataRow(row));
    st = Status::Deleted;
    return false;
}

Delta ChangeLog::delta(const QList<FieldDef> &fields) const
{
    Delta delta;
    delta.fields = fields;
    for (std::size_t p = 0; p < m_status.size(); ++p) {
        const int row = int(p);
        DeltaRow change;
        change.clientId = row;
        switch (m_status[p]) {
        case Status::Inserted:
            change.kind = DeltaRow::Kind::Insert;
            change.current = dataRow(row);
            break;
        case Status::Modified:
            change.kind = DeltaRow::Kind::Modify;
            change.original = m_originals.value(row);
            change.current = dataRow(row);
            change.changed = m_changed.value(row);
            break;
        case Status::Deleted:
            change.kind = DeltaRow::Kind::Delete;
            change.original = m_originals.value(row);
            break;
        default:
            continue;
        }
        delta.rows.append(std::move(change));
    }
    return delta;
}

void ChangeLog::applied(const Delta &delta, const ApplyResult &result, int maxErrors)
{
    QSet<int> refused;
    for (const RowError &e : result.errors)
        refused.insert(int(e.clientId));
    // A negative maxErrors sets no limit. With maxErrors 2, two errors still let the other rows
    // merge, and a third keeps every change.
    const bool rolledBack = maxErrors >= 0 && result.errors.size() > maxErrors;
    if (!rolledBack)
        for (const DeltaRow &change : delta.rows)
            if (!refused.contains(int(change.clientId)))
                merge(int(change.clientId));
    for (const RowError &e : result.errors)
        m_errors.insert(int(e.clientId), e.message);
}

void ChangeLog::merge(int row)
{
    writeOut();
    Status &st = m_status[std::size_t(row)];
    if (st == Status::Deleted) {
        st = Status::Dead;
        m_store.clearRow(row);
    } else {
        // The stored values now count as read, so the next edit copies them as the new originals.
        st = Status::Unmodified;
    }
    m_originals.remove(row);
    m_changed.remove(row);
    m_errors.remove(row);
}

void ChangeLog::mergeAll()
{
    for (std::size_t p = 0; p < m_status.size(); ++p)
        if (m_status[p] != Status::Unmodified && m_status[p] != Status::Dead)
            merge(int(p));
}

std::vector<int> ChangeLog::revertAll()
{
    // Without this, a log with no change yet would return no rows at all, and the caller would
    // show an empty dataset.
    writeOut();
    for (std::size_t p = 0; p < m_status.size(); ++p) {
        const int row = int(p);
        switch (m_status[p]) {
        case Status::Inserted:
            m_status[p] = Status::Dead;
            m_store.clearRow(row);
            break;
        case Status::Modified:
        case Status::Deleted: {
            const Row original = m_originals.value(row);
            for (qsizetype slot = 0; slot < original.size(); ++slot)
                m_store.setValue(row, int(slot), original[slot]);
            m_status[p] = Status::Unmodified;
            break;
        }
        default:
            break;
        }
    }
    m_originals.clear();
    m_changed.clear();
    m_errors.clear();
    // Collected in a second pass, once the statuses are settled. Inserted rows merged earlier are
    // Unmodified too and follow the rows read, by physical number.
    std::vector<int> rows;
    for (std::size_t p = 0; p < m_status.size(); ++p)
        if (m_status[p] == Status::Unmodified)
            rows.push_back(int(p));
    return rows;
}

} // namespace data
