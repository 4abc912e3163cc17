// The answer of a client statement written straight into the columns of the wire packet, against
// the same answer read as rows and encoded after: same bytes, and cell by cell what the row form
// says. Built twice: on SQLite, and with ZUV_TEST_POSTGRES on a fresh schema of the cluster of
// $ZUV_PG_DSN (exit 77 without it).
#include "Errors.h"
#include "ProtoCodec.h"
#include "db/Database.h"
#include "providers/Provider.h"

#include <PacketCells.h>
#include <ScratchDatabase.h>
#include <TestDatabase.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>

using namespace srv;
namespace pb = dazarova::v1;

namespace {

// Rows chosen for their edge cases: company 1's SECRETO must not show up, since the session used
// here has companies 2 and 3 only; the rest bring accented letters, an empty text, Nulls, a line
// break inside a note, a date-time with milliseconds on a leap day, and 1899-12-30, which is day
// zero of the date numbers.
const char *kRows = R"SQL(
INSERT INTO NM_JEDES VALUES (1, 'D', 1, 'SECRETO');
INSERT INTO NM_JEDES VALUES (2, 'D', 1, 'jefe uno');
INSERT INTO NM_JEDES VALUES (2, 'D', 2, 'jefe ñandú');
INSERT INTO NM_JEDES VALUES (3, 'E', 7, '');
INSERT INTO GN_ARBOL VALUES (2, 1, 'BI', 'arbol', 'S');
INSERT INTO GN_NIVEL VALUES (2, 1, 'BI', 1, 1, 'raiz', NULL);
INSERT INTO GN_NIVEL VALUES (2, 1, 'BI', 2, 1, 'hoja', 'H');
INSERT INTO GN_ANIVE VALUES (2, 1, 'BI', 10, NULL, 1, 1);
INSERT INTO GN_ANIVE VALUES (2, 1, 'BI', 20, 10, 2, 1);
INSERT INTO NM_ADESI VALUES ('JPEREZ', '2024-02-29 13:45:30.250', 'A', 2, 'D', 1, 1, 'BI', 10);
INSERT INTO NM_ADESI VALUES ('MGOMEZ', '1899-12-30 00:00:00', 'I', 2, 'D', 2, 1, 'BI', 20);
INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, HOR_HIST, N_ACT_USUA,
  N_ACT_HORA, N_ACT_ESTA, N_COD_EMPR, N_TIP_JEDE, N_COD_JEDE, N_COD_ARBO, N_IDE_ARBO, N_RMT_ANIV)
  VALUES (2, 'D', 1, 'A', 'JPEREZ', '2024-02-29 13:45:30.250', 'JPEREZ', '2024-02-29 13:45:30.250',
  'A', 2, 'D', 1, 1, 'BI', 10);
INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, HOR_HIST, A_ACT_USUA,
  A_ACT_HORA, A_ACT_ESTA, A_COD_EMPR, A_TIP_JEDE, A_COD_JEDE, A_COD_ARBO, A_IDE_ARBO, A_RMT_ANIV,
  N_ACT_USUA, N_ACT_HORA, N_ACT_ESTA, N_COD_EMPR, N_TIP_JEDE, N_COD_JEDE, N_COD_ARBO, N_IDE_ARBO,
  N_RMT_ANIV)
  VALUES (2, 'D', 2, 'M', 'MGOMEZ', '2024-05-01 00:00:00', 'MGOMEZ', '1899-12-30 00:00:00', 'A', 2,
  'D', 2, 1, 'BI', 10, 'MGOMEZ', '1899-12-30 00:00:00', 'I', 2, 'D', 2, 1, 'BI', 20);
INSERT INTO ZU_NOTAS VALUES (2, 'FNMADESI', '2|D|1', 'línea uno
línea dos', 'JPEREZ', '2024-03-01 09:00:00');
INSERT INTO ZU_NOTAS VALUES (2, 'FNMADESI', '2|D|2', '', 'MGOMEZ', '2024-03-02 09:00:00');
)SQL";

