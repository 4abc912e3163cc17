#pragma once

#include "db/Database.h"

#include <optional>
#include <string>
#include <vector>

namespace srv {

struct ColumnDef
{
    const char *name;
    ColumnType type;
    int size; // characters, for strings
    bool fixed;
    bool required;
    bool key;
};

// What the providers know of a table: the only source of identifiers in statements the server
// builds itself.
struct TableDef
{
    const char *name;
    std::vector<ColumnDef> columns;

    const ColumnDef *column(const std::string &name) const; // case-insensitive
};

namespace schema {

const TableDef &nmAdesi();
const TableDef &gnEmpre();
// The history of NM_ADESI: NUM_HIST, the record's key, TIP_HIST (A alta, M modificación, B baja),
// COD_USUA, HOR_HIST, then every column of NM_ADESI as it was (A_) and as it became (N_).
const TableDef &nmHadesi();

// The tables a client statement may read (upper case).
const std::vector<std::string> &moduleTables();

// Creates or upgrades the schema to the latest version. Safe to run from several processes at
// once: the first one migrates, the others wait and find nothing left to do.
void migrate(Database &db);
int currentVersion(Database &db);
int latestVersion();

} // namespace schema
} // namespace srv
