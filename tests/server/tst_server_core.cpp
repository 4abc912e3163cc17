// The server's core in-process: the statement check, the statement builder, the date-time
// number, the comma text, the text helpers, the data versions and the answer cache, on their own;
// and the state the worker threads share (the connection pool, the sessions), which the
// ThreadSanitizer build runs.
#include "AnswerCache.h"
#include "Errors.h"
#include "ListenAddresses.h"
#include "Methods.h"
#include "PartPool.h"
#include "ProtoCodec.h"
#include "SessionStore.h"
#include "Text.h"
#include "Timer.h"
#include "Utf8.h"
#include "WireParts.h"
#include "db/ConnectionPool.h"
#include "db/Database.h"
#include "db/DateTimeNumber.h"
#include "db/DemoData.h"
#include "db/Schema.h"
#include "db/StatementGuard.h"
#include "db/TextFold.h"
#include "db/UpdateStatementBuilder.h"
#include "providers/Provider.h"

#include <ServerFixture.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>

using namespace srv;

namespace {
// Readable tables for the statement checks in these tests, and the default of decide(). The
// refused rows that name ZU_USUAR, ZU_SESIO or ZU_USEMP rest on those names staying out of this
// list, so adding one of them to the schema's module tables would turn the rows around.
const std::vector<std::string> &tables()
{
    return schema::moduleTables();
}
} // namespace

// One statement and whether the check must let it through. The text is a pointer to a string
// literal, so gtest may copy the case freely without anything owning the characters.
struct GuardCase
{
    const char *sql;
    bool allowed;
};

class StatementGuardTest : public ::testing::TestWithParam<GuardCase>
{
};

// A refusal has to be a RequestError of kind PermissionDenied that carries the Spanish text. An
// exception of another type is not caught here and fails the test by itself, so a parser error
// leaking out does not pass for a refusal.
TEST_P(StatementGuardTest, AcceptsReadsOfTheModulesTablesOnly)
{
    const GuardCase &c = GetParam();
    if (c.allowed) {
        EXPECT_NO_THROW(checkReadOnlySelect(c.sql, tables())) << c.sql;
    } else {
        try {
            // When the check accepts, control goes on to ADD_FAILURE, which records the failure
            // without throwing, so the handler below runs only for a real refusal.
            checkReadOnlySelect(c.sql, tables());
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const RequestError &e) {
            EXPECT_EQ(e.kind(), RequestError::Kind::PermissionDenied);
            EXPECT_NE(std::string(e.what()).find("Sentencia no permitida"), std::string::npos);
        }
    }
}

// Many rows come in pairs that differ in one point. A quote inside a comment must not open a
// string: in the row with "-- '" the table after the line break is still seen and refused. A WITH
// name counts only inside the query that declares it: "(WITH y AS ...) a, y" is refused because
// the outer y is no such name, while "WITH x AS ... a, x" passes because x was declared outside.
// An unclosed string and an empty text are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementGuardTest,
    ::testing::Values(
        GuardCase {
            "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'",
            true},
        GuardCase {"select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where "
                   "a.cod_empr = b.cod_empr",
                   true},
        GuardCase {
            "SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES\r\nWHERE COD_EMPR = 3\r\n  AND TIP_JEDE = 'D'",
            true},
        GuardCase {"SELECT * FROM NM_ADESI;", true},
        GuardCase {"SELECT NOM_ARBO FROM GN_ARBOL WHERE IDE_ARBO = 'O''B; DELETE FROM X'", true},
        GuardCase {"SELECT COUNT(*), MAX(NOM_JEDE) FROM NM_JEDES GROUP BY COD_EMPR ORDER BY 1",
                   true},
        GuardCase {"SELECT a.NOM_JEDE FROM NM_JEDES a JOIN NM_ADESI b ON a.COD_JEDE = b.COD_JEDE, "
                   "GN_ARBOL c",
                   true},
        GuardCase {"SELECT UPPER(NOM_JEDE) FROM NM_JEDES WHERE UPPER(NOM_JEDE) LIKE '%JEFE%'",
                   true},
        GuardCase {"SELECT x.n FROM (SELECT NOM_JEDE n FROM NM_JEDES) x", true},
        GuardCase {"SELECT CAST(COD_JEDE AS varchar(10)) FROM NM_JEDES", true},
        GuardCase {"WITH j AS (SELECT * FROM NM_JEDES) SELECT * FROM j", true},
        GuardCase {"SELECT * FROM NM_JEDES WHERE COD_JEDE IN (SELECT COD_JEDE FROM NM_ADESI)",
                   true},
        GuardCase {"SELECT * FROM ZU_USUAR", false},
        GuardCase {"SELECT * FROM NM_JEDES, ZU_USUAR", false},
        GuardCase {"SELECT * FROM NM_JEDES a JOIN ZU_SESIO s ON 1 = 1", false},
        GuardCase {"SELECT * FROM NM_JEDES WHERE COD_EMPR IN (SELECT COD_EMPR FROM ZU_USEMP)",
                   false},
        GuardCase {"SELECT * FROM NM_JEDES WHERE COD_EMPR IN ZU_USEMP", false},
        GuardCase {"SELECT * FROM public.NM_JEDES", false},
        GuardCase {"SELECT * FROM NM_JEDES; SELECT 1", false},
        GuardCase {"SELECT * FROM NM_JEDES /* x */", true},
        GuardCase {"SELECT * FROM NM_JEDES -- comentario", true},
        GuardCase {"SELECT 1 -- '\n FROM ZU_USUAR", false},
        GuardCase {"SELECT 1 /* ' */, CLA_HASH FROM ZU_USUAR", false},
        GuardCase {"SELECT * FROM (ZU_USUAR CROSS JOIN NM_ADESI)", false},
        GuardCase {"SELECT * FROM ((NM_JEDES a JOIN ZU_SESIO s ON true) CROSS JOIN NM_ADESI)",
                   false},
        GuardCase {"SELECT * FROM (NM_JEDES a CROSS JOIN NM_ADESI b)", true},
        GuardCase {"SELECT * FROM (WITH ZU_USUAR AS (SELECT 1) SELECT * FROM ZU_USUAR) q, ZU_USUAR",
                   false},
        GuardCase {"SELECT * FROM (WITH y AS (SELECT 2) SELECT * FROM y) a, y", false},
        GuardCase {"WITH x AS (SELECT 1) SELECT * FROM (WITH y AS (SELECT 2) SELECT * FROM y) a, x",
                   true},
        GuardCase {"WITH a AS (SELECT * FROM b), b AS (SELECT 1) SELECT * FROM a", false},
        GuardCase {"WITH \"Zu_usuar\" AS (SELECT 1) SELECT * FROM zu_usuar", false},
        GuardCase {"SELECT E'\\'', CLA_HASH FROM ZU_USUAR", false},
        GuardCase {"SELECT E'\\'' FROM NM_JEDES", true},
        GuardCase {"SELECT $a$ ' $a$, CLA_HASH FROM ZU_USUAR", false},
        GuardCase {"SELECT * FROM \"zu_usuar\"", false},
        GuardCase {"SELECT * FROM \"nm_jedes\"", true},
        GuardCase {"SELECT * FROM pg_authid", false},
        GuardCase {"SELECT * FROM pg_catalog.pg_class", false},
        GuardCase {"SELECT * FROM information_schema.tables", false},
        GuardCase {"SELECT pg_read_file('/etc/passwd')", false},
        GuardCase {"SELECT pg_ls_dir('.')", false},
        GuardCase {"SELECT set_config('search_path', 'nada', false)", false},
        GuardCase {"SELECT query_to_xml('SELECT * FROM ZU_USUAR', true, true, '')", false},
        GuardCase {"SELECT pg_catalog.upper(NOM_JEDE) FROM NM_JEDES", false},
        GuardCase {"SELECT 'pg_authid'::regclass", false}, GuardCase {"SELECT current_user", false},
        GuardCase {"SELECT * FROM NM_JEDES TABLESAMPLE SYSTEM (50)", false},
        GuardCase {"SELECT CAST(COD_JEDE AS text), COD_JEDE::varchar FROM NM_JEDES", true},
        GuardCase {"SELECT SUBSTRING(NOM_JEDE FROM 1 FOR 3), TRIM(NOM_JEDE), "
                   "EXTRACT(YEAR FROM CURRENT_DATE) FROM NM_JEDES",
                   true},
        GuardCase {"SELECT * INTO T FROM NM_JEDES", false},
        GuardCase {"SELECT * FROM NM_JEDES FOR UPDATE", false},
        GuardCase {"WITH d AS (DELETE FROM NM_ADESI RETURNING *) SELECT * FROM d", false},
        GuardCase {
            "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT * FROM r",
            false},
        GuardCase {"SELECT pg_sleep(10)", false},
        GuardCase {"SELECT current_setting('data_directory')", false},
        GuardCase {"SELECT * FROM generate_series(1, 10)", false},
        GuardCase {"SELECT * FROM NM_JEDES WHERE NOM_JEDE = 'sin cerrar", false},
        GuardCase {"UPDATE NM_ADESI SET ACT_ESTA = 'X'", false},
        GuardCase {"PRAGMA table_info(NM_ADESI)", false},
        GuardCase {"ATTACH DATABASE 'x' AS y", false}, GuardCase {"SELECT $$x$$", true},
        GuardCase {"", false}));

// What a kept answer depends on: every table read, wherever it is named, and no WITH name.
TEST(StatementGuardReadTest, NamesTheTablesAStatementReads)
{
    using Set = std::set<std::string>;
    // Expected names are in upper case however the statement writes them: gn_anive without quotes
    // and "gn_nivel" within quotes come back as GN_ANIVE and GN_NIVEL. The second row spreads its
    // four tables over a select list, a FROM, an EXISTS and a UNION branch, so a walk that skips
    // one of those places loses a name.
    const std::pair<const char *, Set> cases[] = {
        {"select a.rmt_aniv, b.* from gn_anive a, gn_nivel b", {"GN_ANIVE", "GN_NIVEL"}},
        {"SELECT (SELECT MAX(NOM_ARBO) FROM GN_ARBOL) FROM NM_JEDES WHERE EXISTS (SELECT 1 FROM "
         "NM_ADESI) UNION SELECT NOM_EMPR FROM GN_EMPRE",
         {"GN_ARBOL", "NM_JEDES", "NM_ADESI", "GN_EMPRE"}},
        {"WITH j AS (SELECT * FROM NM_JEDES) SELECT * FROM j, (SELECT * FROM \"gn_nivel\") n",
         {"NM_JEDES", "GN_NIVEL"}},
        // A WITH name that hides a table: the table is not read, what the WITH reads is.
        {"WITH gn_nivel AS (SELECT * FROM NM_ADESI) SELECT * FROM gn_nivel", {"NM_ADESI"}},
        {"SELECT 1", {}},
    };
    for (const auto &[sql, expected] : cases) {
        // A new set for each statement, so names left from an earlier row cannot make up for one
        // that is missing.
        Set read;
        checkReadOnlySelect(sql, tables(), &read);
        EXPECT_EQ(read, expected) << sql;
    }
}