// The database is made once for the suite and shared by its tests, so a test that changes rows has
// to put them back.
class ColumnAnswerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        scratch = std::make_unique<ScratchDatabase>(kPostgres, "columns");
        db = &scratch->db();
        db->executeScript(kRows);
        auto ph = [](int i) { return db->placeholder(i); };
        const std::string company =
            "INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR) "
            "VALUES ("
            + ph(1) + ", " + ph(2) + ", " + ph(3) + ", " + ph(4) + ", " + ph(5) + ", " + ph(6)
            + ")";
        // The blob starts with a zero byte, so its length of 4 has to be given: read as a C string
        // it would be empty. Company 2 has the blob and no PAI_EMPR, company 3 the reverse, so
        // each of the two columns holds one value and one Null.
        db->execute(company,
                    {Value(2), Value("V2"), Value("dos"),
                     Value(Blob {std::string("\0\xff\x10 ", 4)}), Value(2.5), Value()});
        db->execute(company,
                    {Value(3), Value("T3"), Value("tres"), Value(), Value(3e15), Value(57)});
        // SQLite keeps what it is given: a text in an integer column.
        if (!kPostgres)
            db->executeScript(
                "INSERT INTO GN_ANIVE VALUES (3, 1, 'BI', 'abc', NULL, 1, 1);"
                "INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, "
                "HOR_HIST, A_COD_EMPR, A_TIP_JEDE, A_COD_JEDE, A_RMT_ANIV) VALUES (2, 'D', 3, "
                "'B', 'LRUIZ', '2024-01-15 00:00:00', 2, 'D', 3, 'abc')");
    }
    static void TearDownTestSuite()
    {
        db = nullptr;
        scratch.reset();
    }

    // The answer of a provider (DtsPTemporal unless named) as the server gives it (direct), or
    // read as rows first (the providers' general path); the error message when it fails.
    struct Answer
    {
        pb::DataPacket packet;
        std::optional<std::string> error;
    };
    // Runs one read with its own settings, session, deadline of five seconds and provider, so that
    // two calls differ only in their arguments and in what the shared database holds. Exceptions
    // other than RequestError pass through and fail the test.
    static Answer answer(const std::string &sql, bool direct, bool columnar, size_t maxRows,
                         const char *providerName = "DtsPTemporal",
                         const std::vector<Param> &params = {})
    {
        Settings settings;
        settings.maxRows = maxRows;
        Session session {"MGOMEZ", "U", std::vector<int> {2, 3}};
        RequestContext ctx(*db, session, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                           settings);
        const std::unique_ptr<Provider> provider = makeProvider(providerName);
        Answer a;
        try {
            // The first call is virtual and reaches the provider's own override, if it has one.
            // The second names Provider:: and so skips any override, which makes the base class's
            // path the reference to compare with.
            if (direct)
                provider->writeRecords(ctx, sql, params, &a.packet, columnar);
            else
                provider->Provider::writeRecords(ctx, sql, params, &a.packet, columnar);
        } catch (const RequestError &e) {
            a.error = e.what();
        }
        return a;
    }

    static inline std::unique_ptr<ScratchDatabase> scratch;
    static inline Database *db = nullptr;
};

struct Case
{
    const char *sql;
    int rows;          // -1: refused
    bool rowsOnSqlite; // SQLite answers it as rows (a value outside its column's kind)
    bool postgres = true;
    bool sqlite = true;
};

} // namespace

