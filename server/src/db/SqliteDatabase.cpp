#include "db/SqliteDatabase.h"

#include "Errors.h"
#include "Text.h"
#include "Timer.h"
#include "db/AllowedFunctions.h"
#include "db/DateTimeNumber.h"
#include "db/Schema.h"
#include "db/TextFold.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace srv {

struct SqliteAuthState
{
    const ReadOnlyLimits *limits = nullptr;
    std::string denied; // what was refused, for the message
};

namespace {

constexpr size_t kCacheSize = 64;
constexpr size_t kReadOnlyCacheSize = 64;
constexpr size_t kMaxValueBytes = 16u << 20;
constexpr int kBusyTimeoutMs = 10000;

// The condition of the scoped views: is this company one of the session's?
constexpr const char *kCompanyFunction = "zuv_empresa_de_sesion";

bool scopedByCompany(const std::string &table)
{
    for (const schema::ReadableTable &t : schema::readableTables())
        if (t.byCompany && table == t.name)
            return true;
    return false;
}

// A table with COD_EMPR is read only through the temporary view of the same name that shows the
// session's companies: reading it straight (main.NM_ADESI) is refused.
int authorize(void *userData, int action, const char *a1, const char *a2, const char *a3,
              const char *a4)
{
    auto *state = static_cast<SqliteAuthState *>(userData);
    switch (action) {
    case SQLITE_SELECT:
        return SQLITE_OK;
    case SQLITE_READ: {
        const std::string table = upper(a1 ? a1 : "");
        // a3 is the database of the table read, a4 the view that reads it: the view's own
        // columns are read from "temp", the table under it from "main" inside the view.
        const std::string database = a3 ? a3 : "";
        if (state->limits && state->limits->tables.count(table)
            && (!scopedByCompany(table) || database == "temp"
                || (database == "main" && upper(a4 ? a4 : "") == table)))
            return SQLITE_OK;
        state->denied = std::string("la tabla ") + (a1 ? a1 : "");
        return SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
        if (a2 && (isAllowedFunction(a2) || std::strcmp(a2, kCompanyFunction) == 0))
            return SQLITE_OK;
        state->denied = std::string("la función ") + (a2 ? a2 : "");
        return SQLITE_DENY;
    default:
        state->denied = "una operación que no es de lectura";
        return SQLITE_DENY;
    }
}

void companyOfSession(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const auto *companies = static_cast<const std::vector<int> *const *>(sqlite3_user_data(ctx));
    const bool known = *companies && sqlite3_value_type(argv[0]) == SQLITE_INTEGER;
    const sqlite3_int64 c = sqlite3_value_int64(argv[0]);
    sqlite3_result_int(
        ctx,
        known && std::find((*companies)->begin(), (*companies)->end(), c) != (*companies)->end());
}

// When a client statement must stop: at its deadline, or earlier where it gives way.
struct StopTimes
{
    std::chrono::steady_clock::time_point deadline;
    std::chrono::steady_clock::time_point giveWayAt;
    bool gaveWay = false;
};

int progress(void *userData)
{
    auto *times = static_cast<StopTimes *>(userData);
    const auto now = std::chrono::steady_clock::now();
    if (now > times->deadline)
        return 1;
    times->gaveWay = now > times->giveWayAt;
    return times->gaveWay ? 1 : 0;
}

DbError::Code codeOf(int extended)
{
    switch (extended) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
        return DbError::Code::UniqueViolation;
    case SQLITE_CONSTRAINT_NOTNULL:
        return DbError::Code::NotNullViolation;
    }
    switch (extended & 0xff) {
    case SQLITE_TOOBIG:
        return DbError::Code::TooManyBytes;
    case SQLITE_NOMEM:
        return DbError::Code::OutOfMemory;
    case SQLITE_INTERRUPT:
        return DbError::Code::Timeout;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DbError::Code::Busy;
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        return DbError::Code::Denied;
    }
    return DbError::Code::Generic;
}

struct StmtGuard
{
    sqlite3_stmt *stmt = nullptr;
    ~StmtGuard() { sqlite3_finalize(stmt); }
};

} // namespace

