#pragma once

#include "db/Database.h"
#include "db/Schema.h"
#include "providers/Delta.h"

namespace srv {

struct BuiltStatement
{
    std::string sql; // empty: nothing to do (a modify without changed fields)
    std::vector<Value> params;
};

// Builds the INSERT, UPDATE and DELETE of one delta row for a table, the way the platform's
// provider does: INSERT of the assigned fields in update; UPDATE SET of the changed fields in
// update; WHERE of "f = original" for the fields in where (and the key), "f is null" for a Null
// original. Identifiers come only from the table's definition; a field the table does not have
// takes no part. Every value travels as a parameter.
class UpdateStatementBuilder
{
public:
    UpdateStatementBuilder(const Database &db, const TableDef &table, const Delta &delta);

    BuiltStatement build(const DeltaRow &row) const;
    // SELECT COUNT(*) of the rows the WHERE of a modify or delete finds: a modify that changes
    // nothing still has to find its row to be reported as applied.
    BuiltStatement buildCount(const DeltaRow &row) const;

private:
    struct Bound
    {
        const ColumnDef *column;
        size_t index; // position in the delta's rows
        unsigned flags;
    };
    std::string whereClause(const DeltaRow &row, std::vector<Value> &params) const;
    Value coerce(const ColumnDef &c, const Value &v) const;

    const Database &m_db;
    const TableDef &m_table;
    std::vector<Bound> m_fields;
};

} // namespace srv
