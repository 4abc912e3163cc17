#pragma once

#include "db/Database.h"

#include <string>

namespace srv::demo {

// Loads the demo data (two companies, designations, trees, assignments, users, program paths)
// into a database with the schema and no company yet. The demo users' password comes from the
// caller (a setting), never from here. Returns false when the database already has companies.
bool load(Database &db, const std::string &password);

} // namespace srv::demo
