#include "db/PostgresDatabase.h"

#include "Errors.h"
#include "db/DateTimeNumber.h"
#include "db/Schema.h"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace srv {
namespace {

// Longer statements are not sent ahead of reading answers (their steps go one after another).
constexpr size_t kPipelinedStatementBytes = 64 * 1024;

// Type OIDs of pg_type that the answers use.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700
};

// The answer takes no more than maxBytes when even libpq's whole result, every value's
// bytes and more, fits beside the held values: no need to add up the values one by one.
bool surelyWithin(const PGresult *res, size_t maxBytes)
{
    const size_t cells = size_t(PQntuples(res)) * size_t(PQnfields(res));
    const size_t held = PQresultMemorySize(res);
    return cells <= maxBytes / sizeof(Value) && held <= maxBytes - cells * sizeof(Value);
}

// PostgreSQL writes an integer as an optional minus sign and decimal digits, no locale, no
// base, and libpq ends every value with a NUL: read up to it, without asking for the length.
std::int64_t integerOf(const char *txt)
{
    const bool negative = *txt == '-';
    txt += negative ? 1 : 0;
    std::uint64_t v = 0;
    for (; *txt >= '0' && *txt <= '9'; ++txt)
        v = v * 10 + std::uint64_t(*txt - '0');
    return negative ? std::int64_t(0 - v) : std::int64_t(v);
}

struct ResultGuard
{
    PGresult *res;
    ~ResultGuard() { PQclear(res); }
};

} // namespace

DbError PostgresDatabase::errorOf(PGconn *conn, PGresult *res)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' '))
        msg.pop_back();
    std::string s = state ? state : "";
    DbError::Code code = DbError::Code::Generic;
    if (s == "23505")
        code = DbError::Code::UniqueViolation;
    else if (s == "23502")
        code = DbError::Code::NotNullViolation;
    else if (s == "57014")
        code = DbError::Code::Timeout;
    else if (s == "25006" || s == "42501")
        code = DbError::Code::Denied;
    else if (s == "40001" || s == "40P01" || s == "55P03")
        code = DbError::Code::Busy;
    else if (PQstatus(conn) != CONNECTION_OK || s.rfind("08", 0) == 0)
        code = DbError::Code::Connection;
    return DbError(code, msg);
}

namespace {

// The server's warnings and notices go to the server's log, not to stderr on their own.
void logNotice(void *, const char *message)
{
    spdlog::warn("postgresql: {}", message);
}

// Everything the transaction of a client statement sets, each SET LOCAL so that none outlives it.
// The companies go signed, bound to this backend (see the reader access in Schema.cpp).
std::vector<std::pair<std::string, std::string>> readOnlySettings(const ReadOnlyLimits &limits,
                                                                  long long timeoutMs,
                                                                  int backendPid,
                                                                  const std::string &signingKey)
{
    const std::string ms = std::to_string(timeoutMs);
    std::vector<std::pair<std::string, std::string>> out = {
        {"statement_timeout", ms},
        {"lock_timeout", ms},
        // Sorts and hashes of one statement spill to disk beyond this instead of growing.
        {"work_mem", std::to_string(limits.workMemKb) + "kB"},
        {"idle_in_transaction_session_timeout", std::to_string(timeoutMs + 5000)}};
    // A session checked in the transaction sets its companies itself, from what it reads.
    if (!limits.session)
        for (auto &setting :
             schema::readerCompanySettings(limits.companies, backendPid, signingKey))
            out.push_back(std::move(setting));
    return out;
}

std::string literal(PGconn *conn, const std::string &text)
{
    char *q = PQescapeLiteral(conn, text.data(), text.size());
    if (!q)
        throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
    std::string out = q;
    PQfreemem(q);
    return out;
}

void runScript(PGconn *conn, const std::string &sql)
{
    ResultGuard g {PQexec(conn, sql.c_str())};
    const auto st = PQresultStatus(g.res);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY)
        throw PostgresDatabase::errorOf(conn, g.res);
}

} // namespace