// An answer that depends on the moment it is read must not be kept.
TEST(StatementGuardReadTest, TellsAStatementThatReadsTheClock)
{
    // The true rows reach the clock by keyword, by a date word in a string or by leaving an
    // argument out. ' NOW ' counts in spite of its case and blanks, and strftime('%Y') counts
    // because with a format alone SQLite takes the current time. With FEC_ALTA as its second
    // argument the same function reads only the row, so that answer may be kept.
    const std::pair<const char *, bool> cases[] = {
        {"SELECT CURRENT_DATE", true},
        {"SELECT NOM_NIVE FROM GN_NIVEL WHERE FEC_ALTA < CURRENT_TIMESTAMP", true},
        {"SELECT LOCALTIME FROM GN_NIVEL", true},
        {"SELECT date('now')", true},
        {"SELECT julianday(' NOW ') - julianday(FEC_ALTA) FROM GN_NIVEL", true},
        {"SELECT DATE()", true},
        {"SELECT strftime('%Y')", true},
        {"SELECT CAST('today' AS date)", true},
        {"SELECT 'Tomorrow'::timestamp", true},
        {"SELECT (SELECT MAX(NOM_ARBO) FROM GN_ARBOL WHERE FEC_ALTA > date('now'))", true},
        {"SELECT strftime('%Y', FEC_ALTA), date(FEC_ALTA) FROM GN_NIVEL", false},
        {"SELECT NOM_NIVE FROM GN_NIVEL WHERE NOM_NIVE = 'ahora'", false},
        {"SELECT * FROM GN_NIVEL", false},
    };
    for (const auto &[sql, clock] : cases) {
        // Starts as the opposite of what is expected, so a check that leaves the flag untouched
        // fails on the false rows as well as on the true ones.
        bool reads = !clock;
        checkReadOnlySelect(sql, tables(), nullptr, &reads);
        EXPECT_EQ(reads, clock) << sql;
    }
}

namespace {

// What a statement's check decides, or the message of its refusal.
struct Decided
{
    bool allowed = false;
    // Holds the statement to run when allowed and the refusal's message when not. Since it takes
    // part in the comparison, two refusals are equal only if they say the same.
    std::string statement;
    std::set<std::string> read;
    bool readsClock = false;

    // Compares all four members, so a kept shape that gave the right verdict but lost a table name
    // or the clock flag would still show as a difference.
    bool operator==(const Decided &) const = default;
};

// gtest prints a failed comparison through this operator; with it the message shows the verdict,
// the text, the tables and the clock instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Decided &d)
{
    os << (d.allowed ? "allowed [" : "refused [") << d.statement << "] reads";
    for (const std::string &t : d.read)
        os << ' ' << t;
    return os << (d.readsClock ? ", the clock" : "");
}

// Turns the outcome of a check, returned or thrown, into a value that can be compared. Only
// RequestError is caught; another exception passes through and, inside a thread, would end the
// process.
Decided decide(StatementGuard &guard, const std::string &sql,
               const std::vector<std::string> &readable = tables())
{
    try {
        CheckedSelect c = guard.check(sql, readable);
        return {true, c.statement, c.read, c.readsClock};
    } catch (const RequestError &e) {
        EXPECT_EQ(e.kind(), RequestError::Kind::PermissionDenied) << sql;
        // A refusal reports no tables and no clock, whatever the check had found before it
        // stopped, so two refusals differ at most in their message.
        return {false, e.what(), {}, false};
    }
}

} // namespace

// A statement kept by its shape decides for another text only where the check would decide the
// same for it. Each row checks `first` with a guard that keeps shapes, then `then`: its answer
// must be the one a guard that keeps nothing gives, and come from the kept shape exactly when
// `shared` says.
TEST(StatementShapeTest, AKeptShapeDecidesOnlyWhatTheCheckWouldDecide)
{
    // The two expectations are about the second text alone. In the float rows, for instance,
    // float(10) is accepted first and float(100) must then be refused, which gives allowed = false
    // although the first statement passed.
    struct Case
    {
        const char *first;
        const char *then;
        bool allowed;
        bool shared;
    };
    const char *designation =
        "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'";
    // A shape is shared when the texts differ only in numbers that the check does not look at and
    // that are of one kind. 25 and 0026 are both small integers and share; 1 and 2147483648 do
    // not, since the second is past the int4 maximum of 2147483647 and is read as another kind of
    // token. Strings, quoted names and negative numbers have to match as written, or the second
    // text goes through the full check.
    const Case cases[] = {
        // Other numbers of the same kind, where the check reads no value.
        {designation,
         "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 3 AND COD_JEDE = 0026 AND TIP_JEDE = 'D'",
         true, true},
        {"SELECT * FROM NM_JEDES ORDER BY 1 LIMIT 10 OFFSET 0",
         "SELECT * FROM NM_JEDES ORDER BY 2 LIMIT 99 OFFSET 7", true, true},
        {"SELECT CAST(COD_JEDE AS varchar(10)), 1.5, 2e3 FROM NM_JEDES",
         "SELECT CAST(COD_JEDE AS varchar(99)), 0.25, 7e1 FROM NM_JEDES", true, true},
        {"SELECT 'Año', 1 FROM NM_JEDES", "SELECT 'Año', 2 FROM NM_JEDES", true, true},
        {"SELECT $q$'$q$, E'\\'', 1 FROM NM_JEDES /* 1 */ -- 1",
         "SELECT $q$'$q$, E'\\'', 2 FROM NM_JEDES /* 1 */ -- 1", true, true},
        // The statement ends at its semicolon, in the new text too.
        {"SELECT 1 FROM NM_JEDES; -- fin", "SELECT 22 FROM NM_JEDES; -- fin", true, true},
        {"SELECT 1 FROM NM_JEDES -- fin\n", "SELECT 22 FROM NM_JEDES -- fin\n", true, true},
        {";SELECT 1 FROM NM_JEDES", ";SELECT 22 FROM NM_JEDES", true, false},
        // A number the grammar reads itself: float(p) picks a type or is refused.
        {"SELECT CAST(COD_JEDE AS float(10)) FROM NM_JEDES",
         "SELECT CAST(COD_JEDE AS float(100)) FROM NM_JEDES", false, false},
        {"SELECT CAST(COD_JEDE AS float(10)) FROM NM_JEDES",
         "SELECT CAST(COD_JEDE AS float(30)) FROM NM_JEDES", true, false},
        // Other kinds of token in the same place.
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE = 1",
         "SELECT * FROM NM_JEDES WHERE COD_JEDE = 2147483648", true, false},
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE = 1", "SELECT * FROM NM_JEDES WHERE COD_JEDE = $1",
         false, false},
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE = -1", "SELECT * FROM NM_JEDES WHERE COD_JEDE = -2",
         true, false},
        // Strings are read for the clock: they stay as written.
        {"SELECT CAST('2024-01-01' AS date) FROM NM_JEDES",
         "SELECT CAST('today' AS date) FROM NM_JEDES", true, false},
        {"SELECT date('2024-01-01')", "SELECT date('now')", true, false},
        // Unicode escapes, whose positions the lexer reports short, and their escape character.
        {"SELECT * FROM U&\"nm_jedes\"", "SELECT * FROM U&\"zu_usuar\"", false, false},
        {"SELECT * FROM U&\"!004e!004d_JEDES\" UESCAPE '!'",
         "SELECT * FROM U&\"!005a!0055_USUAR\" UESCAPE '!'", false, false},
        {"SELECT * FROM U&\"x004ex004d_JEDES\" UESCAPE 'x'",
         "SELECT * FROM U&\"x004ex004d_JEDES\" UESCAPE 'y'", false, false},
        {"SELECT U&'2024-01-01'::date", "SELECT U&'now'::date", true, false},
        // A refusal is never kept, and a text that does not parse shares nothing.
        {"SELECT CAST(COD_JEDE AS float(100)) FROM NM_JEDES",
         "SELECT CAST(COD_JEDE AS float(10)) FROM NM_JEDES", true, false},
        {"SELECT 1 FROM NM_JEDES WHERE", "SELECT 2 FROM NM_JEDES WHERE", false, false},
        {"SELECT 1 FROM NM_JEDES; SELECT 2", "SELECT 1 FROM NM_JEDES; SELECT 3", false, false},
        {"SELECT 1 FROM NM_JEDES", "SELECT 1a FROM NM_JEDES", false, false},
    };
    for (const Case &c : cases) {
        // New guards for each row, so that decidedByShape() below counts this row's statements
        // only and no shape of an earlier row can answer.
        StatementGuard kept;
        StatementGuard afresh(0);
        // The first text meets an empty guard and so gets the full check. Comparing it as well
        // shows that keeping shapes does not alter the decision that creates one.
        EXPECT_EQ(decide(kept, c.first), decide(afresh, c.first)) << c.first;
        // The result is held in a variable because a second call on the same guard could itself be
        // answered by shape and spoil the count checked below.
        const Decided then = decide(kept, c.then);
        EXPECT_EQ(then, decide(afresh, c.then)) << c.first << "\nthen " << c.then;
        EXPECT_EQ(then.allowed, c.allowed) << c.then;
        // The count can reach only 1 here: the first text finds nothing kept, and the second is
        // the one text that may find a shape. A verdict that is right but came by the wrong way
        // still fails at this point.
        EXPECT_EQ(kept.decidedByShape(), c.shared ? 1u : 0u) << c.first << "\nthen " << c.then;
    }
}

// If the list of readable tables were left out of the key, the second statement would find the
// shape kept by the first and be allowed to read NM_JEDES although its list names only NM_ADESI.
TEST(StatementShapeTest, TheTablesAStatementMayReadArePartOfItsShape)
{
    StatementGuard guard;
    const std::string sql = "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_JEDE = 1";
    EXPECT_TRUE(decide(guard, sql).allowed);
    // Only the number differs from the first statement, and numbers compared with a column are
    // shared, so the other list is the one thing that can lead to a refusal.
    EXPECT_FALSE(
        decide(guard, "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_JEDE = 2", {"NM_ADESI"}).allowed);
}