TEST_F(ColumnAnswerTest, DirectAnswerIsTheAnswerReadAsRows)
{
    // The bound is 3 rows: an answer of exactly 3 passes, while the last statement pairs 3 visible
    // rows with 3 and its 9 are refused. NM_JEDES has 4 rows, one of them of company 1, hence 3.
    // GN_ANIVE has a third row on SQLite only, with 'abc' in RMT_ANIV, so its statement appears
    // twice, with 3 and 2 rows. The mixed CASE, the bare NULL and 3000000000, which is past 32
    // bits, are columns whose kind no table declares.
    const Case cases[] = {
        {"SELECT * FROM NM_ADESI ORDER BY COD_JEDE", 2, false},
        {"SELECT * FROM GN_EMPRE ORDER BY COD_EMPR", 2, false},
        {"SELECT * FROM NM_JEDES ORDER BY COD_EMPR, COD_JEDE", 3, false},
        {"SELECT * FROM GN_NIVEL ORDER BY COD_NIVE", 2, false},
        {"SELECT * FROM NM_JEDES WHERE COD_JEDE < 0", 0, false},
        {"SELECT COUNT(*) AS N, MAX(NOM_JEDE) AS M, 1.5 AS F, 'x' AS T, NULL AS Z, "
         "3000000000 AS BIG FROM NM_JEDES",
         1, false},
        {"SELECT CASE WHEN COD_JEDE = 1 THEN 1 ELSE 2.5 END AS X, NULL AS Y, "
         "COD_JEDE || NOM_JEDE AS Z FROM NM_JEDES ORDER BY COD_EMPR, COD_JEDE",
         3, false},
        {"SELECT a.ACT_HORA, n.NOM_NIVE, n.IDE_NIVE, e.BMP_REPO FROM NM_ADESI a JOIN GN_ANIVE v ON "
         "v.COD_EMPR = a.COD_EMPR AND v.RMT_ANIV = a.RMT_ANIV JOIN GN_NIVEL n ON n.COD_EMPR = "
         "v.COD_EMPR AND n.COD_NIVE = v.COD_NIVE LEFT JOIN GN_EMPRE e ON e.COD_EMPR = a.COD_EMPR "
         "ORDER BY a.COD_JEDE",
         2, false},
        {"SELECT RMT_ANIV, RMT_ANTE FROM GN_ANIVE ORDER BY COD_EMPR, COD_NIVE", 3, true, false,
         true},
        {"SELECT RMT_ANIV, RMT_ANTE FROM GN_ANIVE ORDER BY COD_EMPR, COD_NIVE", 2, false, true,
         false},
        {"SELECT COD_JEDE = 1 AS B, CAST(NIT_EMPR AS numeric(20, 2)) AS D FROM NM_JEDES j JOIN "
         "GN_EMPRE e ON e.COD_EMPR = j.COD_EMPR ORDER BY j.COD_EMPR, COD_JEDE",
         3, false, true, false},
        {"SELECT CAST(X'41FF42' AS TEXT) AS T", 1, false, false, true},
        // over the row bound of 3
        {"SELECT * FROM NM_JEDES a CROSS JOIN NM_JEDES b", -1, false},
    };
    for (const Case &c : cases) {
        if (!(kPostgres ? c.postgres : c.sqlite))
            continue;
        SCOPED_TRACE(c.sql);
        // Three forms of one answer: columns written directly, columns encoded from rows, and
        // plain rows. The first two must match in bytes; the third is the reference for the cells.
        const Answer direct = answer(c.sql, true, true, 3);
        const Answer read = answer(c.sql, false, true, 3);
        const Answer rows = answer(c.sql, false, false, 3);
        if (c.rows < 0) {
            ASSERT_TRUE(direct.error && read.error);
            EXPECT_EQ(*direct.error, *read.error);
            EXPECT_NE(direct.error->find("demasiadas filas"), std::string::npos) << *direct.error;
            continue;
        }
        ASSERT_FALSE(direct.error) << *direct.error;
        ASSERT_FALSE(read.error) << *read.error;
        EXPECT_EQ(direct.packet.SerializeAsString(), read.packet.SerializeAsString());
        // One value that does not fit its column turns the whole answer into rows, even though
        // columns were asked for. Its bytes already equal those of the other path, so the cells
        // need no second look.
        if (c.rowsOnSqlite && !kPostgres) {
            EXPECT_EQ(direct.packet.columns_size(), 0);
            EXPECT_EQ(direct.packet.rows_size(), c.rows);
            continue;
        }
        EXPECT_EQ(direct.packet.rows_size(), 0);
        EXPECT_EQ(direct.packet.row_count(), c.rows);
        expectSameCells(direct.packet, rows.packet);
    }
}