PostgresDatabase::PostgresDatabase(const std::string &connectionString)
    : m_connectionString(connectionString)
    , m_conn(connectServer(connectionString))
{
}

PGconn *PostgresDatabase::connectServer(const std::string &connectionString)
{
    PGconn *conn = PQconnectdb(connectionString.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        throw DbError(DbError::Code::Connection, "postgresql: " + msg);
    }
    PQsetNoticeProcessor(conn, logNotice, nullptr);
    PGresult *r = PQexec(conn,
                         "SET client_encoding = 'UTF8'; SET client_min_messages = warning;"
                         " SET datestyle = 'ISO, YMD'; SET intervalstyle = 'postgres'");
    PQclear(r);
    return conn;
}

PostgresDatabase::~PostgresDatabase()
{
    PQfinish(m_reader);
    PQfinish(m_conn);
}

bool PostgresDatabase::healthy()
{
    // An idle connection has nothing to read unless the server ended it (restart, terminated
    // backend: an error, then end of file). Such a one is dropped before a request is sent on it.
    if (m_conn && PQstatus(m_conn) == CONNECTION_OK) {
        pollfd p {PQsocket(m_conn), POLLIN, 0};
        if (p.fd < 0 || poll(&p, 1, 0) != 0)
            return false;
    }
    if (m_reader) {
        pollfd p {PQsocket(m_reader), POLLIN, 0};
        if (PQstatus(m_reader) != CONNECTION_OK || PQtransactionStatus(m_reader) != PQTRANS_IDLE
            || p.fd < 0 || poll(&p, 1, 0) != 0)
            dropReader();
    }
    return m_conn && PQstatus(m_conn) == CONNECTION_OK
        && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
}

PGconn *PostgresDatabase::connectReader(const std::string &connectionString,
                                        const schema::ReaderLogin &login)
{
    // The server's connection string gives the host, database and schema; the login its own.
    const char *keys[] = {"dbname", "user", "password", "client_encoding", nullptr};
    const char *values[] = {connectionString.c_str(), login.role.c_str(), login.password.c_str(),
                            "UTF8", nullptr};
    PGconn *conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(conn);
        PQfinish(conn);
        throw DbError(DbError::Code::Connection, "postgresql (lectura): " + msg);
    }
    PQsetNoticeProcessor(conn, logNotice, nullptr);
    return conn;
}

PGconn *PostgresDatabase::reader()
{
    if (m_reader)
        return m_reader;
    const schema::ReaderLogin login = schema::readerLogin(*this);
    m_reader = connectReader(m_connectionString, login);
    m_signingKey = login.signingKey;
    return m_reader;
}

void PostgresDatabase::warmUp()
{
    // A fresh backend compiles the session check and loads the catalog entries of every table
    // and function its first statements meet: some milliseconds that the first client read on
    // this connection would otherwise wait for.
    std::string touch = "SELECT zuv_empresas_sesion()";
    for (const schema::ReadableTable &t : schema::readableTables())
        touch += std::string(", (SELECT 1 FROM ") + t.name + " LIMIT 0)";
    // The pipeline of a client read, for a session that cannot exist (no token hashes to an empty
    // text): the check is signed as any and reads its tables, then refuses, and the statement
    // never runs.
    SessionCheck nobody;
    nobody.now = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    ReadOnlyLimits limits;
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    limits.session = &nobody;
    ResultSetSink none;
    queryReadOnly(touch, limits, none);
    if (!nobody.refused())
        throw DbError(DbError::Code::Generic, "la comprobación de sesión no rechazó una vacía");
    // Then the tables under their row rules, planned and not read (no company is set).
    runScript(reader(), "BEGIN READ ONLY; " + touch + "; ROLLBACK");
}

