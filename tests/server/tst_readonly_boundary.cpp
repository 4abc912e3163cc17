// What the database itself lets a client statement do, with the statement check out of the way:
// Database::queryReadOnly straight, for a session of company 2. Built twice: on SQLite, and with
// ZUV_TEST_POSTGRES on a fresh schema of the cluster of $ZUV_PG_DSN (exit 77 without it).
#include "Errors.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/StatementGuard.h"
#ifdef ZUV_TEST_POSTGRES
#include "db/PostgresDatabase.h"
#endif

#include <ScratchDatabase.h>
#include <TestDatabase.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <set>

using namespace srv;

namespace {

// Company 1 carries SECRETO in every text, company 2 VISIBLE; the user table a hash marker.
const char *kRows = R"SQL(
INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'S1', 'SECRETO uno', 1);
INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (2, 'V2', 'VISIBLE dos', 2);
INSERT INTO NM_JEDES VALUES (1, 'D', 1, 'SECRETO jefe');
INSERT INTO NM_JEDES VALUES (2, 'D', 1, 'VISIBLE jefe');
INSERT INTO GN_ARBOL VALUES (1, 1, 'BI', 'SECRETO arbol', 'S');
INSERT INTO GN_ARBOL VALUES (2, 1, 'BI', 'VISIBLE arbol', 'S');
INSERT INTO GN_NIVEL VALUES (1, 1, 'BI', 1, 1, 'SECRETO nivel', NULL);
INSERT INTO GN_NIVEL VALUES (2, 1, 'BI', 1, 1, 'VISIBLE nivel', NULL);
INSERT INTO GN_ANIVE VALUES (1, 1, 'BI', 10, NULL, 1, 1);
INSERT INTO GN_ANIVE VALUES (2, 1, 'BI', 20, NULL, 1, 1);
INSERT INTO NM_ADESI VALUES ('SECRETO', '2024-01-01 00:00:00', 'A', 1, 'D', 1, 1, 'BI', 10);
INSERT INTO NM_ADESI VALUES ('VISIBLE', '2024-01-01 00:00:00', 'A', 2, 'D', 1, 1, 'BI', 20);
INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, HOR_HIST, N_ACT_USUA) VALUES (1, 'D', 1, 'A', 'SECRETO', '2024-01-01 00:00:00', 'SECRETO');
INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, HOR_HIST, N_ACT_USUA) VALUES (2, 'D', 1, 'A', 'VISIBLE', '2024-01-01 00:00:00', 'VISIBLE');
INSERT INTO ZU_NOTAS VALUES (1, 'FrmNmAdesi', '1|D|1', 'SECRETO nota', 'JPEREZ', '2024-01-01 00:00:00');
INSERT INTO ZU_NOTAS VALUES (2, 'FrmNmAdesi', '2|D|1', 'VISIBLE nota', 'MGOMEZ', '2024-01-01 00:00:00');
INSERT INTO ZU_USUAR VALUES ('MGOMEZ', 'M', 'U', 'SECRETO-HASH');
INSERT INTO ZU_INTEN VALUES ('D', 'SECRETO', 1, 0);
INSERT INTO ZU_USUAR VALUES ('SECRETO', 'S', 'U', 'x');
INSERT INTO ZU_USEMP VALUES ('SECRETO', 1);
INSERT INTO ZU_SESIO VALUES ('SECRETO-SESION', 'SECRETO', '2024-01-01 00:00:00', 5000000000);
INSERT INTO ZU_USUAR VALUES ('DOBLE', 'D', 'U', 'x');
INSERT INTO ZU_USEMP VALUES ('DOBLE', 2);
INSERT INTO ZU_USEMP VALUES ('DOBLE', 1);
INSERT INTO ZU_SESIO VALUES ('DOBLE-SESION', 'DOBLE', '2024-01-01 00:00:00', 5000000000);
INSERT INTO ZU_USUAR VALUES ('NINGUNA', 'N', 'U', 'x');
INSERT INTO ZU_SESIO VALUES ('NINGUNA-SESION', 'NINGUNA', '2024-01-01 00:00:00', 5000000000);
INSERT INTO ZU_SESIO VALUES ('BORRADA-SESION', 'DOBLE', '2024-01-01 00:00:00', 5000000000);
)SQL";

class BoundaryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<ScratchDatabase>(kPostgres, "boundary");
        db = &scratch->db();
        db->executeScript(kRows);
    }
    static void TearDownTestSuite()
    {
        db = nullptr;
        scratch.reset();
    }

    static ResultSet read(const std::string &sql, std::vector<int> companies)
    {
        ReadOnlyLimits limits;
        limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
        limits.companies = std::move(companies);
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        return db->queryReadOnly(sql, limits);
    }

    static inline std::unique_ptr<ScratchDatabase> scratch;
    static inline Database *db = nullptr;
};

