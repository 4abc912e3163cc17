#pragma once

#include "db/Value.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace srv {

enum class ColumnType {
    Unknown,
    String,
    SmallInt,
    Integer,
    LargeInt,
    Float,
    DateTime,
    Blob,
    Boolean
};

struct Column
{
    std::string name; // as the database reports it
    ColumnType type = ColumnType::Unknown;
    int size = 0;       // characters, for strings
    bool fixed = false; // fixed-length character column
    // "TABLE.COLUMN" (upper case) of a table column the statement returns as it is; empty for an
    // expression. Only the answers of queryReadOnly carry it.
    std::string origin;
};

struct ResultSet
{
    std::vector<Column> columns;
    std::vector<Row> rows;
};

// Takes an answer value by value, each in its column's type, with no rows of Value in between.
// The values of one column come in row order; the columns' values may come interleaved or one
// column after another.
class RowSink
{
public:
    virtual ~RowSink() = default;
    // Before any value. A column of Unknown type gets its values only after define() typed it.
    virtual void begin(const std::vector<Column> &columns) = 0;
    // How many rows are likely to come, before the first value: room made once. A hint (the
    // count the same statement gave last time), so more or fewer may come.
    virtual void reserve(size_t) { }
    // A column's definition made final (its type, once it has values, stays).
    virtual void define(size_t c, const Column &column) = 0;
    virtual void null(size_t c) = 0;
    virtual void integer(size_t c, std::int64_t v) = 0;
    virtual void real(size_t c, double v) = 0;
    virtual void dateTime(size_t c, double days) = 0;
    virtual void boolean(size_t c, bool v) = 0;
    virtual void text(size_t c, std::string_view v) = 0;
    virtual void blob(size_t c, std::string_view v) = 0;
    virtual void end(size_t rows) = 0;
    // One of the calls above for a held value; an array has no column form and throws DbError.
    void value(size_t c, const Value &v);
};

// Collects an answer as rows.
class ResultSetSink final : public RowSink
{
public:
    void begin(const std::vector<Column> &columns) override;
    void define(size_t c, const Column &column) override { m_rs.columns[c] = column; }
    void null(size_t c) override { cell(c) = Value(); }
    void integer(size_t c, std::int64_t v) override { cell(c) = Value(v); }
    void real(size_t c, double v) override { cell(c) = Value(v); }
    void dateTime(size_t c, double days) override { cell(c) = Value(DateTime {days}); }
    void boolean(size_t c, bool v) override { cell(c) = Value(v); }
    void text(size_t c, std::string_view v) override { cell(c) = Value(std::string(v)); }
    void blob(size_t c, std::string_view v) override { cell(c) = Value(Blob {std::string(v)}); }
    void end(size_t rows) override;
    ResultSet take() { return std::move(m_rs); }

private:
    Value &cell(size_t c);
    ResultSet m_rs;
    std::vector<size_t> m_filled; // values given, by column
};

// A session checked in the transaction of a client statement, at the snapshot the statement
// reads (PostgreSQL): one round trip for both. The token's hash and the server's clock go; the
// rows of the session read come back (SessionStore::sessionOf), none when it is not valid, and
// then the statement does not run.
struct SessionCheck
{
    std::string tokenHash;
    std::int64_t now = 0;
    bool done = false; // the database answered the check
    ResultSet rows;
    // The database answered that no valid session has this token: the statement did not run.
    bool refused() const { return done && rows.rows.empty(); }
};

// Limits of a statement that comes from a client.
struct ReadOnlyLimits
{
    std::set<std::string> tables; // upper-case names the statement may read
    // The session's companies: tables with COD_EMPR show only their rows.
    std::vector<int> companies;
    std::chrono::steady_clock::time_point deadline;
    // SQLite: a statement run on a thread that must not be held long stops here unfinished
    // (DbError::Code::GaveWay), for a worker to run it again.
    std::chrono::steady_clock::time_point giveWayAt = std::chrono::steady_clock::time_point::max();
    size_t maxRows = 500000;
    size_t maxBytes = 256u << 20; // of the whole answer, as the server holds it
    int workMemKb = 16384;        // PostgreSQL: memory of one sort or hash
    // When given, the statement's companies are those of this session as its own transaction
    // reads them, not `companies`.
    SessionCheck *session = nullptr;
};