std::string PostgresDatabase::originOf(unsigned table, int column)
{
    auto it = m_columnNames.find(table);
    if (it == m_columnNames.end()) {
        // On the server's own connection: the catalog as it is, whatever the statement set.
        ResultSet rs = query("SELECT a.attnum, upper(c.relname) || '.' || upper(a.attname) FROM "
                             "pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = "
                             "a.attrelid WHERE a.attrelid = $1 AND a.attnum > 0",
                             {Value(std::int64_t(table))});
        it = m_columnNames.emplace(table, std::map<int, std::string> {}).first;
        for (const Row &r : rs.rows)
            it->second[int(r[0].toInt("attnum"))] = r[1].toText();
    }
    auto c = it->second.find(column);
    return c == it->second.end() ? std::string() : c->second;
}

void PostgresDatabase::dropReader()
{
    PQfinish(m_reader);
    m_reader = nullptr;
    m_readerStatements.clear();
}

namespace {

// Parameters as text (blobs binary), for PQexecParams and PQsendQueryParams alike.
struct ParamTexts
{
    std::vector<std::string> texts;
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    explicit ParamTexts(const std::vector<Value> &params);
};

ParamTexts::ParamTexts(const std::vector<Value> &params)
    : texts(params.size())
    , values(params.size())
    , lengths(params.size())
    , formats(params.size())
{
    for (size_t i = 0; i < params.size(); ++i) {
        const Value &v = params[i];
        if (v.isNull()) {
            values[i] = nullptr;
            continue;
        }
        if (v.is<Blob>()) {
            texts[i] = v.as<Blob>().bytes;
            formats[i] = 1;
        } else if (v.is<DateTime>()) {
            texts[i] = datetime::toText(v.as<DateTime>().days);
        } else if (v.is<bool>()) {
            texts[i] = v.as<bool>() ? "true" : "false";
        } else if (v.is<Array>()) {
            throw DbError(DbError::Code::Generic, "array parameter");
        } else {
            texts[i] = v.toText();
        }
        values[i] = texts[i].data();
        lengths[i] = int(texts[i].size());
    }
}

} // namespace

void PostgresDatabase::send(PGconn *conn, const std::string &sql, const std::vector<Value> &params)
{
    const ParamTexts p(params);
    if (!PQsendQueryParams(conn, sql.c_str(), int(params.size()), nullptr, p.values.data(),
                           p.lengths.data(), p.formats.data(), 0))
        throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
}

PGresult *PostgresDatabase::run(PGconn *conn, const std::string &sql,
                                const std::vector<Value> &params)
{
    const ParamTexts p(params);
    PGresult *res = PQexecParams(conn, sql.c_str(), int(params.size()), nullptr, p.values.data(),
                                 p.lengths.data(), p.formats.data(), 0);
    const auto st = PQresultStatus(res);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
        DbError e = errorOf(conn, res);
        PQclear(res);
        throw e;
    }
    return res;
}