// What the answer keeps of stored values: padding of fixed columns, bytes of blobs, exact
// date-times, marks of Null, and UTF-8 that the client can read.
TEST_F(ColumnAnswerTest, ValuesKeepTheirMeaning)
{
    const Answer a = answer("SELECT INI_EMPR, BMP_REPO, PAI_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY "
                            "COD_EMPR",
                            true, true, 100);
    ASSERT_FALSE(a.error) << *a.error;
    // Texts as a client that reads them one a row gets them.
    auto unpacked = [](pb::DataPacket p) {
        codec::unpackTexts(&p);
        return p;
    };
    const pb::DataPacket p = unpacked(a.packet);
    ASSERT_EQ(p.columns_size(), 4);
    EXPECT_EQ(p.fields(0).type(), pb::FIELD_TYPE_STRING);
    EXPECT_TRUE(p.fields(0).fixed());
    EXPECT_EQ(p.fields(0).size(), 10);
    // The field says fixed with size 10, yet the text comes without padding blanks.
    EXPECT_EQ(p.columns(0).texts(0), "V2");
    EXPECT_EQ(p.fields(1).type(), pb::FIELD_TYPE_BLOB);
    // A Null still takes a place in the value list, so the index of a value is the index of its
    // row: here two entries for one blob and one Null.
    ASSERT_EQ(p.columns(1).blobs_size(), 2);
    EXPECT_EQ(p.columns(1).blobs(0), std::string("\0\xff\x10 ", 4));
    ASSERT_EQ(p.columns(1).nulls_size(), 2);
    EXPECT_FALSE(p.columns(1).nulls(0));
    EXPECT_TRUE(p.columns(1).nulls(1));
    EXPECT_EQ(p.fields(2).type(), pb::FIELD_TYPE_SMALLINT);
    ASSERT_EQ(p.columns(2).ints_size(), 2);
    EXPECT_EQ(p.columns(2).ints(1), 57);
    EXPECT_TRUE(p.columns(2).nulls(0));
    // A column with no Null carries no marks at all, so a reader must take an empty list as all
    // values present.
    EXPECT_EQ(p.columns(3).nulls_size(), 0);

    const Answer d = answer("SELECT ACT_HORA FROM NM_ADESI ORDER BY COD_JEDE", true, true, 100);
    ASSERT_FALSE(d.error) << *d.error;
    EXPECT_EQ(d.packet.fields(0).type(), pb::FIELD_TYPE_DATETIME);
    ASSERT_EQ(d.packet.columns(0).floats_size(), 2);
    // 2024-02-29 is day 45,351; 13:45:30.250 the fraction.
    EXPECT_NEAR(d.packet.columns(0).floats(0), 45351 + (13 * 3600 + 45 * 60 + 30.25) / 86400.0,
                1e-9);
    // 1899-12-30 is day 0 and midnight has no fraction, so the value is exact; the tolerance
    // above, 1e-9 of a day, is about 0.09 ms and would show lost milliseconds.
    EXPECT_EQ(d.packet.columns(0).floats(1), 0.0);

    // Integers at the edges of every width, as the database writes them out.
    const Answer n = answer("SELECT CAST(-9223372036854775807 - 1 AS bigint) AS A, "
                            "CAST(9223372036854775807 AS bigint) AS B, CAST(-32768 AS smallint) "
                            "AS C, CAST(-2147483648 AS integer) AS D, CAST(0 AS integer) AS E, "
                            "CAST(-7 AS integer) AS F",
                            true, true, 100);
    ASSERT_FALSE(n.error) << *n.error;
    // In the order of the columns A to F. The statement builds the smallest bigint as
    // -9223372036854775807 - 1 because 9223372036854775808, without its sign, is one more than a
    // bigint can hold.
    const std::int64_t edges[] = {std::numeric_limits<std::int64_t>::min(),
                                  std::numeric_limits<std::int64_t>::max(),
                                  -32768,
                                  -2147483648LL,
                                  0,
                                  -7};
    ASSERT_EQ(n.packet.columns_size(), 6);
    for (int c = 0; c < 6; ++c) {
        ASSERT_EQ(n.packet.columns(c).ints_size(), 1) << c;
        EXPECT_EQ(n.packet.columns(c).ints(0), edges[c]) << c;
    }

    // An empty text is a value, not a Null, in a column beside a Null of every kind.
    const Answer e = answer("SELECT NOM_JEDE, CAST(NULL AS varchar(5)) AS T, CAST(NULL AS "
                            "integer) AS I, CAST(NULL AS float) AS F, COD_JEDE FROM NM_JEDES "
                            "WHERE COD_EMPR = 3",
                            true, true, 100);
    ASSERT_FALSE(e.error) << *e.error;
    const pb::DataPacket ep = unpacked(e.packet);
    ASSERT_EQ(ep.columns_size(), 5);
    ASSERT_EQ(ep.columns(0).texts_size(), 1);
    EXPECT_EQ(ep.columns(0).texts(0), "");
    EXPECT_EQ(ep.columns(0).nulls_size(), 0);
    // Columns 1 to 3 are the text, integer and float Nulls: each has its one mark set, while the
    // empty name in column 0 has none.
    for (int c = 1; c < 4; ++c) {
        ASSERT_EQ(ep.columns(c).nulls_size(), 1) << c;
        EXPECT_TRUE(ep.columns(c).nulls(0)) << c;
    }
    ASSERT_EQ(ep.columns(4).ints_size(), 1);
    EXPECT_EQ(ep.columns(4).ints(0), 7);

    if (!kPostgres) {
        const Answer t = answer("SELECT CAST(X'41FF42' AS TEXT) AS T", true, true, 100);
        ASSERT_FALSE(t.error) << *t.error;
        // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD: 41 FF 42
        // becomes A, that mark, B. The literal is split because B is also a hex digit and would be
        // read as part of the escape before it.
        EXPECT_EQ(unpacked(t.packet).columns(0).texts(0),
                  "A\xEF\xBF\xBD"
                  "B");
    }
}

