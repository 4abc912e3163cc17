// The statement check of the ad-hoc provider takes any text from a client. It may refuse, never
// crash, hang or read out of bounds. And whatever it lets through must pass the database's own
// rules too (SQLite: authorizer and scoped views), with the same rows as on a plain connection,
// for a session of every company: the check never promises what the database then refuses, and
// the rules never change what a permitted statement answers. A guard that keeps the shapes of
// the statements it let through must decide every text, and the same text with other numbers,
// as the check does afresh.
#include "Errors.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/StatementGuard.h"
#include "db/StatementShape.h"

#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace {

const char *kRows = R"SQL(
INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'UNO', 'Uno S.A.', 1);
INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (2, 'DOS', 'Dos Ltda.', 2);
INSERT INTO NM_JEDES VALUES (1, 'D', 1, 'Jefe'), (1, 'D', 2, 'Analista'), (2, 'D', 1, 'Jefa');
INSERT INTO GN_ARBOL VALUES (1, 1, 'BI', 'Arbol uno', 'S'), (2, 1, 'BI', 'Arbol dos', 'S');
INSERT INTO GN_NIVEL VALUES (1, 1, 'BI', 1, 1, 'Nivel', NULL), (2, 1, 'BI', 1, 1, 'Nivel', NULL);
INSERT INTO GN_ANIVE VALUES (1, 1, 'BI', 10, NULL, 1, 1), (2, 1, 'BI', 20, 10, 1, 1);
INSERT INTO NM_ADESI VALUES ('U', '2024-01-01 00:00:00', 'A', 1, 'D', 1, 1, 'BI', 10);
INSERT INTO NM_ADESI VALUES ('U', '2024-01-02 00:00:00', 'M', 2, 'D', 1, 1, 'BI', 20);
)SQL";

struct Fixture
{
    std::string path;
    std::unique_ptr<srv::Database> db;

    Fixture()
    {
        spdlog::set_level(spdlog::level::off);
        path = (std::filesystem::temp_directory_path()
                / ("zuv-fuzz-guard-" + std::to_string(::getpid()) + ".db"))
                   .string();
        std::filesystem::remove(path);
        db = srv::openDatabase("sqlite:" + path);
        srv::schema::migrate(*db);
        db->executeScript(kRows);
    }
    ~Fixture()
    {
        db.reset();
        for (const char *suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(path + suffix);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

std::string text(const srv::ResultSet &rs)
{
    std::string out;
    for (const srv::Row &r : rs.rows) {
        for (const srv::Value &v : r)
            out += (v.isNull() ? std::string("\\N") : v.toText()) + '\t';
        out += '\n';
    }
    return out;
}

} // namespace

namespace {

struct Decision
{
    bool allowed = false;
    srv::CheckedSelect checked;

    bool operator==(const Decision &o) const
    {
        return allowed == o.allowed && checked.statement == o.checked.statement
            && checked.read == o.checked.read && checked.readsClock == o.checked.readsClock;
    }
};

Decision decide(srv::StatementGuard &guard, const std::string &sql)
{
    try {
        return {true, guard.check(sql, srv::schema::moduleTables())};
    } catch (const srv::RequestError &) {
        return {};
    }
}

constexpr size_t kWays = 6;

// The text with each of its numbers written another way (way 0 to kWays - 1), some of them of the
// other kind.
std::string renumbered(const std::string &sql, const srv::StatementShape &shape, size_t way)
{
    static const char *const integers[kWays] = {"0",          "7",          "0042",
                                                "2147483647", "2147483648", "1.5"};
    static const char *const others[kWays] = {"0.5", "1e3", "3.", ".25", "9999999999", "12"};
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i < shape.numbers().size(); ++i) {
        const srv::StatementShape::Number &n = shape.numbers()[i];
        const size_t pick = (way + i) % kWays;
        out.append(sql, at, n.start - at);
        out += n.integer ? integers[pick] : others[pick];
        at = n.end;
    }
    return out + sql.substr(at);
}

void sameAsAfresh(srv::StatementGuard &kept, const std::string &sql)
{
    static srv::StatementGuard afresh(0);
    if (!(decide(kept, sql) == decide(afresh, sql))) {
        std::fprintf(stderr, "a kept shape decided otherwise than the check:\n%s\n", sql.c_str());
        __builtin_trap();
    }
}

} // namespace

static bool hasSecondStatement(const std::string &sql)
{
    sqlite3 *mem = nullptr;
    sqlite3_open(":memory:", &mem);
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    sqlite3_prepare_v2(mem, sql.c_str(), int(sql.size()), &stmt, &tail);
    bool more = false;
    for (; tail && *tail; ++tail)
        if (!std::isspace(static_cast<unsigned char>(*tail))) {
            more = true;
            break;
        }
    sqlite3_finalize(stmt);
    sqlite3_close(mem);
    return more;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0) {
        // Kept across inputs: a shape one input left may decide for a later one.
        static srv::StatementGuard kept(64);
        const std::string text(reinterpret_cast<const char *>(data), size);
        sameAsAfresh(kept, text);
        const auto shape =
            text.find('\0') == std::string::npos ? srv::StatementShape::of(text) : std::nullopt;
        if (shape && !shape->numbers().empty())
            for (size_t way = 0; way < kWays; ++way)
                sameAsAfresh(kept, renumbered(text, *shape, way));
    }

    std::string sql;
    std::set<std::string> read;
    try {
        sql = srv::checkReadOnlySelect(std::string(reinterpret_cast<const char *>(data), size),
                                       srv::schema::moduleTables(), &read);
    } catch (const srv::RequestError &) {
        return 0;
    }
    srv::Database &db = *fixture().db;
    srv::ReadOnlyLimits limits;
    // Only the tables the check says it reads, as the server runs it: a table read beyond them
    // is refused, which the oracle below reports (a kept answer would miss that table's writes).
    limits.tables = read;
    limits.companies = {1, 2};
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    limits.maxRows = 100000;

    std::optional<srv::ResultSet> scoped, plain;
    std::optional<srv::DbError::Code> refused;
    try {
        scoped = db.queryReadOnly(sql, limits);
    } catch (const srv::DbError &e) {
        refused = e.code();
    }
    // The plain connection inside a transaction that is rolled back, whatever the text does.
    try {
        srv::Transaction tx(db);
        plain = db.query(sql);
    } catch (const srv::DbError &) {
    }
    if (refused == srv::DbError::Code::Timeout || refused == srv::DbError::Code::TooLarge)
        return 0;
    // The read-only path refuses any text SQLite reads as more than one statement, while the
    // plain path runs the first one alone: those two answers are not comparable.
    if (refused == srv::DbError::Code::Denied && plain && !hasSecondStatement(sql)) {
        std::fprintf(stderr, "the check let through what the database refuses:\n%s\n", sql.c_str());
        __builtin_trap();
    }
    if (scoped && plain && text(*scoped) != text(*plain)) {
        std::fprintf(stderr, "the rules changed the answer of:\n%s\n", sql.c_str());
        __builtin_trap();
    }
    return 0;
}
