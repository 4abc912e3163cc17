#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace srv {

// The search rule of every text search, as the client's rtl::foldForSearch: decompose, drop the
// combining marks, fold the case ("Jefe de Nómina" -> "jefe de nomina"). Input that is no valid
// UTF-8 folds to what ICU makes of it, never to a crash.
std::string foldText(std::string_view utf8);

// FOLD_TEXT(x) on a SQLite connection; NULL stays NULL. PostgreSQL gets its own in the schema.
void registerFoldText(sqlite3 *db);

} // namespace srv
