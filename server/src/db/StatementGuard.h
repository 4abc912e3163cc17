#pragma once

#include <string>
#include <vector>

namespace srv {

// The first check of a statement that comes from a client: one SELECT (or WITH ... SELECT),
// reading only the tables named, calling only plain functions. It reads the text token by token
// (literals, identifiers, parentheses) rather than trusting patterns, and refuses whatever it does
// not understand. The database then runs the statement read-only as a second line
// (Database::queryReadOnly). Throws RequestError with a Spanish message; returns the statement
// without a trailing semicolon.
std::string checkReadOnlySelect(const std::string &sql, const std::vector<std::string> &tables);

} // namespace srv