void PostgresDatabase::convert(PGresult *res, size_t maxRows, size_t maxBytes,
                               const OriginOf &origins, RowSink &out)
{
    const int nf = PQnfields(res);
    const int nt = PQntuples(res);
    if (size_t(nt) > maxRows)
        throw DbError(DbError::Code::TooLarge, "too many rows");
    if (maxBytes != SIZE_MAX && !surelyWithin(res, maxBytes)) {
        size_t bytes = 0;
        for (int r = 0; r < nt; ++r)
            for (int i = 0; i < nf; ++i)
                bytes += sizeof(Value) + size_t(PQgetlength(res, r, i));
        if (bytes > maxBytes)
            throw DbError(DbError::Code::TooManyBytes, "answer too large");
    }
    std::vector<Column> columns;
    std::vector<Oid> types(static_cast<size_t>(nf));
    for (int i = 0; i < nf; ++i) {
        Column c;
        c.name = PQfname(res, i);
        const Oid t = PQftype(res, i);
        types[size_t(i)] = t;
        const int mod = PQfmod(res, i);
        switch (t) {
        case kInt2:
            c.type = ColumnType::SmallInt;
            break;
        case kInt4:
            c.type = ColumnType::Integer;
            break;
        case kInt8:
            c.type = ColumnType::LargeInt;
            break;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            c.type = ColumnType::Float;
            break;
        case kBool:
            c.type = ColumnType::Boolean;
            break;
        case kBytea:
            c.type = ColumnType::Blob;
            break;
        case kDate:
        case kTimestamp:
        case kTimestampTz:
            c.type = ColumnType::DateTime;
            break;
        case kBpchar:
            c.type = ColumnType::String;
            c.fixed = true;
            c.size = mod > 4 ? mod - 4 : 1;
            break;
        case kVarchar:
            c.type = ColumnType::String;
            c.size = mod > 4 ? mod - 4 : 0;
            break;
        default:
            c.type = ColumnType::String;
        }
        if (origins && PQftable(res, i) != InvalidOid)
            c.origin = origins(PQftable(res, i), PQftablecol(res, i));
        columns.push_back(c);
    }
    out.begin(columns);
    out.reserve(size_t(nt));
    std::vector<int> widths(static_cast<size_t>(nf), 1);
    // Row after row, as libpq holds the answer: a column at a time would walk the whole result
    // once per column.
    for (int r = 0; r < nt; ++r) {
        for (int i = 0; i < nf; ++i) {
            const size_t c = size_t(i);
            // libpq gives a null as an empty text: only an empty value needs asking which.
            const char *txt = PQgetvalue(res, r, i);
            if (*txt == '\0' && PQgetisnull(res, r, i)) {
                out.null(c);
                continue;
            }
            switch (columns[c].type) {
            case ColumnType::SmallInt:
            case ColumnType::Integer:
            case ColumnType::LargeInt:
                out.integer(c, integerOf(txt));
                break;
            case ColumnType::Float:
                out.real(c, std::strtod(txt, nullptr));
                break;
            case ColumnType::Boolean:
                out.boolean(c, txt[0] == 't');
                break;
            case ColumnType::Blob: {
                size_t n = 0;
                unsigned char *bytes =
                    PQunescapeBytea(reinterpret_cast<const unsigned char *>(txt), &n);
                if (!bytes)
                    throw DbError(DbError::Code::OutOfMemory, "bytea");
                struct Free
                {
                    unsigned char *p;
                    ~Free() { PQfreemem(p); }
                } freed {bytes};
                out.blob(c, std::string_view(reinterpret_cast<const char *>(bytes), n));
                break;
            }
            case ColumnType::DateTime: {
                auto d = datetime::fromText(txt);
                if (d)
                    out.dateTime(c, *d);
                else
                    out.null(c);
                break;
            }
            default: {
                std::string_view s(txt, size_t(PQgetlength(res, r, i)));
                // Fixed-length columns come padded; SQLite gives them as stored. Both answer
                // the same way without the padding.
                if (types[c] == kBpchar)
                    while (!s.empty() && s.back() == ' ')
                        s.remove_suffix(1);
                widths[c] = std::max(widths[c], int(s.size()));
                out.text(c, s);
            }
            }
        }
    }
    for (size_t c = 0; c < size_t(nf); ++c) {
        if (columns[c].type == ColumnType::String && columns[c].size == 0) {
            columns[c].size = widths[c];
            out.define(c, columns[c]);
        }
    }
    out.end(size_t(nt));
}

ResultSet PostgresDatabase::rowsOf(PGresult *res)
{
    ResultSetSink sink;
    convert(res, SIZE_MAX, SIZE_MAX, {}, sink);
    return sink.take();
}