// A checked statement as the database may run it for every text of its shape: only numbers
// compared with a column become parameters, each typed as the number written on its own
// (4 int4, 8 int8, N numeric); "" where nothing is.
TEST(StatementShapeTest, OnlyNumbersComparedWithAColumnRunAsParameters)
{
    // The types string has one letter per parameter in the order $1, $2 and so on, so "488N" says
    // that $1 is int4, $2 and $3 are int8 and $4 is numeric.
    struct Case
    {
        const char *sql;
        const char *text;
        const char *types;
    };
    // The type follows the value, not the number of digits: 2147483647 is the last int4 and
    // 2147483648 the first int8, 9223372036854775807 the last int8 and the next number numeric.
    // Leading zeros add nothing, so 0002147483647 is still int4. Numbers in arithmetic, in a cast,
    // in ORDER BY or compared with another constant stay in the text, and when no other number is
    // left there is no shaped statement at all.
    const Case cases[] = {
        {"SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'",
         "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = $1 AND COD_JEDE = $2 AND TIP_JEDE = 'D'",
         "44"},
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE < 2147483647 OR 2147483648 <= COD_JEDE "
         "OR COD_JEDE = 9223372036854775807 OR COD_JEDE = 9223372036854775808",
         "SELECT * FROM NM_JEDES WHERE COD_JEDE < $1 OR $2 <= COD_JEDE OR COD_JEDE = $3 OR "
         "COD_JEDE = $4",
         "488N"},
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE = 0002147483647 OR COD_JEDE <> 1.5 OR "
         "COD_JEDE > 1e3 OR COD_JEDE > .5E-2 OR COD_JEDE > 1e1001",
         "SELECT * FROM NM_JEDES WHERE COD_JEDE = $1 OR COD_JEDE <> $2 OR COD_JEDE > $3 OR "
         "COD_JEDE > $4 OR COD_JEDE > 1e1001",
         "4NNN"},
        {"SELECT * FROM NM_JEDES n WHERE n.COD_JEDE IN (1, 2) AND COD_EMPR NOT IN (3)",
         "SELECT * FROM NM_JEDES n WHERE n.COD_JEDE IN ($1, $2) AND COD_EMPR NOT IN ($3)", "444"},
        // Negative numbers are fixed by the check; strings and comments hold no numbers.
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE > -1 AND NOM_JEDE <> '5' /* 6 */ AND COD_EMPR = 7 "
         "-- 8",
         "SELECT * FROM NM_JEDES WHERE COD_JEDE > -1 AND NOM_JEDE <> '5' /* 6 */ AND COD_EMPR = $1 "
         "-- 8",
         "4"},
        // Positions, type modifiers, LIMIT and arithmetic stay as written.
        {"SELECT CAST(NOM_JEDE AS varchar(30)), CAST(COD_JEDE AS numeric(10, 2)), COD_JEDE + 1 "
         "FROM NM_JEDES WHERE COD_JEDE = 1 ORDER BY 1 LIMIT 5 OFFSET 2",
         "SELECT CAST(NOM_JEDE AS varchar(30)), CAST(COD_JEDE AS numeric(10, 2)), COD_JEDE + 1 "
         "FROM NM_JEDES WHERE COD_JEDE = $1 ORDER BY 1 LIMIT 5 OFFSET 2",
         "4"},
        {"SELECT 1 FROM NM_JEDES WHERE COD_JEDE + 1 = 2 OR 1 = 1 OR COD_JEDE = 2::int2 OR "
         "NM_JEDES.* = 4",
         "", ""},
        {"SELECT * FROM NM_JEDES GROUP BY 1, COD_EMPR ORDER BY 2", "", ""},
        // The statement without its end.
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE = 1; -- fin",
         "SELECT * FROM NM_JEDES WHERE COD_JEDE = $1", "4"},
    };
    for (const Case &c : cases) {
        StatementGuard guard;
        // shaped() is asked with the statement that the check returned, not with the text given.
        // The last row shows the difference: the check drops the semicolon and the comment after
        // it, and the shaped text has neither.
        const std::string statement = guard.check(c.sql, tables()).statement;
        const std::optional<ShapedStatement> shaped = guard.shaped(statement);
        std::string types;
        if (shaped) {
            for (const ShapedStatement::Type t : shaped->types)
                types += t == ShapedStatement::Type::Int4 ? '4'
                    : t == ShapedStatement::Type::Int8    ? '8'
                                                          : 'N';
            std::string rebuilt = shaped->text;
            // Puts the values back from the highest number down. When "$1" is searched for, a
            // "$10" or "$12" has already been replaced, so its first two characters cannot be
            // taken for the shorter parameter.
            for (size_t i = shaped->values.size(); i > 0; --i) {
                const std::string param = "$" + std::to_string(i);
                rebuilt.replace(rebuilt.find(param), param.size(), shaped->values[i - 1]);
            }
            // Going back to the exact statement shows that each value keeps its spelling, such as
            // .5E-2 or 0002147483647, and stands at its own parameter.
            EXPECT_EQ(rebuilt, statement) << "its values are its numbers as written";
        }
        // A statement with nothing to turn into a parameter yields no value, which the table
        // writes as an empty text and empty types.
        EXPECT_EQ(shaped ? shaped->text : "", c.text) << c.sql;
        EXPECT_EQ(types, c.types) << c.sql;
    }
}

// Another text of a checked shape runs as it, with its own numbers, only where it writes the fixed
// numbers the same; a shape never checked runs as written.
TEST(StatementShapeTest, AShapeServesTheTextsThatShareItsDecision)
{
    StatementGuard guard;
    // Checks first and asks for the shape afterwards. The order matters, because shaped() answers
    // only for a shape that a check of this same guard has kept.
    const auto shapedAfter = [&](const std::string &sql) {
        return guard.shaped(guard.check(sql, tables()).statement);
    };
    // The guard is still empty, so even a plain statement that could have a parameter gets
    // nothing.
    EXPECT_FALSE(guard.shaped("SELECT * FROM NM_JEDES WHERE COD_JEDE = 1"));
    ASSERT_TRUE(shapedAfter("SELECT * FROM NM_JEDES WHERE COD_JEDE > -1 AND COD_EMPR = 1"));
    // This text itself is never checked. It is served by the shape of the statement before it,
    // since -1 is the same in both, and only the 1 that became $1 is now 99.
    const auto other = guard.shaped("SELECT * FROM NM_JEDES WHERE COD_JEDE > -1 AND COD_EMPR = 99");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text, "SELECT * FROM NM_JEDES WHERE COD_JEDE > -1 AND COD_EMPR = $1");
    EXPECT_EQ(other->values, std::vector<std::string> {"99"});
    // A negative number is part of the fixed text, so -2 in place of -1 is another shape, and that
    // one was not checked.
    EXPECT_FALSE(guard.shaped("SELECT * FROM NM_JEDES WHERE COD_JEDE > -2 AND COD_EMPR = 1"));
    // Integers beyond int4 are numbers of the other kind: int8 or numeric by their value.
    const auto int8 = shapedAfter("SELECT * FROM NM_JEDES WHERE COD_EMPR = 3000000000");
    // 3000000000 is past int4 but fits int8, while this number is past 9223372036854775807 and
    // must be numeric. Both are integers beyond int4, so the check of the first serves the second.
    const auto numeric =
        guard.shaped("SELECT * FROM NM_JEDES WHERE COD_EMPR = 99999999999999999999");
    ASSERT_TRUE(int8 && numeric);
    EXPECT_EQ(int8->text, numeric->text);
    // The texts are the same, with $1 in the place of the number, but the parameter has another
    // type in each, so the keys have to tell them apart.
    EXPECT_NE(int8->key, numeric->key);
    // A guard that keeps no shapes has nothing to serve, so statements run as written with it.
    EXPECT_FALSE(StatementGuard(0).shaped("SELECT * FROM NM_JEDES WHERE COD_EMPR = 1"));
}