// Every provider's answer written straight into the columns is the answer read as rows and
// encoded after, byte for byte, and cell by cell its answer as rows: types, sizes, flags, Nulls.
TEST_F(ColumnAnswerTest, ProvidersWriteTheirAnswersStraight)
{
    const Value company2(std::int64_t(2));
    // Days counted from 1899-12-30: 45292 is 2024-01-01, 45657 is 2024-12-31 and 45383 is
    // 2024-04-01. The first two enclose all the history rows seeded for company 2.
    const Value jan(DateTime {45292}), dec(DateTime {45657}), april(DateTime {45383});
    struct ProviderCase
    {
        const char *provider;
        const char *text;
        std::vector<Param> params;
        int rows; // -1: refused
        bool rowsOnSqlite = false;
    };
    // Missing parameters and a statement without the company's column are refused (-1), but a
    // company outside the session gives 0 rows and no error. Lower-case psm_cod_empr is found as
    // well as PSM_COD_EMPR. For the history between jan and dec, the rows of 2024-02-29 and
    // 2024-05-01 count on both engines, and the one of 2024-01-15, seeded on SQLite only with
    // 'abc' in A_RMT_ANIV, makes 3 and forces the row form.
    const ProviderCase cases[] = {
        {"DtsPNmAdesi", "", {}, 2},
        {"DtsPNmAdesi", "SELECT * FROM NM_ADESI WHERE COD_EMPR = 2 ORDER BY COD_JEDE", {}, 2},
        // the table's own company under another name; a statement that hides it
        {"DtsPNmAdesi",
         "SELECT COD_JEDE, ACT_HORA, COD_EMPR AS EMPRESA FROM NM_ADESI ORDER BY 1",
         {},
         2},
        {"DtsPNmAdesi", "SELECT COD_JEDE, ACT_USUA FROM NM_ADESI", {}, -1},
        {"DtsPNmAdesi", "SELECT * FROM NM_ADESI WHERE COD_EMPR = 1", {}, 0},
        {"DtsGnEmpre", "", {{"PSM_COD_EMPR", company2}}, 1},
        {"DtsGnEmpre", "", {{"psm_cod_empr", Value(std::int64_t(3))}}, 1},
        {"DtsGnEmpre", "", {{"PSM_COD_EMPR", Value(std::int64_t(1))}}, 0},
        {"DtsGnEmpre", "", {}, -1},
        {"DtsPNotas",
         "",
         {{"PSM_COD_EMPR", company2},
          {"PSM_NOM_FORM", Value("FNMADESI")},
          {"PSM_CLA_REGI", Value("2|D|1")}},
         1},
        {"DtsPNotas",
         "",
         {{"PSM_COD_EMPR", company2},
          {"PSM_NOM_FORM", Value("FNMADESI")},
          {"PSM_CLA_REGI", Value("2|D|2")}},
         1},
        {"DtsPNmHadesi",
         "",
         {{"COD_EMPR", company2}, {"TIP_JEDE", Value("D")}, {"COD_JEDE", company2}},
         1},
        {"DtsPNmHadesi",
         "",
         {{"COD_EMPR", company2}, {"DESDE", jan}, {"HASTA", dec}},
         kPostgres ? 2 : 3,
         true},
        {"DtsPNmHadesi",
         "",
         {{"COD_EMPR", Value(std::int64_t(1))}, {"DESDE", jan}, {"HASTA", dec}},
         0},
        {"DtsPNmHadesi", "", {{"COD_EMPR", company2}, {"A_LA_FECHA", april}}, 2},
        {"DtsPNmHadesi", "", {{"COD_EMPR", company2}}, -1},
    };
    for (const ProviderCase &c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " " + c.text + " #" + std::to_string(&c - cases));
        const Answer direct = answer(c.text, true, true, 100, c.provider, c.params);
        const Answer read = answer(c.text, false, true, 100, c.provider, c.params);
        // direct is true here, so the plain rows too come through the provider's own override
        // where it has one, and that path is checked in both forms.
        const Answer rows = answer(c.text, true, false, 100, c.provider, c.params);
        if (c.rows < 0) {
            ASSERT_TRUE(direct.error && read.error && rows.error);
            EXPECT_EQ(*direct.error, *read.error);
            continue;
        }
        ASSERT_FALSE(direct.error) << *direct.error;
        ASSERT_FALSE(read.error) << *read.error;
        ASSERT_FALSE(rows.error) << *rows.error;
        EXPECT_EQ(direct.packet.SerializeAsString(), read.packet.SerializeAsString());
        EXPECT_EQ(rows.packet.columns_size(), 0);
        EXPECT_EQ(rows.packet.rows_size(), c.rows);
        if (c.rowsOnSqlite && !kPostgres) {
            EXPECT_EQ(direct.packet.columns_size(), 0);
            EXPECT_EQ(direct.packet.SerializeAsString(), rows.packet.SerializeAsString());
            continue;
        }
        EXPECT_EQ(direct.packet.rows_size(), 0);
        EXPECT_EQ(direct.packet.row_count(), c.rows);
        expectSameCells(direct.packet, rows.packet);
    }
}