bool PostgresDatabase::sendPrepared(PGconn *conn, const std::string &name,
                                    const std::vector<Value> &params)
{
    const ParamTexts p(params);
    return PQsendQueryPrepared(conn, name.c_str(), int(params.size()), p.values.data(),
                               p.lengths.data(), p.formats.data(), 0)
        == 1;
}

ResultSet PostgresDatabase::query(const std::string &sql, const std::vector<Value> &params)
{
    ResultSetSink sink;
    query(sql, params, sink);
    return sink.take();
}

void PostgresDatabase::query(const std::string &sql, const std::vector<Value> &params, RowSink &out)
{
    ResultGuard g {run(m_conn, sql, params)};
    convert(g.res, SIZE_MAX, SIZE_MAX, {}, out);
}

ResultSet PostgresDatabase::queryKept(const std::string &sql, const std::vector<Value> &params)
{
    // A few fixed texts at most; anything beyond is planned each time.
    constexpr size_t kKept = 16;
    auto it = m_kept.find(sql);
    if (it == m_kept.end()) {
        if (m_kept.size() >= kKept)
            return query(sql, params);
        std::string name = "zuv_kept_" + std::to_string(m_kept.size() + 1);
        ResultGuard prepared {
            PQprepare(m_conn, name.c_str(), sql.c_str(), int(params.size()), nullptr)};
        if (PQresultStatus(prepared.res) != PGRES_COMMAND_OK)
            throw errorOf(m_conn, prepared.res);
        it = m_kept.emplace(sql, std::move(name)).first;
    }
    const ParamTexts p(params);
    ResultGuard g {PQexecPrepared(m_conn, it->second.c_str(), int(params.size()), p.values.data(),
                                  p.lengths.data(), p.formats.data(), 0)};
    const auto st = PQresultStatus(g.res);
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)
        throw errorOf(m_conn, g.res);
    return rowsOf(g.res);
}

std::int64_t PostgresDatabase::execute(const std::string &sql, const std::vector<Value> &params)
{
    ResultGuard g {run(m_conn, sql, params)};
    const char *n = PQcmdTuples(g.res);
    return n && *n ? std::strtoll(n, nullptr, 10) : 0;
}

void PostgresDatabase::executeScript(const std::string &sql)
{
    runScript(m_conn, sql);
}

void PostgresDatabase::queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits,
                                     RowSink &out)
{
    using namespace std::chrono;
    long long ms = duration_cast<milliseconds>(limits.deadline - steady_clock::now()).count();
    if (ms < 1)
        throw DbError(DbError::Code::Timeout, "deadline already passed");
    PGconn *conn = reader();
    auto settings = readOnlySettings(limits, ms, PQbackendPID(conn), m_signingKey);
    if (limits.session) {
        limits.session->done = false;
        limits.session->rows = {};
    }
    // Whatever the statement changed for the session (settings through set_config, advisory
    // locks) goes with the reset; a connection that cannot be brought back is dropped.
    auto finish = [&] {
        try {
            if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF && !PQexitPipelineMode(conn)) {
                dropReader();
                return;
            }
            runScript(conn, "ROLLBACK; RESET ALL; SELECT pg_advisory_unlock_all()");
            if (PQtransactionStatus(conn) == PQTRANS_IDLE)
                return;
        } catch (const DbError &) {
        }
        dropReader();
    };
    try {
        auto refused = [&] { return limits.session && limits.session->refused(); };
        PGresult *res = nullptr;
        if (sql.size() > kPipelinedStatementBytes) {
            res = runInSteps(conn, sql, settings, limits.session);
        } else {
            std::optional<ShapedStatement> shaped = shapedStatement(sql);
            if (shaped && m_refusedShapes.count(shaped->key))
                shaped.reset();
            // At most three runs: a shape refused runs as written, and a statement whose
            // table changed the shape of its answer since it was prepared is prepared anew once.
            for (bool first = true;; first = false) {
                bool shapeRefused = false;
                res = runPipelined(conn, sql, shaped ? &*shaped : nullptr, settings, limits.session,
                                   first, shapeRefused);
                if (res || (!shapeRefused && (refused() || !first)))
                    break;
                if (shapeRefused) {
                    // Its numbers cannot be parameters there (a GROUP BY that repeats an
                    // expression of them, ...): as written, from now on.
                    if (m_refusedShapes.size() >= 256)
                        m_refusedShapes.clear();
                    m_refusedShapes.insert(shaped->key);
                    shaped.reset();
                }
                // On this connection or a new one (signed for its backend).
                finish();
                conn = reader();
                settings = readOnlySettings(limits, ms, PQbackendPID(conn), m_signingKey);
            }
        }
        if (!res) {
            finish();
            return;
        }
        ResultGuard g {res};
        convert(
            g.res, limits.maxRows, limits.maxBytes,
            [this](unsigned table, int column) { return originOf(table, column); }, out);
        if (PQtransactionStatus(conn) != PQTRANS_IDLE)
            finish();
    } catch (...) {
        finish();
        throw;
    }
}

