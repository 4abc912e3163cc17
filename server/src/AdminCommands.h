#pragma once

#include "db/Database.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace srv::admin {

// The statements of a file, straight into the database (fixtures, maintenance).
void execFile(Database &db, const std::string &path);
// One SELECT of a file; prints one line per row, columns separated by tabs, Null as \N and
// tab, line break and backslash escaped as \t, \n and \\.
void queryFile(Database &db, const std::string &path, std::ostream &out);

// An operator's command on the users, their companies and sessions, or a backup. Works on either
// database; prints its answer on out. Throws std::runtime_error (or DbError) with the reason.
struct Command
{
    std::string name;              // user-add, user-disable, ..., see commandNames()
    std::vector<std::string> args; // user code, companies, session id, file
    std::string userType = "U";    // user-add
    std::string userName;          // user-add
    std::string sessionUser;       // session-end --user
};

// What a PostgreSQL superuser runs once for a schema, since the server's own login may not:
// the reader role's bound on temporary files (temp_file_limit). Empty on SQLite.
std::string superuserSql(Database &db);
// Logs a warning when the reader role of a PostgreSQL schema has no bound on temporary files.
void warnWhereUnbounded(Database &db);

const std::vector<std::string> &commandNames();
// readPassword is asked for a new password (user-add, user-password) and nothing else.
void run(const std::string &databaseUrl, const Command &command,
         const std::function<std::string(const std::string &user)> &readPassword,
         std::ostream &out);

} // namespace srv::admin