SqliteDatabase::SqliteDatabase(const std::string &path)
    : m_path(path)
{
    // The file holds the password hashes: only the server's user may read it. SQLite gives the
    // WAL and shared-memory files the mode of the database file.
    if (path != ":memory:" && !path.empty()) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    int rc =
        sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = m_db ? sqlite3_errmsg(m_db) : "sin memoria";
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DbError(DbError::Code::Connection, "sqlite: " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
    registerFoldText(m_db);
    // WAL lets readers run beside the one writer; FULL syncs each commit, so an update answered
    // as applied survives a crash of the process or of the machine.
    executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
}

void SqliteDatabase::setHeapLimit(std::int64_t bytes)
{
    sqlite3_hard_heap_limit64(bytes);
}

SqliteDatabase::~SqliteDatabase()
{
    for (auto &[sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    for (ReadOnlyStatement &s : m_roStatements)
        sqlite3_finalize(s.stmt);
    sqlite3_close(m_ro);
    sqlite3_close(m_db);
}

void SqliteDatabase::fail(sqlite3 *db, int rc, const std::string &what)
{
    int ext = db ? sqlite3_extended_errcode(db) : rc;
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DbError(codeOf(ext), what.empty() ? msg : msg + " (" + what + ")");
}

sqlite3_stmt *SqliteDatabase::prepareCached(const std::string &sql)
{
    auto it = m_cache.find(sql);
    if (it != m_cache.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK)
        fail(m_db, rc, {});
    if (m_cache.size() >= kCacheSize) {
        auto oldest = m_cacheOrder.front();
        m_cacheOrder.pop_front();
        sqlite3_finalize(m_cache[oldest]);
        m_cache.erase(oldest);
    }
    m_cache.emplace(sql, stmt);
    m_cacheOrder.push_back(sql);
    return stmt;
}

void SqliteDatabase::bind(sqlite3_stmt *stmt, const std::vector<Value> &params)
{
    for (size_t i = 0; i < params.size(); ++i) {
        const int idx = int(i + 1);
        const Value &v = params[i];
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, idx);
        } else if (v.is<std::int64_t>()) {
            rc = sqlite3_bind_int64(stmt, idx, v.as<std::int64_t>());
        } else if (v.is<double>()) {
            rc = sqlite3_bind_double(stmt, idx, v.as<double>());
        } else if (v.is<std::string>()) {
            const auto &s = v.as<std::string>();
            rc = sqlite3_bind_text(stmt, idx, s.data(), int(s.size()), SQLITE_TRANSIENT);
        } else if (v.is<Blob>()) {
            const auto &b = v.as<Blob>().bytes;
            rc = sqlite3_bind_blob(stmt, idx, b.data(), int(b.size()), SQLITE_TRANSIENT);
        } else if (v.is<DateTime>()) {
            std::string s = datetime::toText(v.as<DateTime>().days);
            rc = sqlite3_bind_text(stmt, idx, s.data(), int(s.size()), SQLITE_TRANSIENT);
        } else if (v.is<bool>()) {
            rc = sqlite3_bind_int(stmt, idx, v.as<bool>() ? 1 : 0);
        } else {
            throw DbError(DbError::Code::Generic, "array parameter");
        }
        if (rc != SQLITE_OK)
            fail(sqlite3_db_handle(stmt), rc, "bind");
    }
}

namespace {

// A column without a declared type (an expression) takes its type from its values: text, or
// nothing known of it at all, makes it a string as wide as its longest value.
void typeFromValues(Column &col, std::vector<Value> &values)
{
    bool anyInt = false, anyFloat = false, anyText = false, anyBlob = false, big = false;
    int width = 1;
    for (const Value &v : values) {
        if (v.is<std::int64_t>()) {
            anyInt = true;
            auto x = v.as<std::int64_t>();
            big = big || x > INT32_MAX || x < INT32_MIN;
        } else if (v.is<double>()) {
            anyFloat = true;
        } else if (v.is<std::string>()) {
            anyText = true;
            width = std::max(width, int(v.as<std::string>().size()));
        } else if (v.is<Blob>()) {
            anyBlob = true;
        }
    }
    const bool text =
        anyText || (!anyBlob && !anyFloat && !anyInt && col.type == ColumnType::Unknown);
    if (text) {
        col.type = ColumnType::String;
        col.size = width;
    } else if (anyBlob) {
        col.type = ColumnType::Blob;
    } else if (anyFloat) {
        col.type = ColumnType::Float;
    } else if (anyInt) {
        col.type = big ? ColumnType::LargeInt : ColumnType::Integer;
    }
    if (col.type == ColumnType::String)
        for (Value &v : values)
            if (!v.isNull() && !v.is<std::string>())
                v = Value(v.toText());
}

std::string_view textOf(sqlite3_stmt *stmt, int i)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    return {p ? p : "", size_t(sqlite3_column_bytes(stmt, i))};
}

// The same for a text or blob whose size was already read: either is handed out as it is held,
// so the size stays the one read. A number would first be turned into text.
std::string_view textOf(sqlite3_stmt *stmt, int i, int storage, size_t bytes)
{
    if (storage != SQLITE_TEXT && storage != SQLITE_BLOB)
        return textOf(stmt, i);
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
    return {p ? p : "", p ? bytes : 0};
}

Value valueOf(sqlite3_stmt *stmt, int i, int storage)
{
    switch (storage) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return Value(std::int64_t(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(stmt, i));
    case SQLITE_BLOB: {
        const void *p = sqlite3_column_blob(stmt, i);
        return Value(Blob {
            std::string(static_cast<const char *>(p), size_t(sqlite3_column_bytes(stmt, i)))});
    }
    default:
        return Value(std::string(textOf(stmt, i)));
    }
}

} // namespace

