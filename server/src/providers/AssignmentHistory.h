#pragma once

#include "db/Database.h"
#include "providers/Delta.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace srv {

// Writes the history of NM_ADESI. Every applied write goes through write(), inside the caller's
// transaction, so the change and its history row commit or vanish together.
class AssignmentHistory
{
public:
    // delta: the fields the client sent, to find the record's key in its rows.
    AssignmentHistory(Database &db, const Delta &delta, std::string user);

    // Reads the record before, runs the statement and, when it changed exactly one row, reads the
    // record after and writes the history row. Returns the rows the statement changed.
    std::int64_t write(const DeltaRow &row, const std::function<std::int64_t()> &statement);

private:
    Row key(const Row &values) const;
    Row keyAfter(const DeltaRow &row) const;
    Row read(const Row &key);

    Database &m_db;
    std::string m_user;
    int m_keyIndex[3] = {-1, -1, -1}; // COD_EMPR, TIP_JEDE, COD_JEDE in the delta
};

// One history row as the rebuild needs it: the whole record before and after (empty when none),
// both in the column order of NM_ADESI.
struct HistoryChange
{
    Row before;
    Row after;
};

// The company's assignments as they stood before a series of changes: starts from the records now
// and undoes the changes, newest first. Rows in NM_ADESI column order, sorted by key.
std::vector<Row> assignmentsBefore(std::vector<Row> current,
                                   const std::vector<HistoryChange> &newestFirst,
                                   std::int64_t company);

} // namespace srv