// A statement asked again, once its rows have grown and once they have shrunk, answers what the
// table holds each time: the room made for the rows of its last answer is room, not rows.
TEST_F(ColumnAnswerTest, AKeptStatementAnswersItsRowsOfNowAsTheyGrowAndShrink)
{
    const std::string sql = "SELECT COD_NIVE, NOM_NIVE, IDE_NIVE FROM GN_NIVEL ORDER BY COD_NIVE";
    const std::string grow = "INSERT INTO GN_NIVEL VALUES (2, 1, 'BI', 3, 1, 'rama', NULL);"
                             "INSERT INTO GN_NIVEL VALUES (2, 1, 'BI', 4, 1, 'otra rama', 'R');";
    const std::string shrink = "DELETE FROM GN_NIVEL WHERE COD_NIVE > 1";
    // Brings back the two levels the suite was seeded with: after shrink only level 1 is left, so
    // the delete finds nothing and level 2 is inserted again. Other tests share the table.
    const std::string restore = "DELETE FROM GN_NIVEL WHERE COD_NIVE > 2;"
                                "INSERT INTO GN_NIVEL VALUES (2, 1, 'BI', 2, 1, 'hoja', 'H');";
    // Each step goes on from the one before. From levels 1 and 2, grow adds 3 and 4 (4 rows), a
    // step with no change asks again (still 4), shrink leaves level 1 (1 row), restore brings back
    // level 2. The fall from 4 to 1 is where values kept from the longer answer would show.
    const struct
    {
        const std::string *change;
        int rows;
    } steps[] = {{nullptr, 2}, {&grow, 4}, {nullptr, 4}, {&shrink, 1}, {&restore, 2}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.rows);
        if (step.change)
            db->executeScript(*step.change);
        const Answer direct = answer(sql, true, true, 100);
        const Answer rows = answer(sql, false, false, 100);
        ASSERT_FALSE(direct.error) << *direct.error;
        ASSERT_FALSE(rows.error) << *rows.error;
        EXPECT_EQ(direct.packet.row_count(), step.rows);
        // Each column must have one entry a row, Nulls included. COD_NIVE counts in ints and has
        // no text sizes, the two text columns the reverse, so the sum fits both kinds: 4 + 0 or 0
        // + 4 after grow.
        for (const pb::ColumnData &c : direct.packet.columns())
            EXPECT_EQ(c.ints_size() + c.text_sizes_size(), step.rows);
        EXPECT_EQ(rows.packet.rows_size(), step.rows);
        expectSameCells(direct.packet, rows.packet);
    }
}

