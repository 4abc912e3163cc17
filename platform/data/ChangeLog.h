#pragma once

#include "DataPacket.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <vector>

namespace data {

class ColumnStore;

// The rows of a client dataset changed since they were read: their status, their values as read
// and the reasons the provider refused them. It is what applyUpdates() sends and cancelUpdates()
// takes back. Rows are the store's physical numbers.
class ChangeLog
{
public:
    // Dead: an inserted row taken back, or a deletion the provider applied; its number stays taken.
    enum class Status : quint8 { Unmodified, Modified, Inserted, Deleted, Dead };

    explicit ChangeLog(ColumnStore &store);

    // Every row of the store as read.
    void reset(int rows);
    Status status(int row) const
    {
        return std::size_t(row) < m_status.size() ? m_status[std::size_t(row)] : Status::Unmodified;
    }
    int count() const;
    QString error(int row) const { return m_errors.value(row); }
    // The value a data slot had when read; Null for an inserted row.
    QVariant originalValue(int row, int slot) const;

    // A row the store appended for an insert.
    void recordInsert(int row);
    // An edit of the data slots marked in assigned, before it is written into the store.
    void recordEdit(int row, const std::vector<bool> &assigned);
    // A deletion; an inserted row is dropped at once. Returns whether the row is gone.
    bool recordDelete(int row);

    // The changes to send, each row under its physical number.
    Delta delta(const QList<FieldDef> &fields) const;
    // What the provider answered to delta(): the rows it took are merged, the refused ones keep
    // their reason. Over maxErrors it rolled everything back, and everything stays.
    void applied(const Delta &delta, const ApplyResult &result, int maxErrors);
    // Every change taken as stored.
    void mergeAll();
    // Every change taken back; returns the rows left, in the order the server sent them.
    std::vector<int> revertAll();

private:
    Row dataRow(int row) const;
    void merge(int row);
    // The status of every row read, written out before the first change.
    void writeOut();

    ColumnStore &m_store;
    int m_read = 0;                    // rows as read
    std::vector<Status> m_status;      // empty until a change: every row read Unmodified
    QHash<int, Row> m_originals;       // data values as read, of modified and deleted rows
    QHash<int, QList<bool>> m_changed; // per data slot of a modified row: assigned since read
    QHash<int, QString> m_errors;      // reasons the provider refused rows
};

} // namespace data
