#pragma once

#include "db/Schema.h"
#include "providers/Delta.h"

namespace srv::fieldRules {

// What a written value must be to go into its column: fits the column's size or range, is valid
// UTF-8 without NUL, is a finite date-time a database can store, and, where the column has a
// fixed set of letters, one of them. Throws RequestError (InvalidArgument) with a Spanish message
// that names the field and the limit.
void checkStored(const TableDef &table, const ColumnDef &column, const Value &v);
// A value that only finds a row (the original values): it must be one a database can compare
// without error or truncation; size and letter rules do not apply to what is already stored.
void checkLookup(const ColumnDef &column, const Value &v);

// Every value of a row of a delta, before any statement is built. Fields the table does not have
// are left to the delta's own check.
void checkRow(const TableDef &table, const Delta &delta, const DeltaRow &row);

} // namespace srv::fieldRules