size_t SqliteDatabase::fetch(sqlite3 *db, sqlite3_stmt *stmt, size_t maxRows, size_t maxBytes,
                             bool origins, size_t expectedRows, RowSink &out)
{
    // The columns are read after the first step: SQLite prepares a kept statement whose tables
    // changed again inside it, with the columns the tables have now.
    int rc = sqlite3_step(stmt);
    const int n = sqlite3_column_count(stmt);
    std::vector<Column> columns;
    columns.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const char *decl = sqlite3_column_decltype(stmt, i);
        Column col = columnFromDeclaredType(sqlite3_column_name(stmt, i), decl ? decl : "");
        const char *table = origins ? sqlite3_column_table_name(stmt, i) : nullptr;
        const char *name = origins ? sqlite3_column_origin_name(stmt, i) : nullptr;
        if (table && name)
            col.origin = upper(table) + "." + upper(name);
        columns.push_back(std::move(col));
    }
    // Columns of no known type are held until every value is read.
    std::vector<std::vector<Value>> held(static_cast<size_t>(n));
    // How each column's cells are read, worked out once rather than a cell.
    enum class Kind : unsigned char { Held, Integer, Float, DateTime, String, Other };
    std::vector<Kind> kinds(static_cast<size_t>(n));
    for (size_t c = 0; c < size_t(n); ++c) {
        switch (columns[c].type) {
        case ColumnType::Unknown:
            kinds[c] = Kind::Held;
            break;
        case ColumnType::SmallInt:
        case ColumnType::Integer:
        case ColumnType::LargeInt:
        case ColumnType::Boolean:
            kinds[c] = Kind::Integer;
            break;
        case ColumnType::Float:
            kinds[c] = Kind::Float;
            break;
        case ColumnType::DateTime:
            kinds[c] = Kind::DateTime;
            break;
        case ColumnType::String:
            kinds[c] = Kind::String;
            break;
        default:
            kinds[c] = Kind::Other;
        }
    }
    out.begin(columns);
    if (expectedRows > 0)
        out.reserve(std::min(expectedRows, maxRows));
    size_t rows = 0;
    size_t bytes = 0;
    for (;; rc = sqlite3_step(stmt)) {
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            fail(db, rc, {});
        if (rows >= maxRows)
            throw DbError(DbError::Code::TooLarge, "too many rows");
        bytes += sizeof(Value) * size_t(n);
        // A row over the bound is refused once read: the answer it would end in goes nowhere.
        for (int i = 0; i < n; ++i) {
            const size_t c = size_t(i);
            // The storage class first: asking the size of a number would turn it into text (an
            // allocation a value). A text's size is read once, for the bound and for the value.
            const int t = sqlite3_column_type(stmt, i);
            size_t size = 0;
            if (t == SQLITE_TEXT || t == SQLITE_BLOB) {
                size = size_t(sqlite3_column_bytes(stmt, i));
                bytes += size;
            } else if (t != SQLITE_NULL) {
                bytes += sizeof(std::int64_t);
            }
            const Kind kind = kinds[c];
            if (kind == Kind::Held) {
                held[c].push_back(valueOf(stmt, i, t));
                continue;
            }
            if (t == SQLITE_NULL) {
                out.null(c);
                continue;
            }
            switch (kind) {
            case Kind::Integer:
                if (t == SQLITE_INTEGER)
                    out.integer(c, sqlite3_column_int64(stmt, i));
                else if (t == SQLITE_FLOAT) // kept as a real: no integer would be the same number
                    out.real(c, sqlite3_column_double(stmt, i));
                else
                    out.text(c, textOf(stmt, i, t, size));
                break;
            case Kind::Float:
                out.real(c, sqlite3_column_double(stmt, i));
                break;
            case Kind::DateTime:
                if (t == SQLITE_TEXT) {
                    auto d = datetime::fromText(
                        reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
                    if (d)
                        out.dateTime(c, *d);
                    else
                        out.null(c);
                } else {
                    out.dateTime(c, sqlite3_column_double(stmt, i));
                }
                break;
            case Kind::String:
                out.text(c, textOf(stmt, i, t, size));
                break;
            default:
                out.value(c, valueOf(stmt, i, t));
            }
        }
        if (bytes > maxBytes)
            throw DbError(DbError::Code::TooManyBytes, "answer too large");
        ++rows;
    }
    for (size_t c = 0; c < size_t(n); ++c) {
        if (columns[c].type != ColumnType::Unknown)
            continue;
        typeFromValues(columns[c], held[c]);
        out.define(c, columns[c]);
        for (const Value &v : held[c])
            out.value(c, v);
    }
    out.end(rows);
    return rows;
}