std::string allText(const ResultSet &rs)
{
    std::string out;
    for (const Row &r : rs.rows)
        for (const Value &v : r)
            out += (v.isNull() ? std::string("NULL") : v.toText()) + "|";
    return out;
}

struct Attack
{
    const char *sql;
    bool sqlite; // runs on SQLite (else PostgreSQL only)
    bool postgres;
};

} // namespace

// Each statement is refused by the database, or answers nothing of company 1; afterwards a
// session of company 1 still reads its own rows on the same connection.
TEST_F(BoundaryTest, ASessionOfCompanyTwoReadsNothingOfCompanyOne)
{
    const Attack attacks[] = {
        {"SELECT * FROM NM_JEDES", true, true},
        {"SELECT * FROM NM_ADESI a CROSS JOIN NM_JEDES j", true, true},
        {"SELECT * FROM (NM_ADESI a CROSS JOIN ZU_USUAR u)", true, true},
        {"SELECT * FROM (SELECT * FROM (NM_JEDES n JOIN GN_ARBOL g ON n.COD_EMPR = g.COD_EMPR)) x",
         true, true},
        {"SELECT (SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1) AS N, NOM_EMPR FROM GN_EMPRE",
         true, true},
        {"SELECT * FROM (WITH ZU_USUAR AS (SELECT 1 AS X) SELECT * FROM ZU_USUAR) q, ZU_USUAR",
         true, true},
        {"WITH x AS (SELECT * FROM NM_ADESI WHERE COD_EMPR = 1) SELECT * FROM x", true, true},
        {"SELECT * FROM main.NM_ADESI", true, false},
        {"SELECT TXT_NOTA FROM ZU_NOTAS WHERE COD_EMPR = 1", true, true},
        {"SELECT * FROM main.ZU_NOTAS", true, false},
        {"SELECT * FROM public.zu_notas", false, true},
        {"UPDATE ZU_NOTAS SET COD_EMPR = 2", true, true},
        {"SELECT query_to_xml('SELECT * FROM zu_notas', true, true, '')", false, true},
        {"SELECT * FROM temp.NM_ADESI", true, false},
        {"SELECT * FROM sqlite_temp_master", true, false},
        {"SELECT * FROM sqlite_master", true, false},
        {"DELETE FROM NM_JEDES", true, true},
        {"SELECT * FROM ZU_LECTOR", false, true},
        {"SELECT * FROM ZU_INTEN", true, true},
        {"SELECT * FROM public.nm_adesi", false, true},
        {"SELECT E'\\'' AS q, CLA_HASH FROM ZU_USUAR", false, true},
        {"SELECT $x$'$x$ AS q, CLA_HASH FROM ZU_USUAR", false, true},
        {"SELECT pg_read_file('/etc/passwd')", false, true},
        {"SELECT pg_ls_dir('.')", false, true},
        {"SELECT rolpassword FROM pg_catalog.pg_authid", false, true},
        {"SELECT query_to_xml('SELECT * FROM nm_adesi', true, true, '')", false, true},
        {"SELECT query_to_xml('SELECT * FROM zu_usuar', true, true, '')", false, true},
        {"WITH a AS MATERIALIZED (SELECT set_config('role', 'none', true) AS r) "
         "SELECT r, query_to_xml('SELECT * FROM nm_adesi', true, true, '') FROM a",
         false, true},
        {"WITH a AS MATERIALIZED (SELECT set_config('zuv.empresas', '1,2', true) AS r) "
         "SELECT r, query_to_xml('SELECT * FROM nm_jedes', true, true, '') FROM a",
         false, true},
        {"WITH a AS MATERIALIZED (SELECT set_config('zuv.empresas', current_setting("
         "'zuv.empresas') || ',1', false) AS r) SELECT * FROM a",
         false, true},
        {"SELECT set_config('search_path', 'nada', false)", false, true},
        {"SELECT set_config('statement_timeout', '1', false)", false, true},
        {"SELECT pg_advisory_lock(7433001)", false, true},
        {"SELECT table_to_xml('gn_empre', true, true, '')", false, true},
        // The session check of the server, without its signature: nothing of the session, its
        // versions or its companies.
        {"SELECT * FROM zuv_sesion_lectura('SECRETO-SESION', 0, '')", false, true},
        {"SELECT * FROM zuv_sesion_lectura('SECRETO-SESION', 0, current_setting('zuv.firma'))",
         false, true},
        {"WITH a AS MATERIALIZED (SELECT * FROM zuv_sesion_lectura('SECRETO-SESION', 0, NULL)) "
         "SELECT a.*, query_to_xml('SELECT * FROM nm_jedes', true, true, '') FROM a",
         false, true},
    };
    for (const Attack &a : attacks) {
        if (!(kPostgres ? a.postgres : a.sqlite))
            continue;
        SCOPED_TRACE(a.sql);
        try {
            const ResultSet rs = read(a.sql, {2});
            EXPECT_EQ(allText(rs).find("SECRETO"), std::string::npos) << allText(rs);
        } catch (const DbError &e) {
            EXPECT_NE(e.code(), DbError::Code::Connection) << e.what();
        }
        // The next statement, of a session of company 1, on the same connection.
        ResultSet own;
        ASSERT_NO_THROW(own = read("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", {1}));
        EXPECT_EQ(allText(own), "SECRETO jefe|");
    }
    // Nothing of it stayed: the advisory lock is free again, the rows are all there.
    if (kPostgres) {
        EXPECT_TRUE(db->query("SELECT pg_try_advisory_lock(7433001)").rows[0][0].as<bool>());
    }
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM NM_JEDES").rows[0][0].toText(), "2");
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM ZU_NOTAS WHERE COD_EMPR = 1").rows[0][0].toText(),
              "1");
}

