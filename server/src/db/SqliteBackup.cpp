/*
 * Copies whole SQLite databases page by page, in both directions, between two connections opened
 * for that one call. Both directions share the same open and copy helpers, and failures surface as
 * DbError. A backup goes through a partial file, while a restore checks its source and then writes
 * straight into the database.
 */
#include "db/SqliteBackup.h"

#include "Errors.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace srv::sqlite {
namespace {

struct Handle
{
    sqlite3 *db = nullptr;
    // Runs on a throw too, and closing a null handle does nothing.
    ~Handle() { sqlite3_close(db); }
};

void open(Handle &h, const std::string &path, int flags)
{
    if (sqlite3_open_v2(path.c_str(), &h.db, flags, nullptr) != SQLITE_OK)
        throw DbError(DbError::Code::Connection,
                      "sqlite: " + path + ": " + (h.db ? sqlite3_errmsg(h.db) : "sin memoria"));
    sqlite3_busy_timeout(h.db, 10000);
}

void copy(sqlite3 *from, sqlite3 *to, const std::string &what)
{
    sqlite3_backup *b = sqlite3_backup_init(to, "main", from, "main");
    if (!b)
        throw DbError(DbError::Code::Generic, what + ": " + sqlite3_errmsg(to));
    // A source of 1000 pages takes four steps: three of 256, then one of 232 that returns
    // SQLITE_DONE.
    int rc;
    // Steps of a few pages let the server's writers in between; a write restarts the copy.
    while ((rc = sqlite3_backup_step(b, 256)) == SQLITE_OK || rc == SQLITE_BUSY
           || rc == SQLITE_LOCKED)
        sqlite3_sleep(rc == SQLITE_OK ? 0 : 20);
    // Needed on failure too: it frees the backup and rolls back an unfinished copy.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        throw DbError(DbError::Code::Generic, what + ": " + sqlite3_errstr(rc));
}

// First column of the first row as text; an error, no row or NULL all give an empty string, which
// fails both comparisons in restore.
std::string single(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        if (auto *t = sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char *>(t);
    sqlite3_finalize(st);
    return out;
}

} // namespace

void backup(const std::string &databasePath, const std::string &targetPath)
{
    const std::string partial = targetPath + ".partial";
    // A leftover partial file would otherwise be opened as the destination.
    std::remove(partial.c_str());
    {
        Handle src, dst;
        open(src, databasePath, SQLITE_OPEN_READONLY);
        open(dst, partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        copy(src.db, dst.db, "copia de seguridad");
    }
    // Both connections are closed by now, so the renamed file is complete.
    if (std::rename(partial.c_str(), targetPath.c_str()) != 0) {
        std::remove(partial.c_str());
        throw DbError(DbError::Code::Generic, "no se pudo escribir " + targetPath);
    }
}

void restore(const std::string &backupPath, const std::string &databasePath)
{
    Handle src, dst;
    open(src, backupPath, SQLITE_OPEN_READONLY);
    // Checked before the destination is opened, so a refused backup leaves the database untouched.
    if (single(src.db, "PRAGMA quick_check") != "ok"
        || single(src.db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'ZU_MIGRA'") != "1")
        throw DbError(DbError::Code::Generic,
                      backupPath + " no es una copia de seguridad sana de este servidor");
    open(dst, databasePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    copy(src.db, dst.db, "restauración");
}

} // namespace srv::sqlite
