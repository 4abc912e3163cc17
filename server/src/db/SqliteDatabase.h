#pragma once

#include "db/Database.h"

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace srv {

class WriteTurn;
struct SqliteAuthState;

// The embedded backend: one file, WAL journal, a busy timeout so that workers wait for each
// other's writes instead of failing. Statements from clients run on a second, read-only
// connection under an authorizer.
class SqliteDatabase final : public Database
{
public:
    explicit SqliteDatabase(const std::string &path);
    // Of every SQLite connection of the process together: past it a statement fails for lack of
    // memory instead of taking the machine's.
    static void setHeapLimit(std::int64_t bytes);
    ~SqliteDatabase() override;

    Dialect dialect() const override { return Dialect::Sqlite; }
    ResultSet query(const std::string &sql, const std::vector<Value> &params) override;
    void query(const std::string &sql, const std::vector<Value> &params, RowSink &out) override;
    std::int64_t execute(const std::string &sql, const std::vector<Value> &params) override;
    void executeScript(const std::string &sql) override;
    using Database::queryReadOnly;
    void queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits, RowSink &out) override;
    void begin() override;
    void commit() override;
    void rollback() override;
    bool healthy() override { return m_db != nullptr; }
    std::optional<ChangeMark> changeMark() override;
    std::string placeholder(int i) const override { return "?" + std::to_string(i); }
    std::string dateTimeEquals(const std::string &column, const std::string &ph) const override;
    std::string blobType() const override { return "blob"; }

private:
    void giveBackWriteTurn();
    sqlite3_stmt *prepareCached(const std::string &sql);
    struct ReadOnlyStatement;
    ReadOnlyStatement &prepareReadOnly(const std::string &sql, const ReadOnlyLimits &limits,
                                       const SqliteAuthState &auth);
    void openReadOnly();
    void bind(sqlite3_stmt *stmt, const std::vector<Value> &params);
    // Reads the rows of a stepped statement into out and returns how many; expectedRows (0: not
    // known) is how many rows the sink makes room for at once.
    size_t fetch(sqlite3 *db, sqlite3_stmt *stmt, size_t maxRows, size_t maxBytes, bool origins,
                 size_t expectedRows, RowSink &out);
    [[noreturn]] void fail(sqlite3 *db, int rc, const std::string &what);

    std::string m_path;
    sqlite3 *m_db = nullptr;
    sqlite3 *m_ro = nullptr;
    WriteTurn *m_writeTurn = nullptr;                // taken from begin() to commit() or rollback()
    const std::vector<int> *m_roCompanies = nullptr; // of the statement running on m_ro
    std::unordered_map<std::string, sqlite3_stmt *> m_cache;
    std::list<std::string> m_cacheOrder;
    // Client statements on m_ro, by the tables they may read, the companies and the text: a
    // statement is only ever reused under the limits it was authorized for. Most recent first.
    struct ReadOnlyStatement
    {
        std::string key;
        sqlite3_stmt *stmt;
        // Rows of its last answer: an answer asked again is mostly as long as before, and room
        // made at once for it spares the growing of every column on the way.
        size_t lastRows = 0;
    };
    std::list<ReadOnlyStatement> m_roStatements;
    std::unordered_map<std::string, std::list<ReadOnlyStatement>::iterator> m_roIndex;
    // The authorizer of m_ro is set once: setting it again would expire every kept statement.
    // It reads the limits of the statement running, none between statements.
    std::unique_ptr<SqliteAuthState> m_roAuth;
};

} // namespace srv