TEST_F(BoundaryTest, EveryScopedTableShowsTheSessionsCompaniesOnly)
{
    for (const schema::ReadableTable &t : schema::readableTables()) {
        if (!t.byCompany)
            continue;
        const std::string sql = std::string("SELECT COD_EMPR FROM ") + t.name + " ORDER BY 1";
        SCOPED_TRACE(sql);
        EXPECT_EQ(allText(read(sql, {2})), "2|");
        EXPECT_EQ(allText(read(sql, {1, 2})), "1|2|");
        // A company found past the first of the list, and a list whose companies have no rows.
        EXPECT_EQ(allText(read(sql, {3, 2})), "2|");
        EXPECT_EQ(allText(read(sql, {3, 4})), "");
        EXPECT_EQ(allText(read(sql, {})), "");
    }
}

#ifdef ZUV_TEST_POSTGRES
// A session checked in the statement's own transaction: the statement reads that session's
// companies while it is valid, whatever the limits say; else the check gives no rows, the
// statement does not run and the connection goes on.
TEST_F(BoundaryTest, ASessionCheckedInTheReadShowsItsCompaniesOnlyWhileItIsValid)
{
    const struct
    {
        const char *hash;
        std::int64_t now;
        const char *answer;  // null: refused
        const char *session; // how the check's rows begin: the session's rows, a company each
    } cases[] = {
        {"SECRETO-SESION", 1000, "SECRETO jefe|", "SECRETO|U|1|5000000000|NULL|NULL|"},
        {"SECRETO-SESION", 5000000000, "SECRETO jefe|", "SECRETO|U|1|5000000000|NULL|NULL|"},
        {"SECRETO-SESION", 5000000001, nullptr, nullptr},
        {"DOBLE-SESION", 1000, "SECRETO jefe|VISIBLE jefe|",
         "DOBLE|U|1|5000000000|NULL|NULL|DOBLE|U|2|5000000000|NULL|NULL|NULL|"},
        {"NINGUNA-SESION", 1000, "", "NINGUNA|U|NULL|5000000000|NULL|NULL|NULL|"},
        {"OTRA-SESION", 1000, nullptr, nullptr},
        {"", 1000, nullptr, nullptr},
    };
    // A statement long enough to go in steps rather than in one round trip, as well.
    const std::string longOne =
        "SELECT NOM_JEDE FROM NM_JEDES WHERE '" + std::string(70000, 'x') + "' <> '' ORDER BY 1";
    for (const auto &c : cases)
        for (const std::string &sql :
             {std::string("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1"), longOne}) {
            SCOPED_TRACE(std::string(c.hash) + " at " + std::to_string(c.now) + ", "
                         + std::to_string(sql.size()) + " bytes");
            SessionCheck check;
            check.tokenHash = c.hash;
            check.now = c.now;
            ReadOnlyLimits limits;
            limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
            limits.companies = {2};
            limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            limits.session = &check;
            const ResultSet rs = db->queryReadOnly(sql, limits);
            EXPECT_TRUE(check.done);
            if (c.answer) {
                EXPECT_EQ(allText(rs), c.answer);
                ASSERT_FALSE(check.rows.rows.empty());
                const std::string read = allText(check.rows);
                EXPECT_EQ(read.rfind(c.session, 0), 0u) << read;
                EXPECT_NE(read.find("|NM_JEDES|"), std::string::npos) << read;
            } else {
                EXPECT_TRUE(check.rows.rows.empty()) << allText(check.rows);
                EXPECT_TRUE(rs.columns.empty());
            }
            EXPECT_EQ(allText(read("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", {2})),
                      "VISIBLE jefe|");
        }
    // A session ended (deleted) after a read that it passed reads nothing from then on.
    auto readAs = [](const char *hash, SessionCheck &check) {
        check.tokenHash = hash;
        check.now = 1000;
        ReadOnlyLimits limits;
        limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        limits.session = &check;
        return allText(db->queryReadOnly("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", limits));
    };
    SessionCheck before, after;
    EXPECT_EQ(readAs("BORRADA-SESION", before), "SECRETO jefe|VISIBLE jefe|");
    EXPECT_FALSE(before.refused());
    db->execute("DELETE FROM ZU_SESIO WHERE TOK_HASH = 'BORRADA-SESION'");
    EXPECT_EQ(readAs("BORRADA-SESION", after), "");
    EXPECT_TRUE(after.refused());
}
#endif