namespace {

// The steps of a pipeline, in the order their results come back.
// Parse: of the client's statement, unnamed.
enum class Step { Close, Prepare, Parse, Begin, Settings, Session, Statement, Reset };

Oid oidOf(ShapedStatement::Type t)
{
    switch (t) {
    case ShapedStatement::Type::Int4:
        return kInt4;
    case ShapedStatement::Type::Int8:
        return kInt8;
    case ShapedStatement::Type::Numeric:
        break;
    }
    return kNumeric;
}

// A session checked in the transaction reads one snapshot with the statement: the versions that
// tag the answer are those of the rows it shows.
const std::string &beginOf(const SessionCheck *session)
{
    static const std::string kBegin = "BEGIN READ ONLY",
                             kOneSnapshot = "BEGIN READ ONLY ISOLATION LEVEL REPEATABLE READ";
    return session ? kOneSnapshot : kBegin;
}

const std::string kSessionStep = "SELECT * FROM zuv_sesion_lectura($1, $2, $3)";

// zuv_sesion_lectura() found no valid session (or no valid signature).
bool refusesSession(PGresult *res)
{
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    return state && std::string_view(state) == "28000";
}

// A prepared statement whose table changed the shape of its answer (a column added or dropped)
// must be prepared again; PostgreSQL will not plan it anew on its own.
bool shapeChanged(PGresult *res)
{
    const char *state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    return state && std::string_view(state) == "0A000";
}

} // namespace