// What one connection has seen of its database. Two marks of one connection, both taken outside a
// transaction, are equal only when nothing was committed in between: by this connection or by
// any other, of this process or of another.
struct ChangeMark
{
    std::int64_t others = 0; // commits of other connections seen
    std::uint32_t all = 0;   // every commit seen, this connection's too, schema changes included
    bool operator==(const ChangeMark &) const = default;
};

// One connection to one database. Each worker leases its own from the pool; a Database is never
// used by two threads at once.
class Database
{
public:
    enum class Dialect { Sqlite, Postgres };

    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;

    virtual ResultSet query(const std::string &sql, const std::vector<Value> &params = {}) = 0;
    // The same, the answer going to out as it is read; out may throw to stop the statement.
    virtual void query(const std::string &sql, const std::vector<Value> &params, RowSink &out) = 0;
    // The same, for a fixed text of the server's own that runs on every request: kept prepared
    // on the connection, so that it is planned once.
    virtual ResultSet queryKept(const std::string &sql, const std::vector<Value> &params)
    {
        return query(sql, params);
    }
    // Returns the number of rows changed.
    virtual std::int64_t execute(const std::string &sql, const std::vector<Value> &params = {}) = 0;
    // Several statements separated by semicolons, no parameters (schema, fixture rows).
    virtual void executeScript(const std::string &sql) = 0;
    // A statement from a client, already checked by StatementGuard: run so that it cannot write,
    // cannot read tables outside limits.tables nor rows of other companies than
    // limits.companies, leaves nothing behind on the connection, and stops at the deadline.
    // The answer goes to out as it is read; out may throw to stop the statement.
    virtual void queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits,
                               RowSink &out) = 0;
    ResultSet queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits);

    virtual void begin() = 0; // a write transaction (SQLite: BEGIN IMMEDIATE)
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Cheap check that the connection still works, for the pool.
    virtual bool healthy() = 0;
    // Does, before any client waits on it, what the first client read on a new connection
    // would pay on its own (PostgreSQL: the reader's backend opened, its session check compiled
    // and the readable tables looked up). Reads no row. Throws DbError.
    virtual void warmUp() { }
    // The database's mark as this connection sees it now. None inside a transaction (what it
    // wrote may yet be rolled back), and where no check this cheap exists.
    virtual std::optional<ChangeMark> changeMark() { return std::nullopt; }

    // What a layer above keeps of its reads on this connection; it goes with the connection.
    struct Memo
    {
        virtual ~Memo() = default;
    };
    std::unique_ptr<Memo> &memo() { return m_memo; }

    // Parameter placeholder number i (1-based) in this dialect.
    virtual std::string placeholder(int i) const = 0;
    // A WHERE term that is true when a timestamp column equals the parameter (to the millisecond).
    virtual std::string dateTimeEquals(const std::string &column, const std::string &ph) const = 0;
    // The type name of binary columns in DDL.
    virtual std::string blobType() const = 0;

private:
    std::unique_ptr<Memo> m_memo;
};

// Opens "sqlite:PATH" or a PostgreSQL connection string ("postgresql://..." or "host=... ").
std::unique_ptr<Database> openDatabase(const std::string &url);
// The url names a database that runs inside this process (SQLite).
bool isInProcessUrl(const std::string &url);

// Rolls back unless committed.
class Transaction
{
public:
    explicit Transaction(Database &db)
        : m_db(db)
    {
        m_db.begin();
    }
    ~Transaction()
    {
        if (!m_done) {
            try {
                m_db.rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }
    void rollback()
    {
        m_done = true;
        m_db.rollback();
    }

private:
    Database &m_db;
    bool m_done = false;
};

// Column type from a declared SQL type ("varchar(8)", "smallint", "timestamp"...).
Column columnFromDeclaredType(const std::string &name, const std::string &declType);

} // namespace srv