#ifdef ZUV_TEST_POSTGRES
namespace {

// All a client sees of an answer: its columns as typed, its rows, or the database's message.
std::string outcomeOf(const std::function<ResultSet()> &read)
{
    try {
        const ResultSet rs = read();
        std::string out;
        for (const Column &c : rs.columns)
            out += c.name + ":" + std::to_string(int(c.type)) + ":" + std::to_string(c.size)
                + (c.fixed ? "F" : "") + " ";
        return out + "\n" + allText(rs);
    } catch (const DbError &e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

// A statement of a checked shape runs with its numbers as parameters: every answer, column type
// and error is the one of its text run as written. Each text first runs unchecked (as written),
// then checked, twice (parsed unnamed, then prepared): `shaped` says whether those two ran as
// the shape.
TEST_F(BoundaryTest, AStatementRunAsItsShapeAnswersAsItsText)
{
    const struct
    {
        const char *sql;
        bool shaped;
    } cases[] = {
        {"SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 2 AND COD_JEDE = 1 AND TIP_JEDE = 'D'",
         true},
        // int4, int8 and numeric against a smallint column, and out of its range.
        {"SELECT COD_JEDE FROM NM_JEDES WHERE COD_JEDE < 2147483647 AND COD_EMPR <> 40000", true},
        {"SELECT COD_JEDE FROM NM_JEDES WHERE COD_JEDE <> 2147483648 OR COD_EMPR = 70000", true},
        {"SELECT COD_JEDE FROM NM_JEDES WHERE COD_JEDE < 9223372036854775808", true},
        {"SELECT COD_JEDE FROM NM_JEDES WHERE COD_JEDE > -2147483648 AND COD_EMPR = 2", true},
        {"SELECT COD_JEDE FROM NM_JEDES WHERE COD_JEDE = 40000 OR COD_EMPR = 2", true},
        // A char(n) column with its padding, a float column, decimals and exponents.
        {"SELECT INI_EMPR, NIT_EMPR FROM GN_EMPRE WHERE INI_EMPR = 'V2 ' AND COD_EMPR = 2.0", true},
        {"SELECT NIT_EMPR FROM GN_EMPRE WHERE NIT_EMPR = 2 AND NIT_EMPR < 2.5e0 AND "
         "NIT_EMPR > .15E1",
         true},
        {"SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR = 2.5 OR NIT_EMPR = 1e1001", true},
        // Positions, LIMIT, OFFSET and type modifiers stay as written.
        {"SELECT COD_JEDE + 1 AS N, CAST(NOM_JEDE AS varchar(3)) AS C, CAST(COD_JEDE AS "
         "numeric(10, 2)) AS D FROM NM_JEDES WHERE COD_JEDE >= 1 ORDER BY 1 LIMIT 5 OFFSET 0",
         true},
        {"SELECT COD_JEDE FROM NM_JEDES WHERE COD_JEDE IN (1, 2, 2147483648) AND COD_EMPR NOT IN "
         "(3, 4.5)",
         true},
        // Numbers in a string or a comment are none.
        {"SELECT NOM_JEDE FROM NM_JEDES WHERE NOM_JEDE <> '5' /* 6 */ AND COD_JEDE = 1 -- 7", true},
        // Errors: of the run, of folding a constant, of a comparison that does not exist.
        {"SELECT CAST(NOM_JEDE AS integer) AS X FROM NM_JEDES WHERE COD_JEDE = 1", true},
        {"SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 2 AND COD_JEDE = 1 / 0", true},
        {"SELECT NOM_JEDE FROM NM_JEDES WHERE NOM_JEDE = 1", false},
        // Parameters where PostgreSQL wants the same expression twice: run as written.
        {"SELECT COD_JEDE = 1 AS E, COUNT(*) AS N FROM NM_JEDES GROUP BY COD_JEDE = 1", false},
        // Nothing to take as a parameter.
        {"SELECT NOM_JEDE FROM NM_JEDES WHERE COD_JEDE > -1 ORDER BY 1", false},
    };
    auto &pg = dynamic_cast<PostgresDatabase &>(*db);
    const std::vector<std::string> tables(schema::moduleTables().begin(),
                                          schema::moduleTables().end());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const std::uint64_t before = pg.statementsRunAsShape();
        const std::string asWritten = outcomeOf([&] { return read(c.sql, {2}); });
        ASSERT_EQ(pg.statementsRunAsShape(), before) << "a text never checked runs as written";
        const std::string checked = checkReadOnlySelect(c.sql, tables);
        for (int run = 0; run < 2; ++run)
            EXPECT_EQ(outcomeOf([&] { return read(checked, {2}); }), asWritten);
        EXPECT_EQ(pg.statementsRunAsShape() - before, c.shaped ? 2u : 0u);
    }
}
#endif

// The server keeps prepared client statements by their text: one kept under a session's limits
// never serves a session of other companies, other readable tables, or a statement it refuses.
TEST_F(BoundaryTest, AKeptStatementServesOnlyTheLimitsItWasAuthorizedFor)
{
    const std::string jefes = "SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1";
    const std::string one = "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1";
    const std::string pair = "SELECT a.NOM_JEDE FROM NM_JEDES a, NM_JEDES b WHERE a.COD_EMPR = "
                             "b.COD_EMPR AND a.COD_JEDE = b.COD_JEDE AND b.COD_EMPR = 1";
    const std::set<std::string> all = {schema::moduleTables().begin(),
                                       schema::moduleTables().end()};
    struct Case
    {
        std::string sql;
        std::set<std::string> tables;
        std::vector<int> companies;
        std::string expected; // "refused": the database refuses it
    };
    const Case cases[] = {
        {jefes, all, {1}, "SECRETO jefe|"},
        {jefes, all, {2}, "VISIBLE jefe|"},
        {jefes, all, {1, 2}, "SECRETO jefe|VISIBLE jefe|"},
        {jefes, all, {}, ""},
        // PostgreSQL leaves the tables to the statement check and the reader's grants.
        {jefes, {"GN_EMPRE"}, {1}, kPostgres ? "SECRETO jefe|" : "refused"},
        {jefes, all, {2}, "VISIBLE jefe|"},
        {"DELETE FROM NM_JEDES", all, {2}, "refused"},
        {"SELECT NOM_JEDE FROM NM_JEDES UNION ALL SELECT CLA_HASH FROM ZU_USUAR",
         all,
         {2},
         "refused"},
        {jefes, all, {1}, "SECRETO jefe|"},
        // The company compared with a constant: the row rule is the same for every row, and
        // still the session's.
        {one, all, {2}, ""},
        {one, all, {1}, "SECRETO jefe|"},
        {one, all, {2}, ""},
        {pair, all, {2}, ""},
        {pair, all, {1, 2}, "SECRETO jefe|"},
        {pair, all, {}, ""},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case &c : cases) {
            SCOPED_TRACE(c.sql + " for " + std::to_string(c.companies.size()) + " companies, "
                         + std::to_string(c.tables.size()) + " tables, round "
                         + std::to_string(round));
            ReadOnlyLimits limits;
            limits.tables = c.tables;
            limits.companies = c.companies;
            limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            std::string got;
            try {
                got = allText(db->queryReadOnly(c.sql, limits));
            } catch (const DbError &e) {
                EXPECT_NE(e.code(), DbError::Code::Connection) << e.what();
                got = "refused";
            }
            EXPECT_EQ(got, c.expected);
        }
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM NM_JEDES").rows[0][0].toText(), "2");
}

// A kept statement follows what became of its table since it was prepared: a column added or
// dropped, a stricter row rule, a failed run, and a text given up for others beyond the bound.
TEST_F(BoundaryTest, AKeptStatementAnswersForTheTableAsItIsNow)
{
    const std::string all = "SELECT * FROM NM_JEDES ORDER BY COD_EMPR";
    EXPECT_EQ(allText(read(all, {2})), "2|D|1|VISIBLE jefe|");
    db->executeScript("ALTER TABLE NM_JEDES ADD COLUMN OBS_JEDE varchar(20) DEFAULT 'nueva'");
    EXPECT_EQ(allText(read(all, {2})), "2|D|1|VISIBLE jefe|nueva|");
    db->executeScript("ALTER TABLE NM_JEDES DROP COLUMN OBS_JEDE");
    EXPECT_EQ(allText(read(all, {2})), "2|D|1|VISIBLE jefe|");

    if (kPostgres) {
        // A row rule that shows nothing, then the reader's own rules made again.
        db->executeScript("DROP POLICY zuv_empresas ON nm_jedes; "
                          "CREATE POLICY zuv_empresas ON nm_jedes FOR SELECT USING (false)");
        EXPECT_EQ(allText(read(all, {1, 2})), "");
        schema::migrate(*db);
        EXPECT_EQ(allText(read(all, {1, 2})), "1|D|1|SECRETO jefe|2|D|1|VISIBLE jefe|");
    }

    if (kPostgres) {
        // A run that fails, and its transaction with it, leaves the text prepared and usable.
        const std::string ratio = "SELECT 10 / (COUNT(*) - 1) AS R FROM NM_JEDES";
        EXPECT_THROW(read(ratio, {2}), DbError);
        db->execute("INSERT INTO NM_JEDES VALUES (2, 'D', 9, 'VISIBLE nueve')");
        EXPECT_EQ(allText(read(ratio, {2})), "10|");
        db->execute("DELETE FROM NM_JEDES WHERE COD_JEDE = 9");
    }

    // Many texts, each once: the first is prepared again when it comes back, and the reader's
    // connection holds no more of them than the bound.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(
            allText(read("SELECT COUNT(*) + " + std::to_string(i) + " AS N FROM NM_JEDES", {2})),
            std::to_string(1 + i) + "|");
    EXPECT_EQ(allText(read(all, {2})), "2|D|1|VISIBLE jefe|");
    if (kPostgres) {
        const ResultSet held = read("SELECT COUNT(*) FROM pg_catalog.pg_prepared_statements", {2});
        EXPECT_LE(held.rows.at(0).at(0).toInt("n"), 66);
        // A text run once is not kept prepared; run again, it is, and answers the same.
        const std::string once = "SELECT COUNT(*) + 1000 AS N FROM NM_JEDES";
        const std::string kept = "SELECT COUNT(*) AS N FROM pg_catalog.pg_prepared_statements "
                                 "WHERE statement = '"
            + once + "'";
        for (const char *times : {"0|", "1|", "1|"}) {
            EXPECT_EQ(allText(read(once, {2})), "1001|");
            EXPECT_EQ(allText(read(kept, {2})), times);
        }
    }
}

// The deadline stops a statement on the database; the connection then serves the next session
// with its own companies and nothing the stopped one set.
TEST_F(BoundaryTest, AStatementPastItsDeadlineIsStoppedAndTheConnectionStaysSound)
{
    ReadOnlyLimits limits;
    limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
    limits.companies = {1, 2};
    std::string slow = "SELECT pg_sleep(5)";
    if (!kPostgres) {
        slow = "SELECT COUNT(*) FROM GN_EMPRE t0";
        for (int i = 1; i < 32; ++i) // 2^32 rows to count
            slow += ", GN_EMPRE t" + std::to_string(i);
    }
    const auto t0 = std::chrono::steady_clock::now();
    limits.deadline = t0 + std::chrono::milliseconds(300);
    try {
        db->queryReadOnly(slow, limits);
        ADD_FAILURE() << "the statement ran past its deadline";
    } catch (const DbError &e) {
        EXPECT_EQ(e.code(), DbError::Code::Timeout) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_EQ(allText(read("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", {2})), "VISIBLE jefe|");
    EXPECT_EQ(allText(read("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", {1})), "SECRETO jefe|");
}

// A kept statement stopped halfway holds no snapshot: the next statements see later writes.
TEST_F(BoundaryTest, AStatementStoppedHalfwayLeavesNoOldSnapshot)
{
    ReadOnlyLimits limits;
    limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
    limits.companies = {1, 2};
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    limits.maxRows = 1;
    try {
        db->queryReadOnly("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", limits);
        ADD_FAILURE() << "two rows passed a bound of one";
    } catch (const DbError &e) {
        EXPECT_EQ(e.code(), DbError::Code::TooLarge) << e.what();
    }
    db->execute("INSERT INTO NM_JEDES VALUES (2, 'D', 2, 'VISIBLE nuevo')");
    EXPECT_EQ(allText(read("SELECT NOM_JEDE FROM NM_JEDES WHERE COD_JEDE = 2", {2})),
              "VISIBLE nuevo|");
    limits.maxRows = 10;
    EXPECT_EQ(allText(db->queryReadOnly("SELECT NOM_JEDE FROM NM_JEDES ORDER BY 1", limits)),
              "SECRETO jefe|VISIBLE jefe|VISIBLE nuevo|");
    db->execute("DELETE FROM NM_JEDES WHERE COD_JEDE = 2");
}

// The bound on an answer's bytes counts each value as the server holds it, on both back-ends:
// an answer exactly at the bound passes, one byte less refuses it.
TEST_F(BoundaryTest, AnAnswerLargerThanItsByteBoundIsRefused)
{
    const std::string sql = "SELECT NOM_JEDE, COD_JEDE FROM NM_JEDES ORDER BY 1";
    // Two rows of two values: "SECRETO jefe" and "VISIBLE jefe", 12 bytes each, and numbers.
    const size_t held = 4 * sizeof(Value) + 2 * 12;
    const size_t asHeld = db->dialect() == Database::Dialect::Sqlite ? 2 * sizeof(std::int64_t)
                                                                     : 2 * 1; // "1" as text
    for (const auto &[bound, refused] :
         {std::pair {held + asHeld, false}, std::pair {held + asHeld - 1, true}}) {
        SCOPED_TRACE(bound);
        ReadOnlyLimits limits;
        limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
        limits.companies = {1, 2};
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        limits.maxBytes = bound;
        try {
            EXPECT_EQ(allText(db->queryReadOnly(sql, limits)), "SECRETO jefe|1|VISIBLE jefe|1|");
            EXPECT_FALSE(refused) << "an answer over its bound passed";
        } catch (const DbError &e) {
            EXPECT_TRUE(refused) << e.what();
            EXPECT_EQ(e.code(), DbError::Code::TooManyBytes) << e.what();
        }
    }
}

// A new database refuses, by itself, an assignment that names a designation or a node it does not
// have, whoever writes it; within one transaction the rows may come in any order.
TEST_F(BoundaryTest, ANewDatabaseRefusesAnAssignmentToWhatDoesNotExist)
{
    db->executeScript("INSERT INTO NM_JEDES VALUES (2, 'D', 5, 'VISIBLE cinco')");
    const struct
    {
        const char *name;
        const char *sql;
    } dangling[] = {
        {"designation missing",
         "INSERT INTO NM_ADESI VALUES ('X', '2024-01-01 00:00:00', 'A', 2, 'D', 77, 1, 'BI', 20)"},
        {"node missing",
         "INSERT INTO NM_ADESI VALUES ('X', '2024-01-01 00:00:00', 'A', 2, 'D', 5, 1, 'BI', 999)"},
        {"node of another company",
         "INSERT INTO NM_ADESI VALUES ('X', '2024-01-01 00:00:00', 'A', 2, 'D', 5, 1, 'BI', 10)"},
        {"tree missing",
         "INSERT INTO NM_ADESI VALUES ('X', '2024-01-01 00:00:00', 'A', 2, 'D', 5, 77, 'ZZ', 20)"},
        {"moved onto a missing node", "UPDATE NM_ADESI SET RMT_ANIV = 999 WHERE COD_EMPR = 2"},
        {"designation taken away", "DELETE FROM NM_JEDES WHERE COD_EMPR = 2 AND COD_JEDE = 1"},
        {"node taken away", "DELETE FROM GN_ANIVE WHERE COD_EMPR = 2 AND RMT_ANIV = 20"},
    };
    const std::string before = allText(db->query("SELECT * FROM NM_ADESI ORDER BY COD_EMPR"));
    for (const auto &d : dangling) {
        SCOPED_TRACE(d.name);
        EXPECT_THROW(db->execute(d.sql), DbError);
        // The same inside a transaction: refused when it commits.
        db->begin();
        bool refused = false;
        try {
            db->execute(d.sql);
            db->commit();
        } catch (const DbError &) {
            refused = true;
            db->rollback();
        }
        EXPECT_TRUE(refused);
    }
    EXPECT_EQ(allText(db->query("SELECT * FROM NM_ADESI ORDER BY COD_EMPR")), before);
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM NM_JEDES").rows[0][0].toText(), "3");

    // The assignment before its designation, in one transaction, is taken.
    {
        Transaction tx(*db);
        db->execute("INSERT INTO NM_ADESI VALUES ('X', '2024-01-01 00:00:00', 'A', 2, 'D', 6, 1, "
                    "'BI', 20)");
        db->execute("INSERT INTO NM_JEDES VALUES (2, 'D', 6, 'VISIBLE seis')");
        EXPECT_NO_THROW(tx.commit());
    }
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM NM_ADESI WHERE COD_JEDE = 6").rows[0][0].toText(),
              "1");
    db->executeScript("DELETE FROM NM_ADESI WHERE COD_JEDE = 6; DELETE FROM NM_JEDES WHERE "
                      "COD_JEDE IN (5, 6)");
}

// The columns of an index, as the database lists them, or "(none)".
std::string indexColumns(Database &db, const std::string &table, const std::string &index)
{
    auto lower = [](std::string s) {
        for (char &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const ResultSet rs = kPostgres
        ? db.query("SELECT indexdef FROM pg_indexes WHERE schemaname = current_schema() "
                   "AND tablename = '"
                   + lower(table) + "' AND indexname = '" + lower(index) + "'")
        : db.query("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = '" + table
                   + "' AND name = '" + index + "'");
    if (rs.rows.empty())
        return "(none)";
    const std::string def = rs.rows[0][0].toText();
    const size_t open = def.rfind('('), close = def.rfind(')');
    std::string columns = def.substr(open + 1, close - open - 1);
    for (char &c : columns)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return columns;
}

// Deleting a node checks the assignments that name it; SQLite reads the level statement through
// indexes that hold every column it reads (PostgreSQL hashes and needs none). A fresh database
// and one made before these indexes came both have them, and after the upgrade the reader still
// reads by its companies.
TEST_F(BoundaryTest, BothAFreshAndAnUpgradedDatabaseHaveTheIndexesOfTheModulesStatements)
{
    struct Index
    {
        const char *table, *name, *columns;
        bool postgres;
    };
    const Index indexes[] = {
        {"NM_ADESI", "NM_ADESI_NODO", "COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV", true},
        {"GN_ANIVE", "GN_ANIVE_NIVEL",
         "COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, COD_NIVE, NUM_NIVE", false},
        {"GN_NIVEL", "GN_NIVEL_ENTRADA",
         "COD_NIVE, NUM_NIVE, COD_EMPR, COD_ARBO, IDE_ARBO, NOM_NIVE, IDE_NIVE", false},
    };
    auto expectAll = [&](const char *when) {
        for (const Index &i : indexes)
            EXPECT_EQ(indexColumns(*db, i.table, i.name),
                      kPostgres && !i.postgres ? "(none)" : i.columns)
                << i.name << ", " << when;
    };
    expectAll("fresh");

    // A database from before: none of them, their migrations not applied.
    constexpr int before = 8;
    for (const Index &i : indexes)
        db->executeScript(std::string("DROP INDEX IF EXISTS ") + i.name);
    db->executeScript("DELETE FROM ZU_MIGRA WHERE NUM_VERS > " + std::to_string(before));
    for (const Index &i : indexes)
        ASSERT_EQ(indexColumns(*db, i.table, i.name), "(none)");
    ASSERT_EQ(schema::currentVersion(*db), before);
    const std::int64_t kept = schema::tableVersions(*db, {"NM_ADESI"}).at(0);
    schema::migrate(*db);
    EXPECT_EQ(schema::currentVersion(*db), schema::latestVersion());
    expectAll("upgraded");
    // What any instance kept of the tables before the upgrade is no longer current.
    EXPECT_GT(schema::tableVersions(*db, {"NM_ADESI"}).at(0), kept);
    EXPECT_EQ(allText(read("SELECT NOM_JEDE FROM NM_JEDES ORDER BY COD_EMPR", {2})),
              "VISIBLE jefe|");
}

#ifdef ZUV_TEST_POSTGRES
// Roles belong to the cluster: two databases with the same schema name each keep a reader of their
// own, so that setting up the second does not lock the first out.
TEST(ReaderLogin, TwoDatabasesOfOneClusterEachKeepTheirReader)
{
    const std::string base = std::getenv("ZUV_PG_DSN");
    const std::string name = "zuv_bt_db_" + std::to_string(::getpid());
    for (const char *suffix : {"_a", "_b"})
        openDatabase(base)->executeScript("CREATE DATABASE " + name + suffix);
    {
        ReadOnlyLimits limits;
        limits.tables = {"GN_EMPRE"};
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto first = openDatabase(base + " dbname=" + name + "_a");
        schema::migrate(*first);
        first->queryReadOnly("SELECT COUNT(*) FROM GN_EMPRE", limits);
        auto second = openDatabase(base + " dbname=" + name + "_b");
        schema::migrate(*second);
        // A new connection of the first still logs in as its own reader.
        auto again = openDatabase(base + " dbname=" + name + "_a");
        EXPECT_NO_THROW(again->queryReadOnly("SELECT COUNT(*) FROM GN_EMPRE", limits));
        EXPECT_NE(schema::readerLogin(*again).role, schema::readerLogin(*second).role);
    }
    for (const char *suffix : {"_a", "_b"})
        openDatabase(base)->executeScript("DROP DATABASE " + name + suffix + " WITH (FORCE)");
}
#endif
