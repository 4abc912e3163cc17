#pragma once

#include <set>
#include <string>
#include <vector>

namespace srv {

// The first check of a statement that comes from a client, for good messages: one SELECT (or
// WITH ... SELECT), reading only the tables named, calling only plain functions. It reads the
// parse tree of PostgreSQL's own parser, so literals, quoting, comments and scopes are read as the
// database reads them, and refuses whatever it does not know. The boundary is the database
// (Database::queryReadOnly). Throws RequestError with a Spanish message; returns the statement
// without a trailing semicolon. read, when given, receives the tables the statement reads (upper
// case), for what its answer depends on; readsClock, whether its answer also depends on the time
// it runs (CURRENT_DATE, 'now', SQLite's date() without a time), so that no answer of it is kept.
std::string checkReadOnlySelect(const std::string &sql, const std::vector<std::string> &tables,
                                std::set<std::string> *read = nullptr, bool *readsClock = nullptr);

} // namespace srv
