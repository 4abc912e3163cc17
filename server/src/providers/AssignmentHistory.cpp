/*
 * Records a change to NM_ADESI as one row of NM_HADESI and, in the other direction, undoes such
 * changes in memory to rebuild an earlier state. The constructor maps the key columns to their
 * places in the client's delta; write() uses that map to read the record, runs the caller's
 * statement and reads the record again. Both images come from the table and not from the delta, so
 * they also hold columns the client did not send. assignmentsBefore() touches no database and
 * works on rows already read.
 */
#include "providers/AssignmentHistory.h"

#include "Errors.h"
#include "Text.h"
#include "db/DateTimeNumber.h"
#include "db/Schema.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace srv {
namespace {

// m_keyIndex, the row key() returns and the placeholders in read() all follow this order, so the
// three must change together.
const char *kKeyColumns[] = {"COD_EMPR", "TIP_JEDE", "COD_JEDE"};
// Positions of the key in NM_ADESI's column order.
constexpr size_t kEmpr = 3, kTipo = 4, kJede = 5;

// Names come in schema order, which is what lets rows be addressed by position; with prefix "A_",
// COD_EMPR becomes A_COD_EMPR.
std::string columnList(const char *prefix = "")
{
    std::string out;
    for (const ColumnDef &c : schema::nmAdesi().columns) {
        if (!out.empty())
            out += ", ";
        out += prefix + std::string(c.name);
    }
    return out;
}

std::tuple<std::int64_t, std::string, std::int64_t> keyOf(const Row &r)
{
    return {r[kEmpr].toInt("COD_EMPR"), r[kTipo].toText(), r[kJede].toInt("COD_JEDE")};
}

} // namespace

// A key column the delta lacks keeps index -1; that is refused in key(), when a row needs it, and
// not here.
AssignmentHistory::AssignmentHistory(Database &db, const Delta &delta, std::string user)
    : m_db(db)
    , m_user(std::move(user))
{
    for (size_t i = 0; i < delta.fields.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (sameName(delta.fields[i].name, kKeyColumns[k]))
                m_keyIndex[k] = int(i);
}

Row AssignmentHistory::key(const Row &values) const
{
    Row out;
    for (int k = 0; k < 3; ++k) {
        const int i = m_keyIndex[k];
        if (i < 0 || size_t(i) >= values.size() || values[size_t(i)].isNull())
            throw RequestError(RequestError::Kind::InvalidArgument,
                               std::string("Los cambios de asignaciones deben traer el campo ")
                                   + kKeyColumns[k]);
        // Position 1 is TIP_JEDE, the text part of the key; the other two are bound as integers.
        const Value &v = values[size_t(i)];
        out.push_back(k == 1 ? Value(v.toText()) : Value(v.toInt(kKeyColumns[k])));
    }
    return out;
}

// A modify keeps the original value of every key field the client did not change.
Row AssignmentHistory::keyAfter(const DeltaRow &row) const
{
    if (row.kind == DeltaRow::Kind::Insert)
        return key(row.current);
    // Starting from the original covers a partial change: original key (1, "A", 5) with only
    // COD_JEDE changed to 7 gives (1, "A", 7).
    Row merged = row.original;
    for (const int index : m_keyIndex) {
        const size_t i = size_t(index);
        if (index < 0 || i >= row.current.size())
            continue;
        // Without flags the values themselves are compared; with flags, a field beyond the end of
        // the list counts as unchanged.
        const bool changed = row.changed.empty() ? !(row.current[i] == row.original[i])
                                                 : (i < row.changed.size() && row.changed[i]);
        if (changed && i < merged.size())
            merged[i] = row.current[i];
    }
    return key(merged);
}

Row AssignmentHistory::read(const Row &key)
{
    ResultSet rs = m_db.query("SELECT " + columnList() + " FROM NM_ADESI WHERE COD_EMPR = "
                                  + m_db.placeholder(1) + " AND TIP_JEDE = " + m_db.placeholder(2)
                                  + " AND COD_JEDE = " + m_db.placeholder(3),
                              key);
    // An empty Row means that no record has this key; write() relies on that to notice a missing
    // image.
    return rs.rows.empty() ? Row() : std::move(rs.rows.front());
}

std::int64_t AssignmentHistory::write(const DeltaRow &row,
                                      const std::function<std::int64_t()> &statement)
{
    const bool hasBefore = row.kind != DeltaRow::Kind::Insert;
    const bool hasAfter = row.kind != DeltaRow::Kind::Delete;
    // Has to be read before the statement runs, because afterwards the old values are gone from
    // the table.
    const Row before = hasBefore ? read(key(row.original)) : Row();
    const std::int64_t n = statement();
    // No history for zero or several rows; the caller gets the count and decides what to refuse.
    if (n != 1)
        return n;
    const Row after = hasAfter ? read(keyAfter(row)) : Row();
    // The statement has already run here, so the throw counts on the caller to roll the change
    // back.
    if ((hasBefore && before.empty()) || (hasAfter && after.empty()))
        throw RequestError(RequestError::Kind::Internal,
                           "No se pudo registrar el historial de la asignación");

    // A change of key is filed under the new key; the old one stays findable in the A_ columns. A
    // delete has only the record before.
    const Row &keyRow = hasAfter ? after : before;
    const size_t width = schema::nmAdesi().columns.size();
    std::vector<Value> params = {keyRow[kEmpr],
                                 keyRow[kTipo],
                                 keyRow[kJede],
                                 Value(row.kind == DeltaRow::Kind::Insert       ? "A"
                                           : row.kind == DeltaRow::Kind::Modify ? "M"
                                                                                : "B"),
                                 Value(m_user),
                                 Value(DateTime {datetime::nowLocal()})};
    // Before and then after, matching the A_ and N_ column lists below. A side without a record
    // still fills its full width with nulls, so the number of values is 6 + 2 * width for every
    // kind of change.
    for (const Row *side : {&before, &after})
        for (size_t i = 0; i < width; ++i)
            params.push_back(side->empty() ? Value() : (*side)[i]);
    std::string placeholders;
    for (size_t i = 1; i <= params.size(); ++i)
        placeholders += (i > 1 ? ", " : "") + m_db.placeholder(int(i));
    m_db.execute("INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, "
                 "HOR_HIST, "
                     + columnList("A_") + ", " + columnList("N_") + ") VALUES (" + placeholders
                     + ")",
                 params);
    return n;
}

std::vector<Row> assignmentsBefore(std::vector<Row> current,
                                   const std::vector<HistoryChange> &newestFirst,
                                   std::int64_t company)
{
    std::map<std::tuple<std::int64_t, std::string, std::int64_t>, Row> byKey;
    for (Row &r : current)
        byKey[keyOf(r)] = std::move(r);
    for (const HistoryChange &c : newestFirst) {
        // Taking away the after image must come before putting back the before image: when the key
        // did not change, the reverse order would erase the record just restored. Example: 5 was
        // inserted and then rekeyed to 7; undoing the rekey removes 7 and restores 5, undoing the
        // insert removes 5, and nothing remains.
        if (!c.after.empty())
            byKey.erase(keyOf(c.after));
        if (!c.before.empty())
            byKey[keyOf(c.before)] = c.before;
    }
    std::vector<Row> out;
    // Undoing a move between companies can bring in records of another company, so the filter
    // comes last. The map's order gives the sorting by key.
    for (auto &[k, r] : byKey)
        if (std::get<0>(k) == company)
            out.push_back(std::move(r));
    return out;
}

} // namespace srv