// Few shapes kept, many in turn, from several threads: every answer is still the check's own.
TEST(StatementShapeTest, ABoundedSetSharedByThreadsAnswersAsTheCheck)
{
    // Room for two shapes while four are in use, so shapes are pushed out and kept again all
    // through the run. The expected answers come from a guard that keeps none.
    StatementGuard kept(2);
    StatementGuard afresh(0);
    // The third shape reads a table outside the list and is refused each time, so accepted and
    // refused statements alternate in the same guard.
    const char *shapes[] = {"SELECT NOM_JEDE FROM NM_JEDES WHERE COD_JEDE = ",
                            "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_ARBO = ",
                            "SELECT * FROM ZU_USUAR WHERE COD_USUA = ",
                            "SELECT RMT_ANIV FROM GN_ANIVE WHERE RMT_ANIV > "};
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts at another shape, as (i + t) % 4 says: at i = 0 thread 0 takes
            // the first and thread 3 the last. The number at the end changes with i, so a thread's
            // own texts do not repeat and a hit has to come by shape.
            for (int i = 0; i < 200; ++i) {
                const std::string sql = shapes[(i + t) % 4] + std::to_string(i);
                if (decide(kept, sql) != decide(afresh, sql))
                    ++wrong;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // The number of hits depends on how the threads interleave, so the test asks only that there
    // were some. With none, the comparison above would have tested nothing but the full check.
    EXPECT_GT(kept.decidedByShape(), 0u);
}

TEST(UpdateStatementBuilderTest, WhereUsesOriginalValuesAndIsNullForNull)
{
    auto db = openDatabase("sqlite::memory:");
    Delta delta;
    // The values of a row belong to these fields by position: the fourth value is IDE_ARBO's, the
    // sixth RMT_ANIV's. The fifth field is no column of the table, and its name holds SQL text, so
    // it must not reach the statement in any form.
    delta.fields = {{"COD_EMPR", 7},
                    {"TIP_JEDE", 7},
                    {"COD_JEDE", 7},
                    {"IDE_ARBO", 3},
                    {"DtfNmbDesig; DROP TABLE NM_ADESI", 3},
                    {"RMT_ANIV", 1}};
    UpdateStatementBuilder b(*db, schema::nmAdesi(), delta);
    DeltaRow row;
    row.kind = DeltaRow::Kind::Modify;
    // IDE_ARBO was null when the row was read. The condition therefore has to be "is null" without
    // a parameter, because in SQL a comparison with = never matches a null.
    row.original = {Value(1), Value("D"), Value(25), Value(), Value("x"), Value(3)};
    row.current = {Value(1), Value("D"), Value(25), Value("BI"), Value("y"), Value(4)};
    row.changed = {false, false, false, true, true, true};
    // Parameters are numbered through both parts of the statement: ?1 and ?2 are the new values BI
    // and 4, and ?3 to ?5 the original 1, D and 25.
    BuiltStatement st = b.build(row);
    // The unknown field takes no part; RMT_ANIV is written but, not being in where, not compared.
    EXPECT_EQ(st.sql,
              "UPDATE NM_ADESI SET IDE_ARBO = ?1, RMT_ANIV = ?2 WHERE COD_EMPR = ?3 and "
              "TIP_JEDE = ?4 and COD_JEDE = ?5 and IDE_ARBO is null");
    // Five and not six, since the null in the condition takes no parameter.
    ASSERT_EQ(st.params.size(), 5u);
    EXPECT_EQ(st.params[0], Value("BI"));
    EXPECT_EQ(st.params[4], Value(std::int64_t(25)));

    row.kind = DeltaRow::Kind::Insert;
    // IDE_ARBO is null in the new row and is left out of the column list. The change marks are
    // still those of the modify, false for the three key fields, yet these are written: an insert
    // does not go by the marks.
    row.current = {Value(1), Value("D"), Value(25), Value(), Value("y"), Value(4)};
    st = b.build(row);
    EXPECT_EQ(
        st.sql,
        "INSERT INTO NM_ADESI (COD_EMPR, TIP_JEDE, COD_JEDE, RMT_ANIV) VALUES (?1, ?2, ?3, ?4)");

    // A delete finds its row by the original values, with the same condition as the update, and
    // again leaves out RMT_ANIV.
    row.kind = DeltaRow::Kind::Delete;
    st = b.build(row);
    EXPECT_EQ(st.sql,
              "DELETE FROM NM_ADESI WHERE COD_EMPR = ?1 and TIP_JEDE = ?2 and COD_JEDE = ?3 and "
              "IDE_ARBO is null");

    row.kind = DeltaRow::Kind::Modify;
    // Only the unknown field is marked as changed, so there is nothing to set. The builder then
    // gives an empty statement, which the caller has to take as nothing to run.
    row.changed = {false, false, false, false, true, false};
    EXPECT_TRUE(b.build(row).sql.empty());

    // No change marks at all: the fields whose values differ are written.
    row.changed.clear();
    row.original = {Value(1), Value("D"), Value(25), Value("BI"), Value("x"), Value(3)};
    row.current = {Value(1), Value("D"), Value(25), Value("BI"), Value("y"), Value(9)};
    EXPECT_EQ(b.build(row).sql,
              "UPDATE NM_ADESI SET RMT_ANIV = ?1 WHERE COD_EMPR = ?2 and TIP_JEDE = ?3 and "
              "COD_JEDE = ?4 and IDE_ARBO = ?5");
}

TEST(UpdateStatementBuilderTest, DateTimesCompareToTheMillisecond)
{
    auto db = openDatabase("sqlite::memory:");
    Delta delta;
    delta.fields = {{"COD_EMPR", 7}, {"TIP_JEDE", 7}, {"COD_JEDE", 7}, {"ACT_HORA", 3}};
    UpdateStatementBuilder b(*db, schema::nmAdesi(), delta);
    DeltaRow row;
    row.kind = DeltaRow::Kind::Delete;
    row.original = {Value(1), Value("D"), Value(2), Value(DateTime {45000.25})};
    // The date is the fourth compared field, so its parameter is ?4. The condition takes the
    // distance between two moments instead of comparing for equality, since a time kept as a
    // fraction of a day and one kept as text need not agree to the last digit.
    EXPECT_NE(b.build(row).sql.find("abs(julianday(ACT_HORA) - julianday(?4))"), std::string::npos);
}

TEST(DateTimeNumberTest, KnownValuesAndRoundTrips)
{
    // The number counts days from 1899-12-30 and its fraction is the time of day. 2.75 is two days
    // later, 1900-01-01, and three quarters of a day, 18:00; 36526.125 is 2000-01-01 and an eighth
    // of a day, 03:00.
    EXPECT_EQ(datetime::toText(0), "1899-12-30 00:00:00.000");
    EXPECT_EQ(datetime::toText(2.75), "1900-01-01 18:00:00.000");
    EXPECT_EQ(datetime::toText(36526.125), "2000-01-01 03:00:00.000");
    EXPECT_DOUBLE_EQ(*datetime::fromText("2000-01-01 03:00:00"), 36526.125);
    EXPECT_DOUBLE_EQ(*datetime::fromText("2000-01-01"), 36526.0);
    EXPECT_FALSE(datetime::fromText("ayer").has_value());
    // The round trip compares texts and not numbers. The text stops at the millisecond, so
    // 45000.123456789 cannot come back exactly, but the text made from it must read and write as
    // itself.
    for (double d : {45291.999999, 45000.123456789, 1.5, 73050.5}) {
        const std::string t = datetime::toText(d);
        EXPECT_EQ(datetime::toText(*datetime::fromText(t)), t) << d;
    }
}

// The stored forms are read without the C library, the others with it: both give what the text
// says, to the millisecond, and refuse what is no date.
TEST(DateTimeNumberTest, ReadsEveryFormOfText)
{
    using datetime::fromCivil;
    // A row without days is a text that has to be refused. Fractions of a second are rounded to
    // the millisecond: 30.1236 gives 30.124, and 13:45:59.9996 rounds up to a full minute and has
    // to carry to 13:46:00. An offset such as +02 is accepted but does not move the time.
    const struct
    {
        const char *text;
        std::optional<double> days;
    } cases[] = {
        {"2024-02-29 13:45:30.250", fromCivil(2024, 2, 29, 13, 45, 30.25)},
        {"2024-02-29T13:45:30.250", fromCivil(2024, 2, 29, 13, 45, 30.25)},
        {"2024-02-29 13:45:30", fromCivil(2024, 2, 29, 13, 45, 30)},
        {"2024-02-29 13:45", fromCivil(2024, 2, 29, 13, 45)},
        {"2024-02-29 13:45:30.1236", fromCivil(2024, 2, 29, 13, 45, 30.124)},
        {"2024-02-29 13:45:59.9996", fromCivil(2024, 2, 29, 13, 46, 0)},
        {"1899-12-30 00:00:00.000", 0.0},
        // not as stored: the general reading
        {"2024-2-9 8:05", fromCivil(2024, 2, 9, 8, 5)},
        {" 2024-02-29", fromCivil(2024, 2, 29)},
        {"2024-02-29 13:45:30+02", fromCivil(2024, 2, 29, 13, 45, 30)},
        {"2024-02-29 13:45:30.", fromCivil(2024, 2, 29, 13, 45, 30)},
        {"2024-13-01", std::nullopt},
        {"2024-02-32 10:00", std::nullopt},
        {"2024-02", std::nullopt},
        {"2024-02-29 1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<double> got = datetime::fromText(c.text);
        // Stops at a mismatch, because the comparison below reads both values and an empty
        // optional has none.
        ASSERT_EQ(got.has_value(), c.days.has_value()) << c.text;
        if (got) {
            // Compared as text, so that two doubles which differ only below the millisecond count
            // as the same moment.
            EXPECT_EQ(datetime::toText(*got), datetime::toText(*c.days)) << c.text;
        }
    }
}

TEST(CommaTextTest, QuotesWhatTheClientWouldSplit)
{
    // An empty list gives an empty text, and a list with one empty item gives a pair of quotes, so
    // the reader can tell them apart. Quotes within an item are doubled and the item is quoted as
    // a whole.
    EXPECT_EQ(commaText({}), "");
    EXPECT_EQ(commaText({""}), "\"\"");
    EXPECT_EQ(commaText({"a", "b c", "d,e", "say \"hi\""}), "a,\"b c\",\"d,e\",\"say \"\"hi\"\"\"");
}

TEST(SqliteReadOnlyTest, TheAuthorizerRefusesWhatTheCheckMightMiss)
{
    // The process id in the name keeps two runs at the same time from using one file. The removal
    // that follows clears what an interrupted run with the same id may have left.
    const auto path =
        std::filesystem::temp_directory_path() / ("zuv-core-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    {
        auto db = openDatabase("sqlite:" + path.string());
        schema::migrate(*db);
        // These statements go straight to the database, without the statement check, so the limits
        // alone decide. The deadline lies seconds ahead so that a refusal comes from the table
        // list and not from the time running out.
        ReadOnlyLimits limits;
        limits.tables = {"NM_JEDES"};
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        EXPECT_NO_THROW(db->queryReadOnly("SELECT * FROM NM_JEDES", limits));
        // COUNT(*) takes no column value from ZU_USUAR and must be refused all the same.
        // sqlite_master is SQLite's own table of the schema, and the last text hides a write
        // behind an allowed read.
        for (const char *sql :
             {"SELECT * FROM ZU_USUAR", "SELECT COUNT(*) FROM ZU_USUAR", "DELETE FROM NM_JEDES",
              "SELECT * FROM sqlite_master", "SELECT * FROM NM_JEDES; DELETE FROM NM_JEDES"}) {
            try {
                db->queryReadOnly(sql, limits);
                ADD_FAILURE() << "accepted: " << sql;
            } catch (const DbError &e) {
                // The code has to be Denied. A syntax error or a timeout is a DbError as well and
                // would not show that the limits did their work.
                EXPECT_TRUE(e.code() == DbError::Code::Denied) << sql << ": " << e.what();
            }
        }
    }
    // The connection was closed at the end of the block above, so SQLite no longer uses the file
    // or the -wal and -shm files it keeps beside it in write-ahead mode.
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}

TEST(WorkerThreadsTest, NoConnectionIsSharedAndEverySessionResolvesOnAnyConnection)
{
    const auto path = std::filesystem::temp_directory_path()
        / ("zuv-core-threads-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    {
        ConnectionPool pool("sqlite:" + path.string());
        {
            // The lease has its own block so that the connection is back in the pool, with the
            // tables and demo users in place, before a worker asks for one.
            auto lease = pool.acquire();
            schema::migrate(*lease);
            ASSERT_TRUE(demo::load(*lease, "clave-hilos"));
        }
        SessionStore sessions(std::chrono::hours(1));
        // Guards the set of connections now in use. The counters are atomic and need no lock.
        std::mutex leasedMutex;
        std::set<Database *> leased;
        std::atomic<int> shared {0}, wrongUser {0}, failures {0};
        std::vector<std::thread> workers;
        for (int w = 0; w < 6; ++w) {
            workers.emplace_back([&, w] {
                try {
                    const std::string user = w % 2 ? "JPEREZ" : "MGOMEZ";
                    std::string token;
                    {
                        // The login's lease ends here, before the loop, so the token is later
                        // resolved on whichever connection the pool hands out and not on the one
                        // that created it.
                        auto lease = pool.acquire();
                        token = sessions.login(*lease, "main", user, "clave-hilos", "hilo").token;
                    }
                    for (int i = 0; i < 25; ++i) {
                        auto lease = pool.acquire();
                        // The address stands for the connection: two threads that hold the same
                        // address at one time share it.
                        Database *db = &*lease;
                        {
                            std::lock_guard lock(leasedMutex);
                            // The insert fails when the address is already in the set, which means
                            // another worker has not given that connection back.
                            if (!leased.insert(db).second)
                                ++shared;
                        }
                        if (sessions.resolve(*lease, token).userCode != user)
                            ++wrongUser;
                        SessionStore::companiesOf(*lease, user);
                        // The address is erased while the lease is still held, since the lease was
                        // declared earlier and so is destroyed after this lock. Erased after the
                        // return, it could still be in the set when the next worker got the
                        // connection, and a proper hand-over would count as sharing.
                        std::lock_guard lock(leasedMutex);
                        leased.erase(db);
                    }
                    auto lease = pool.acquire();
                    sessions.logout(*lease, token);
                } catch (const std::exception &e) {
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            });
        }
        for (auto &t : workers)
            t.join();
        EXPECT_EQ(shared, 0);
        EXPECT_EQ(wrongUser, 0);
        EXPECT_EQ(failures, 0);
    }
    for (const char *suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
}

namespace {

// A demo database of its own in the temporary folder, and a way to write it from another process:
// the server binary's SQL file command.
class SessionReadTest : public ::testing::Test
{
protected:
    // Leftover files are removed before opening as well as after, so the demo data is loaded into
    // an empty database even when an earlier run was cut short.
    void SetUp() override
    {
        path = std::filesystem::temp_directory_path()
            / ("zuv-core-sessions-" + std::to_string(::getpid()) + ".db");
        removeFiles();
        db = openDatabase("sqlite:" + path.string());
        schema::migrate(*db);
        ASSERT_TRUE(demo::load(*db, kPassword));
    }
    // Closes the connection first, so that the files are not deleted under an open database.
    void TearDown() override
    {
        db.reset();
        removeFiles();
    }
    void removeFiles()
    {
        // Removing a file that does not exist is no error for std::filesystem::remove, so the
        // -wal, -shm and .sql files may be absent.
        for (const char *suffix : {"", "-wal", "-shm", ".sql"})
            std::filesystem::remove(path.string() + suffix);
    }
    void writeFromAnotherProcess(const std::string &sql)
    {
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // written out and closed before the other process reads it.
        std::ofstream(path.string() + ".sql") << sql;
        const auto r = ServerFixture::runCommand(
            {ServerFixture::serverBinary(), "--db", "main=sqlite:" + path.string(), "--alias",
             "main", "--log-level", "warn", "--exec-sql-file", path.string() + ".sql"});
        // ASSERT returns from this helper only, not from the test that called it; the failure is
        // recorded and the test's later expectations still run.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void expectRefused(SessionStore &sessions, Database &db, const std::string &token)
    {
        // The session has to be refused as Unauthenticated, which tells the client to log in
        // again. Another kind of RequestError fails here, and other exceptions are not caught.
        try {
            sessions.resolve(db, token);
            ADD_FAILURE() << "the session still resolves";
        } catch (const RequestError &e) {
            EXPECT_EQ(e.kind(), RequestError::Kind::Unauthenticated);
        }
    }

    static constexpr const char *kPassword = "clave-sesiones";
    std::filesystem::path path;
    std::unique_ptr<Database> db;
};

} // namespace

// What a session read found stands only while nobody writes: each write, by the connection that
// reads, by another connection of this process or by another process, shows in the very next
// read of the session and the data versions.
TEST_F(SessionReadTest, TheNextReadSeesEveryWriteWhoeverMadeIt)
{
    auto other = openDatabase("sqlite:" + path.string());
    // The same writes are run by three writers, because each one is noticed in its own way: a
    // connection knows its own writes, while those of others show only through the database file.
    const std::pair<const char *, std::function<void(const std::string &)>> writers[] = {
        {"this connection", [&](const std::string &sql) { db->executeScript(sql); }},
        {"another connection of this process",
         [&](const std::string &sql) { other->executeScript(sql); }},
        {"another process", [&](const std::string &sql) { writeFromAnotherProcess(sql); }},
    };
    // One store serves all three rounds, so whatever it remembers from one writer is still there
    // when the next one writes.
    SessionStore sessions(std::chrono::hours(1));
    for (const auto &[who, write] : writers) {
        SCOPED_TRACE(who);
        // A new login in each round, because the round before ends by deleting all sessions.
        const std::string token = sessions.login(*db, "main", "JPEREZ", kPassword, "prueba").token;
        schema::DataVersions before, after;
        sessions.resolve(*db, token, &before);
        EXPECT_EQ(sessions.resolve(*db, token).companies, std::vector<int>({1, 2}));

        // Sets the name to itself. No value changes, but the rows are written, and that must
        // advance the version of NM_JEDES and leave the one of GN_NIVEL alone.
        write("UPDATE NM_JEDES SET NOM_JEDE = NOM_JEDE WHERE COD_EMPR = 1");
        sessions.resolve(*db, token, &after);
        EXPECT_GT(after.of("NM_JEDES"), before.of("NM_JEDES"));
        EXPECT_EQ(after.of("GN_NIVEL"), before.of("GN_NIVEL"));

        write("DELETE FROM ZU_USEMP WHERE COD_USUA = 'JPEREZ' AND COD_EMPR = 1");
        // The companies were read as 1 and 2 with this token just before; an answer remembered
        // from then would still list company 1.
        EXPECT_EQ(sessions.resolve(*db, token).companies, std::vector<int>({2}));
        // Gives the company back so that the next writer starts from the same two.
        db->execute("INSERT INTO ZU_USEMP (COD_USUA, COD_EMPR) VALUES ('JPEREZ', 1)");

        write("DELETE FROM ZU_SESIO");
        expectRefused(sessions, *db, token);
    }
    // A schema change of this connection writes no row.
    const std::string token = sessions.login(*db, "main", "JPEREZ", kPassword, "prueba").token;
    sessions.resolve(*db, token);
    // The new ZU_SESIO is a copy made with WHERE 0, so it has the columns and no rows. The session
    // still exists in the renamed table, and a store that trusted its earlier read would go on
    // accepting the token.
    db->executeScript("ALTER TABLE ZU_SESIO RENAME TO ZU_SESIO_OTRA; CREATE TABLE ZU_SESIO AS "
                      "SELECT * FROM ZU_SESIO_OTRA WHERE 0;");
    expectRefused(sessions, *db, token);
}

// What the connection wrote inside a transaction is seen there, and is gone again once the
// transaction is rolled back.
TEST_F(SessionReadTest, AWriteRolledBackLeavesTheVersionsItFound)
{
    SessionStore sessions(std::chrono::hours(1));
    const std::string token = sessions.login(*db, "main", "JPEREZ", kPassword, "prueba").token;
    schema::DataVersions before, inside, after;
    sessions.resolve(*db, token, &before);
    {
        // Nothing commits this transaction, so leaving the block rolls it back.
        Transaction tx(*db);
        db->execute("UPDATE NM_JEDES SET NOM_JEDE = NOM_JEDE WHERE COD_EMPR = 1");
        sessions.resolve(*db, token, &inside);
        EXPECT_GT(inside.of("NM_JEDES"), before.of("NM_JEDES"));
    }
    sessions.resolve(*db, token, &after);
    // The version has to return to the very value it had, not just stay below the one seen inside,
    // since answers kept before the transaction hold again.
    EXPECT_EQ(after.of("NM_JEDES"), before.of("NM_JEDES"));
}

// A session ends when its time is up, with nothing written.
TEST_F(SessionReadTest, ASessionExpiresWithNoWrite)
{
    SessionStore sessions(std::chrono::seconds(1));
    const std::string token = sessions.login(*db, "main", "MGOMEZ", kPassword, "prueba").token;
    // Taken after the login, so the session cannot be younger than this moment says.
    const std::time_t loggedIn = std::time(nullptr);
    EXPECT_EQ(sessions.resolve(*db, token).userCode, "MGOMEZ");
    // Read twice, so that the second answer may rest on what the first one found. The refusal
    // below must come all the same, with no write to make the store look again.
    EXPECT_EQ(sessions.resolve(*db, token).userCode, "MGOMEZ");
    // std::time drops the fraction of a second, so one tick might pass only moments after the
    // login. After two ticks more than the session's one second has surely gone by.
    while (std::time(nullptr) < loggedIn + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    expectRefused(sessions, *db, token);
}

TEST(TableVersionsTest, EveryWriteOfATableAdvancesItsVersionOnly)
{
    const auto path = std::filesystem::temp_directory_path()
        / ("zuv-versions-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(path);
    {
        auto db = openDatabase("sqlite:" + path.string());
        schema::migrate(*db);
        auto other = openDatabase("sqlite:" + path.string()); // another client of the file
        const std::vector<std::string> names = {"NM_JEDES", "GN_ANIVE"};
        // The base of the first comparison. It is replaced after each case, so every row of the
        // table tells the change made by its own statement.
        auto before = schema::tableVersions(*db, names);
        struct Case
        {
            const char *sql;
            std::vector<std::int64_t> advance;
        };
        // The advances are in the order of the names: {1, 0} is one step for NM_JEDES and none for
        // GN_ANIVE. The update with COD_JEDE = 99 matches no row and moves neither, so answers
        // kept from these tables stay good.
        const Case cases[] = {
            {"INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, 'D', 1, "
             "'A')",
             {1, 0}},
            {"UPDATE NM_JEDES SET NOM_JEDE = 'B'", {1, 0}},
            {"UPDATE NM_JEDES SET NOM_JEDE = 'C' WHERE COD_JEDE = 99", {0, 0}},
            {"INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV) VALUES (1, 1, 'BI', 1)",
             {0, 1}},
            {"DELETE FROM NM_JEDES", {1, 0}},
        };
        for (const Case &c : cases) {
            // The writes go through the second connection and the versions are read through the
            // first, so the count has to live in the database and not in the connection.
            other->execute(c.sql, {});
            const auto now = schema::tableVersions(*db, names);
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(now[i] - before[i], c.advance[i]) << c.sql << " / " << names[i];
            before = now;
        }
        // ZU_USUAR has no version to give, and asking for it is an error, not a zero that could be
        // taken for a table never written.
        EXPECT_THROW(schema::tableVersions(*db, {"ZU_USUAR"}), DbError);
    }
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-wal");
    std::filesystem::remove(path.string() + "-shm");
}

namespace {
// A small answer of one column, with the same text in each of its rows. The row count is set from
// the same number, so the packet stays consistent when a test asks for more copies.
dazarova::v1::DataPacket packetOf(const std::string &text, int copies = 1)
{
    dazarova::v1::DataPacket p;
    p.add_fields()->set_name("NOM_JEDE");
    auto *col = p.add_columns();
    for (int i = 0; i < copies; ++i)
        col->add_texts(text);
    p.set_row_count(copies);
    return p;
}

schema::DataVersions versionsOf(std::initializer_list<std::pair<const char *, std::int64_t>> tables)
{
    schema::DataVersions v;
    for (const auto &[t, n] : tables)
        v.set(t, n);
    return v;
}
} // namespace

namespace {
// Every kind of column: Nulls, texts beyond ASCII, negative and large integers, fractions; seed
// makes the values of one packet unlike another's.
dazarova::v1::DataPacket columnarPacket(int rows, int seed = 0)
{
    dazarova::v1::DataPacket p;
    for (const char *name : {"RMT_ANIV", "NOM_NIVE", "IMPORTE", "IDE_NIVE"})
        p.add_fields()->set_name(name);
    // The four columns are added before any is filled. Protobuf keeps repeated messages behind
    // pointers, so adding the next column does not invalidate the pointers already taken.
    auto *ints = p.add_columns();
    auto *texts = p.add_columns();
    auto *floats = p.add_columns();
    auto *nulls = p.add_columns();
    for (int r = 0; r < rows; ++r) {
        // The cast comes before the product because the result passes 32 bits: row 119994, a
        // multiple of 7, gives -119994359982. The other rows hold their own number plus the seed.
        ints->add_ints(r % 7 == 0 ? -std::int64_t(r) * 1000003 : r + seed);
        const std::string t = r % 5 == 0 ? "Años " + std::to_string(r + seed)
            : seed                       ? "Área"
                                         : "Unidad";
        texts->mutable_text_bytes()->append(t);
        // The size is in bytes, not letters: "Área" counts 5, since its first letter takes two
        // bytes in UTF-8. The reader cuts the joined text by these sizes, so each row needs one, a
        // zero for an empty text included.
        texts->add_text_sizes(std::uint32_t(t.size()));
        // Steps of a quarter are exact in binary. With seed 0 the rows begin at -3, -2.75, -2.5,
        // so there are negative values, fractions and whole numbers.
        floats->add_floats(r * 0.25 - 3 - seed);
        nulls->add_nulls(r % 3 == 0);
        nulls->add_text_sizes(0);
    }
    p.set_row_count(rows);
    return p;
}

std::string encodedInOneGo(const dazarova::v1::DataPacket &p)
{
    std::string once;
    google::protobuf::io::StringOutputStream raw(&once);
    google::protobuf::io::CodedOutputStream out(&raw);
    // Deterministic output fixes the order where protobuf leaves it open, so that a comparison
    // byte by byte is fair.
    out.SetSerializationDeterministic(true);
    p.SerializeToCodedStream(&out);
    // The stream writes into a buffer taken ahead of need. Trim gives the unused end back, so the
    // string has its true length when it is returned.
    out.Trim();
    return once;
}

// Reads the thread count that Linux reports for the process: "Threads:" is eight characters long,
// and stoul skips the blanks after it. Returns 0 when the line is not found, which the caller
// rules out before relying on the number.
size_t threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return size_t(std::stoul(line.substr(8)));
    return 0;
}
} // namespace

// A large columnar answer, encoded column by column side by side, is the very encoding of the
// packet in one go: every kind of column, Nulls, texts beyond ASCII, the row count.
TEST(WirePartsTest, ALargeAnswerEncodedInPartsIsItsEncoding)
{
    // Three rows stay far below the size that is split and 120000 rows in four columns are above
    // it, so both ways of encoding are held to the same bytes.
    for (const int rows : {3, 120000}) {
        SCOPED_TRACE(rows);
        const dazarova::v1::DataPacket p = columnarPacket(rows);
        EXPECT_EQ(wire::encoded(p), encodedInOneGo(p));
    }
}

// Many large answers encoded and tagged at once, each on a thread of its own: each is its own
// encoding and keeps its tag, and the threads that help them are the few the server shares,
// however many answers there are.
TEST(WirePartsTest, ManyLargeAnswersAtOnceShareAFewThreads)
{
    constexpr int kAnswers = 12;
    constexpr int kRows = 100000; // four columns: just at the size that is split
    std::vector<dazarova::v1::DataPacket> packets;
    std::vector<std::string> expected;
    for (int i = 0; i < kAnswers; ++i) {
        // The index is the seed, so the packets differ, and an answer that took a part of another
        // one would not match its expected bytes.
        packets.push_back(columnarPacket(kRows, i));
        expected.push_back(encodedInOneGo(packets.back()));
    }
    ASSERT_GT(expected.front().size(), 4u * 256 * 1024); // its tag is hashed in chunks too
    ASSERT_NE(expected[0], expected[1]);
    const std::string firstTag = wire::tagOf(expected.front());

    // Counted before the watcher and the callers start, since the limit at the end adds those to
    // this number.
    const size_t before = threadsOfThisProcess();
    ASSERT_GT(before, 0u);
    std::atomic<bool> go {false}, done {false};
    std::atomic<size_t> most {0};
    std::thread watcher([&] {
        while (!done) {
            // Only the watcher writes this value, so reading it and storing the larger one needs
            // no compare and exchange.
            most = std::max(most.load(), threadsOfThisProcess());
            std::this_thread::yield();
        }
    });
    // Sized before the threads start. Each caller then writes only its own element, and no growth
    // can move the strings of the others.
    std::vector<std::string> wires(kAnswers), tags(kAnswers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kAnswers; ++i)
        callers.emplace_back([&, i] {
            // The callers wait for one signal so that their large answers overlap; started one by
            // one, the first might be done before the last begins.
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < 3; ++round) {
                wires[size_t(i)] = wire::encoded(packets[size_t(i)]);
                tags[size_t(i)] = wire::tagOf(wires[size_t(i)]);
            }
        });
    go = true;
    for (std::thread &t : callers)
        t.join();
    // Set only after all callers have ended, so the watcher sees the whole time in which helpers
    // may run.
    done = true;
    watcher.join();

    for (int i = 0; i < kAnswers; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(wires[size_t(i)], expected[size_t(i)]);
        EXPECT_EQ(tags[size_t(i)], wire::tagOf(expected[size_t(i)]));
    }
    EXPECT_EQ(tags.front(), firstTag);
    // The allowance is the threads from before, the twelve callers, the watcher and the shared
    // pool once. If each answer started helpers of its own, the count would go past this.
    EXPECT_LE(most.load(), before + kAnswers + 1 + PartPool::shared().size());
}

// The tag of a large encoding, hashed in chunks: any byte changed, wherever it falls, and any
// length changed give another tag; the same bytes the same tag.
TEST(WirePartsTest, EveryByteOfALargeEncodingCountsInItsTag)
{
    constexpr size_t kChunk = 256 * 1024;
    // Five whole chunks and an end of 17 bytes, 1310737 in all, so the tests below can touch whole
    // chunks, their edges and a short last piece.
    std::string bytes(5 * kChunk + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    const std::string tag = wire::tagOf(bytes);
    EXPECT_EQ(tag.size(), 16u);
    EXPECT_EQ(wire::tagOf(std::string(bytes)), tag);
    // The first byte, the two on either side of the first edge between chunks, one inside a later
    // chunk and the last byte of the short end. Flipping one bit in each is the smallest change
    // there is.
    for (const size_t at : {size_t(0), kChunk - 1, kChunk, 3 * kChunk + 5, bytes.size() - 1}) {
        std::string changed = bytes;
        changed[at] = char(changed[at] ^ 1);
        EXPECT_NE(wire::tagOf(changed), tag) << at;
    }
    // The shorter texts are beginnings of the full one: without the short end, without its last
    // byte, and with only four chunks or one. The content they share must not give them the same
    // tag.
    for (const size_t length : {5 * kChunk, 5 * kChunk + 16, 4 * kChunk, kChunk})
        EXPECT_NE(wire::tagOf(bytes.substr(0, length)), tag) << length;
    // The same chunks in another order.
    std::string swapped =
        bytes.substr(kChunk, kChunk) + bytes.substr(0, kChunk) + bytes.substr(2 * kChunk);
    EXPECT_NE(wire::tagOf(swapped), tag);
}

// While every thread of the pool helps one work, another caller's work is not held up: its
// caller runs all of its parts.
TEST(PartPoolTest, AWorkWhoseHelpersAreBusyIsDoneByItsCaller)
{
    PartPool pool(2);
    std::mutex m;
    std::condition_variable changed;
    int started = 0;
    bool release = false;
    std::thread first([&] {
        // Three parts for one caller and two helpers: each thread takes one part and then blocks
        // in it, so the pool has no free thread left.
        pool.run(3, 2, [&](size_t) {
            std::unique_lock lock(m);
            ++started;
            changed.notify_all();
            // Waiting releases the mutex, without which the other parts could not enter and count
            // themselves as started.
            changed.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return started == 3; }); // its caller and both pool threads
    }
    std::vector<std::thread::id> ranOn(5);
    auto second = std::async(std::launch::async, [&] {
        // Each part writes only its own element, so the list needs no lock. The thread's id is
        // returned by the same task for the comparison at the end.
        pool.run(5, 2, [&](size_t i) { ranOn[i] = std::this_thread::get_id(); });
        return std::this_thread::get_id();
    });
    // The wait has a limit so that a pool which does hold this work up fails the test instead of
    // hanging it. The result is only noted here, because the first work must be released before an
    // assertion may leave the test.
    const bool finished = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    {
        const std::lock_guard lock(m);
        release = true;
    }
    changed.notify_all();
    first.join();
    // Checked after the join: leaving the test while the first thread could still be joined would
    // end the process.
    ASSERT_TRUE(finished);
    const std::thread::id caller = second.get();
    for (const std::thread::id &id : ranOn)
        EXPECT_EQ(id, caller);
}

// A part that throws: the error reaches the caller once the parts taken have ended, and the pool
// serves the next work as before.
TEST(PartPoolTest, APartsErrorReachesItsCaller)
{
    PartPool pool(3);
    std::atomic<int> ran {0};
    EXPECT_THROW(pool.run(40, 3,
                          [&](size_t i) {
                              ++ran;
                              if (i == 7)
                                  throw std::runtime_error("parte 7");
                          }),
                 std::runtime_error);
    // Parts are taken in order, so when part 7 ran, parts 0 to 6 had been taken too. The call
    // returns only after the taken parts have ended, which makes at least 8; how many more ran
    // depends on the threads.
    EXPECT_GE(ran.load(), 8);
    // After the error each of the 40 parts must run exactly once, so nothing of the failed work is
    // left in the pool to be skipped or repeated.
    std::vector<std::atomic<int>> seen(40);
    pool.run(40, 3, [&](size_t i) { ++seen[i]; });
    for (const auto &s : seen)
        EXPECT_EQ(s.load(), 1);
}

TEST(AnswerCacheTest, AnswersHoldWhileTheTablesTheyReadKeepTheirVersions)
{
    // At most 64 KiB and three answers. The small packets of the first part meet only the limit on
    // their number.
    AnswerCache cache(64 * 1024, 3);
    auto a = cache.put("a", {{"GN_NIVEL", 1}, {"GN_ANIVE", 1}}, packetOf("uno"));
    EXPECT_EQ(a->tag.size(), 16u);
    const auto tagOf = [](const dazarova::v1::DataPacket &p) {
        return AnswerCache::tagOf(AnswerCache::encoded(p));
    };
    EXPECT_EQ(a->tag, tagOf(packetOf("uno")));
    EXPECT_NE(a->tag, tagOf(packetOf("dos")));
    EXPECT_NE(a->tag, tagOf(packetOf("uno", 2)));
    ASSERT_TRUE(cache.find("a", versionsOf({{"GN_NIVEL", 1}, {"GN_ANIVE", 1}})));
    // The table's name is matched without regard to case, and the kept bytes are the packet's own
    // encoding.
    EXPECT_EQ(cache.find("a", versionsOf({{"gn_nivel", 1}, {"GN_ANIVE", 1}}))->wire,
              packetOf("uno").SerializeAsString());
    // Writes of other tables leave it; a table it read that has no version now does not.
    EXPECT_TRUE(cache.find("a", versionsOf({{"NM_ADESI", 9}, {"GN_NIVEL", 1}, {"GN_ANIVE", 1}})));
    EXPECT_FALSE(cache.find("a", versionsOf({{"GN_NIVEL", 1}})));
    // A table it read at another version: gone, also for the versions it had.
    cache.put("a", {{"GN_NIVEL", 1}, {"GN_ANIVE", 1}}, packetOf("uno"));
    EXPECT_FALSE(cache.find("a", versionsOf({{"GN_NIVEL", 1}, {"GN_ANIVE", 2}})));
    // The find before met another version and dropped the answer, so asking with the old versions
    // does not bring it back.
    EXPECT_FALSE(cache.find("a", versionsOf({{"GN_NIVEL", 1}, {"GN_ANIVE", 1}})));

    // Least recently used out beyond the number of answers.
    const auto one = versionsOf({{"T", 1}});
    cache.put("a", {{"T", 1}}, packetOf("a"));
    cache.put("b", {{"T", 1}}, packetOf("b"));
    cache.put("c", {{"T", 1}}, packetOf("c"));
    // Finding "a" also marks it as used. "b" is then the oldest, and it is the one that goes when
    // "d" comes as the fourth.
    EXPECT_TRUE(cache.find("a", one));
    cache.put("d", {{"T", 1}}, packetOf("d"));
    EXPECT_TRUE(cache.find("a", one));
    EXPECT_FALSE(cache.find("b", one));
    // Beyond the bytes; an answer too large for the bound is tagged but not kept.
    auto big = cache.put("e", {{"T", 1}}, packetOf(std::string(20000, 'x')));
    EXPECT_FALSE(big->tag.empty());
    EXPECT_FALSE(cache.find("e", one));
    AnswerCache bytes(64 * 1024, 100);
    // The limit of 100 answers is out of reach, so only the bytes count: four texts of 15000 take
    // 60000 and fit, the fifth would make 75000, and the oldest, "f", has to go.
    for (const char *key : {"f", "g", "h", "i", "j"})
        bytes.put(key, {{"T", 1}}, packetOf(std::string(15000, key[0])));
    EXPECT_FALSE(bytes.find("f", one));
    EXPECT_TRUE(bytes.find("g", one));
    EXPECT_TRUE(bytes.find("j", one));
}

// Whether a request has an answer kept under any scope follows every way an answer goes: put
// again, found out of date, pushed out by others.
TEST(AnswerCacheTest, ARequestIsHeldWhileAnAnswerOfItIsKeptUnderAnyScope)
{
    AnswerCache cache(64 * 1024, 3);
    // The length is given because the text holds zero bytes, at which a plain literal would be cut
    // to "alias". The 13 counts all characters, the last zero included.
    const std::string request = std::string("alias\0prov\0c\0", 13) + "SELECT 1";
    const auto one = versionsOf({{"T", 1}});
    const auto two = versionsOf({{"T", 2}});
    EXPECT_FALSE(cache.holdsAny(request));
    cache.put(AnswerCache::keyOf(request, "1,"), {{"T", 1}}, packetOf("a"));
    // The same key twice must count as one answer; counted as two, the request would still seem
    // held after its only answer had gone.
    cache.put(AnswerCache::keyOf(request, "1,"), {{"T", 1}}, packetOf("a"));
    cache.put(AnswerCache::keyOf(request, "1,2,"), {{"T", 2}}, packetOf("b"));
    EXPECT_TRUE(cache.holdsAny(request));
    EXPECT_FALSE(cache.holdsAny(request + "2"));
    // One byte less than the beginning of the request. Requests have to match as a whole and not
    // by how they start.
    EXPECT_FALSE(cache.holdsAny(std::string("alias\0prov\0c", 12)));
    // The answer for this scope was kept at version 1, so asking with version 2 drops it. The one
    // under the other scope keeps the request held.
    EXPECT_FALSE(cache.find(AnswerCache::keyOf(request, "1,"), two));
    EXPECT_TRUE(cache.holdsAny(request));
    // Kept at version 2 and asked for with 1: another version drops the answer whichever of the
    // two is higher. It was the last one of the request.
    EXPECT_FALSE(cache.find(AnswerCache::keyOf(request, "1,2,"), one));
    EXPECT_FALSE(cache.holdsAny(request));

    cache.put(AnswerCache::keyOf(request, "1,"), {{"T", 1}}, packetOf("a"));
    // Three other answers fill the cache, so the request's only one is pushed out by the limit on
    // their number, with no find involved.
    for (const char *other : {"x", "y", "z"})
        cache.put(AnswerCache::keyOf(other, "1,"), {{"T", 1}}, packetOf(other));
    EXPECT_FALSE(cache.holdsAny(request));
    EXPECT_TRUE(cache.holdsAny("z"));
}

// A kept answer goes out as its encoding; the client must read the very packet that was kept,
// packed texts or not.
TEST(AnswerCacheTest, AKeptAnswerReachesTheClientAsThePacketItWas)
{
    dazarova::v1::DataPacket packet;
    packet.add_fields()->set_name("NOM_NIVE");
    packet.add_fields()->set_name("RMT_ANIV");
    auto *texts = packet.add_columns();
    // The three rows lie joined in one text and are cut by their sizes 3, 0 and 3 into "uno", an
    // empty text and "dos". The empty one is also marked as null, so both the size and the mark
    // have to survive.
    texts->set_text_bytes("unodos");
    texts->add_text_sizes(3);
    texts->add_text_sizes(0);
    texts->add_text_sizes(3);
    for (bool n : {false, true, false})
        texts->add_nulls(n);
    auto *ints = packet.add_columns();
    // The middle value does not fit in 32 bits and is negative, so a narrower type on the way
    // would change it.
    for (const std::int64_t v : {std::int64_t(1), std::int64_t(-3000000000LL), std::int64_t(7)})
        ints->add_ints(v);
    packet.set_row_count(3);
    AnswerCache cache;
    const auto answer = cache.put("k", {{"GN_NIVEL", 1}}, packet);

    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "packed texts" : "texts");
        dazarova::v1::GetRecordsReply rep;
        rep.set_tag(answer->tag);
        // The reply takes the packet as bytes that are already encoded. Without packed texts these
        // have to be rewritten as one string per row, which is what unpackTexts() does to the
        // expected packet below.
        codec::setEncodedPacket(&rep, answer->wire, packed);
        dazarova::v1::GetRecordsReply read;
        // Going through bytes and back is what a client does, so the packet is read by protobuf
        // itself and not taken from the object just filled.
        ASSERT_TRUE(read.ParseFromString(rep.SerializeAsString()));
        EXPECT_EQ(read.tag(), answer->tag);
        dazarova::v1::DataPacket expected = packet;
        if (!packed)
            codec::unpackTexts(&expected);
        EXPECT_EQ(read.packet().SerializeAsString(), expected.SerializeAsString());
        // Bytes placed under a field number that the message does not have would end up as unknown
        // fields, without an error from the parser.
        EXPECT_TRUE(read.GetReflection()->GetUnknownFields(read).empty());
    }
}

// Long runs of ASCII are passed over a word at a time: a bad byte anywhere, and a sequence that
// starts in the last bytes of a run or across a word's edge, must still be judged byte by byte.
TEST(Utf8Test, ValidityWhereverTheBytesFall)
{
    // One and two words of eight bytes, so what is appended to them starts exactly at the edge of
    // a word.
    const std::string ascii8 = "Unidad 1", ascii16 = ascii8 + "Unidad 2";
    struct Case
    {
        std::string text;
        bool valid;
    };
    // In the row with seven digits the first byte of the two-byte sequence is the last of a word
    // and the second begins the next. The text with "and" is split into several literals because a
    // hex escape takes all hex digits after it, and the "a" would have become part of the byte.
    for (const Case &c : std::vector<Case> {
             {"", true},
             {"BI", true},
             {ascii8, true},
             {ascii16 + "x", true},
             {ascii8
                  + "\xC3\xB1"
                    "and"
                    "\xC3\xBA",
              true},
             {"1234567\xC3\xB1", true},            // a sequence across a word's edge
             {ascii16 + "\xF0\x9F\x98\x80", true}, // four bytes after two words
             {ascii8 + "\xFF", false},
             {ascii16 + "abcdefg\x80", false},
             {"1234567\xC3", false},               // cut short at the end
             {ascii8 + "\xC0\xAF", false},         // overlong
             {ascii8 + "\xED\xA0\x80", false},     // a surrogate
             {ascii8 + "\xF4\x90\x80\x80", false}, // past U+10FFFF
             {"\xE2\x82" + ascii8, false},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8::isValid(c.text), c.valid);
        // Repair has to leave valid text exactly as it was and to change every text that is not
        // valid, so the two functions must agree on each row.
        EXPECT_EQ(utf8::repaired(c.text) == c.text, c.valid);
    }
}

TEST(ListenAddressesTest, SeveralAddressesAndSocketFoldersOthersCannotSwap)
{
    // Blanks around an address and empty entries between commas are dropped, but a blank inside a
    // path belongs to it.
    EXPECT_EQ(listenAddresses(" 127.0.0.1:0 , unix:/run/a b.sock,,"),
              (std::vector<std::string> {"127.0.0.1:0", "unix:/run/a b.sock"}));
    EXPECT_EQ(unixSocketPath("unix:/run/x.sock"), "/run/x.sock");
    // An address that is no Unix socket gives an empty path, which is how callers tell the two
    // kinds apart.
    EXPECT_EQ(unixSocketPath("127.0.0.1:7433"), "");

    const auto dir =
        std::filesystem::temp_directory_path() / ("zuv-socket-" + std::to_string(::getpid()));
    std::filesystem::create_directory(dir);
    const std::string socket = (dir / "s.sock").string();
    struct Case
    {
        std::filesystem::perms mode;
        bool accepted;
    };
    using P = std::filesystem::perms;
    // Whoever may write in a folder may also replace a file in it, so write permission for others
    // is refused, even where they may not list the folder. With the sticky bit only the owner of a
    // file or of the folder may remove or rename it, so that mode is accepted although all may
    // write.
    const Case cases[] = {{P::owner_all, true},
                          {P::all | P::sticky_bit, true},
                          {P::all, false},
                          {P::owner_all | P::others_write | P::others_exec, false}};
    for (const Case &c : cases) {
        // Sets the mode explicitly for each case, so the process's umask has no say in it.
        std::filesystem::permissions(dir, c.mode);
        SCOPED_TRACE(int(c.mode));
        if (c.accepted)
            EXPECT_NO_THROW(checkUnixSocketFolder(socket));
        else
            EXPECT_THROW(checkUnixSocketFolder(socket), std::runtime_error);
    }
    // A path that does not start at the root is refused, and so is one whose folder does not
    // exist, as the next line checks.
    EXPECT_THROW(checkUnixSocketFolder("relative/s.sock"), std::runtime_error);
    EXPECT_THROW(checkUnixSocketFolder((dir / "none" / "s.sock").string()), std::runtime_error);
    std::filesystem::remove_all(dir);
}

TEST(TimerTest, AnActionCancelledWhileTheTimerWaitsForItNeverRunsAndLaterOnesStillDo)
{
    srv::Timer timer;
    std::atomic<int> far {0}, near {0};
    const auto far_id =
        timer.schedule(srv::Timer::Clock::now() + std::chrono::hours(1), [&] { ++far; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the timer now waits for it
    timer.cancel(far_id);
    // Due in ten milliseconds, while the timer went to sleep for an action an hour away. If
    // cancelling or this earlier time did not shorten that sleep, the action would not run within
    // the test.
    timer.schedule(srv::Timer::Clock::now() + std::chrono::milliseconds(10), [&] { ++near; });
    // Looks every ten milliseconds and gives up after 500 rounds, about five seconds, so a slow
    // machine has time and a broken timer still ends in a failure.
    for (int i = 0; i < 500 && near == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(near, 1);
    EXPECT_EQ(far, 0);
}

// A later action does not wake the timer; it still runs when the earlier one it waits for has
// run or was cancelled.
TEST(TimerTest, LaterActionsRunAfterTheEarlierOneRanOrWasCancelled)
{
    for (const bool cancelFirst : {false, true}) {
        SCOPED_TRACE(cancelFirst);
        srv::Timer timer;
        std::atomic<int> first {0}, second {0}, third {0};
        // All three times are counted from one moment, so they stay 30 milliseconds apart however
        // long the calls in between take.
        const auto now = srv::Timer::Clock::now();
        const auto id = timer.schedule(now + std::chrono::milliseconds(30), [&] { ++first; });
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the timer waits for it
        // Both later actions come while the timer already waits for an earlier one. They lie in
        // its list until it wakes, so it has to look for the next time when it does.
        timer.schedule(now + std::chrono::milliseconds(60), [&] { ++second; });
        timer.schedule(now + std::chrono::milliseconds(90), [&] { ++third; });
        if (cancelFirst)
            timer.cancel(id);
        // Waits for the third action, which is due last; the second is then due as well, and both
        // are checked below.
        for (int i = 0; i < 500 && third == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Run once when left alone and not at all when cancelled; the two later actions must run
        // once in either case.
        EXPECT_EQ(first, cancelFirst ? 0 : 1);
        EXPECT_EQ(second, 1);
        EXPECT_EQ(third, 1);
    }
}

TEST(TextFold, FoldsByTheSameRuleAsTheClient)
{
    const char *source = std::getenv("ZUV_SOURCE_DIR");
    // Stops here when the variable is not set, since building a string from a null pointer is
    // undefined behaviour.
    ASSERT_NE(source, nullptr);
    std::ifstream cases(std::string(source) + "/tests/fixture/fold-cases.tsv");
    ASSERT_TRUE(cases.good());
    int seen = 0;
    for (std::string line; std::getline(cases, line);) {
        // Each case is a text, a tab and its folded form. Empty lines, lines that begin with # and
        // lines without a tab are passed over.
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos)
            continue;
        EXPECT_EQ(foldText(line.substr(0, tab)), line.substr(tab + 1)) << line;
        ++seen;
    }
    // A file with no usable line would let the loop pass without comparing anything.
    EXPECT_GT(seen, 0);
    // Bytes that are no UTF-8 fold to something, never to a crash.
    EXPECT_FALSE(foldText("\xff\xfe a").empty());
}

// Letter case changes in ASCII only: a UTF-8 name keeps its bytes, so it never matches another.
TEST(TextTest, CaseTrimAndNames)
{
    // The ñ and the ú stay in lower case between upper-case letters, because their bytes lie
    // outside ASCII. For the same reason "ñ" and "Ñ" are two different names below.
    EXPECT_EQ(upper("cod_empr.ñandú"), "COD_EMPR.ñANDú");
    EXPECT_EQ(lower("VARCHAR(30) Ñ"), "varchar(30) Ñ");
    EXPECT_EQ(trimmed(" \t SELECT 1\r\n"), "SELECT 1");
    EXPECT_EQ(trimmed(" \n "), "");
    // Takes the blanks off the end only; those in front belong to the value.
    EXPECT_EQ(withoutPadding("  Jefe   "), "  Jefe");
    EXPECT_TRUE(sameName("cod_empr", "COD_EMPR"));
    EXPECT_FALSE(sameName("COD_EMP", "COD_EMPR"));
    EXPECT_FALSE(sameName("ñ", "Ñ"));

    // Three spellings of one name, the first without a value, so the two lookups below give
    // different answers for the same list.
    const std::vector<Param> params {{"cod_empr", Value()},
                                     {"COD_EMPR", Value(std::int64_t(7))},
                                     {"Cod_Empr", Value(std::int64_t(8))}};
    // Goes by the name alone and returns the first match, with or without a value, or -1 when
    // there is none.
    EXPECT_EQ(indexOfName(params, "Cod_empr"), 0);
    EXPECT_EQ(indexOfName(params, "COD_JEDE"), -1);
    // A parameter without a value is as good as none.
    ASSERT_NE(findParam(params, "cod_empr"), nullptr);
    // Skips the first entry, which has no value, and takes the first that has one: the 7 and not
    // the 8 after it.
    EXPECT_EQ(findParam(params, "cod_empr"), &params[1]);
    EXPECT_EQ(findParam({{"A_LA_FECHA", Value()}}, "A_LA_FECHA"), nullptr);
}

namespace {
// Every row first writes its client id into T, then ends as the test says: the rows that end
// otherwise than written must leave nothing behind.
enum class RowEnd { Written, Refused, RequestRefused, DbRefused, ConnectionLost };

// Plays a script of row endings through the row-by-row apply that providers share, against a real
// database. getRecords() is there only because the base class demands it and returns an empty
// packet.
class ScriptedProvider final : public Provider
{
public:
    Packet getRecords(RequestContext &, const std::string &, const std::vector<Param> &) override
    {
        return {};
    }
    const char *name() const override { return "Guion"; }
    ApplyOutcome run(Database &db, const std::vector<RowEnd> &ends, int maxErrors) const
    {
        Delta delta;
        for (size_t i = 0; i < ends.size(); ++i) {
            DeltaRow r;
            // Ids count from 1, so the row with id n ends as ends[n - 1] says, and the ids left in
            // T show which rows stayed.
            r.clientId = std::int64_t(i) + 1;
            delta.rows.push_back(r);
        }
        RowWriter writer;
        writer.savepoint = "guion";
        // Puts "bd: " before the text of a database error, so the expected message also shows that
        // the error went through this function. Refusals returned as text and RequestErrors arrive
        // without it.
        writer.refusal = [](const DbError &e) { return "bd: " + std::string(e.what()); };
        // An empty return means that the row was written and a text is the reason it was refused.
        // The thrown errors cover the other ways in which a row can fail.
        writer.write = [&](const DeltaRow &row) -> std::string {
            // The insert comes before the ending is looked up, so even a refused row has written
            // something that must be undone.
            db.execute("INSERT INTO T (ID) VALUES (" + std::to_string(row.clientId) + ")");
            switch (ends[size_t(row.clientId - 1)]) {
            case RowEnd::Written:
                return {};
            case RowEnd::Refused:
                return "rechazada";
            case RowEnd::RequestRefused:
                throw RequestError(RequestError::Kind::InvalidArgument, "no válida");
            case RowEnd::DbRefused:
                throw DbError(DbError::Code::Generic, "fallo");
            case RowEnd::ConnectionLost:
                throw DbError(DbError::Code::Connection, "sin conexión");
            }
            return {};
        };
        return applyRowByRow(db, delta, maxErrors, writer);
    }
};
} // namespace

TEST(ApplyRowByRowTest, RefusedRowsLeaveNothingAndTheLimitDecidesForTheRest)
{
    using E = RowEnd;
    struct Case
    {
        std::vector<RowEnd> ends;
        int maxErrors;
        int applied;
        std::vector<std::pair<std::int64_t, std::string>> errors;
        std::string stored; // the ids in T afterwards
    };
    // A limit of -1 sets no bound on refusals. With a limit of 1, one refusal still lets the rows
    // 1 and 3 stay; two refusals report both errors, but the applied count is 0 and T is empty,
    // although row 1 had been written. With a limit of 0 the first refusal already stops
    // everything.
    const Case cases[] = {
        {{E::Written, E::Refused, E::Written}, -1, 2, {{2, "rechazada"}}, "1,3"},
        // Up to the limit the other rows are written; one more refusal and none is.
        {{E::Written, E::RequestRefused, E::Written}, 1, 2, {{2, "no válida"}}, "1,3"},
        {{E::Written, E::Refused, E::DbRefused, E::Written},
         1,
         0,
         {{2, "rechazada"}, {3, "bd: fallo"}},
         ""},
        {{E::Refused, E::Written}, 0, 0, {{1, "rechazada"}}, ""},
        {{E::Written, E::Written}, 0, 2, {}, "1,2"},
    };
    for (const Case &c : cases) {
        // A new database in memory for each case, so the stored ids come from its own rows.
        auto db = openDatabase("sqlite::memory:");
        db->executeScript("CREATE TABLE T (ID INTEGER)");
        const ApplyOutcome out = ScriptedProvider().run(*db, c.ends, c.maxErrors);
        const std::string label = "case with " + std::to_string(c.ends.size()) + " rows, limit "
            + std::to_string(c.maxErrors);
        EXPECT_EQ(out.applied, c.applied) << label;
        // Stops on a different number of errors, because the loop below reads both lists by the
        // same index.
        ASSERT_EQ(out.errors.size(), c.errors.size()) << label;
        for (size_t i = 0; i < c.errors.size(); ++i) {
            EXPECT_EQ(out.errors[i].clientId, c.errors[i].first) << label;
            EXPECT_EQ(out.errors[i].message, c.errors[i].second) << label;
        }
        std::string stored;
        for (const Row &r : db->query("SELECT ID FROM T ORDER BY ID").rows)
            stored += (stored.empty() ? "" : ",") + r.at(0).toText();
        EXPECT_EQ(stored, c.stored) << label;
    }

    // A lost connection is no refusal of one row: it ends the apply and nothing stays.
    auto db = openDatabase("sqlite::memory:");
    db->executeScript("CREATE TABLE T (ID INTEGER)");
    // The limit of -1 would forgive any number of refused rows, so the exception shows that a lost
    // connection is not counted among them.
    EXPECT_THROW(ScriptedProvider().run(*db, {E::Written, E::ConnectionLost, E::Written}, -1),
                 DbError);
    // Row 1 had been written without trouble before the connection was lost, and it has to be gone
    // as well.
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM T").rows.at(0).at(0).toInt("n"), 0);
}
