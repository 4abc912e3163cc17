#pragma once

#include "db/Database.h"

#include <optional>
#include <string>
#include <utility>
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
const TableDef &zuNotas();
// The history of NM_ADESI: NUM_HIST, the record's key, TIP_HIST (A alta, M modificación, B baja),
// COD_USUA, HOR_HIST, then every column of NM_ADESI as it was (A_) and as it became (N_).
const TableDef &nmHadesi();

// A table that client statements may read. byCompany: it has COD_EMPR, and a client statement
// sees only the rows of the session's companies (PostgreSQL: row security for the reader role;
// SQLite: a scoped temporary view of the same name).
struct ReadableTable
{
    const char *name; // upper case
    bool byCompany;
};

// The one list of such tables: grants, row security and scoped views all follow from it. A new
// table of the module that client statements may read is added here.
const std::vector<ReadableTable> &readableTables();
// Their names (upper case).
const std::vector<std::string> &moduleTables();

// The PostgreSQL login that client statements run as in the current schema, with what the server
// needs to use it. Made by migrate(); it owns nothing and may only read readableTables().
struct ReaderLogin
{
    std::string role;
    std::string password;
    std::string signingKey; // signs the session's companies for the row-security function
};
ReaderLogin readerLogin(Database &db);
// The settings that show the reader the rows of `companies` on the backend `backendPid`: the list
// and its signature, which the row-security function checks. Each a name and a value.
std::vector<std::pair<std::string, std::string>>
readerCompanySettings(const std::vector<int> &companies, int backendPid,
                      const std::string &signingKey);
// What zuv_sesion_lectura() (kReaderAccess) checks before it reads a session for a statement of
// the reader on the backend `backendPid`: the token's hash and the server's clock, signed.
std::string readerSessionSignature(const std::string &tokenHash, std::int64_t now, int backendPid,
                                   const std::string &signingKey);

// Creates or upgrades the schema to the latest version. Safe to run from several processes at
// once: the first one migrates, the others wait and find nothing left to do.
void migrate(Database &db);
int currentVersion(Database &db);
// Fresh statistics of the module's tables for the planner: after migrations and any bulk load.
void analyze(Database &db);
// The data version of each table named (upper case), in the same order. A version only grows,
// with every committed write of the table by anyone.
std::vector<std::int64_t> tableVersions(Database &db, const std::vector<std::string> &tables);

// The data versions of all versioned tables, read at one moment.
class DataVersions
{
public:
    void set(const std::string &table, std::int64_t version);
    // Of that table (any letter case); -1 when it has none.
    std::int64_t of(const std::string &table) const;

private:
    std::vector<std::pair<std::string, std::int64_t>> m_tables; // upper-case names
};
// Their table: NOM_TABL, NUM_VERS.
inline constexpr const char *kVersionsTable = "ZU_VERSI";
// After the database is replaced by an older copy: every version jumps past any it had before,
// so that no answer kept of the replaced data passes for current.
void versionsPastEverything(Database &db);
int latestVersion();

} // namespace schema
} // namespace srv