ResultSet SqliteDatabase::query(const std::string &sql, const std::vector<Value> &params)
{
    ResultSetSink sink;
    query(sql, params, sink);
    return sink.take();
}

void SqliteDatabase::query(const std::string &sql, const std::vector<Value> &params, RowSink &out)
{
    sqlite3_stmt *stmt = prepareCached(sql);
    bind(stmt, params);
    try {
        fetch(m_db, stmt, SIZE_MAX, SIZE_MAX, false, 0, out);
        sqlite3_reset(stmt);
    } catch (...) {
        sqlite3_reset(stmt);
        throw;
    }
}

std::int64_t SqliteDatabase::execute(const std::string &sql, const std::vector<Value> &params)
{
    sqlite3_stmt *stmt = prepareCached(sql);
    bind(stmt, params);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) { }
    if (rc != SQLITE_DONE) {
        int ext = sqlite3_extended_errcode(m_db);
        std::string msg = sqlite3_errmsg(m_db);
        sqlite3_reset(stmt);
        throw DbError(codeOf(ext), msg);
    }
    sqlite3_reset(stmt);
    return sqlite3_changes64(m_db);
}

void SqliteDatabase::executeScript(const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw DbError(codeOf(sqlite3_extended_errcode(m_db)), msg);
    }
}

