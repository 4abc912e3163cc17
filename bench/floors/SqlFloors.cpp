/*
 * Times a list of SQL statements sent straight to the database, with no application server in
 * between. sqlStatementsUs chooses SQLite or PostgreSQL from the URL, and each back-end hands the
 * whole list as one run to medianOfRunsUs, so a figure is the time of the list, not of one
 * statement. Both read from the values of each row and count the rows across the runs. A total of
 * zero is an error, so that an empty result cannot pass for a fast one.
 */
#include "Floors.h"

#include <db/Database.h>
#include <db/PostgresDatabase.h>
#include <db/Schema.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace floors {
namespace {

// The median of 30 runs after 3 warm ones. Few runs: a statement of a large tree takes tens of
// milliseconds.
double medianOfRunsUs(const std::function<void()> &run)
{
    using Clock = std::chrono::steady_clock;
    // These runs fill the caches and are not timed.
    for (int i = 0; i < 3; ++i)
        run();
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // Index 15 of 30 is the upper of the two middle values; nth_element puts just that one in its
    // sorted place.
    std::nth_element(times.begin(), times.begin() + 15, times.end());
    return times[15];
}

// Owns the connection and closes it also when expect throws. It must not be copied, as both copies
// would finish the same connection.
struct PgConnection
{
    PGconn *conn;
    ~PgConnection() { PQfinish(conn); }
};

// Frees the result when it goes out of scope; a temporary passed to expect is cleared at the end
// of that statement, thrown or not.
struct PgResult
{
    PGresult *res;
    ~PgResult() { PQclear(res); }
};

// The text comes from the connection, which keeps only its latest error, so call this before
// sending the next command. A null result counts as a fatal error in libpq and throws here too.
void expect(PGconn *conn, const PgResult &r, ExecStatusType status)
{
    if (PQresultStatus(r.res) != status)
        throw std::runtime_error(std::string("postgresql: ") + PQerrorMessage(conn));
}

} // namespace

double sqliteStatementsUs(const std::string &path, const std::vector<std::string> &statements)
{
    sqlite3 *db = nullptr;
    // One thread uses it, as the server's reader: no mutex around every call, or the floor
    // would count a cost the server does not pay.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and that handle has to be
        // closed too.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path);
    }
    // rows adds up over all runs and is only compared with zero. sink gives the values read a use.
    std::size_t rows = 0, sink = 0;
    auto run = [&] {
        for (const std::string &sql : statements) {
            sqlite3_stmt *st = nullptr;
            // Preparing is inside the run, so parsing and planning are part of the SQLite figure
            // each time.
            if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
                throw std::runtime_error(sqlite3_errmsg(db));
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++rows;
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    switch (sqlite3_column_type(st, c)) {
                    case SQLITE_INTEGER:
                        sink += std::size_t(sqlite3_column_int64(st, c));
                        break;
                    case SQLITE_FLOAT:
                        sink += std::size_t(sqlite3_column_double(st, c));
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB:
                        sink += std::size_t(sqlite3_column_bytes(st, c));
                        break;
                    // A NULL has no value to fetch.
                    default:
                        break;
                    }
                }
            }
            sqlite3_finalize(st);
        }
    };
    double us = 0;
    try {
        us = medianOfRunsUs(run);
    } catch (...) {
        // The handle is a plain pointer, so it is closed by hand before the exception goes on.
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    if (rows == 0)
        throw std::runtime_error("the statements returned no rows");
    (void)sink;
    return us;
}

double postgresStatementsUs(const std::string &dsn, const std::vector<std::string> &statements,
                            const std::vector<int> &companies)
{
    srv::schema::ReaderLogin login;
    {
        // This handle is needed only to obtain the reader login, and the block closes it before
        // anything is measured.
        const auto server = srv::openDatabase(dsn);
        login = srv::schema::readerLogin(*server);
    }
    PgConnection reader {srv::PostgresDatabase::connectReader(dsn, login)};
    PGconn *conn = reader.conn;
    // The companies for the whole session, once: what every statement then pays is its own.
    const auto settings =
        srv::schema::readerCompanySettings(companies, PQbackendPID(conn), login.signingKey);
    // Two pairs of name and value for $1 to $4. The pointers lead into the strings of settings,
    // which must outlive the call.
    const char *values[] = {settings[0].first.c_str(), settings[0].second.c_str(),
                            settings[1].first.c_str(), settings[1].second.c_str()};
    // The false makes each setting last for the session. With true it would end with this
    // statement's own transaction, before the measured statements run.
    expect(
        conn,
        PgResult {PQexecParams(conn, "SELECT set_config($1, $2, false), set_config($3, $4, false)",
                               4, nullptr, values, nullptr, nullptr, 0)},
        PGRES_TUPLES_OK);
    std::vector<std::string> names;
    for (const std::string &sql : statements) {
        // The size is taken before the push, so the names are floor_1, floor_2 and so on, unique
        // within the session as prepared statements require.
        names.push_back("floor_" + std::to_string(names.size() + 1));
        expect(conn, PgResult {PQprepare(conn, names.back().c_str(), sql.c_str(), 0, nullptr)},
               PGRES_COMMAND_OK);
    }
    std::size_t rows = 0, sink = 0;
    const double us = medianOfRunsUs([&] {
        for (const std::string &name : names) {
            const PgResult r {PQexecPrepared(conn, name.c_str(), 0, nullptr, nullptr, nullptr, 0)};
            expect(conn, r, PGRES_TUPLES_OK);
            const int nt = PQntuples(r.res), nf = PQnfields(r.res);
            rows += std::size_t(nt);
            // For a NULL or empty value libpq returns an empty string ending in a zero byte, so
            // reading the first character is valid.
            for (int t = 0; t < nt; ++t)
                for (int f = 0; f < nf; ++f)
                    sink += std::size_t(PQgetlength(r.res, t, f))
                        + std::size_t(*PQgetvalue(r.res, t, f));
        }
    });
    if (rows == 0)
        throw std::runtime_error("the statements returned no rows (companies without rows?)");
    (void)sink;
    return us;
}

double sqlStatementsUs(const std::string &databaseUrl, const std::vector<std::string> &statements,
                       const std::vector<int> &companies)
{
    // "sqlite:" is 7 characters long, so "sqlite:/tmp/a.db" opens /tmp/a.db. The companies matter
    // only to PostgreSQL.
    if (srv::isInProcessUrl(databaseUrl))
        return sqliteStatementsUs(databaseUrl.substr(7), statements);
    return postgresStatementsUs(databaseUrl, statements, companies);
}

} // namespace floors
