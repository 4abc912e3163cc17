#pragma once

#include "db/Database.h"

#include <ostream>
#include <string>

namespace srv::admin {

// The statements of a file, straight into the database (fixtures, maintenance).
void execFile(Database &db, const std::string &path);
// One SELECT of a file; prints one line per row, columns separated by tabs, Null as \N and
// tab, line break and backslash escaped as \t, \n and \\.
void queryFile(Database &db, const std::string &path, std::ostream &out);

} // namespace srv::admin