// One round trip: the transaction, its settings, the statement and the reset go out together
// and their answers come back together. Every step runs prepared, each text prepared once on this
// connection (bounded, the least recent closed): planning the same texts again on every call
// costs the database more than running them; only a client's text come for the first time runs
// unnamed. Leaves the transaction
// rolled back and the session reset when all went well; else the caller's finish does it.
// Returns null, where mayReplan, when a kept statement has to be prepared again; else the error
// is the caller's.
PGresult *PostgresDatabase::runPipelined(PGconn *conn, const std::string &sql,
                                         const ShapedStatement *shaped,
                                         const SessionSettings &settings, SessionCheck *session,
                                         bool mayReplan, bool &shapeRefused)
{
    shapeRefused = false;
    std::string configure = "SELECT ";
    std::vector<Value> params;
    for (const auto &[name, value] : settings) {
        configure += std::string(params.empty() ? "" : ", ") + "set_config($"
            + std::to_string(params.size() + 1) + ", $" + std::to_string(params.size() + 2)
            + ", true)";
        params.emplace_back(name);
        params.emplace_back(value);
    }
    if (!PQenterPipelineMode(conn))
        throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
    std::vector<Step> steps;
    static const std::string kRollback = "ROLLBACK", kReset = "RESET ALL",
                             kUnlock = "SELECT pg_advisory_unlock_all()";
    const std::vector<Value> none;
    const std::vector<Value> checked = session ? sessionParams(conn, *session) : none;
    std::vector<Value> numbers;
    std::vector<Oid> types;
    if (shaped) {
        for (size_t i = 0; i < shaped->values.size(); ++i) {
            numbers.emplace_back(shaped->values[i]);
            types.push_back(oidOf(shaped->types[i]));
        }
    }
    // What the client's statement is prepared under: the text, or the shape and its types.
    const std::string &statementKey = shaped ? shaped->key : sql;
    struct Run
    {
        const std::string &text;
        const std::vector<Value> &params;
        Step step;
    };
    std::vector<Run> runs = {{beginOf(session), none, Step::Begin},
                             {configure, params, Step::Settings}};
    if (session)
        runs.push_back({kSessionStep, checked, Step::Session});
    for (const Run &run : std::initializer_list<Run> {
             {shaped ? shaped->text : sql, shaped ? numbers : none, Step::Statement},
             {kRollback, none, Step::Reset},
             {kReset, none, Step::Reset},
             {kUnlock, none, Step::Reset}})
        runs.push_back(run);
    std::vector<std::pair<std::string, std::string>> preparing; // text and name, in step order
    bool statementMade = false;    // the client's statement is prepared in this pipeline
    size_t shapeParsed = SIZE_MAX; // the step that parses the shape
    for (const auto &run : runs) {
        const bool statement = run.step == Step::Statement;
        const std::string &key = statement ? statementKey : run.text;
        std::string name = m_readerStatements.find(key);
        if (name.empty() && statement && !m_readerStatements.seenBefore(key)) {
            // A text come for the first time is most often asked once: parsed and run unnamed,
            // with nothing to close later. It is prepared when it comes again.
            statementMade = true;
            if (!shaped) {
                send(conn, run.text, run.params);
                steps.push_back(run.step);
                continue;
            }
            // A shape is parsed on its own, so that its refusal is told from an error of its run.
            if (!PQsendPrepare(conn, "", run.text.c_str(), int(types.size()), types.data()))
                throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
            shapeParsed = steps.size();
            steps.push_back(Step::Parse);
        } else if (name.empty()) {
            name = m_readerStatements.nextName();
            const bool typed = statement && shaped;
            if (!PQsendPrepare(conn, name.c_str(), run.text.c_str(), typed ? int(types.size()) : 0,
                               typed ? types.data() : nullptr))
                throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
            if (typed)
                shapeParsed = steps.size();
            steps.push_back(Step::Prepare);
            preparing.emplace_back(key, name);
            statementMade = statementMade || statement;
        }
        const ParamTexts p(run.params);
        if (!PQsendQueryPrepared(conn, name.c_str(), int(run.params.size()), p.values.data(),
                                 p.lengths.data(), p.formats.data(), 0))
            throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
        steps.push_back(run.step);
        if (run.step != Step::Begin)
            continue;
        // Inside the transaction: a statement before it would take the snapshot that its
        // isolation level has to be set before. Our own names, never outside input.
        for (const std::string &closing : m_readerStatements.takeClosing()) {
            send(conn, "DEALLOCATE " + closing, {});
            steps.push_back(Step::Close);
        }
    }
    if (!PQpipelineSync(conn))
        throw DbError(DbError::Code::Connection, PQerrorMessage(conn));

    PGresult *answer = nullptr;
    std::optional<DbError> error;
    bool again = false;
    size_t ended = 0;    // steps whose results were all read
    size_t prepared = 0; // of the Prepare steps
    for (;;) {
        PGresult *r = PQgetResult(conn);
        if (!r) {
            // Each step's results end with a null; more than the steps means the link is gone.
            if (++ended > steps.size() || PQstatus(conn) != CONNECTION_OK) {
                error = DbError(DbError::Code::Connection, PQerrorMessage(conn));
                break;
            }
            continue;
        }
        const auto st = PQresultStatus(r);
        if (st == PGRES_PIPELINE_SYNC) {
            PQclear(r);
            break;
        }
        const Step step = ended < steps.size() ? steps[ended] : Step::Reset;
        if (shaped && step == Step::Statement && (st == PGRES_TUPLES_OK || st == PGRES_FATAL_ERROR))
            ++m_runAsShape;
        if (ended == shapeParsed && st == PGRES_FATAL_ERROR)
            shapeRefused = true;
        if (step == Step::Prepare && st == PGRES_COMMAND_OK && prepared < preparing.size()) {
            // Kept from now on, whatever happens to the rest of the pipeline.
            const auto &[text, name] = preparing[prepared++];
            m_readerStatements.add(text, name);
        }
        if (st == PGRES_TUPLES_OK && step == Step::Statement && !answer) {
            answer = r;
            continue;
        }
        if (step == Step::Session && (st == PGRES_TUPLES_OK || refusesSession(r))) {
            // A session refused ends the pipeline (the statement is skipped): no error of ours.
            session->done = true;
            if (st == PGRES_TUPLES_OK)
                session->rows = rowsOf(r);
            PQclear(r);
            continue;
        }
        if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_PIPELINE_ABORTED
            && !error) {
            error = errorOf(conn, r);
            if (step == Step::Statement && !statementMade && mayReplan && shapeChanged(r)) {
                m_readerStatements.forget(statementKey);
                again = true;
            }
        }
        PQclear(r);
    }
    if (shapeRefused || (again && !answer) || (session && session->refused() && !error))
        return nullptr;
    if (error || !answer) {
        PQclear(answer);
        throw error ? *error : DbError(DbError::Code::Generic, "sin respuesta");
    }
    if (!PQexitPipelineMode(conn)) {
        PQclear(answer);
        throw DbError(DbError::Code::Connection, PQerrorMessage(conn));
    }
    return answer;
}