void SqliteDatabase::openReadOnly()
{
    int rc =
        sqlite3_open_v2(m_path.c_str(), &m_ro, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(m_ro);
        m_ro = nullptr;
        throw DbError(DbError::Code::Connection, "sqlite read-only connection");
    }
    sqlite3_extended_result_codes(m_ro, 1);
    sqlite3_busy_timeout(m_ro, kBusyTimeoutMs);
    registerFoldText(m_ro);
    // No virtual tables or loadable code for client statements.
    sqlite3_db_config(m_ro, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_ro, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(m_ro, SQLITE_LIMIT_ATTACHED, 0);
    // No single value of a client statement grows past this (replace() over a join...).
    sqlite3_limit(m_ro, SQLITE_LIMIT_LENGTH, int(kMaxValueBytes));
    // Deterministic: the session's companies stay the same through a statement's run, and a kept
    // statement is only ever run for the companies it was prepared for. SQLite may then work it
    // out once where its argument is the same for every row.
    sqlite3_create_function(m_ro, kCompanyFunction, 1,
                            SQLITE_UTF8 | SQLITE_INNOCUOUS | SQLITE_DETERMINISTIC, &m_roCompanies,
                            companyOfSession, nullptr, nullptr);
    // Temporary names come before the file's: the statement's NM_ADESI is the view.
    std::string views;
    for (const schema::ReadableTable &t : schema::readableTables())
        if (t.byCompany)
            views += std::string("CREATE TEMP VIEW ") + t.name + " AS SELECT * FROM main." + t.name
                + " WHERE " + kCompanyFunction + "(COD_EMPR);";
    char *err = nullptr;
    if (sqlite3_exec(m_ro, views.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(m_ro);
        m_ro = nullptr;
        throw DbError(DbError::Code::Generic, "vistas por empresa: " + msg);
    }
    // Without limits (between statements) it refuses every read.
    m_roAuth = std::make_unique<SqliteAuthState>();
    sqlite3_set_authorizer(m_ro, authorize, m_roAuth.get());
}

SqliteDatabase::ReadOnlyStatement &SqliteDatabase::prepareReadOnly(const std::string &sql,
                                                                   const ReadOnlyLimits &limits,
                                                                   const SqliteAuthState &auth)
{
    std::string key;
    for (const std::string &t : limits.tables)
        key += t + ',';
    key += '\0';
    for (int c : limits.companies)
        key += std::to_string(c) + ',';
    key += '\0';
    key += sql;
    auto found = m_roIndex.find(key);
    if (found != m_roIndex.end()) {
        m_roStatements.splice(m_roStatements.begin(), m_roStatements, found->second);
        sqlite3_reset(found->second->stmt);
        sqlite3_clear_bindings(found->second->stmt);
        return *found->second;
    }
    StmtGuard g;
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(m_ro, sql.c_str(), int(sql.size()), &g.stmt, &tail);
    if (rc != SQLITE_OK) {
        if ((rc & 0xff) == SQLITE_AUTH)
            throw DbError(DbError::Code::Denied, auth.denied);
        // A write to a scoped view fails before the authorizer sees it.
        if (std::strncmp(sqlite3_errmsg(m_ro), "cannot modify", 13) == 0)
            throw DbError(DbError::Code::Denied, "una operación que no es de lectura");
        fail(m_ro, rc, {});
    }
    if (!g.stmt)
        throw DbError(DbError::Code::Denied, "sentencia vacía");
    while (tail && *tail && std::isspace(static_cast<unsigned char>(*tail)))
        ++tail;
    if ((tail && *tail) || !sqlite3_stmt_readonly(g.stmt))
        throw DbError(DbError::Code::Denied, "una operación que no es de lectura");
    if (m_roStatements.size() >= kReadOnlyCacheSize) {
        m_roIndex.erase(m_roStatements.back().key);
        sqlite3_finalize(m_roStatements.back().stmt);
        m_roStatements.pop_back();
    }
    m_roStatements.push_front({key, std::exchange(g.stmt, nullptr)});
    m_roIndex.emplace(std::move(key), m_roStatements.begin());
    return m_roStatements.front();
}

void SqliteDatabase::queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits,
                                   RowSink &out)
{
    if (!m_ro)
        openReadOnly();
    m_roCompanies = &limits.companies;
    // The authorizer also sees the statement run: SQLite prepares a kept statement again by
    // itself after a change of the schema, and that must pass the same checks.
    m_roAuth->limits = &limits;
    m_roAuth->denied.clear();
    StopTimes stop {limits.deadline, limits.giveWayAt};
    struct Forget
    {
        sqlite3 *db;
        const std::vector<int> *&companies;
        SqliteAuthState &auth;
        sqlite3_stmt *stmt = nullptr;
        ~Forget()
        {
            // Reset at once: a kept statement left half-read would hold its read transaction.
            if (stmt)
                sqlite3_reset(stmt);
            sqlite3_progress_handler(db, 0, nullptr, nullptr);
            auth.limits = nullptr;
            companies = nullptr;
        }
    } forget {m_ro, m_roCompanies, *m_roAuth};
    ReadOnlyStatement &kept = prepareReadOnly(sql, limits, *m_roAuth);
    sqlite3_stmt *stmt = kept.stmt;
    forget.stmt = stmt;
    sqlite3_progress_handler(m_ro, 1000, progress, &stop);
    // The progress handler runs between instructions; one instruction over a huge value can
    // take long. The interrupt comes from the timer's thread and stops it mid-step.
    ScopedAlarm alarm(limits.deadline, [db = m_ro] { sqlite3_interrupt(db); });
    try {
        kept.lastRows =
            fetch(m_ro, stmt, limits.maxRows, limits.maxBytes, true, kept.lastRows, out);
    } catch (const DbError &e) {
        if (stop.gaveWay && e.code() == DbError::Code::Timeout)
            throw DbError(DbError::Code::GaveWay, "the statement gave way");
        throw;
    }
}

// One writer at a time among this process's connections to one file. A mutex and a condition
// rather than a timed mutex: a waiting writer still wakes the moment the turn is given back, and
// the thread checkers of our toolchain follow every step of it.
class WriteTurn
{
public:
    static WriteTurn &of(const std::string &path)
    {
        static std::mutex mutex;
        static std::map<std::string, std::unique_ptr<WriteTurn>> turns;
        std::lock_guard lock(mutex);
        auto &turn = turns[path];
        if (!turn)
            turn = std::make_unique<WriteTurn>();
        return *turn;
    }

    bool take(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_free.wait_for(lock, timeout, [this] { return !m_taken; }))
            return false;
        m_taken = true;
        return true;
    }

    void giveBack()
    {
        {
            std::lock_guard lock(m_mutex);
            m_taken = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_taken = false;
};

void SqliteDatabase::begin()
{
    // Writers of this process take turns on a lock of their own: they wake the moment the one
    // before them commits, where SQLite's busy handler polls with sleeps of up to 100 ms, and
    // under load some would starve past the busy timeout.
    giveBackWriteTurn();
    WriteTurn &turn = WriteTurn::of(m_path);
    if (!turn.take(std::chrono::milliseconds(kBusyTimeoutMs)))
        throw DbError(DbError::Code::Busy, "write lock of " + m_path);
    m_writeTurn = &turn;
    // IMMEDIATE takes the write lock at once, so a writer of another process waits on the busy
    // timeout here instead of failing halfway through.
    try {
        execute("BEGIN IMMEDIATE", {});
    } catch (...) {
        giveBackWriteTurn();
        throw;
    }
}

void SqliteDatabase::commit()
{
    execute("COMMIT", {});
    giveBackWriteTurn();
}

void SqliteDatabase::rollback()
{
    if (!sqlite3_get_autocommit(m_db))
        execute("ROLLBACK", {});
    giveBackWriteTurn();
}

std::optional<ChangeMark> SqliteDatabase::changeMark()
{
    if (!sqlite3_get_autocommit(m_db))
        return std::nullopt;
    // The pragma starts a read of its own, which is where commits of other connections, of any
    // process, come to be seen. The pager's count read after it takes those and this
    // connection's own, a change of the schema too (sqlite3_total_changes counts rows only).
    sqlite3_stmt *stmt = prepareCached("PRAGMA data_version");
    // Without a mark the caller reads the database itself, and meets whatever failed here.
    if (sqlite3_step(stmt) != SQLITE_ROW) {
        sqlite3_reset(stmt);
        return std::nullopt;
    }
    ChangeMark mark;
    mark.others = sqlite3_column_int64(stmt, 0);
    sqlite3_reset(stmt);
    unsigned int all = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &all) != SQLITE_OK)
        return std::nullopt;
    mark.all = all;
    return mark;
}

void SqliteDatabase::giveBackWriteTurn()
{
    if (m_writeTurn) {
        m_writeTurn->giveBack();
        m_writeTurn = nullptr;
    }
}

std::string SqliteDatabase::dateTimeEquals(const std::string &column, const std::string &ph) const
{
    return "abs(julianday(" + column + ") - julianday(" + ph + ")) < 0.000000005";
}

} // namespace srv