// Rows taken out of a columnar packet leave what the same packet without them is: the kept
// values in their order, and the marks of Null only where a kept row still has one.
TEST(DropRows, LeavesThePacketOfTheKeptRows)
{
    auto packetOf = [](const std::vector<Row> &rows) {
        Packet p;
        p.fields = {{"N", ColumnType::Integer},
                    {"T", ColumnType::String},
                    {"F", ColumnType::Float},
                    {"B", ColumnType::Blob}};
        p.rows = rows;
        pb::DataPacket out;
        codec::toProto(std::move(p), &out, true);
        return out;
    };
    // Each column has exactly one Null: N and B in the second row, T in the third, F in the first.
    // So a drop can remove a column's last Null.
    const std::vector<Row> all = {
        {Value(std::int64_t(1)), Value("uno"), Value(), Value(Blob {"\x01"})},
        {Value(), Value("dos"), Value(2.5), Value()},
        {Value(std::int64_t(3)), Value(), Value(3.5), Value(Blob {std::string("\0", 1)})},
        {Value(std::int64_t(4)), Value("cuatro"), Value(4.5), Value(Blob {"\x04"})},
    };
    // true drops the row at that index. Dropping the first row takes F's only Null, so F must end
    // without marks; keeping only the third leaves T as the one column with a mark; the two
    // extremes drop nothing and everything.
    const std::vector<std::vector<bool>> drops = {
        {false, false, false, false}, {true, false, false, false}, {false, true, true, false},
        {true, true, false, true},    {true, true, true, true},
    };
    for (const std::vector<bool> &drop : drops) {
        std::vector<Row> kept;
        for (size_t r = 0; r < all.size(); ++r)
            if (!drop[r])
                kept.push_back(all[r]);
        // Encoded anew each round because dropRows changes the packet in place.
        pb::DataPacket dropped = packetOf(all);
        codec::dropRows(&dropped, drop);
        // Byte equality also catches what a reader would overlook, such as a list of marks left
        // behind with no mark set, or a stale row_count.
        EXPECT_EQ(dropped.SerializeAsString(), packetOf(kept).SerializeAsString())
            << "kept " << kept.size();
    }
}