// A statement too long to send ahead without reading: the steps one after another. Null when the
// session check refused the session.
PGresult *PostgresDatabase::runInSteps(PGconn *conn, const std::string &sql,
                                       const SessionSettings &settings, SessionCheck *session)
{
    std::string prologue = beginOf(session);
    for (const auto &[name, value] : settings)
        prologue += "; SET LOCAL " + name + " = " + literal(conn, value);
    runScript(conn, prologue);
    if (session) {
        const ParamTexts p(sessionParams(conn, *session));
        ResultGuard g {PQexecParams(conn, kSessionStep.c_str(), int(p.values.size()), nullptr,
                                    p.values.data(), p.lengths.data(), p.formats.data(), 0)};
        if (PQresultStatus(g.res) != PGRES_TUPLES_OK && !refusesSession(g.res))
            throw errorOf(conn, g.res);
        session->done = true;
        if (PQresultStatus(g.res) != PGRES_TUPLES_OK)
            return nullptr;
        session->rows = rowsOf(g.res);
    }
    return run(conn, sql, {});
}

std::vector<Value> PostgresDatabase::sessionParams(PGconn *conn, const SessionCheck &session) const
{
    return {Value(session.tokenHash), Value(session.now),
            Value(schema::readerSessionSignature(session.tokenHash, session.now, PQbackendPID(conn),
                                                 m_signingKey))};
}

void PostgresDatabase::begin()
{
    executeScript("BEGIN");
    m_inTransaction = true;
}

void PostgresDatabase::commit()
{
    m_inTransaction = false;
    executeScript("COMMIT");
}

void PostgresDatabase::rollback()
{
    m_inTransaction = false;
    PQclear(PQexec(m_conn, "ROLLBACK"));
}

std::string PostgresDatabase::dateTimeEquals(const std::string &column, const std::string &ph) const
{
    return "abs(extract(epoch from (" + column + " - " + ph + "::timestamp))) < 0.0005";
}

} // namespace srv
