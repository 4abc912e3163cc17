/*
 * Turns one delta row into SQL text and its parameter list. The constructor matches the delta's
 * fields to the table's columns once, and each statement is then built from those matches. Values
 * pass through coerce() before they become parameters, and a placeholder takes its number from the
 * list's size just after its value is added, so text and list stay in step only while both grow
 * together. The WHERE of an update, a delete and a count comes from one method, so all three look
 * for a row alike.
 */
#include "db/UpdateStatementBuilder.h"

#include "Errors.h"
#include "db/DateTimeNumber.h"

namespace srv {

UpdateStatementBuilder::UpdateStatementBuilder(const Database &db, const TableDef &table,
                                               const Delta &delta)
    : m_db(db)
    , m_table(table)
{
    for (size_t i = 0; i < delta.fields.size(); ++i) {
        const ColumnDef *c = table.column(delta.fields[i].name);
        if (!c)
            continue;
        // The index kept is the position in the delta, not in m_fields: skipped fields leave gaps,
        // and the row's values are read by the delta's position.
        unsigned flags = delta.fields[i].flags;
        if (c->key)
            flags |= kInWhere | kInKey; // the key always finds the row
        m_fields.push_back({c, i, flags});
    }
}

// Brings a value to its column's type, so that a comparison or assignment does not depend on how
// the client sent it: the text "12" for an Integer column becomes the number 12. Null passes
// unchanged, and a value that is no whole number throws for an integer column. Date text that
// cannot be read goes on as it came.
Value UpdateStatementBuilder::coerce(const ColumnDef &c, const Value &v) const
{
    if (v.isNull())
        return v;
    switch (c.type) {
    case ColumnType::SmallInt:
    case ColumnType::Integer:
    case ColumnType::LargeInt:
        return Value(v.toInt(c.name));
    case ColumnType::DateTime:
        if (v.is<double>())
            return Value(DateTime {v.as<double>()});
        // Text is stored in the one form both databases read back.
        if (v.is<std::string>())
            if (auto d = datetime::fromText(v.as<std::string>()))
                return Value(DateTime {*d});
        return v;
    case ColumnType::String:
        return Value(v.toText());
    default:
        return v;
    }
}

// Appends to params rather than starting afresh, so its placeholders continue after those already
// there. Throws when a field to search by has no original value in the row.
std::string UpdateStatementBuilder::whereClause(const DeltaRow &row,
                                                std::vector<Value> &params) const
{
    std::string where;
    for (const Bound &b : m_fields) {
        if (!(b.flags & kInWhere))
            continue;
        if (b.index >= row.original.size())
            throw RequestError(RequestError::Kind::InvalidArgument,
                               "El registro enviado no trae los valores originales");
        const Value &orig = row.original[b.index];
        if (!where.empty())
            where += " and ";
        // "f = NULL" is never true in SQL, so a Null original needs its own test and takes no
        // parameter; the numbering does not advance.
        if (orig.isNull()) {
            where += std::string(b.column->name) + " is null";
            continue;
        }
        params.push_back(coerce(*b.column, orig));
        const std::string ph = m_db.placeholder(int(params.size()));
        if (b.column->type == ColumnType::DateTime)
            where += m_db.dateTimeEquals(b.column->name, ph);
        else
            where += std::string(b.column->name) + " = " + ph;
    }
    // Without this stop the statement would have no condition and an UPDATE or DELETE would reach
    // every row of the table.
    if (where.empty())
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "No hay campos para localizar el registro en la tabla "
                               + std::string(m_table.name));
    return where;
}

BuiltStatement UpdateStatementBuilder::build(const DeltaRow &row) const
{
    BuiltStatement out;
    switch (row.kind) {
    case DeltaRow::Kind::Insert: {
        std::string cols, values;
        for (const Bound &b : m_fields) {
            // A Null is left out of the INSERT, so the column takes its default from the database,
            // if it has one.
            if (!(b.flags & kInUpdate) || b.index >= row.current.size()
                || row.current[b.index].isNull())
                continue;
            out.params.push_back(coerce(*b.column, row.current[b.index]));
            if (!cols.empty()) {
                cols += ", ";
                values += ", ";
            }
            cols += b.column->name;
            values += m_db.placeholder(int(out.params.size()));
        }
        if (cols.empty())
            throw RequestError(RequestError::Kind::InvalidArgument,
                               "El registro nuevo no tiene valores");
        out.sql =
            "INSERT INTO " + std::string(m_table.name) + " (" + cols + ") VALUES (" + values + ")";
        return out;
    }
    case DeltaRow::Kind::Modify: {
        std::string set;
        for (const Bound &b : m_fields) {
            if (!(b.flags & kInUpdate) || b.index >= row.current.size())
                continue;
            // Without the client's change marks a field counts as changed when its value differs:
            // an edit is never dropped and reported as applied.
            const bool changed = row.changed.empty()
                ? (b.index >= row.original.size()
                   || !(row.current[b.index] == row.original[b.index]))
                : (b.index < row.changed.size() && row.changed[b.index]);
            if (!changed)
                continue;
            // Unlike in an INSERT, a Null is written here: clearing a field is a change like any
            // other.
            out.params.push_back(coerce(*b.column, row.current[b.index]));
            if (!set.empty())
                set += ", ";
            set += std::string(b.column->name) + " = " + m_db.placeholder(int(out.params.size()));
        }
        if (set.empty())
            return {};
        // Must follow the loop over SET: with two changed fields holding parameters 1 and 2, the
        // first value of the WHERE is number 3.
        std::string where = whereClause(row, out.params);
        out.sql = "UPDATE " + std::string(m_table.name) + " SET " + set + " WHERE " + where;
        return out;
    }
    case DeltaRow::Kind::Delete:
        out.sql =
            "DELETE FROM " + std::string(m_table.name) + " WHERE " + whereClause(row, out.params);
        return out;
    }
    return out;
}

BuiltStatement UpdateStatementBuilder::buildCount(const DeltaRow &row) const
{
    BuiltStatement out;
    out.sql = "SELECT COUNT(*) FROM " + std::string(m_table.name) + " WHERE "
        + whereClause(row, out.params);
    return out;
}

} // namespace srv
