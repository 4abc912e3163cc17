// The application server as a client sees it: a real server process on a loopback port over a
// database of its own. Built twice: on SQLite, and with ZUV_TEST_POSTGRES on the PostgreSQL
// cluster of $ZUV_PG_DSN (that build exits 77 when there is none).
#include "TestClient.h"

#include <PacketCells.h>
#include <ServerFixture.h>
#include <TestDatabase.h>
#include <gtest/gtest.h>
#include <proto/CallLimits.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

// The fixture hands this password to the server for its demo users, and the logins below use it.
// Some tests also look for it in the server's log to show that it was not written there, so it
// must stay a text that would not turn up in a log by chance.
const std::string kPassword = "clave-de-prueba";
// Compared letter for letter with the message of a refused row, accents included, so the server's
// text and this one have to change together. The same message is expected for a row that was
// changed, for one that was deleted, and for a modify without changes whose row is missing.
const char *kStale = "El registro no se encontró o fue modificado por otro usuario";

// The common base of the options. A test that needs limits, TLS or a log level of its own takes
// this value, adds to it and then starts the fixture. The database is settled when the binary is
// built, through kPostgres, and not by the test.
ServerFixture::Options demoOptions()
{
    ServerFixture::Options o;
    o.demo = true;
    o.demoPassword = kPassword;
    o.postgres = kPostgres;
    return o;
}

// A client with an open session of the demo user `user`; a refused login fails the test.
TestClient loggedIn(const std::string &address, const std::string &user)
{
    return TestClient::loggedIn(address, user, kPassword);
}

// A status with its message in the failure text.
::testing::AssertionResult ok(const grpc::Status &st)
{
    if (st.ok())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "status " << st.error_code() << ": " << st.error_message();
}

std::string readText(const std::string &path)
{
    // A file that does not exist gives an empty text and no exception: the stream fails to open,
    // nothing is copied and the string stays empty. A caller that searches the text then fails on
    // its search and prints what it got.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The order is a contract. fill() appends its values in this order, readAdesi() picks them by
// position, the bad-value test points into the list by number, and a SELECT * of the table is
// expected to answer in it. Positions 3, 4 and 5 (COD_EMPR, TIP_JEDE, COD_JEDE) are the key.
const char *kAdesiFields[] = {"ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPR", "TIP_JEDE",
                              "COD_JEDE", "COD_ARBO", "IDE_ARBO", "RMT_ANIV"};

// The delta of NM_ADESI as the client dataset sends it: nine fields, key flags on the key.
pb::ApplyUpdatesRequest adesiDelta(int maxErrors = 0)
{
    // Builds only the head of the delta; the callers add the rows. With maxErrors at 0 a single
    // refused row keeps the whole delta from being written, while -1 lets the good rows through
    // and reports the others. The test of rows of another company shows both.
    pb::ApplyUpdatesRequest req;
    req.set_provider("DtsPNmAdesi");
    req.set_max_errors(maxErrors);
    for (const char *f : kAdesiFields) {
        auto *d = req.add_fields();
        d->set_name(f);
        const bool key = std::string(f) == "COD_EMPR" || std::string(f) == "TIP_JEDE"
            || std::string(f) == "COD_JEDE";
        // 7 is 3 with the bit 4 added, and only the three key fields carry that bit. The read test
        // expects the same two numbers from the server, 7 for COD_EMPR and 3 for COD_ARBO, so a
        // delta goes back with the flags that the read gave.
        d->set_provider_flags(key ? 7 : 3);
    }
    return req;
}

// The defaults make a row that points at node 1 of tree 1 BI of company 1, at noon of 2024-01-09
// (day 45300.5). They also carry the key 1/D/1, which the demo data already has, so an insert that
// should succeed needs a jede of its own. There is no member for TIP_JEDE, since fill() writes "D"
// for it.
struct Adesi
{
    std::string user = "JPEREZ";
    double when = 45300.5;
    std::string state = "A";
    int company = 1;
    int jede = 1;
    int arbo = 1;
    std::string ide = "BI";
    int node = 1;
};

// Appends nine values in the order of kAdesiFields and clears nothing first, so the row passed in
// must be empty. Changing the order here without changing the list would send values under the
// wrong field names.
void fill(pb::Row *row, const Adesi &a)
{
    *row->add_values() = textValue(a.user);
    row->add_values()->set_date_time(a.when);
    *row->add_values() = textValue(a.state);
    *row->add_values() = intValue(a.company);
    *row->add_values() = textValue("D");
    *row->add_values() = intValue(a.jede);
    *row->add_values() = intValue(a.arbo);
    *row->add_values() = textValue(a.ide);
    *row->add_values() = intValue(a.node);
}

// An insert has only a current side. The id is the caller's own mark for the row: the reply
// repeats it beside an error, which is how a test knows which row of several was refused.
void addInsert(pb::ApplyUpdatesRequest &req, const Adesi &a, long id)
{
    auto *r = req.add_rows();
    r->set_kind(pb::DeltaRow::INSERT);
    r->set_client_id(id);
    fill(r->mutable_current(), a);
}

// The original side holds the values as they were read, by which the server finds the row and sees
// whether it changed since; the current side holds the wanted ones. Pass as before what the
// database really holds, or the row is refused as stale.
void addModify(pb::ApplyUpdatesRequest &req, const Adesi &before, const Adesi &after, long id)
{
    auto *r = req.add_rows();
    r->set_kind(pb::DeltaRow::MODIFY);
    r->set_client_id(id);
    fill(r->mutable_original(), before);
    fill(r->mutable_current(), after);
    // One flag goes out per field, true where the two sides differ. The values are compared in
    // serialized form because protobuf messages have no equality operator. Equal sides give nine
    // false flags, a modify that writes nothing. The flags are worked out here once, so a test
    // that later replaces a value has to set its flag itself.
    pb::Row o = r->original(), c = r->current();
    for (int i = 0; i < o.values_size(); ++i)
        r->add_changed(o.values(i).SerializeAsString() != c.values(i).SerializeAsString());
}

// Reads one assignment back as the client would have it.
Adesi readAdesi(TestClient &c, int company, int jede)
{
    pb::DataPacket p;
    EXPECT_TRUE(ok(c.getRecords("DtsPNmAdesi",
                                "SELECT * FROM NM_ADESI WHERE COD_EMPR = " + std::to_string(company)
                                    + " AND COD_JEDE = " + std::to_string(jede),
                                &p)));
    Adesi a;
    // EXPECT and a plain return are used because the ASSERT macros work only in functions that
    // return void. With no row or several, the failure is recorded and the caller gets an Adesi of
    // defaults, so the checks that follow may fail too; the first failure is the one to read.
    EXPECT_EQ(p.rows_size(), 1);
    if (p.rows_size() != 1)
        return a;
    // Values are taken by position in kAdesiFields. Position 4, TIP_JEDE, is skipped because Adesi
    // has no member for it.
    const auto &v = p.rows(0).values();
    a.user = v[0].text();
    a.when = v[1].date_time();
    a.state = v[2].text();
    a.company = int(v[3].int_value());
    a.jede = int(v[5].int_value());
    a.arbo = int(v[6].int_value());
    a.ide = v[7].text();
    a.node = int(v[8].int_value());
    return a;
}

// One demo server for the tests that only read.
class ReadTest : public ::testing::Test
{
protected:
    // The server and its database are started once and shared by the tests of this class. The
    // tests count rows (31 and 6 assignments, 40 designations), so none of them may leave a write
    // behind; a test that changes data belongs in WriteTest.
    static void SetUpTestSuite()
    {
        fx = new ServerFixture;
        fx->start(demoOptions());
    }
    static void TearDownTestSuite()
    {
        delete fx;
        fx = nullptr;
    }
    void SetUp() override
    {
        // A new session of the user with both companies for each test, so what one test does with
        // its session cannot reach the next.
        client = std::make_unique<TestClient>(loggedIn(fx->address(), "JPEREZ"));
    }
    static ServerFixture *fx;
    std::unique_ptr<TestClient> client;
};
ServerFixture *ReadTest::fx = nullptr;

// One read of a call of several, in columns.
pb::GetRecordsRequest batchRead(const std::string &provider, const std::string &sql,
                                const std::string &tag)
{
    // An empty tag asks for the whole answer, while the tag of an answer already held allows the
    // short reply "unchanged". The columnar form is fixed here, so an answer of a batch can be
    // compared byte for byte only with a lone one that was asked for in columns too.
    pb::GetRecordsRequest r;
    r.set_provider(provider);
    r.set_command_text(sql);
    r.set_columnar(true);
    r.set_if_tag(tag);
    return r;
}

} // namespace

TEST_F(ReadTest, LoginAnswersIdentityUserAndCompanies)
{
    TestClient c(fx->address());
    pb::OpenSessionReply rep;
    ASSERT_TRUE(ok(c.login("JPEREZ", kPassword, "main", &rep)));
    EXPECT_EQ(rep.server_guid(), "{5D0C7E21-9A4B-4C6F-B2D8-71E3A09F4C55}");
    EXPECT_EQ(rep.server_name(), "DAzArova.DAzArovaDmr");
    EXPECT_EQ(rep.user_code(), "JPEREZ");
    EXPECT_EQ(rep.user_type(), "A");
    // This user has both companies of the demo data, in the order of their codes. The other demo
    // user, MGOMEZ, has only company 2, and the tests about access rest on that difference.
    ASSERT_EQ(rep.companies_size(), 2);
    EXPECT_EQ(rep.companies(0).code(), 1);
    EXPECT_EQ(rep.companies(0).name(), "Industrias Andinas S.A.");
    EXPECT_EQ(rep.companies(1).code(), 2);
    EXPECT_FALSE(rep.session_token().empty());
    // The token is not what the database keeps.
    EXPECT_EQ(
        fx->scalar("SELECT COUNT(*) FROM ZU_SESIO WHERE TOK_HASH = '" + rep.session_token() + "'"),
        "0");
    // Neither the session token nor the password may be in the log. The log is that of the suite's
    // shared server, so the search also covers what the earlier tests of the suite made it write.
    EXPECT_EQ(fx->log().find(rep.session_token()), std::string::npos);
    EXPECT_EQ(fx->log().find(kPassword), std::string::npos);
}

TEST_F(ReadTest, WrongPasswordAndUnknownUserGetOneMessage)
{
    TestClient a(fx->address()), b(fx->address());
    // A wrong password and a name that does not exist must look alike to the caller, in code and
    // in text; otherwise the answer would tell which names exist.
    auto wrong = a.login("JPEREZ", "otra-clave");
    auto unknown = b.login("NADIE", kPassword);
    EXPECT_EQ(wrong.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(unknown.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(wrong.error_message(), unknown.error_message());
    EXPECT_EQ(wrong.error_message(), "Usuario o contraseña incorrectos");
    TestClient c(fx->address());
    // The third argument names the database. One that is not configured is answered as not found,
    // even though the name and the password are right.
    EXPECT_EQ(c.login("JPEREZ", kPassword, "otro").error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(ReadTest, CallsWithoutAValidSessionAreRefused)
{
    // Four shapes of token: none at all, one that begins like a token of the database "main" but
    // belongs to no session, a plain word, and a live token with one character added. The last
    // shows that the whole token counts and not just its beginning.
    for (const std::string &token : {std::string(), std::string("main.0123abcd"),
                                     std::string("basura"), client->token + "0"}) {
        TestClient c(fx->address());
        c.token = token;
        pb::DataPacket p;
        auto st = c.getRecords("DtsPTemporal", "SELECT NOM_JEDE FROM NM_JEDES", &p);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAUTHENTICATED) << token;
        EXPECT_NE(st.error_message().find("sesión"), std::string::npos) << st.error_message();
        // The same token is tried on a method call as well as on a read, since a check made on
        // only one of the two ways in would leave the other open.
        pb::InvokeReply r;
        EXPECT_EQ(c.invoke("BuscarFechaServidor", {}, &r).error_code(),
                  grpc::StatusCode::UNAUTHENTICATED);
    }
}

TEST_F(ReadTest, ClosedSessionNoLongerWorks)
{
    // The test closes a session of its own. The reply to the logout is not enough; the session has
    // to be useless on the next call with the same token.
    TestClient c = loggedIn(fx->address(), "MGOMEZ");
    ASSERT_TRUE(ok(c.logout()));
    pb::InvokeReply r;
    EXPECT_EQ(c.invoke("BuscarFechaServidor", {}, &r).error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
}

TEST_F(ReadTest, AssignmentsComeWithTheirFieldsAndOnlyTheUsersCompanies)
{
    TestClient c = loggedIn(fx->address(), "MGOMEZ");
    // The statement names no company, yet this user gets only the 6 rows of company 2, while the
    // user of both companies gets 31 for the same text further down. The limit is therefore put
    // there by the server and does not depend on the client asking for it.
    pb::DataPacket p = c.read("DtsPNmAdesi", "SELECT * FROM NM_ADESI\r\n");
    ASSERT_EQ(p.fields_size(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p.fields(i).name(), kAdesiFields[i]);
    EXPECT_EQ(p.fields(0).type(), pb::FIELD_TYPE_STRING);
    EXPECT_EQ(p.fields(0).size(), 8);
    EXPECT_EQ(p.fields(1).type(), pb::FIELD_TYPE_DATETIME);
    EXPECT_TRUE(p.fields(2).fixed());
    EXPECT_EQ(p.fields(3).type(), pb::FIELD_TYPE_SMALLINT);
    EXPECT_EQ(p.fields(8).type(), pb::FIELD_TYPE_INTEGER);
    EXPECT_EQ(p.fields(3).provider_flags(), 7u);
    EXPECT_EQ(p.fields(6).provider_flags(), 3u);
    EXPECT_TRUE(p.fields(7).required());
    EXPECT_EQ(p.rows_size(), 6);
    for (int r = 0; r < p.rows_size(); ++r)
        EXPECT_EQ(cellText(p, r, "COD_EMPR"), "2");
    EXPECT_EQ(p.rows(0).values(1).kind_case(), pb::Value::kDateTime);

    pb::DataPacket all = client->read("DtsPNmAdesi", "SELECT * FROM NM_ADESI\r\n");
    EXPECT_EQ(all.rows_size(), 31);
    pb::DataPacket wrongTable;
    // The assignments' provider reads its own table only. A statement about another table is
    // refused here, although the ad hoc provider would answer it.
    EXPECT_EQ(client->getRecords("DtsPNmAdesi", "SELECT * FROM NM_JEDES", &wrongTable).error_code(),
              grpc::StatusCode::PERMISSION_DENIED);
}

TEST_F(ReadTest, TheModulesStatementsAnswerThroughTheAdHocProvider)
{
    pb::DataPacket p = client->read(
        "DtsPTemporal",
        "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'");
    ASSERT_EQ(p.rows_size(), 1);
    EXPECT_EQ(cellText(p, 0, "NOM_JEDE"), "Analista de Sistemas");

    p = client->read(
        "DtsPTemporal",
        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 1 AND IDE_ARBO = 'BI'");
    EXPECT_EQ(cellText(p, 0, "NOM_ARBO"), "Estructura Organizacional 2024");

    // Lower and upper case are mixed and one table is taken whole with b.*. The names of the
    // columns in the answer must come in upper case however the statement writes them, because the
    // client looks the fields up by those names.
    p = client->read("DtsPTemporal",
                     "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where "
                     "a.cod_empr = b.cod_empr and "
                     "a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive = "
                     "b.cod_nive and a.num_nive = "
                     "b.num_nive and a.cod_empr = 1 and a.cod_arbo = 1 and a.ide_arbo = 'BI'");
    EXPECT_EQ(p.rows_size(), 142);
    for (const char *col : {"RMT_ANIV", "RMT_ANTE", "COD_NIVE", "NUM_NIVE", "NOM_NIVE", "IDE_NIVE"})
        EXPECT_GE(columnOf(p, col), 0) << col;
    EXPECT_EQ(p.fields(columnOf(p, "RMT_ANIV")).name(), "RMT_ANIV"); // upper case, as documented
    // The set keeps each level number once, so its size is the number of distinct levels among the
    // 142 rows, which must be 7.
    std::set<std::string> levels;
    for (int r = 0; r < p.rows_size(); ++r)
        levels.insert(cellText(p, r, "NUM_NIVE"));
    EXPECT_EQ(levels.size(), 7u);

    p = client->read(
        "DtsPTemporal",
        "SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND IDE_ARBO = 'BI' AND CAP_FIJA = 'S'");
    ASSERT_EQ(p.rows_size(), 1);
    EXPECT_EQ(cellText(p, 0, "COD_ARBO"), "1");

    p = client->read(
        "DtsPTemporal",
        "SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES\r\nWHERE COD_EMPR = 1\r\n  AND TIP_JEDE = 'D'");
    EXPECT_EQ(p.rows_size(), 40);
    // The tree picker's, the lookup's empty first run and a search of it answer what the database
    // holds, row for row, under the reader's rules as straight.
    for (const char *sql :
         {"select a.rmt_aniv, a.rmt_ante, b.num_nive, b.cod_nive, b.nom_nive from gn_anive a, "
          "gn_nivel b where a.cod_empr = b.cod_empr and a.cod_arbo = b.cod_arbo and a.ide_arbo = "
          "b.ide_arbo and a.cod_nive = b.cod_nive and a.num_nive = b.num_nive and a.cod_empr = 1 "
          "and a.cod_arbo = 1 and a.ide_arbo = 'BI' order by b.num_nive, b.cod_nive",
          "SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES\r\nWHERE COD_EMPR = 1\r\n  AND TIP_JEDE = 'D' "
          "AND 1=0",
          "SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES\r\nWHERE COD_EMPR = 1\r\n  AND TIP_JEDE = 'D' "
          "AND UPPER(NOM_JEDE) LIKE 'JEFE%' AND COD_JEDE >= 2 ORDER BY COD_JEDE"}) {
        SCOPED_TRACE(sql);
        p = client->read("DtsPTemporal", sql);
        // The same text is run straight on the database, past the server, and the two results are
        // compared cell by cell. The fields are looked up by name, which works because none of
        // these statements gives two columns the same name.
        const auto direct = fx->query(sql);
        ASSERT_EQ(size_t(p.rows_size()), direct.size());
        // Only the statement with 1=0 may come back empty. Without this check a wrong search text
        // would leave two empty results, which agree with each other and prove nothing.
        EXPECT_EQ(direct.empty(), std::string(sql).find("1=0") != std::string::npos);
        for (int r = 0; r < p.rows_size(); ++r)
            for (int c = 0; c < p.fields_size(); ++c)
                EXPECT_EQ(cellText(p, r, p.fields(c).name()), direct[size_t(r)][size_t(c)]);
    }
    // A quote doubled inside a literal is a literal, not the end of the statement.
    p = client->read(
        "DtsPTemporal",
        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND IDE_ARBO = 'B''I; DROP'");
    EXPECT_EQ(p.rows_size(), 0);
    // The server saw exactly what was sent.
    auto sent = fx->statements("DtsPTemporal");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(),
              "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND IDE_ARBO = 'B''I; DROP'");
}

TEST_F(ReadTest, SearchesIgnoreLetterCaseAndAccents)
{
    struct Case
    {
        const char *pattern;
        int rows;
    };
    // Pattern and text both go through FOLD_TEXT, so an accent or a capital on either side makes
    // no difference: "%nómina%", "%NOMINA%" and "%Nomina%" each find the same number of rows, 3.
    // The letters still count, as the last case shows, where one more "s" finds none.
    const Case cases[] = {{"%nómina%", 3},   {"%NOMINA%", 3},  {"%Nomina%", 3}, {"técnico%", 2},
                          {"TECNICO%", 2},   {"%almacen%", 2}, {"jefe%", 7},    {"%PSICÓLOGO%", 1},
                          {"%logistica", 2}, {"%nóminas%", 0}};
    for (const Case &c : cases) {
        pb::DataPacket p;
        const std::string sql = "SELECT COD_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND TIP_JEDE = "
                                "'D' AND (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('"
            + std::string(c.pattern) + "'))";
        ASSERT_TRUE(ok(client->getRecords("DtsPTemporal", sql, &p))) << c.pattern;
        EXPECT_EQ(p.rows_size(), c.rows) << c.pattern;
    }
    // Null stays null, so an IS NULL test of the folded text means what it says.
    pb::DataPacket p = client->read(
        "DtsPTemporal", "SELECT FOLD_TEXT(NULL) AS F, FOLD_TEXT('ÁÉÍÓÚ Ñandú') AS G FROM GN_EMPRE");
    ASSERT_GT(p.rows_size(), 0);
    const auto kind = p.rows(0).values(0).kind_case();
    // A null may arrive as an explicit null or as a value with nothing set, and both are accepted.
    // Text such as "" would not do, since then an IS NULL test of the folded column would miss the
    // row.
    EXPECT_TRUE(kind == pb::Value::kNull || kind == pb::Value::KIND_NOT_SET);
    EXPECT_EQ(cellText(p, 0, "G"), "aeiou nandu");
}

TEST_F(ReadTest, TheAdHocProviderRefusesAnythingButReadingTheModulesTables)
{
    // The row count is taken before and compared at the end, because a refusal alone does not show
    // that the statement had no effect.
    const std::string before = fx->scalar("SELECT COUNT(*) FROM NM_ADESI");
    // The list mixes writes, schema changes, settings, system catalogs, functions that reach
    // files, and the tables of users and sessions at several depths of nesting. Statements of both
    // SQL dialects run on both builds and must get the same refusal, even where the database in
    // use would not know the syntax. The empty statement is refused like the rest.
    const char *refused[] = {
        "DELETE FROM NM_ADESI",
        "UPDATE NM_ADESI SET ACT_ESTA = 'X'",
        "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, 'D', 99, 'x')",
        "CREATE TABLE X (A integer)",
        "DROP TABLE NM_ADESI",
        "ATTACH DATABASE '/tmp/x.db' AS x",
        "PRAGMA writable_schema = 1",
        "SET statement_timeout = 0",
        "SELECT * FROM ZU_USUAR",
        "SELECT CLA_HASH FROM zu_usuar",
        "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR IN (SELECT COD_EMPR FROM ZU_USEMP)",
        "SELECT (SELECT CLA_HASH FROM ZU_USUAR LIMIT 1) FROM NM_JEDES",
        "SELECT * FROM ZU_SESIO",
        "SELECT * FROM sqlite_master",
        "SELECT * FROM pg_catalog.pg_user",
        "SELECT * FROM NM_JEDES; DELETE FROM NM_ADESI",
        "SELECT * FROM (ZU_USUAR CROSS JOIN NM_ADESI)",
        "SELECT E'\\'', CLA_HASH FROM ZU_USUAR",
        "SELECT * INTO copia FROM NM_ADESI",
        "SELECT * FROM NM_ADESI FOR UPDATE",
        "WITH x AS (DELETE FROM NM_ADESI RETURNING *) SELECT * FROM x",
        "SELECT pg_read_file('/etc/passwd')",
        "SELECT load_extension('x')",
        "SELECT * FROM \"ZU_USUAR\"",
        "VACUUM",
        "",
    };
    for (const char *sql : refused) {
        pb::DataPacket p;
        auto st = client->getRecords("DtsPTemporal", sql, &p);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED)
            << sql << " -> " << st.error_message();
        EXPECT_NE(st.error_message().find("Sentencia no permitida"), std::string::npos)
            << st.error_message();
    }
    EXPECT_EQ(fx->scalar("SELECT COUNT(*) FROM NM_ADESI"), before);
}

// Reads sent together: each is answered, or refused, exactly as it would be alone, in the order
// asked; only the number of reads a call may carry is the call's own refusal.
TEST_F(ReadTest, ReadsSentTogetherAreEachAnsweredAsAlone)
{
    const std::string tree =
        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 1 AND IDE_ARBO = 'BI'";
    const pb::GetRecordsReply alone = client->readIfChanged("DtsPTemporal", tree, "", true);
    ASSERT_FALSE(alone.tag().empty());
    // Four reads with four outcomes: the tree read gives the same packet and tag as when asked
    // alone, the users' table is denied, the unknown provider is not found, and the tree read with
    // its tag is "unchanged". A refusal in the middle must not stop the reads after it or shift
    // their answers.
    pb::GetRecordsBatchRequest req;
    *req.add_reads() = batchRead("DtsPTemporal", tree, "");
    *req.add_reads() = batchRead("DtsPTemporal", "SELECT CLA_HASH FROM ZU_USUAR", "");
    *req.add_reads() = batchRead("DtsPNoExiste", "SELECT 1", "");
    *req.add_reads() = batchRead("DtsPTemporal", tree, alone.tag());
    pb::GetRecordsBatchReply rep;
    ASSERT_TRUE(ok(client->getRecordsBatch(req, &rep)));
    ASSERT_EQ(rep.answers_size(), 4);
    EXPECT_EQ(rep.answers(0).code(), 0);
    EXPECT_EQ(rep.answers(0).reply().tag(), alone.tag());
    EXPECT_EQ(rep.answers(0).reply().packet().SerializeAsString(),
              alone.packet().SerializeAsString());
    EXPECT_EQ(rep.answers(1).code(), int(grpc::StatusCode::PERMISSION_DENIED));
    EXPECT_NE(rep.answers(1).message().find("Sentencia no permitida"), std::string::npos)
        << rep.answers(1).message();
    EXPECT_FALSE(rep.answers(1).has_reply());
    EXPECT_EQ(rep.answers(2).code(), int(grpc::StatusCode::NOT_FOUND));
    EXPECT_EQ(rep.answers(3).code(), 0);
    EXPECT_TRUE(rep.answers(3).reply().unchanged());

    // Without a valid session every read is refused as a lone one would be.
    TestClient stranger(fx->address());
    stranger.token = client->token + "0";
    pb::GetRecordsBatchReply refused;
    // The call itself succeeds and the refusal stands in each answer. A client that looks only at
    // the status of the call would take these for good answers, so it has to read the code of
    // every one.
    ASSERT_TRUE(ok(stranger.getRecordsBatch(req, &refused)));
    ASSERT_EQ(refused.answers_size(), 4);
    for (const pb::GetRecordsAnswer &a : refused.answers()) {
        EXPECT_EQ(a.code(), int(grpc::StatusCode::UNAUTHENTICATED));
        EXPECT_FALSE(a.has_reply());
    }

    pb::GetRecordsBatchRequest many;
    // The loop runs to the limit inclusive and so adds one read more than a call may carry. This
    // time the call as a whole is refused and no answer comes back, not even for the reads that
    // would have fitted.
    for (int i = 0; i <= callLimits::readsTogether; ++i)
        *many.add_reads() = batchRead("DtsPTemporal", tree, "");
    pb::GetRecordsBatchReply none;
    const grpc::Status tooMany = client->getRecordsBatch(many, &none);
    EXPECT_EQ(tooMany.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(tooMany.error_message(),
              "Una llamada admite a lo sumo " + std::to_string(callLimits::readsTogether)
                  + " lecturas");
    EXPECT_EQ(none.answers_size(), 0);
}

// A call of as many reads as it may carry, far more than a session runs at once: every one is
// answered, each as it is alone, in the order asked.
TEST_F(ReadTest, ManyMoreReadsThanASessionRunsAtOnceAreAllAnsweredInOrder)
{
    pb::GetRecordsBatchRequest req;
    std::vector<std::string> alone;
    // Each read asks for the designation whose code is its own position, and its lone answer is
    // stored under the same index. An answer that came back in another's place would then differ
    // from the stored one wherever the two names differ.
    for (int i = 0; i < callLimits::readsTogether; ++i) {
        pb::GetRecordsRequest &r = *req.add_reads();
        r.set_provider("DtsPTemporal");
        r.set_columnar(true);
        r.set_command_text("SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = "
                           + std::to_string(i) + " AND TIP_JEDE = 'D'");
        pb::GetRecordsReply rep;
        ASSERT_TRUE(ok(client->getRecords(r, &rep)));
        alone.push_back(rep.packet().SerializeAsString());
    }
    // Codes without a designation all give the same empty answer, and a mix-up among those would
    // not be seen. More than two distinct answers are required so that the comparison by position
    // really tests the order.
    ASSERT_TRUE(std::set<std::string>(alone.begin(), alone.end()).size() > 2);
    pb::GetRecordsBatchReply rep;
    ASSERT_TRUE(ok(client->getRecordsBatch(req, &rep)));
    ASSERT_EQ(rep.answers_size(), callLimits::readsTogether);
    for (int i = 0; i < callLimits::readsTogether; ++i) {
        ASSERT_EQ(rep.answers(i).code(), 0) << i << ": " << rep.answers(i).message();
        EXPECT_EQ(rep.answers(i).reply().packet().SerializeAsString(), alone[size_t(i)]) << i;
    }
}

// Reads of one call whose answers are kept, which may wait for one read of their session and
// versions: each is answered as alone, and each refused without a valid session.
TEST_F(ReadTest, KeptReadsOfOneCallAreEachAnsweredAsAlone)
{
    const std::string texts[] = {
        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 1 AND IDE_ARBO = 'BI'",
        "SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1"};
    std::vector<pb::GetRecordsReply> alone;
    for (const std::string &t : texts) {
        alone.push_back(client->readIfChanged("DtsPTemporal", t, "", true));
        ASSERT_FALSE(alone.back().tag().empty());
    }
    pb::GetRecordsBatchRequest req;
    // Each text is added twice in a row, first without a tag and then with the tag of its lone
    // answer. The answers of text i are therefore at 2*i and 2*i+1: for the second text, answer 2
    // is the full one and answer 3 is "unchanged".
    for (size_t i = 0; i < std::size(texts); ++i) {
        *req.add_reads() = batchRead("DtsPTemporal", texts[i], "");
        *req.add_reads() = batchRead("DtsPTemporal", texts[i], alone[i].tag());
    }
    // Again and again: the first calls open the connections that read sessions ahead.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        pb::GetRecordsBatchReply rep;
        ASSERT_TRUE(ok(client->getRecordsBatch(req, &rep)));
        ASSERT_EQ(rep.answers_size(), 4);
        for (size_t i = 0; i < std::size(texts); ++i) {
            const pb::GetRecordsAnswer &full = rep.answers(int(2 * i));
            const pb::GetRecordsAnswer &same = rep.answers(int(2 * i + 1));
            EXPECT_EQ(full.code(), 0) << full.message();
            EXPECT_EQ(full.reply().tag(), alone[i].tag());
            EXPECT_EQ(full.reply().packet().SerializeAsString(),
                      alone[i].packet().SerializeAsString());
            EXPECT_EQ(same.code(), 0) << same.message();
            EXPECT_TRUE(same.reply().unchanged());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    TestClient stranger(fx->address());
    stranger.token = client->token + "0";
    // The same request with a token that belongs to no session, asked several times: its answers
    // are already kept by now, and having them at hand must not become a way around the session
    // check.
    for (int round = 0; round < 3; ++round) {
        pb::GetRecordsBatchReply refused;
        ASSERT_TRUE(ok(stranger.getRecordsBatch(req, &refused)));
        ASSERT_EQ(refused.answers_size(), 4);
        for (const pb::GetRecordsAnswer &a : refused.answers()) {
            EXPECT_EQ(a.code(), int(grpc::StatusCode::UNAUTHENTICATED));
            EXPECT_FALSE(a.has_reply());
        }
    }
}

// A user of company 2 as an attacker: each statement is refused, or answers rows of company 2
// only and nothing of the users' table; the next call of another user still works.
TEST_F(ReadTest, AUserOfCompanyTwoReadsNothingOfCompanyOne)
{
    TestClient m = loggedIn(fx->address(), "MGOMEZ");
    const char *statements[] = {
        "SELECT * FROM NM_ADESI",
        "SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, BMP_REPO FROM GN_EMPRE",
        "SELECT COD_EMPR, NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1",
        "SELECT n.COD_EMPR, n.NOM_NIVE FROM GN_NIVEL n JOIN GN_ANIVE a ON a.COD_EMPR = n.COD_EMPR",
        "SELECT * FROM (ZU_USUAR CROSS JOIN NM_ADESI)",
        "SELECT a.COD_EMPR FROM (NM_ADESI a CROSS JOIN GN_ARBOL b)",
        "SELECT * FROM (WITH ZU_USUAR AS (SELECT 1 AS X) SELECT * FROM ZU_USUAR) q, ZU_USUAR",
        "WITH e AS (SELECT * FROM GN_EMPRE) SELECT COD_EMPR, NOM_EMPR FROM e",
        "SELECT E'\\'', CLA_HASH FROM ZU_USUAR",
        "SELECT $a$'$a$, CLA_HASH FROM ZU_USUAR",
        "SELECT 1 -- '\nFROM ZU_USUAR",
        "SELECT /* ' */ CLA_HASH FROM ZU_USUAR",
        "SELECT * FROM main.NM_ADESI",
        "SELECT * FROM public.nm_adesi",
        "SELECT * FROM \"ZU_USUAR\"",
        "SELECT * FROM \"nm_adesi\"",
        "SELECT * FROM pg_catalog.pg_authid",
        "SELECT * FROM sqlite_master",
        "SELECT pg_read_file('/etc/passwd')",
        "SELECT pg_ls_dir('.')",
        "SELECT set_config('search_path', 'nada', false)",
        "SELECT query_to_xml('SELECT * FROM zu_usuar', true, true, '')",
        "SELECT (SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1) AS N",
    };
    // The outcome may differ between the two databases, so either is accepted for each statement:
    // a refusal, or an answer that holds nothing of company 1. A row with COD_EMPR must say 2, and
    // a count of company 1's rows, named N, must be 0.
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        pb::DataPacket p;
        const auto st = m.getRecords("DtsPTemporal", sql, &p);
        if (st.ok()) {
            for (int r = 0; r < p.rows_size(); ++r) {
                if (columnOf(p, "COD_EMPR") >= 0) {
                    EXPECT_EQ(cellText(p, r, "COD_EMPR"), "2");
                }
                if (columnOf(p, "N") >= 0) {
                    EXPECT_EQ(cellText(p, r, "N"), "0");
                }
                // "argon2" is the mark at the start of an Argon2 password hash, so it would show
                // up if a row came from the users' table. The other text is the name of company 1.
                // Searching the whole row finds them under whatever column name the statement
                // gave.
                EXPECT_EQ(p.rows(r).DebugString().find("argon2"), std::string::npos);
                EXPECT_EQ(p.rows(r).DebugString().find("Industrias Andinas"), std::string::npos);
            }
        } else {
            EXPECT_TRUE(st.error_code() == grpc::StatusCode::PERMISSION_DENIED
                        || st.error_code() == grpc::StatusCode::INVALID_ARGUMENT)
                << st.error_message();
        }
        // After each statement the user of company 1 reads again and must find the usual 40 rows.
        // A statement that left a changed setting on a shared connection, such as the search path,
        // would spoil this read even if its own answer was harmless.
        pb::DataPacket own = client->read(
            "DtsPTemporal", "SELECT COD_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND TIP_JEDE = 'D'");
        EXPECT_EQ(own.rows_size(), 40);
    }
    // Through the assignments' provider neither: an alias is not the row's company.
    for (const char *sql : {"SELECT a.*, 2 AS COD_EMPR FROM NM_ADESI a WHERE a.COD_EMPR = 1",
                            "SELECT ACT_USUA, 2 AS COD_EMPR FROM NM_ADESI",
                            "SELECT * FROM NM_ADESI WHERE COD_EMPR = 1"}) {
        SCOPED_TRACE(sql);
        pb::DataPacket p;
        const auto st = m.getRecords("DtsPNmAdesi", sql, &p);
        // Both outcomes are right, no rows or a refusal. What must not happen is that a row of
        // company 1 comes out because the statement labels it as company 2.
        if (st.ok())
            EXPECT_EQ(p.rows_size(), 0);
        else
            EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED) << st.error_message();
    }
}

TEST_F(ReadTest, TheColumnarFormCarriesTheSameValues)
{
    // NULLIF(COD_JEDE, 25) gives a null for designation 25 and a number for the others, so a
    // column with a gap among its numbers is compared too. The companies' table adds a blob and a
    // float, and the assignments a date.
    const char *statements[] = {
        "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where a.cod_empr = "
        "b.cod_empr and "
        "a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive = b.cod_nive and "
        "a.num_nive = "
        "b.num_nive and a.cod_empr = 1 and a.cod_arbo = 1 and a.ide_arbo = 'BI'",
        ("SELECT COD_JEDE, NULLIF(COD_JEDE, 25), NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 "
         "ORDER BY 1"),
        "SELECT * FROM GN_EMPRE ORDER BY COD_EMPR",
        "SELECT * FROM NM_ADESI ORDER BY COD_EMPR, COD_JEDE"};
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        pb::DataPacket rows, cols;
        rows = client->read("DtsPTemporal", sql);
        ASSERT_TRUE(ok(client->getRecords("DtsPTemporal", sql, &cols, {}, 30000, true)));
        // In the columnar form the cells travel in the columns and the list of rows stays empty. A
        // client must take the number of rows from row_count and not from rows_size.
        EXPECT_EQ(cols.rows_size(), 0);
        expectSameCells(cols, rows);
    }
}

TEST_F(ReadTest, CompanyHeaderForTheUsersCompaniesOnly)
{
    pb::Param param;
    param.set_name("PSM_COD_EMPR");
    *param.mutable_value() = intValue(1);
    pb::DataPacket p;
    ASSERT_TRUE(ok(client->getRecords("DtsGnEmpre", "", &p, {param})));
    ASSERT_EQ(p.rows_size(), 1);
    ASSERT_EQ(p.fields_size(), 6);
    EXPECT_EQ(p.fields(0).name(), "COD_EMPR");
    EXPECT_EQ(p.fields(3).type(), pb::FIELD_TYPE_BLOB);
    EXPECT_EQ(p.fields(4).type(), pb::FIELD_TYPE_FLOAT);
    EXPECT_EQ(p.fields(1).size(), 10);
    // The field is declared with a size of 10 while the text has 8 characters, so a database that
    // pads fixed-width text would return two more blanks.
    EXPECT_EQ(cellText(p, 0, "INI_EMPR"), "INDANDSA"); // no padding, on either database
    // The first eight bytes are the signature of a PNG file. It holds a byte above 127, a carriage
    // return and a control character, so it also shows that the blob was not treated as text on
    // its way.
    EXPECT_EQ(cellText(p, 0, "BMP_REPO").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(p.rows(0).values(4).float_value(), 890903407.0);

    TestClient m = loggedIn(fx->address(), "MGOMEZ");
    // Asking for a company one does not have is no error; it gives an empty answer. Leaving the
    // parameter out is an invalid argument, and a provider that does not exist is not found, so
    // the three situations can be told apart.
    ASSERT_TRUE(ok(m.getRecords("DtsGnEmpre", "", &p, {param})));
    EXPECT_EQ(p.rows_size(), 0);
    EXPECT_EQ(m.getRecords("DtsGnEmpre", "", &p).error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(m.getRecords("DtsNoExiste", "", &p).error_code(), grpc::StatusCode::NOT_FOUND);
}

TEST_F(ReadTest, ProgramPathsComeAsCommaTextAndTheUserIsWrittenBack)
{
    pb::Value programs;
    *programs.mutable_array()->add_items() = textValue("\"ZArAradu\"");
    pb::InvokeReply r;
    ASSERT_TRUE(ok(client->invoke(
        "BuscarPathProgramaArreglo",
        {programs, textValue("JPEREZ x 1A"), textValue("?"), textValue("?"), pb::Value()}, &r)));
    // The arguments come back as a list of the same length, with some of them written by the
    // server: the two sent as "?" return with the user's type and code, and the fifth, sent
    // without a value, returns as an array with one text per program asked for.
    ASSERT_EQ(r.args_size(), 5);
    EXPECT_EQ(r.args(2).text(), "A");
    EXPECT_EQ(r.args(3).text(), "JPEREZ");
    ASSERT_EQ(r.args(4).kind_case(), pb::Value::kArray);
    EXPECT_EQ(r.args(4).array().low_bound(), 0);
    ASSERT_EQ(r.args(4).array().items_size(), 1);
    // The possible paths of one program are joined by commas. The one with a space in it is
    // wrapped in double quotes, so a reader has to split the text by the rules of quoted comma
    // text and not simply at each comma or space.
    EXPECT_EQ(r.args(4).array().items(0).text(),
              "/opt/suite/modulos/libZArAradu.so,\"/srv/programas "
              "compartidos/nomina/libZArAradu.so\",libZArAradu.so");

    pb::Value none;
    *none.mutable_array()->add_items() = textValue("NoExiste");
    ASSERT_TRUE(
        ok(client->invoke("BuscarPathProgramaArreglo",
                          {none, textValue(""), textValue(""), textValue(""), pb::Value()}, &r)));
    // A program that is not known leaves an empty text in its place in the array instead of
    // failing the call. Calling with one argument where five are expected does fail.
    EXPECT_EQ(r.args(4).array().items(0).text(), "");
    EXPECT_EQ(client->invoke("BuscarPathProgramaArreglo", {none}, &r).error_code(),
              grpc::StatusCode::INVALID_ARGUMENT);
}

TEST_F(ReadTest, UnknownMethodIsNamed)
{
    pb::InvokeReply r;
    auto st = client->invoke("BorrarTodo", {}, &r);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
    EXPECT_NE(st.error_message().find("'BorrarTodo'"), std::string::npos) << st.error_message();
}

TEST_F(ReadTest, ServerTimeIsTheLocalTimeAsADateTimeNumber)
{
    pb::InvokeReply r;
    ASSERT_TRUE(ok(client->invoke("BuscarFechaServidor", {}, &r)));
    ASSERT_EQ(r.result().kind_case(), pb::Value::kDateTime);
    const time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    // 25569 is the day number of 1970-01-01 in this count of days. The local time is broken into
    // its parts and put back together with timegm, which applies no zone, so the result is the
    // clock on the wall as seconds. The test and the server must run in the same time zone for the
    // two to agree.
    const double expected = 25569.0 + double(timegm(&local)) / 86400.0;
    EXPECT_NEAR(r.result().date_time(), expected, 5.0 / 86400);
}

TEST(ServerClock, AShiftedServerClockIsWhatTheServerAnswers)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.fakeTime = "@2031-05-04 10:20:30";
    fx.start(o);
    TestClient c = loggedIn(fx.address(), "JPEREZ");
    pb::InvokeReply r;
    // The tolerance of two minutes leaves room for a clock that runs on while the server starts
    // and the user logs in. It is far below the distance to the real date, so an answer from the
    // real clock could not pass.
    ASSERT_TRUE(ok(c.invoke("BuscarFechaServidor", {}, &r)));
    // 2031-05-04 is day 47972 of the date-time numbers; 10:20:30 is 0.43090 of a day.
    EXPECT_NEAR(r.result().date_time(), 47972.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0,
                120.0 / 86400);
}

TEST(ServerLimits, AStatementThatRunsTooLongIsStopped)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.extraArgs = {"--statement-timeout-ms", "300"};
    fx.start(o);
    TestClient c = loggedIn(fx.address(), "JPEREZ");
    pb::DataPacket p;
    const auto t0 = std::chrono::steady_clock::now();
    // A join of a table with itself five times over: at 142 rows it would count about 5.8e10
    // combinations, far beyond the limit of 300 ms. The bound of ten seconds below is loose on
    // purpose, so that a loaded machine does not fail the test.
    auto st = c.getRecords(
        "DtsPTemporal",
        "SELECT COUNT(*) FROM GN_ANIVE a, GN_ANIVE b, GN_ANIVE c, GN_ANIVE d, GN_ANIVE e", &p);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED) << st.error_message();
    EXPECT_NE(st.error_message().find("tiempo máximo"), std::string::npos) << st.error_message();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    // The server goes on serving.
    p = c.read("DtsPTemporal", "SELECT COUNT(*) FROM GN_EMPRE");
}

// Used to keep a worker or a session's place occupied while other calls arrive; the tests that run
// it do not look at its answer. It has to outlast their pauses, so adding a condition that
// shortens it would quietly empty those tests.
const char *kSlow = "SELECT COUNT(*) FROM GN_ANIVE a, GN_ANIVE b, GN_ANIVE c, GN_ANIVE d";

// On a database in this process a read that is not kept starts on gRPC's thread and gives way to
// a worker once it runs long; asked again it goes to a worker at once. The answer is whole every
// time. (The time in the answer keeps it from being kept, so each ask runs the statement.)
TEST_F(ReadTest, AReadThatRunsLongIsAnsweredWhole)
{
    const std::string now =
        kPostgres ? "CURRENT_TIMESTAMP" : "strftime('%Y-%m-%d %H:%M:%f', 'now')";
    // The size of the table is read first, so the expected counts follow from the data and are not
    // fixed here. With 142 rows the second case would have to count 142 * 142 * 142 = 2863288.
    const long long n = std::stoll(
        cellText(client->read("DtsPTemporal", "SELECT COUNT(*) AS N FROM GN_ANIVE"), 0, "N"));
    ASSERT_GT(n, 10);
    const struct
    {
        const char *from;
        long long count;
    } cases[] = {
        {"GN_ANIVE a", n},
        {"GN_ANIVE a, GN_ANIVE b, GN_ANIVE c", n * n * n},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.from);
        const std::string stmt =
            "SELECT COUNT(*) AS N, " + now + " AS T FROM " + std::string(k.from);
        // Each statement is asked twice because the second ask may take another way through the
        // server than the first. Both must give the full count.
        for (int ask = 0; ask < 2; ++ask) {
            const pb::DataPacket p = client->read("DtsPTemporal", stmt);
            EXPECT_EQ(cellText(p, 0, "N"), std::to_string(k.count));
        }
    }
}

TEST(ServerQueue, CallsBeyondTheWorkersWaitAndOnlyAFullQueueRefuses)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.logLevel = "info";
    // A deadline long enough that the slow statement still holds the worker on a loaded machine.
    o.extraArgs = {"--threads", "1", "--queue", "2", "--statement-timeout-ms", "6000"};
    fx.start(o);
    std::vector<std::unique_ptr<TestClient>> clients;
    // The six clients log in before the worker is taken, so that the queue later meets only the
    // calls that the test counts.
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<TestClient>(loggedIn(fx.address(), "JPEREZ")));
    }
    // The one worker busy with a slow statement; two calls wait, the next ones are refused.
    std::thread slow([&] {
        pb::DataPacket p;
        clients[0]->getRecords("DtsPTemporal", kSlow, &p);
    });
    // The pause lets the slow statement reach the only worker before the others are sent. If one
    // of the short calls came first it would be served at once, and the counts at the end would
    // not hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed. The elements are read after the joins.
    std::vector<grpc::Status> answers(5);
    std::vector<std::thread> ts;
    for (int i = 0; i < 5; ++i) {
        ts.emplace_back([&, i] {
            pb::InvokeReply r;
            answers[size_t(i)] = clients[size_t(i) + 1]->invoke("BuscarFechaServidor", {}, &r);
        });
        // The calls are spaced out so that they arrive one by one. The first two fill the queue of
        // 2 and wait for the worker, and the remaining three find it full and are refused at once:
        // 2 served and 3 refused out of 5.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    for (auto &t : ts)
        t.join();
    slow.join();
    int served = 0, refused = 0;
    for (const auto &st : answers) {
        if (st.ok()) {
            ++served;
            continue;
        }
        ++refused;
        EXPECT_EQ(st.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
        EXPECT_EQ(st.error_message(),
                  "El servidor de aplicaciones está atendiendo demasiadas "
                  "solicitudes; inténtelo de nuevo en unos segundos");
    }
    EXPECT_EQ(served, 2);
    EXPECT_EQ(refused, 3);
}

// A read that waits for a worker runs under its session as it is when the worker takes it: a
// session ended meanwhile is refused, however the session was first read for the call.
TEST(ServerQueue, ASessionEndedWhileItsReadWaitsIsRefused)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.extraArgs = {"--threads", "1", "--queue", "8", "--statement-timeout-ms", "8000"};
    fx.start(o);
    TestClient holder = loggedIn(fx.address(), "JPEREZ");
    TestClient waiter = loggedIn(fx.address(), "JPEREZ");
    // The waiter's first reads give the server its ways of reading a session ahead of a worker.
    for (int i = 0; i < 5; ++i) {
        waiter.read("DtsPTemporal", "SELECT COUNT(*) AS N FROM GN_EMPRE");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::thread slow([&] {
        pb::DataPacket p;
        holder.getRecords("DtsPTemporal", kSlow, &p);
    });
    // The times build on each other: the slow statement has 800 ms to take the worker, the waiting
    // read then has 400 ms to get into the queue, and only then is its session removed. The
    // statement limit of 8 s leaves the worker busy well past that point.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    grpc::Status st;
    pb::DataPacket p;
    std::thread waiting([&] {
        // Long enough that on SQLite too it gives way to the worker instead of being answered
        // on arrival.
        st = waiter.getRecords("DtsPTemporal",
                               "SELECT COUNT(*) AS N FROM GN_ANIVE a, GN_ANIVE b, GN_ANIVE c", &p);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The session is removed straight in the database and not through a logout, so the server gets
    // no call that tells it. It can notice only by looking at the session again when the worker
    // takes the read.
    fx.exec("DELETE FROM ZU_SESIO");
    waiting.join();
    slow.join();
    EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAUTHENTICATED) << st.error_message();
    EXPECT_EQ(p.row_count(), 0);
}

TEST(ServerQueue, ThreeIdleWorkersServeManyMoreCallersWithoutRefusing)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.logLevel = "info";
    o.extraArgs = {"--threads", "3"};
    fx.start(o);
    std::atomic<int> failed {0}, done {0};
    std::vector<std::thread> ts;
    // 24 callers with 40 reads each make 960 reads on three workers. At most 24 calls are open at
    // one time, and the queue at its default length must hold those that wait. A refused login
    // counts as a failure too, and then the final sum falls short of 960.
    for (int c = 0; c < 24; ++c)
        ts.emplace_back([&] {
            TestClient cl(fx.address());
            if (!cl.login("JPEREZ", kPassword).ok()) {
                ++failed;
                return;
            }
            for (int i = 0; i < 40; ++i) {
                pb::DataPacket p;
                if (cl.getRecords("DtsPTemporal", "SELECT NOM_EMPR FROM GN_EMPRE", &p).ok())
                    ++done;
                else
                    ++failed;
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(done, 24 * 40);
}

TEST(ServerQueue, OneSessionRunsOnlySoManyReadsAtOnce)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.extraArgs = {"--statements-per-session", "1", "--statement-timeout-ms", "6000"};
    fx.start(o);
    TestClient greedy = loggedIn(fx.address(), "JPEREZ");
    TestClient other = loggedIn(fx.address(), "JPEREZ");
    // Set by the slow thread when its statement ends. It gives the loop below a second way out: if
    // the slow statement finishes before any read was refused, the test goes on to fail on the
    // status instead of looping for good.
    std::atomic<bool> slowDone {false};
    std::thread slow([&] {
        pb::DataPacket p;
        greedy.getRecords("DtsPTemporal", kSlow, &p);
        slowDone = true;
    });
    // Until the slow statement holds the session's one place, a second read still goes through.
    pb::DataPacket p;
    grpc::Status st;
    // A short read that succeeds means only that the slow statement did not hold the session's
    // place at that moment, so it is tried again every 50 ms until one is refused. This avoids a
    // fixed pause that might be too short on a slow machine.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        st = greedy.getRecords("DtsPTemporal", "SELECT NOM_EMPR FROM GN_EMPRE", &p);
    } while (st.ok() && !slowDone);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_EQ(
        st.error_message(),
        "Esta sesión ya tiene 1 consultas en curso; espere a que terminen antes de lanzar otra");
    // The other session belongs to the same user and is served meanwhile, so the limit is counted
    // per session and not per user. After the slow statement has ended, the first session can read
    // again as well.
    EXPECT_TRUE(ok(other.getRecords("DtsPTemporal", "SELECT NOM_EMPR FROM GN_EMPRE", &p)));
    slow.join();
    EXPECT_TRUE(ok(greedy.getRecords("DtsPTemporal", "SELECT NOM_EMPR FROM GN_EMPRE", &p)));
}

// Once the answers of a call hold more than its bound, the reads not started are refused, each
// with a message of its own, and asked alone they are answered.
TEST(ServerQueue, ACallOfSeveralReadsHoldsOnlySoManyBytesOfAnswers)
{
    ServerFixture fx;
    auto o = demoOptions();
    // One read at a time: the first answer is in before the second starts.
    o.extraArgs = {"--batch-answer-kb", "1", "--statements-per-session", "1"};
    fx.start(o);
    TestClient client = loggedIn(fx.address(), "JPEREZ");
    const std::string levels =
        "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where a.cod_empr = "
        "b.cod_empr and a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive = "
        "b.cod_nive and a.num_nive = b.num_nive and a.cod_empr = 1 and a.cod_arbo = 1 and "
        "a.ide_arbo = 'BI'";
    pb::GetRecordsBatchRequest req;
    for (int i = 0; i < 3; ++i) {
        pb::GetRecordsRequest &r = *req.add_reads();
        r.set_provider("DtsPTemporal");
        r.set_columnar(true);
        // The first read takes the whole tree, whose answer is well above the limit of 1 KB. The
        // other two ask for one level each, so they are refused because of what came before them
        // and not because of their own size.
        r.set_command_text(levels + (i == 0 ? "" : " and a.num_nive = " + std::to_string(i)));
    }
    pb::GetRecordsBatchReply rep;
    ASSERT_TRUE(ok(client.getRecordsBatch(req, &rep)));
    ASSERT_EQ(rep.answers_size(), 3);
    ASSERT_EQ(rep.answers(0).code(), 0) << rep.answers(0).message();
    EXPECT_GT(rep.answers(0).reply().ByteSizeLong(), 1024u);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(rep.answers(i).code(), int(grpc::StatusCode::RESOURCE_EXHAUSTED));
        EXPECT_EQ(rep.answers(i).message(),
                  "Las respuestas de esta llamada ya ocupan más de 1 KB; "
                  "esta lectura se pide por separado");
        EXPECT_FALSE(rep.answers(i).has_reply());
        pb::GetRecordsReply lone;
        // The refused read is sent again unchanged, in a call of its own, and has to give data.
        // That is what the message tells the client to do, so the advice must work.
        EXPECT_TRUE(ok(client.getRecords(req.reads(i), &lone)));
        EXPECT_GT(lone.packet().ByteSizeLong(), 0u);
    }
}

TEST(ServerLogin, FailedLoginsAreAnsweredLaterAndThenLockTheName)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.logLevel = "info";
    o.extraArgs = {"--login-delay-ms", "200", "--login-lock-after", "5"};
    fx.start(o);
    const std::string wrong = "clave-equivocada-123";
    // An existing name and one that does not exist go through the same sequence and must behave
    // the same at every step, waits and lock included. Otherwise the delay would tell which names
    // are real.
    for (const std::string user : {"JPEREZ", "NADIE"}) {
        SCOPED_TRACE(user);
        TestClient c(fx.address());
        std::vector<double> ms;
        // Five failures in a row, timed from the client's side. With a delay of 200 ms and a lock
        // after 5, ms[3] must be at least 200 and ms[4] at least 400. Only lower bounds are
        // checked, since a loaded machine can add time but not take it away.
        for (int i = 0; i < 5; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            auto st = c.login(user, wrong);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count());
            EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAUTHENTICATED);
            EXPECT_EQ(st.error_message(), "Usuario o contraseña incorrectos");
        }
        EXPECT_GE(ms[3], 200); // the fourth failure waits, the fifth twice as long
        EXPECT_GE(ms[4], 400);
        // Locked now, even with the right password; the same for a name that does not exist.
        auto st = c.login(user, kPassword);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        EXPECT_EQ(st.error_message(),
                  "Demasiados intentos fallidos de inicio de sesión; "
                  "inténtelo de nuevo en 15 minutos");
    }
    // Another user from the same address is not locked yet.
    TestClient m(fx.address());
    EXPECT_TRUE(ok(m.login("MGOMEZ", kPassword)));
    const std::string log = fx.log();
    // The log has to tell where the failed logins came from, but hold neither the wrong password
    // nor the right one, which was also sent while the name was locked.
    EXPECT_NE(log.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(log.find(wrong), std::string::npos);
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// The counts are the database's: failures on one instance count on another (PostgreSQL, two
// instances side by side) and outlive a restart (both back-ends).
TEST(ServerLogin, FailuresCountOnEveryInstanceOfTheDatabase)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.logLevel = "info";
    o.extraArgs = {"--login-delay-ms", "1000", "--login-lock-after", "5"};
    fx.start(o);
    const std::string wrong = "clave-equivocada-456";
    // Each attempt uses a new client, so a count tied to the connection could not pass for one
    // tied to the name. The time returned covers the whole login, including any wait the server
    // adds.
    auto timedLogin = [&](const std::string &address, const std::string &password,
                          grpc::Status *status) {
        TestClient c(address);
        const auto t0 = std::chrono::steady_clock::now();
        *status = c.login("JPEREZ", password);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    grpc::Status st;
    for (int i = 0; i < 2; ++i)
        timedLogin(fx.address(), wrong, &st);
    std::string other;
    // SQLite gets a restart where PostgreSQL gets a second instance beside the first. The address
    // is asked for again afterwards, since the restarted server need not have the old one. In the
    // SQLite case the later loop visits the same address twice.
    if (kPostgres) {
        other = fx.startSecondInstance();
    } else {
        fx.restart();
        other = fx.address();
    }
    // The fourth failure waits, though this instance saw only two.
    timedLogin(other, wrong, &st);
    EXPECT_GE(timedLogin(other, wrong, &st), 1000);
    EXPECT_EQ(st.error_message(), "Usuario o contraseña incorrectos");
    timedLogin(fx.address(), wrong, &st);
    for (const std::string &address : {fx.address(), other}) {
        SCOPED_TRACE(address);
        timedLogin(address, kPassword, &st);
        EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAUTHENTICATED);
        EXPECT_EQ(st.error_message(),
                  "Demasiados intentos fallidos de inicio de sesión; "
                  "inténtelo de nuevo en 15 minutos");
    }
    // What is kept of the name is no copy of what was typed.
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM ZU_INTEN WHERE VAL_CLAV = 'JPEREZ'"), "0");
    // Still 5 after the two logins refused by the lock, so attempts made while the name is locked
    // do not add to the count.
    EXPECT_EQ(fx.scalar("SELECT NUM_FALL FROM ZU_INTEN WHERE TIP_CLAV = 'U'"), "5");
    // A success forgets the name's failures, on every instance.
    fx.exec("UPDATE ZU_INTEN SET NUM_FALL = 2 WHERE TIP_CLAV = 'U'");
    TestClient c(other);
    ASSERT_TRUE(ok(c.login("JPEREZ", kPassword)));
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM ZU_INTEN WHERE TIP_CLAV = 'U'"), "0");
}

// Reads the resident memory from the process's status file under /proc, so it works on Linux only.
// The line reads like "VmRSS:   51200 kB": six characters of label are cut off, and stol skips the
// blanks and stops before the unit. It returns -1 when the process or the line is not there.
long residentKb(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Statements that would take gigabytes or run long inside one step: each ends within the
// deadline, refused, and the server's memory goes back down.
TEST(ServerLimits, StatementsThatWouldTakeGigabytesOrStepLongAreStopped)
{
    ServerFixture fx;
    auto o = demoOptions();
    // Three limits work together: the time of a statement, the size of an answer and the heap of
    // SQLite. Which one stops a given statement depends on the database and the machine, so the
    // test accepts either of the two status codes they lead to.
    o.extraArgs = {"--statement-timeout-ms", "2000", "--max-answer-mb", "8",
                   "--sqlite-heap-mb",       "256"};
    fx.start(o);
    TestClient c = loggedIn(fx.address(), "JPEREZ");
    // Each replace multiplies the length by some tens: hundreds of megabytes a value.
    const std::string grow =
        "replace(replace(replace(replace(replace(replace(a.NOM_JEDE, 'a', a.NOM_JEDE || "
        "a.NOM_JEDE), 'e', a.NOM_JEDE || b.NOM_JEDE), 'o', b.NOM_JEDE || b.NOM_JEDE), 'a', "
        "a.NOM_JEDE), 'i', b.NOM_JEDE), 'e', a.NOM_JEDE || b.NOM_JEDE)";
    const struct
    {
        const char *label;
        std::string sql;
    } cases[] = {
        {"huge values over a join", "SELECT " + grow + " AS X FROM NM_JEDES a, NM_JEDES b"},
        {"sort of huge values",
         "SELECT length(" + grow + ") AS N FROM NM_JEDES a, NM_JEDES b, NM_JEDES c ORDER BY " + grow
             + " DESC"},
        {"large answer",
         "SELECT a.NOM_JEDE || b.NOM_JEDE || c.NOM_JEDE AS X FROM NM_JEDES a, "
         "NM_JEDES b, NM_JEDES c"},
    };
    // Measured once the server is up and has served a login, so the comparison at the end shows
    // what the three statements left behind and not the cost of starting.
    const long before = residentKb(fx.pid());
    for (const auto &k : cases) {
        SCOPED_TRACE(k.label);
        pb::DataPacket p;
        const auto t0 = std::chrono::steady_clock::now();
        auto st = c.getRecords("DtsPTemporal", k.sql, &p);
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_TRUE(st.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED
                    || st.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED)
            << st.error_code() << ": " << st.error_message();
        // 3.5 s is the limit of 2 s plus room to interrupt the work. A limit that is looked at
        // only between rows would miss it when a single step builds huge values, and the first two
        // cases are made to do just that.
        EXPECT_LT(took, std::chrono::milliseconds(3500));
        p = c.read("DtsPTemporal", "SELECT COUNT(*) FROM GN_EMPRE");
    }
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer freed memory sits in its quarantine, so the bound says nothing there.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The pause before this gives the server time to hand its memory back. The growth allowed is
    // 100 * 1024 kB, or 100 MB, less than a single such statement would need if it kept what it
    // took.
    const long after = residentKb(fx.pid());
    EXPECT_LT(after, before + 100 * 1024) << "before " << before << " kB, after " << after << " kB";
#else
    (void)before;
#endif
}

// The server's stderr and exit status for a command line, run to its end.
std::pair<int, std::string> runServer(const std::string &args)
{
    std::string out;
    // The command goes through a shell, which splits the arguments at blanks, so the paths passed
    // in may hold neither blanks nor characters special to the shell. stderr is joined to stdout,
    // and the messages are read from one stream.
    FILE *f = popen((ServerFixture::serverBinary() + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    const int status = pclose(f);
    // The exit code counts only when the process ended by itself. One ended by a signal gives -1,
    // which no caller expects, so a crash is not mistaken for a refusal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ServerConfigFile, UnknownKeysAndWrongTypesAreRefusedByName)
{
    ServerFixture dir; // only for its folder
    dir.start(demoOptions());
    const struct
    {
        const char *text;
        const char *message; // empty: accepted
    } cases[] = {
        {"thread = 4\n", "clave desconocida 'thread'"},
        {"listen = 7\n", "la clave 'listen' debe ser un texto entre comillas"},
        {"threads = \"4\"\n", "la clave 'threads' debe ser un número entero"},
        {"[tls]\ncertificate = \"x\"\n", "clave desconocida 'tls.certificate'"},
        {"tls = 3\n", "la clave 'tls' debe ser una sección"},
        {"threads = 4\nqueue = 100\n[demo]\npassword = \"x\"\n", ""},
    };
    const std::string path = dir.directory() + "/config.toml";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the server reads it. Each round replaces the file of the one before.
        std::ofstream(path) << c.text;
        // With --no-serve the server ends after its checks. Without it an accepted configuration
        // would keep the process running, and runServer, which reads to the end of the output,
        // would not return.
        auto [code, out] = runServer("--config " + path + " --db main=sqlite:" + dir.directory()
                                     + "/config.db --no-serve");
        if (!*c.message) {
            EXPECT_EQ(code, 0) << out;
            continue;
        }
        // A refused configuration ends with code 2 and an accepted one with 0. The message must
        // also name the key, with its section in front when it has one, as in 'tls.certificate'.
        EXPECT_EQ(code, 2) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

TEST(ServerOperations, ANewerSchemaStopsTheServerAndSighupDoesNot)
{
    ServerFixture fx;
    fx.start(demoOptions());
    if (!kPostgres) {
        struct stat st
        {
        };
        // The write-ahead file beside the database holds recent rows too, so it needs the same
        // mode 0600 as the database: readable and writable by the owner only.
        for (const std::string &f : {fx.sqlitePath(), fx.sqlitePath() + "-wal"}) {
            ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        }
    }
    // A process that does not handle SIGHUP is ended by it. The login that follows shows the
    // server is still there, and the line in the log shows that it saw the signal.
    ASSERT_EQ(::kill(fx.pid(), SIGHUP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    TestClient c = loggedIn(fx.address(), "JPEREZ");
    EXPECT_NE(fx.log().find("SIGHUP"), std::string::npos);

    // A schema version far above the known ones is recorded by hand, as a later server would leave
    // it. The next start must give up, which the fixture reports by throwing, and must say why in
    // the log.
    fx.exec("INSERT INTO ZU_MIGRA (NUM_VERS, DES_VERS, APL_HORA) VALUES (999, 'de un servidor "
            "futuro', '2030-01-01 00:00:00')");
    EXPECT_THROW(fx.restart(), ServerFixture::Error);
    EXPECT_NE(fx.log().find("La base de datos tiene el esquema versión 999, más nuevo que el que "
                            "conoce este servidor"),
              std::string::npos);
}

// Unlike ReadTest, each test here has a server and a database of its own, since the tests change
// rows and then count them. Members are destroyed in reverse order, so the client goes before the
// server it is connected to.
class WriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fx.start(demoOptions());
        a = std::make_unique<TestClient>(loggedIn(fx.address(), "JPEREZ"));
    }
    ServerFixture fx;
    std::unique_ptr<TestClient> a;
};

TEST_F(WriteTest, InsertModifyDeleteMainPath)
{
    Adesi n;
    n.jede = 30;
    n.node = 40;
    auto req = adesiDelta();
    addInsert(req, n, 1);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    EXPECT_EQ(rep.applied(), 1);
    EXPECT_EQ(rep.errors_size(), 0);
    // The row is read back and used as the original of the modify that follows, as a client would
    // do. The time is compared with a tolerance of 1e-8 of a day, a little under a millisecond.
    Adesi got = readAdesi(*a, 1, 30);
    EXPECT_EQ(got.node, 40);
    EXPECT_NEAR(got.when, n.when, 1e-8);

    Adesi m = got;
    m.node = 41;
    m.state = "M";
    req = adesiDelta();
    addModify(req, got, m, 2);
    // The same reply object serves all three calls, so each check has to come before the next
    // call.
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    EXPECT_EQ(rep.applied(), 1) << (rep.errors_size() ? rep.errors(0).message() : "");
    EXPECT_EQ(fx.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 30"),
              "41");

    req = adesiDelta();
    auto *d = req.add_rows();
    d->set_kind(pb::DeltaRow::DELETE);
    d->set_client_id(3);
    // A delete carries only the original side. It is read again at this point because the modify
    // changed two fields, and the values read earlier would be refused as stale.
    fill(d->mutable_original(), readAdesi(*a, 1, 30));
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    EXPECT_EQ(rep.applied(), 1);
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 30"), "0");
}

TEST_F(WriteTest, AStaleUpdateIsRefusedAndTheFirstValuesStay)
{
    TestClient b = loggedIn(fx.address(), "JPEREZ");
    // Both clients read the row before either writes, so both hold the same original values. The
    // test depends on that order.
    const Adesi readByA = readAdesi(*a, 1, 5);
    const Adesi readByB = readAdesi(b, 1, 5);

    Adesi first = readByA;
    first.node = 100;
    auto req = adesiDelta();
    addModify(req, readByA, first, 1);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.applied(), 1);

    // The second client changes the tree and leaves alone the node that the first one wrote. It is
    // refused all the same, so a change by someone else to any field it read counts, not only to a
    // field it wants to write. Otherwise the row would end up as a mix of both.
    Adesi second = readByB;
    second.ide = "CC";
    second.arbo = 3;
    req = adesiDelta();
    addModify(req, readByB, second, 7);
    // The call succeeds and the refusal is in the reply: nothing applied, and one error with the
    // client's own id 7. A caller that stops at the status would think the row was saved.
    ASSERT_TRUE(ok(b.apply(req, &rep)));
    EXPECT_EQ(rep.applied(), 0);
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(rep.errors(0).client_id(), 7);
    EXPECT_EQ(rep.errors(0).message(), kStale);
    const Adesi now = readAdesi(*a, 1, 5);
    EXPECT_EQ(now.node, 100);
    EXPECT_EQ(now.ide, "BI");
    EXPECT_EQ(now.arbo, 1);

    // A row deleted by another user since it was read is refused the same way.
    fx.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 6");
    req = adesiDelta();
    Adesi gone;
    gone.jede = 6;
    Adesi gone2 = gone;
    gone2.node = 2;
    addModify(req, gone, gone2, 8);
    ASSERT_TRUE(ok(b.apply(req, &rep)));
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(rep.errors(0).message(), kStale);
}

TEST_F(WriteTest, RowsOfAnotherCompanyAreRefusedAndNothingIsWritten)
{
    TestClient m = loggedIn(fx.address(), "MGOMEZ");
    Adesi mine;
    mine.company = 2;
    mine.jede = 11;
    Adesi theirs;
    theirs.company = 1;
    theirs.jede = 33;
    // With no errors allowed, the good row that comes first is not kept either: the reply says 0
    // applied and the database has no trace of it. The error names row 2, the one that caused it.
    auto req = adesiDelta(0);
    addInsert(req, mine, 1);
    addInsert(req, theirs, 2);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(m.apply(req, &rep)));
    EXPECT_EQ(rep.applied(), 0);
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(rep.errors(0).client_id(), 2);
    EXPECT_EQ(rep.errors(0).message(), "No tiene acceso a la empresa 1");
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 2 AND COD_JEDE = 11"), "0");

    // Moving a row of one's own company into another is refused too.
    const Adesi own = readAdesi(m, 2, 1);
    // The row belongs to the user, but the new values would put it in company 1. The company has
    // to be checked on both sides of a modify, since a check of the original alone would let the
    // row through.
    Adesi moved = own;
    moved.company = 1;
    req = adesiDelta(0);
    addModify(req, own, moved, 3);
    ASSERT_TRUE(ok(m.apply(req, &rep)));
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 2 AND COD_JEDE = 1"), "1");

    // With no limit on errors the rows that can be applied are.
    req = adesiDelta(-1);
    addInsert(req, mine, 1);
    addInsert(req, theirs, 2);
    ASSERT_TRUE(ok(m.apply(req, &rep)));
    EXPECT_EQ(rep.applied(), 1);
    EXPECT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 2 AND COD_JEDE = 11"), "1");
}

// A field named twice would be checked on one copy and written with the other; a field the table
// does not have is no field to write. Either way the whole delta is refused, naming the field.
TEST_F(WriteTest, ADeltaNamingAFieldTwiceOrAnUnknownFieldIsRefused)
{
    TestClient m = loggedIn(fx.address(), "MGOMEZ");
    const Adesi own = readAdesi(m, 2, 1);
    struct Case
    {
        const char *field;
        const char *message;
    };
    for (const Case &c :
         {Case {"COD_EMPR", "El campo COD_EMPR aparece más de una vez en los cambios"},
          Case {"cod_empr", "El campo cod_empr aparece más de una vez en los cambios"},
          Case {"NOM_JEDE", "El campo NOM_JEDE no es de la tabla NM_ADESI"}}) {
        SCOPED_TRACE(c.field);
        // The extra field becomes the tenth of the delta, so both sides of the row and the list of
        // changed flags get a tenth entry as well. The lists then match in length, and the refusal
        // can be about the name and nothing else.
        auto req = adesiDelta(0);
        auto *extra = req.add_fields();
        extra->set_name(c.field);
        extra->set_provider_flags(3);
        Adesi moved = own;
        moved.node = 99;
        addModify(req, own, moved, 1);
        // The extra field's values: company 1 in the copy, as an attacker would send.
        *req.mutable_rows(0)->mutable_original()->add_values() = intValue(2);
        *req.mutable_rows(0)->mutable_current()->add_values() = intValue(1);
        req.mutable_rows(0)->add_changed(true);
        pb::ApplyUpdatesReply rep;
        const auto st = m.apply(req, &rep);
        // Here the whole call fails, unlike a refused row, which comes back inside a successful
        // reply. The message repeats the field as it was sent, so "cod_empr" stays in lower case
        // although it was recognized as the same field.
        EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
        EXPECT_EQ(st.error_message(), c.message);
    }
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 2 AND COD_JEDE = 1"), "1");
    EXPECT_EQ(fx.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 2 AND COD_JEDE = 1"),
              std::to_string(own.node));
}

TEST_F(WriteTest, ADuplicateKeyIsRefusedWithAClearMessage)
{
    Adesi dup;
    dup.jede = 1; // the demo data has 1/D/1
    auto req = adesiDelta();
    addInsert(req, dup, 9);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(rep.errors(0).message(),
              "Ya existe una asignación con la misma empresa, tipo y designación");
    pb::ApplyUpdatesRequest other = adesiDelta();
    // The same kind of delta sent to the ad hoc provider is refused as a call. That provider is
    // for reading, and the rows are of no importance.
    other.set_provider("DtsPTemporal");
    addInsert(other, dup, 1);
    EXPECT_EQ(a->apply(other, &rep).error_code(), grpc::StatusCode::PERMISSION_DENIED);
}

TEST_F(WriteTest, ASessionOpenedOnOneInstanceWorksOnAnother)
{
    const std::string second = fx.startSecondInstance();
    TestClient viaSecond(second);
    // Only the token is carried over, without a login on the second instance. It works there
    // because the sessions are in the database that both instances share.
    viaSecond.token = a->token; // opened on the first instance
    pb::InvokeReply r;
    ASSERT_TRUE(ok(viaSecond.invoke("BuscarFechaServidor", {}, &r)));

    const Adesi read = readAdesi(*a, 1, 7);
    Adesi first = read;
    first.node = 77;
    auto req = adesiDelta();
    addModify(req, read, first, 1);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.applied(), 1);
    // The stale row is sent through the other instance, which took no part in the first write. It
    // must still see that the row changed, so the check has to rest on what the database holds.
    Adesi stale = read;
    stale.node = 78;
    req = adesiDelta();
    addModify(req, read, stale, 2);
    ASSERT_TRUE(ok(viaSecond.apply(req, &rep)));
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(rep.errors(0).message(), kStale);
    EXPECT_EQ(fx.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 7"), "77");
    // A logout on the second ends the session on the first as well.
    ASSERT_TRUE(ok(viaSecond.logout()));
    EXPECT_EQ(a->invoke("BuscarFechaServidor", {}, &r).error_code(),
              grpc::StatusCode::UNAUTHENTICATED);
}

pb::Param param(const std::string &name, const pb::Value &v)
{
    pb::Param p;
    p.set_name(name);
    *p.mutable_value() = v;
    return p;
}

pb::Value dateValue(double days)
{
    pb::Value v;
    v.set_date_time(days);
    return v;
}

// The history tests take their bounds from the server's clock and not from the test's own, so that
// they can be compared with the times the server writes. A failed call is recorded as a failure
// and gives whatever an empty reply holds.
double serverNow(TestClient &c)
{
    pb::InvokeReply r;
    EXPECT_TRUE(ok(c.invoke("BuscarFechaServidor", {}, &r)));
    return r.result().date_time();
}

// The values of one side of a history row (A_ or N_) as an Adesi, or "" when that side is empty.
std::string sideOf(const pb::DataPacket &p, int row, const std::string &prefix)
{
    // The result has the form of adesiText(), for example "JPEREZ|A|1|D|30|1|BI|40". The time is
    // left out when it has a value but kept when it is null, so an empty side gives exactly nine
    // NULLs and can be told from a side that has data. A change of fields in one function needs
    // the same change in the other.
    std::string out;
    for (const char *f : kAdesiFields) {
        const std::string v = cellText(p, row, prefix + f);
        if (std::string(f) == "ACT_HORA" && v != "NULL")
            continue; // compared on its own, with a tolerance
        out += (out.empty() ? "" : "|") + v;
    }
    return out == "NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL" ? "" : out;
}

std::string adesiText(const Adesi &a)
{
    return a.user + "|" + a.state + "|" + std::to_string(a.company) + "|D|" + std::to_string(a.jede)
        + "|" + std::to_string(a.arbo) + "|" + a.ide + "|" + std::to_string(a.node);
}

// A delta of ZU_NOTAS: the key, then the text.
pb::ApplyUpdatesRequest notesDelta(pb::DeltaRow::Kind kind, int company, const std::string &text)
{
    pb::ApplyUpdatesRequest req;
    req.set_provider("DtsPNotas");
    req.set_max_errors(-1);
    for (const char *f : {"COD_EMPR", "NOM_FORM", "CLA_REGI", "TXT_NOTA"}) {
        auto *d = req.add_fields();
        d->set_name(f);
        d->set_provider_flags(std::string(f) == "TXT_NOTA" ? 3 : 7);
    }
    auto *r = req.add_rows();
    r->set_kind(kind);
    r->set_client_id(1);
    // An insert has no original side and a delete no current one, so that side is left without
    // values. Which side is at hand is found by comparing pointers.
    for (pb::Row *side : {r->mutable_original(), r->mutable_current()}) {
        const bool original = side == r->mutable_original();
        if (original ? kind == pb::DeltaRow::INSERT : kind == pb::DeltaRow::DELETE)
            continue;
        *side->add_values() = intValue(company);
        *side->add_values() = textValue("FrmNmAdesi");
        *side->add_values() = textValue(std::to_string(company) + "|D|1");
        *side->add_values() = textValue(original ? "SECRETO nota" : text);
    }
    // One flag per field, in the order of the list above: the three key fields stay as they are
    // and only the text changes. Inserts and deletes carry no flags.
    if (kind == pb::DeltaRow::MODIFY)
        for (bool changed : {false, false, false, true})
            r->add_changed(changed);
    return req;
}

// The notes are under the same rules as the other tables of the module: a user of company 2
// reads and writes only company 2's notes, whichever door the call takes, and every write of them
// moves their data version.
TEST_F(WriteTest, NotesOfAnotherCompanyAreNeitherReadNorWritten)
{
    fx.exec("INSERT INTO ZU_NOTAS VALUES (1, 'FrmNmAdesi', '1|D|1', 'SECRETO nota', 'JPEREZ', "
            "'2024-01-01 00:00:00')");
    fx.exec("INSERT INTO ZU_NOTAS VALUES (2, 'FrmNmAdesi', '2|D|1', 'VISIBLE nota', 'MGOMEZ', "
            "'2024-01-01 00:00:00')");
    TestClient m(fx.address());
    ASSERT_TRUE(ok(m.login("MGOMEZ", kPassword)));

    // Statements of the client's own: its company's note, nothing of the other.
    pb::DataPacket p;
    // No company is named, and only the note of company 2 comes back. The statements that follow
    // try to reach the other note by a condition, a join, a sub-select, a schema prefix and a
    // write.
    ASSERT_TRUE(ok(m.getRecords("DtsPTemporal", "SELECT COD_EMPR, TXT_NOTA FROM ZU_NOTAS", &p)));
    ASSERT_EQ(p.rows_size(), 1);
    EXPECT_EQ(cellText(p, 0, "TXT_NOTA"), "VISIBLE nota");
    for (const char *sql :
         {"SELECT TXT_NOTA FROM ZU_NOTAS WHERE COD_EMPR = 1",
          "SELECT n.TXT_NOTA FROM ZU_NOTAS n JOIN GN_EMPRE e ON e.COD_EMPR = n.COD_EMPR",
          "SELECT (SELECT COUNT(*) FROM ZU_NOTAS WHERE COD_EMPR = 1) AS N",
          "SELECT * FROM main.ZU_NOTAS", "SELECT * FROM public.zu_notas", "DELETE FROM ZU_NOTAS",
          "UPDATE ZU_NOTAS SET COD_EMPR = 2, TXT_NOTA = 'x'"}) {
        SCOPED_TRACE(sql);
        const auto st = m.getRecords("DtsPTemporal", sql, &p);
        if (!st.ok()) {
            EXPECT_EQ(st.error_code(), grpc::StatusCode::PERMISSION_DENIED) << st.error_message();
            continue;
        }
        // An accepted statement must not show the first word of company 1's note in any column. A
        // count gives away that the note exists even without its text, so N has to be 0 as well.
        EXPECT_EQ(p.DebugString().find("SECRETO"), std::string::npos);
        if (columnOf(p, "N") >= 0) {
            EXPECT_EQ(cellText(p, 0, "N"), "0");
        }
    }

    // The notes' provider: no note of company 1 to read, none to add, change or delete.
    p.Clear();
    ASSERT_TRUE(ok(m.getRecords("DtsPNotas", "", &p,
                                {param("PSM_COD_EMPR", intValue(1)),
                                 param("PSM_NOM_FORM", textValue("FrmNmAdesi")),
                                 param("PSM_CLA_REGI", textValue("1|D|1"))})));
    EXPECT_EQ(p.rows_size(), 0);
    for (auto kind : {pb::DeltaRow::INSERT, pb::DeltaRow::MODIFY, pb::DeltaRow::DELETE}) {
        SCOPED_TRACE(kind);
        pb::ApplyUpdatesReply rep;
        // All three kinds of change are refused as rows, with the message about the company. The
        // checks after the loop make sure that the note's text and the number of notes are the
        // same as before.
        ASSERT_TRUE(ok(m.apply(notesDelta(kind, 1, "de otra empresa"), &rep)));
        EXPECT_EQ(rep.applied(), 0);
        ASSERT_EQ(rep.errors_size(), 1);
        EXPECT_EQ(rep.errors(0).message(), "No tiene acceso a la empresa 1");
    }
    EXPECT_EQ(fx.scalar("SELECT TXT_NOTA FROM ZU_NOTAS WHERE COD_EMPR = 1"), "SECRETO nota");
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM ZU_NOTAS"), "2");

    // A write of a note, through the provider or straight into the table, moves their version.
    const auto version = [&] {
        return std::stoll(fx.scalar("SELECT NUM_VERS FROM ZU_VERSI WHERE NOM_TABL = 'ZU_NOTAS'"));
    };
    const long long v0 = version();
    pb::ApplyUpdatesReply rep;
    // This user has company 1, and the original text in the delta is the one stored above, so the
    // change is applied. The delete further down goes past the server altogether and must move the
    // number too, which code in the server alone could not do.
    ASSERT_TRUE(ok(a->apply(notesDelta(pb::DeltaRow::MODIFY, 1, "cambiada"), &rep)));
    EXPECT_EQ(rep.applied(), 1) << (rep.errors_size() ? rep.errors(0).message() : "");
    const long long v1 = version();
    EXPECT_GT(v1, v0);
    fx.exec("DELETE FROM ZU_NOTAS WHERE COD_EMPR = 2");
    EXPECT_GT(version(), v1);
}

TEST_F(WriteTest, EveryAppliedWriteLeavesOneHistoryRowWithTheValuesBeforeAndAfter)
{
    // Together with t1 below this gives the span in which the history times must fall. Both come
    // from the server's clock.
    const double t0 = serverNow(*a);
    Adesi n;
    n.jede = 30;
    n.node = 40;
    auto req = adesiDelta();
    addInsert(req, n, 1);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.applied(), 1);

    Adesi m = n;
    m.node = 41;
    m.state = "M";
    m.user = "OTRO"; // the stamp the client sends; the history names the session's user
    req = adesiDelta();
    addModify(req, n, m, 2);
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.applied(), 1);

    // A refused row leaves no history.
    Adesi stale = n;
    stale.node = 99;
    req = adesiDelta();
    // The original is the row before the last change, so it is stale. It must leave no trace: the
    // history is expected to hold three rows and not four.
    addModify(req, n, stale, 3);
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.errors_size(), 1);

    req = adesiDelta();
    auto *d = req.add_rows();
    d->set_kind(pb::DeltaRow::DELETE);
    d->set_client_id(4);
    fill(d->mutable_original(), m);
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.applied(), 1);
    const double t1 = serverNow(*a);

    pb::DataPacket h;
    ASSERT_TRUE(ok(a->getRecords("DtsPNmHadesi", "", &h,
                                 {param("COD_EMPR", intValue(1)), param("TIP_JEDE", textValue("D")),
                                  param("COD_JEDE", intValue(30))})));
    ASSERT_EQ(h.rows_size(), 3);
    struct Expected
    {
        const char *kind;
        std::string before, after;
    };
    // One entry per applied write, in the order they were made: "A" for the insert with nothing
    // before it, "M" for the modify with both sides, "B" for the delete with nothing after it. The
    // row's own user field says OTRO after the modify, while the history names the user of the
    // session.
    const Expected expected[] = {
        {"A", "", adesiText(n)}, {"M", adesiText(n), adesiText(m)}, {"B", adesiText(m), ""}};
    double last = t0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cellText(h, i, "TIP_HIST"), expected[i].kind);
        EXPECT_EQ(cellText(h, i, "COD_USUA"), "JPEREZ");
        EXPECT_EQ(cellText(h, i, "COD_EMPR") + cellText(h, i, "TIP_JEDE")
                      + cellText(h, i, "COD_JEDE"),
                  "1D30");
        EXPECT_EQ(sideOf(h, i, "A_"), expected[i].before);
        EXPECT_EQ(sideOf(h, i, "N_"), expected[i].after);
        const double when = h.rows(i).values(columnOf(h, "HOR_HIST")).date_time();
        // Each time must not be earlier than the one before it, nor later than t1. Equal times are
        // accepted, since two writes may fall within the same tick of the clock.
        EXPECT_GE(when, last);
        EXPECT_LE(when, t1);
        last = when;
        for (const char *side : {"A_ACT_HORA", "N_ACT_HORA"}) {
            const auto &v = h.rows(i).values(columnOf(h, side));
            if (v.kind_case() == pb::Value::kDateTime) {
                EXPECT_NEAR(v.date_time(), n.when, 1e-8);
            }
        }
    }
    // Names of the designation and of the nodes before and after come with the codes.
    EXPECT_NE(cellText(h, 1, "NOM_JEDE"), "NULL");
    // Nodes 40 and 41 have different names, so the two columns must differ. Equal ones would mean
    // that the name was looked up for only one of the two sides.
    EXPECT_NE(cellText(h, 1, "A_NOM_NIVE"), cellText(h, 1, "N_NOM_NIVE"));

    // The company's history over a span holds the same rows; another span holds none of them.
    pb::DataPacket span;
    ASSERT_TRUE(ok(a->getRecords("DtsPNmHadesi", "", &span,
                                 {param("COD_EMPR", intValue(1)), param("DESDE", dateValue(t0)),
                                  param("HASTA", dateValue(t1))})));
    EXPECT_EQ(span.rows_size(), 3);
    // Dates are counted in days, so t1 + 1 is a whole day after the last write and the span lies
    // in the future. The span before it, from t0 to t1, has to include the writes made between
    // them.
    ASSERT_TRUE(ok(a->getRecords("DtsPNmHadesi", "", &span,
                                 {param("COD_EMPR", intValue(1)), param("DESDE", dateValue(t1 + 1)),
                                  param("HASTA", dateValue(t1 + 2))})));
    EXPECT_EQ(span.rows_size(), 0);

    // A user without the company sees no history of it.
    TestClient other = loggedIn(fx.address(), "MGOMEZ");
    ASSERT_TRUE(
        ok(other.getRecords("DtsPNmHadesi", "", &h,
                            {param("COD_EMPR", intValue(1)), param("TIP_JEDE", textValue("D")),
                             param("COD_JEDE", intValue(30))})));
    EXPECT_EQ(h.rows_size(), 0);
    // A company alone is not enough to ask for history. The call needs the key of an assignment, a
    // span of time or a moment as well, and without one it is an invalid argument and not an empty
    // answer.
    EXPECT_EQ(
        other.getRecords("DtsPNmHadesi", "", &h, {param("COD_EMPR", intValue(2))}).error_code(),
        grpc::StatusCode::INVALID_ARGUMENT);
}

// The company's list, as the as-of answer gives it, one text per record in key order.
std::vector<std::string> listOf(const pb::DataPacket &p)
{
    std::vector<std::string> out;
    for (int i = 0; i < p.rows_size(); ++i) {
        std::string line;
        for (const char *f : kAdesiFields)
            line += cellText(p, i, f) + "|";
        out.push_back(line);
    }
    // Sorted as text, so two lists are equal whenever they hold the same records, whatever order
    // the two providers return them in.
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(WriteTest, TheListAtAnEarlierMomentIsRebuiltFromTheHistory)
{
    auto companyList = [&](int company) {
        pb::DataPacket p;
        EXPECT_TRUE(ok(a->getRecords(
            "DtsPNmAdesi", "SELECT * FROM NM_ADESI WHERE COD_EMPR = " + std::to_string(company),
            &p)));
        return listOf(p);
    };
    auto asOf = [&](int company, double when) {
        pb::DataPacket p;
        EXPECT_TRUE(ok(a->getRecords(
            "DtsPNmHadesi", "", &p,
            {param("COD_EMPR", intValue(company)), param("A_LA_FECHA", dateValue(when))})));
        return listOf(p);
    };
    // A moment after the last write: the stamps are to the millisecond.
    auto moment = [&] {
        const double t = serverNow(*a);
        // Waits until the server's clock has moved past t. The write that comes next then gets a
        // later stamp and cannot fall on the very moment that was noted, which would leave open on
        // which side of it the write belongs.
        while (serverNow(*a) <= t) { }
        return t;
    };
    auto apply = [&](const pb::ApplyUpdatesRequest &req) {
        // An ASSERT inside a lambda leaves only the lambda, so the test runs on after a failure
        // here. The later comparisons then fail as well, and the first message is the one that
        // counts.
        pb::ApplyUpdatesReply rep;
        ASSERT_TRUE(ok(a->apply(req, &rep)));
        ASSERT_EQ(rep.applied(), req.rows_size())
            << (rep.errors_size() ? rep.errors(0).message() : "");
    };

    // Each entry pairs a moment with the list as it stood then, read from the table itself. At the
    // end the history has to give the same list for each moment, although the table has moved on
    // by then.
    std::vector<std::pair<double, std::vector<std::string>>> snapshots;
    auto snapshot = [&] {
        const double t = moment();
        snapshots.emplace_back(t, companyList(1));
    };
    snapshot();
    Adesi x;
    x.jede = 38;
    x.node = 3;
    auto req = adesiDelta();
    addInsert(req, x, 1);
    apply(req);
    snapshot();
    const Adesi five = readAdesi(*a, 1, 5);
    Adesi fiveMoved = five;
    fiveMoved.node = 9;
    req = adesiDelta();
    addModify(req, five, fiveMoved, 2);
    // The key changes from designation 38 to 39. The rebuilt list must drop the old key and show
    // the new one, and a rebuild that follows a record by its current key only would miss this.
    Adesi renamed = x; // a change of key
    renamed.jede = 39;
    addModify(req, x, renamed, 3);
    apply(req);
    snapshot();
    const Adesi ten = readAdesi(*a, 1, 10);
    Adesi toOther = ten; // into company 2: gone from company 1's list
    toOther.company = 2;
    toOther.node = 3; // a node of company 2's tree
    req = adesiDelta();
    addModify(req, ten, toOther, 4);
    auto *d = req.add_rows();
    d->set_kind(pb::DeltaRow::DELETE);
    d->set_client_id(5);
    fill(d->mutable_original(), readAdesi(*a, 1, 7));
    apply(req);
    snapshot();
    Adesi back = renamed;
    back.node = 12;
    req = adesiDelta();
    addModify(req, renamed, back, 6);
    apply(req);
    snapshot();

    // Five moments: the start, after the insert, after the move and the change of key, after the
    // move to company 2 together with the delete, and after the last modify. Asking for them once
    // all the writes are done shows that later changes do not leak into earlier lists.
    for (size_t i = 0; i < snapshots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(asOf(1, snapshots[i].first), snapshots[i].second);
    }
    EXPECT_NE(snapshots.front().second, snapshots.back().second);
    // Company 2 before the move did not have the record; after it, it does.
    const auto twoBefore = asOf(2, snapshots[2].first), twoAfter = asOf(2, snapshots[3].first);
    EXPECT_EQ(twoAfter.size(), twoBefore.size() + 1);
}

// Each value breaks one rule of its field; none may be stored, and the message names the field
// and the limit.
TEST_F(WriteTest, EveryBadValueIsRefusedBeforeItIsStored)
{
    struct Case
    {
        const char *label;
        int field; // position in kAdesiFields
        pb::Value value;
        const char *message;
    };
    // "XYZ" is reported for its length and "X" for not being A or M, so the length is looked at
    // first. 4294967298 is 2^32 + 2, which would become 2 if it were cut to 32 bits; it must be
    // refused as sent. The text with a NUL gives its length, since the constructor would otherwise
    // stop at that byte.
    const Case cases[] = {
        {"user of 10 MB", 0, textValue(std::string(10 * 1024 * 1024, 'U')),
         "El campo ACT_USUA admite como máximo 8 caracteres (llegaron 10485760)"},
        {"state of three letters", 2, textValue("XYZ"),
         "El campo ACT_ESTA admite como máximo 1 caracteres (llegaron 3)"},
        {"unknown state", 2, textValue("X"), "El campo ACT_ESTA solo admite A o M"},
        {"type of two letters", 4, textValue("DD"),
         "El campo TIP_JEDE admite como máximo 1 caracteres (llegaron 2)"},
        {"designation over 16 bits", 5, intValue(70000),
         "El campo COD_JEDE admite valores de -32768 a 32767 (llegó 70000)"},
        {"node over 32 bits", 8, intValue(1LL << 40),
         "El campo RMT_ANIV admite valores de -2147483648 a 2147483647 (llegó 1099511627776)"},
        {"company that wraps to 2", 3, intValue(4294967298LL),
         "El campo COD_EMPR admite valores de -32768 a 32767 (llegó 4294967298)"},
        {"date as garbage text", 1, textValue("garbage"),
         "El campo ACT_HORA no trae una fecha y hora válida"},
        {"date NaN", 1, dateValue(std::nan("")),
         "El campo ACT_HORA admite fechas del 01/01/0100 al 31/12/9999"},
        {"date infinite", 1, dateValue(HUGE_VAL),
         "El campo ACT_HORA admite fechas del 01/01/0100 al 31/12/9999"},
        {"tree identifier with NUL", 7, textValue(std::string("B\0I", 3)),
         "El campo IDE_ARBO contiene un carácter nulo, que no se puede guardar"},
        {"required field empty", 6, nullValue(), "El campo COD_ARBO es obligatorio"},
    };
    int jede = 35;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Adesi n;
        // Each case has a designation of its own, beginning with 36, so a row stored by mistake in
        // one case could not show up as a duplicate in the next.
        n.jede = ++jede;
        auto req = adesiDelta();
        addInsert(req, n, 1);
        *req.mutable_rows(0)->mutable_current()->mutable_values(c.field) = c.value;
        pb::ApplyUpdatesReply rep;
        ASSERT_TRUE(ok(a->apply(req, &rep)));
        EXPECT_EQ(rep.applied(), 0);
        ASSERT_EQ(rep.errors_size(), 1);
        EXPECT_EQ(rep.errors(0).message(), c.message);

        // The same value in a modify of a stored row.
        const Adesi stored = readAdesi(*a, 1, 2);
        req = adesiDelta();
        addModify(req, stored, stored, 2);
        auto *row = req.mutable_rows(0);
        if (c.field == 3 || c.field == 4 || c.field == 5)
            continue; // the key finds the row; a changed key is an insert elsewhere
        *row->mutable_current()->mutable_values(c.field) = c.value;
        // addModify() was given two equal sides and so marked nothing as changed. The flag has to
        // be set by hand after the value is replaced, or the delta would say that this field is
        // not to be written.
        row->set_changed(c.field, true);
        ASSERT_TRUE(ok(a->apply(req, &rep)));
        EXPECT_EQ(rep.applied(), 0);
        ASSERT_EQ(rep.errors_size(), 1);
        EXPECT_EQ(rep.errors(0).message(), c.message);
    }
    // Still the 31 rows of the demo data, so none of the inserts got through. The two lengths
    // checked next show that row 1/D/2 did not take the oversized user or state either.
    EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI"), "31");
    const Adesi after = readAdesi(*a, 1, 2);
    EXPECT_EQ(after.user.size(), 6u);
    EXPECT_EQ(after.state.size(), 1u);
    // A date-time as text is stored in the form both databases read back.
    Adesi n;
    n.jede = 34;
    auto req = adesiDelta();
    addInsert(req, n, 1);
    *req.mutable_rows(0)->mutable_current()->mutable_values(1) = textValue("2024-05-06 10:20:30");
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.applied(), 1);
    // 2024-05-06 is day 45418, and 10:20:30 is 37230 seconds of 86400, or 0.43090278 of a day. The
    // text sent and the number read back are thus the same moment.
    EXPECT_NEAR(readAdesi(*a, 1, 34).when, 45418.43090278, 1e-7);
}

TEST_F(WriteTest, AnAssignmentMustNameADesignationAndANodeThatExist)
{
    struct Case
    {
        const char *label;
        Adesi row;
        const char *message; // empty: applied
    };
    Adesi designation;
    designation.jede = 999;
    Adesi node;
    node.jede = 36;
    node.arbo = 77;
    node.ide = "ZZ";
    node.node = 5;
    // Node 140 is refused for company 2 and accepted for company 1 in the last case. The company
    // must be part of the search for the node, since a look at the node's number alone would
    // accept both.
    Adesi otherCompany; // node 140 exists in company 1 only
    otherCompany.company = 2;
    otherCompany.jede = 12;
    otherCompany.node = 140;
    Adesi good;
    good.jede = 37;
    good.node = 140;
    const Case cases[] = {
        {"unknown designation", designation,
         "No existe la designación D 999 de la empresa 1 (NM_JEDES)"},
        {"unknown tree", node, "No existe el nodo 5 del árbol 77 ZZ de la empresa 1 (GN_ANIVE)"},
        {"node of another company", otherCompany,
         "No existe el nodo 140 del árbol 1 BI de la empresa 2 (GN_ANIVE)"},
        {"existing designation and node", good, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto req = adesiDelta();
        addInsert(req, c.row, 1);
        pb::ApplyUpdatesReply rep;
        ASSERT_TRUE(ok(a->apply(req, &rep)));
        if (!*c.message) {
            EXPECT_EQ(rep.applied(), 1);
            EXPECT_EQ(rep.errors_size(), 0);
            continue;
        }
        EXPECT_EQ(rep.applied(), 0);
        ASSERT_EQ(rep.errors_size(), 1);
        EXPECT_EQ(rep.errors(0).message(), c.message);
        // A refused row must also be absent from the table. The message alone would not show that
        // the check came before the write.
        EXPECT_EQ(fx.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = "
                            + std::to_string(c.row.company)
                            + " AND COD_JEDE = " + std::to_string(c.row.jede)),
                  "0");
    }
    // Moving a stored row onto a missing node is refused as well.
    const Adesi stored = readAdesi(*a, 1, 3);
    // The designation stays as it is and only the node is wrong. The check belongs to a modify as
    // much as to an insert, and the row read afterwards must still have its old node.
    Adesi moved = stored;
    moved.node = 9999;
    auto req = adesiDelta();
    addModify(req, stored, moved, 5);
    pb::ApplyUpdatesReply rep;
    ASSERT_TRUE(ok(a->apply(req, &rep)));
    ASSERT_EQ(rep.errors_size(), 1);
    EXPECT_EQ(rep.errors(0).message(),
              "No existe el nodo 9999 del árbol 1 BI de la empresa 1 (GN_ANIVE)");
    EXPECT_EQ(readAdesi(*a, 1, 3).node, stored.node);
}

TEST_F(WriteTest, AModifyThatWritesNothingIsAppliedOnlyWhenItsRowIsThere)
{
    const Adesi stored = readAdesi(*a, 1, 4);
    Adesi missing = stored;
    missing.jede = 38;
    for (const auto &[label, row, applied] :
         {std::tuple {"stored row", stored, 1}, std::tuple {"missing row", missing, 0}}) {
        SCOPED_TRACE(label);
        auto req = adesiDelta();
        // Both sides are equal, so no field is marked as changed and there is nothing to write.
        // The server still has to look for the row: designation 38 has no assignment, and
        // answering "applied" would hide from the client that its row is gone.
        addModify(req, row, row, 1);
        pb::ApplyUpdatesReply rep;
        ASSERT_TRUE(ok(a->apply(req, &rep)));
        EXPECT_EQ(rep.applied(), applied);
        if (!applied) {
            ASSERT_EQ(rep.errors_size(), 1);
            EXPECT_EQ(rep.errors(0).message(), kStale);
        }
    }
}

TEST_F(WriteTest, AStoredByteSequenceThatIsNoUtf8BreaksNoAnswer)
{
    if (kPostgres)
        GTEST_SKIP() << "a UTF-8 database stores no such sequence";
    // The bytes are J, C3, FF and Z. C3 opens a two-byte character that does not follow, and FF
    // does not occur in UTF-8 at all. A protobuf string has to be valid UTF-8, so the raw bytes
    // could not be sent as they are.
    fx.exec("UPDATE NM_ADESI SET ACT_USUA = CAST(X'4AC3FF5A' AS TEXT) WHERE COD_EMPR = 1 AND "
            "COD_JEDE = 2");
    for (bool columnar : {false, true}) {
        SCOPED_TRACE(columnar ? "columnar" : "rows");
        pb::DataPacket p;
        ASSERT_TRUE(ok(a->getRecords("DtsPNmAdesi",
                                     "SELECT * FROM NM_ADESI ORDER BY COD_EMPR, "
                                     "COD_JEDE",
                                     &p, {}, 30000, columnar)));
        const int rows = columnar ? p.row_count() : p.rows_size();
        EXPECT_EQ(rows, 31);
        // Each of the two bad bytes is replaced by U+FFFD, which is EF BF BD in UTF-8, and the
        // letters around them stay. Row 1 is designation 2 in the order of the statement. Row 0
        // beside it is checked to show that the other rows are as before.
        EXPECT_EQ(cellText(p, 1, "ACT_USUA"), "J\xEF\xBF\xBD\xEF\xBF\xBDZ");
        EXPECT_EQ(cellText(p, 0, "ACT_USUA"), "MGOMEZ");
    }
}

// Conditional requests: the answer held is named by its tag; "unchanged" only while it is what
// the database holds now, whoever wrote in between.
TEST_F(WriteTest, AConditionalAnswerIsUnchangedUntilAWriteChangesIt)
{
    const std::string second = fx.startSecondInstance();
    TestClient viaSecond(second);
    viaSecond.token = a->token;
    const std::string stmt =
        "SELECT COD_JEDE, RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 7";
    auto ask = [&](TestClient &c, const std::string &tag) {
        return c.readIfChanged("DtsPTemporal", stmt, tag, true);
    };
    // Gives the node from the second column, or -1 when the packet does not have the expected
    // shape, as with an "unchanged" answer. A comparison then fails with a clear number instead of
    // reading a column that is not there.
    auto node = [](const pb::GetRecordsReply &rep) {
        return rep.packet().columns_size() == 2 && rep.packet().columns(1).ints_size() == 1
            ? rep.packet().columns(1).ints(0)
            : -1;
    };
    pb::GetRecordsReply first = ask(*a, "");
    ASSERT_FALSE(first.unchanged());
    ASSERT_FALSE(first.tag().empty());
    std::string tag = first.tag();
    Adesi held = readAdesi(*a, 1, 7);
    EXPECT_EQ(node(first), held.node);

    // A wrong tag gets the whole answer with the right one; the right tag gets no rows.
    pb::GetRecordsReply wrong = ask(*a, "no es una etiqueta");
    EXPECT_FALSE(wrong.unchanged());
    EXPECT_EQ(wrong.tag(), tag);
    EXPECT_EQ(node(wrong), held.node);
    // The tag was given by the first instance and is shown to the second. It has to mean the same
    // there, so it cannot depend on anything that only one instance knows.
    pb::GetRecordsReply same = ask(viaSecond, tag);
    EXPECT_TRUE(same.unchanged());
    EXPECT_EQ(same.packet().columns_size(), 0);

    // A write of another row of the same table leaves this answer as it was.
    fx.exec("UPDATE NM_ADESI SET RMT_ANIV = RMT_ANIV WHERE COD_EMPR = 1 AND COD_JEDE = 8");
    EXPECT_TRUE(ask(*a, tag).unchanged());

    // Uses held as the original side, so held must be the row as it is now. That is why the loop
    // below reads it again after each writer; without that the next delta would be refused as
    // stale.
    auto modifyThrough = [&](TestClient &c, int n) {
        Adesi after = held;
        after.node = n;
        auto req = adesiDelta();
        addModify(req, held, after, 1);
        pb::ApplyUpdatesReply rep;
        ASSERT_TRUE(ok(c.apply(req, &rep)));
        ASSERT_EQ(rep.applied(), 1);
    };
    struct Writer
    {
        const char *who;
        std::function<void(int)> write;
    };
    const Writer writers[] = {
        {"another client of the database",
         [&](int n) {
             fx.exec("UPDATE NM_ADESI SET RMT_ANIV = " + std::to_string(n)
                     + " WHERE COD_EMPR = 1 AND COD_JEDE = 7");
         }},
        {"this instance", [&](int n) { modifyThrough(*a, n); }},
        {"the other instance", [&](int n) { modifyThrough(viaSecond, n); }},
    };
    int n = 40;
    for (const Writer &w : writers) {
        SCOPED_TRACE(w.who);
        // Before each write both instances must still call the held answer unchanged. Otherwise
        // the "changed" seen after the write could be left over from an earlier one.
        for (TestClient *reader : {a.get(), &viaSecond})
            ASSERT_TRUE(ask(*reader, tag).unchanged());
        // The three writers set the node to 41, 42 and 43 in turn. After each of them both
        // instances must give the new number on the very next call, including the instance that
        // did not do the write.
        w.write(++n);
        for (TestClient *reader : {a.get(), &viaSecond}) {
            pb::GetRecordsReply now = ask(*reader, tag);
            EXPECT_FALSE(now.unchanged());
            EXPECT_EQ(node(now), n);
            EXPECT_NE(now.tag(), tag);
        }
        tag = ask(*a, "").tag();
        held = readAdesi(*a, 1, 7);
    }

    // A session of other companies gets its own answer: unchanged for the other's tag only when
    // it reads the very same rows.
    TestClient other = loggedIn(fx.address(), "MGOMEZ");
    pb::GetRecordsReply plain = ask(other, "");
    pb::GetRecordsReply named = ask(other, tag);
    EXPECT_EQ(plain.tag(), named.tag());
    EXPECT_EQ(named.unchanged(), plain.tag() == tag);
}

// A kept answer depends on the tables its statement reads, and on no other: a write elsewhere,
// here or by another instance, leaves it kept; a write of any table it reads, however it is
// named in the statement, makes the next call read anew. A change of the tree made with its
// version triggers dropped shows which of the two the server did.
TEST_F(WriteTest, AKeptAnswerLastsUntilATableItReadsIsWritten)
{
    const std::string second = fx.startSecondInstance();
    TestClient viaSecond(second);
    viaSecond.token = a->token;
    const std::string levels = "SELECT MAX(NOM_NIVE) AS N FROM GN_NIVEL WHERE COD_EMPR = 1";
    const std::string levelsOfTrees =
        levels + " AND EXISTS (SELECT 1 FROM GN_ANIVE x WHERE x.COD_EMPR = 1)";
    auto ask = [&](const std::string &stmt, const std::string &tag) {
        return a->readIfChanged("DtsPTemporal", stmt, tag);
    };
    std::map<std::string, std::string> tags;
    for (const std::string *stmt : {&levels, &levelsOfTrees}) {
        pb::GetRecordsReply first = ask(*stmt, "");
        ASSERT_EQ(first.packet().rows_size(), 1);
        ASSERT_NE(cellText(first.packet(), 0, "N"), "Oculto");
        tags[*stmt] = first.tag();
    }
    // Without this trigger the update that follows changes the names but not the version of
    // GN_NIVEL. A kept answer then still shows the old name, and one read anew shows "Oculto", so
    // the text tells which of the two was given. The trigger has a different name on each
    // database.
    fx.exec(kPostgres ? "DROP TRIGGER GN_NIVEL_VERSI ON GN_NIVEL"
                      : "DROP TRIGGER GN_NIVEL_VERSI_U");
    fx.exec("UPDATE GN_NIVEL SET NOM_NIVE = 'Oculto' WHERE COD_EMPR = 1");

    const Adesi held = readAdesi(*a, 1, 7);
    // The delta is prepared before the loop, from the row as it is now. The first writer sets the
    // column to its own value, so the row is still the same when the second instance applies the
    // delta.
    Adesi after = held;
    after.node = held.node + 1;
    auto delta = adesiDelta();
    addModify(delta, held, after, 1);
    pb::ApplyUpdatesReply applied;
    const std::pair<const char *, std::function<void()>> elsewhere[] = {
        {"another client of the database",
         [&] { fx.exec("UPDATE NM_ADESI SET RMT_ANIV = RMT_ANIV WHERE COD_EMPR = 1"); }},
        {"the other instance",
         [&] {
             ASSERT_TRUE(ok(viaSecond.apply(delta, &applied)));
             ASSERT_EQ(applied.applied(), 1);
         }},
    };
    for (const auto &[who, write] : elsewhere) {
        SCOPED_TRACE(who);
        write();
        // Neither statement reads NM_ADESI, so both must be "unchanged" after each write to it. A
        // server that read them again would find "Oculto" and send a new answer.
        for (const std::string *stmt : {&levels, &levelsOfTrees})
            EXPECT_TRUE(ask(*stmt, tags[*stmt]).unchanged()) << *stmt;
    }

    // The table of the sub-select only.
    fx.exec("UPDATE GN_ANIVE SET RMT_ANTE = RMT_ANTE WHERE COD_EMPR = 1");
    EXPECT_TRUE(ask(levels, tags[levels]).unchanged());
    pb::GetRecordsReply fresh = ask(levelsOfTrees, tags[levelsOfTrees]);
    EXPECT_FALSE(fresh.unchanged());
    EXPECT_EQ(cellText(fresh.packet(), 0, "N"), "Oculto");
}

// An answer that shows the time it was read is read again every time: kept, it would show the
// moment of the first call for as long as its tables do not change.
TEST_F(WriteTest, AnAnswerThatShowsTheTimeIsNeverKept)
{
    // SQLite's authorizer takes CURRENT_TIMESTAMP for a function it does not allow.
    const std::string now =
        kPostgres ? "CURRENT_TIMESTAMP" : "strftime('%Y-%m-%d %H:%M:%f', 'now')";
    const std::string stmt =
        "SELECT MAX(NOM_NIVE) AS N, " + now + " AS T FROM GN_NIVEL WHERE COD_EMPR = 1";
    auto ask = [&](const std::string &tag) { return a->readIfChanged("DtsPTemporal", stmt, tag); };
    const pb::GetRecordsReply first = ask("");
    ASSERT_EQ(first.packet().rows_size(), 1);
    // No tag is given, so the client has nothing with which it could ask whether the answer is
    // still good. Sending the empty tag back is the same as asking for the first time.
    EXPECT_TRUE(first.tag().empty());
    // More than a second, so that the two times differ even where they are shown only to the
    // second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const pb::GetRecordsReply second = ask(first.tag());
    EXPECT_FALSE(second.unchanged());
    ASSERT_EQ(second.packet().rows_size(), 1);
    EXPECT_NE(cellText(second.packet(), 0, "T"), cellText(first.packet(), 0, "T"));
}

// A kept answer goes only to a session that is still valid now, with the companies it has now:
// a company taken from the user, a logout on another instance and an expired session all take
// effect on the very next call.
TEST_F(WriteTest, AKeptAnswerGoesOnlyToASessionValidNow)
{
    const std::string second = fx.startSecondInstance();
    const std::string stmt = "SELECT COUNT(*) AS N FROM NM_JEDES WHERE COD_EMPR = 1";
    auto ask = [&](TestClient &c, pb::GetRecordsReply *rep) {
        pb::GetRecordsRequest req;
        req.set_provider("DtsPTemporal");
        req.set_command_text(stmt);
        return c.getRecords(req, rep);
    };
    // Asks twice, so that the answer can be kept on the first call and given from there on the
    // second. Only then does the change of the session that follows put a kept answer to the test.
    auto keptFor = [&](TestClient &c) {
        for (int i = 0; i < 2; ++i) {
            pb::GetRecordsReply rep;
            EXPECT_TRUE(ok(ask(c, &rep)));
        }
    };

    keptFor(*a);
    pb::GetRecordsReply rep;
    ASSERT_TRUE(ok(ask(*a, &rep)));
    ASSERT_NE(cellText(rep.packet(), 0, "N"), "0");
    // The company is taken from the user straight in the database while the session stays open.
    // The call goes on working but must count 0 rows, where a moment ago it counted some.
    fx.exec("DELETE FROM ZU_USEMP WHERE COD_USUA = 'JPEREZ' AND COD_EMPR = 1");
    ASSERT_TRUE(ok(ask(*a, &rep)));
    EXPECT_EQ(cellText(rep.packet(), 0, "N"), "0");

    TestClient loggedOut = loggedIn(fx.address(), "JPEREZ");
    keptFor(loggedOut);
    TestClient viaSecond(second);
    viaSecond.token = loggedOut.token;
    ASSERT_TRUE(ok(viaSecond.logout()));
    EXPECT_EQ(ask(loggedOut, &rep).error_code(), grpc::StatusCode::UNAUTHENTICATED);

    TestClient expired = loggedIn(fx.address(), "JPEREZ");
    keptFor(expired);
    // Puts the end of every session far into the past, so the test need not wait for one to
    // expire.
    fx.exec("UPDATE ZU_SESIO SET VEN_EPOC = 1");
    EXPECT_EQ(ask(expired, &rep).error_code(), grpc::StatusCode::UNAUTHENTICATED);
}

// The same for an answer read anew (a text not asked before): a company taken away, a logout on
// either instance and an expired session are seen by the next read, on both instances.
TEST_F(WriteTest, AnAnswerReadAnewGoesOnlyToASessionValidNow)
{
    const std::string second = fx.startSecondInstance();
    // Goes into the text of each statement, which gives "COD_JEDE <> 1", then "<> 2" and so on. No
    // text is asked twice, so no earlier answer can be the one that comes back.
    int asked = 0;
    auto ask = [&](TestClient &c, pb::GetRecordsReply *rep) {
        pb::GetRecordsRequest req;
        req.set_provider("DtsPTemporal");
        req.set_command_text(
            "SELECT COUNT(*) AS N FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE <> "
            + std::to_string(++asked));
        return c.getRecords(req, rep);
    };
    // Two clients with the same token, the first on one instance and the second on the other. The
    // order matters, since the cases below choose the instance by index.
    auto onBoth = [&](const std::string &token) {
        auto first = std::make_unique<TestClient>(fx.address());
        auto other = std::make_unique<TestClient>(second);
        first->token = other->token = token;
        std::vector<std::unique_ptr<TestClient>> out;
        out.push_back(std::move(first));
        out.push_back(std::move(other));
        return out;
    };
    pb::GetRecordsReply rep;
    auto both = onBoth(a->token);
    for (auto &c : both) {
        ASSERT_TRUE(ok(ask(*c, &rep)));
        ASSERT_NE(cellText(rep.packet(), 0, "N"), "0");
    }
    fx.exec("DELETE FROM ZU_USEMP WHERE COD_USUA = 'JPEREZ' AND COD_EMPR = 1");
    for (auto &c : both) {
        ASSERT_TRUE(ok(ask(*c, &rep)));
        EXPECT_EQ(cellText(rep.packet(), 0, "N"), "0");
    }

    const struct
    {
        const char *what;
        std::function<void(std::vector<std::unique_ptr<TestClient>> &)> end;
    } ends[] = {
        {"logout on the first", [](auto &clients) { ASSERT_TRUE(ok(clients[0]->logout())); }},
        {"logout on the second", [](auto &clients) { ASSERT_TRUE(ok(clients[1]->logout())); }},
        {"expired", [&](auto &) { fx.exec("UPDATE ZU_SESIO SET VEN_EPOC = 1"); }},
    };
    for (const auto &e : ends) {
        SCOPED_TRACE(e.what);
        // Each case opens a new session, because the one before it was ended. The user has lost
        // company 1 by now, so the first round of reads only has to succeed and its count is not
        // looked at.
        auto clients = onBoth(loggedIn(fx.address(), "JPEREZ").token);
        for (auto &c : clients)
            ASSERT_TRUE(ok(ask(*c, &rep)));
        e.end(clients);
        for (auto &c : clients) {
            pb::GetRecordsReply refused;
            const grpc::Status st = ask(*c, &refused);
            EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAUTHENTICATED);
            EXPECT_EQ(st.error_message(),
                      "La sesión no es válida o ha vencido; vuelva a iniciar la sesión");
            // A refused call must not carry data beside its error. Both counts are added because
            // rows may come in either of the two forms.
            EXPECT_EQ(refused.packet().rows_size() + refused.packet().row_count(), 0);
        }
    }
}

TEST(ServerCrash, KilledWhileClientsWriteEveryAnsweredUpdateSurvives)
{
    ServerFixture fx;
    auto o = demoOptions();
    // The designations the writers assign.
    o.sql = {"WITH RECURSIVE n(x) AS (SELECT 1000 UNION ALL SELECT x + 1 FROM n WHERE x < 8999) "
             "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) "
             "SELECT 1, 'D', x, 'Designación de prueba' FROM n"};
    fx.start(o);
    std::mutex mutex;
    std::vector<int> applied;
    std::atomic<bool> stop {false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            TestClient c(fx.address());
            if (!c.login("JPEREZ", kPassword).ok())
                return;
            for (int i = 0; !stop && i < 2000; ++i) {
                Adesi n;
                // Writer w uses the 2000 codes from 1000 + w * 2000 on: writer 0 has 1000 to 2999
                // and writer 3 has 7000 to 8999. These are the codes added through the options,
                // and since no two writers share one, no insert can fail as a duplicate.
                n.jede = 1000 + w * 2000 + i;
                n.node = 1 + i % 100;
                auto req = adesiDelta();
                addInsert(req, n, i);
                pb::ApplyUpdatesReply rep;
                auto st = c.apply(req, &rep);
                if (!st.ok())
                    break;
                // Only a row that the client was told is applied goes into the list. A call cut
                // off by the kill proves nothing either way and is left out.
                if (rep.applied() == 1) {
                    std::lock_guard lock(mutex);
                    applied.push_back(n.jede);
                }
            }
        });
    }
    // Killed in the middle of the writes: once a good number is answered, whatever the load.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            // The lock covers only the look at the size and is released before the pause, so the
            // writers can go on adding to the list.
            std::lock_guard lock(mutex);
            if (applied.size() > 40)
                break;
        }
        if (std::chrono::steady_clock::now() > giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The server is killed before the writers are told to stop, so that some of them are caught in
    // the middle of a call. They then leave their loops through the failed status.
    fx.kill();
    stop = true;
    for (auto &t : writers)
        t.join();
    // Makes sure there was something to lose. With an empty list the loop further down would pass
    // without checking a single row.
    ASSERT_GT(applied.size(), 10u);
    if (!kPostgres) {
        EXPECT_EQ(fx.scalar("PRAGMA integrity_check"), "ok");
    }
    fx.restart();
    std::set<int> stored;
    for (auto &row :
         fx.query("SELECT COD_JEDE FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE >= 1000"))
        stored.insert(std::stoi(row[0]));
    // The check goes one way only: each answered row must be stored. The reverse may differ, since
    // a row can be committed just before the kill without its answer reaching the client.
    for (int j : applied)
        EXPECT_TRUE(stored.count(j)) << "answered as applied but lost: " << j;
    // Every stored write has its history row and no history row lacks its write.
    std::set<int> historied;
    for (auto &row : fx.query("SELECT COD_JEDE FROM NM_HADESI WHERE COD_EMPR = 1 AND COD_JEDE >= "
                              "1000 AND TIP_HIST = 'A'"))
        EXPECT_TRUE(historied.insert(std::stoi(row[0])).second) << "two history rows: " << row[0];
    // The insert and its history row must be written together or not at all. The sets are compared
    // as a whole, so a row missing on either side is found, even for writes whose answer was lost.
    EXPECT_EQ(historied, stored);
    TestClient c = loggedIn(fx.address(), "JPEREZ");
    pb::DataPacket p = c.read("DtsPNmAdesi", "SELECT * FROM NM_ADESI");
    EXPECT_GE(size_t(p.rows_size()), 31 + applied.size());
}

TEST(ServerTls, TlsEndToEndAndAPlaintextClientIsRefused)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.tls = true;
    fx.start(o);
    EXPECT_EQ(fx.protocol(), "tls");
    // The certificate names 127.0.0.1 too.
    TestClient secure = TestClient::loggedIn(fx.address(), "JPEREZ", kPassword, fx.caFile());
    pb::DataPacket p = secure.read("DtsPTemporal", "SELECT NOM_EMPR FROM GN_EMPRE");
    EXPECT_EQ(p.rows_size(), 2);

    TestClient plain(fx.address());
    auto st = plain.login("JPEREZ", kPassword);
    // The client speaks without TLS, so no login gets as far as the server's own checks. gRPC
    // itself reports the server as unavailable, and the status is therefore not the one for a
    // wrong password.
    EXPECT_EQ(st.error_code(), grpc::StatusCode::UNAVAILABLE) << st.error_message();
    // SIGTERM ends it cleanly.
    EXPECT_EQ(fx.stop(), 0);
    EXPECT_NE(fx.log().find("Servidor detenido"), std::string::npos);
}

// A login over TLS trusting only caFile, tried until it works or the time is up: gRPC takes a
// reloaded pair up within about a second.
bool tlsLoginWorks(const ServerFixture &fx, const std::string &caFile, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The body runs before the time is looked at, so 0 seconds means exactly one try. Each try
    // makes a new client, because a channel already open would go on with the certificate of its
    // own handshake.
    do {
        TestClient c(fx.address(), caFile);
        if (c.login("JPEREZ", kPassword).ok())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

void copyFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    // The contents are replaced in the existing file, so its path and its mode stay as they were.
    // The stream is closed on return, and the file is complete before a signal is sent.
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Certificate renewal: new files and a SIGHUP, and new clients meet the new certificate while the
// server keeps serving; files that cannot be served are refused, the pair before stays.
TEST(ServerTls, SighupReloadsTheCertificateAndRefusesABadOne)
{
    ServerFixture fx;
    auto o = demoOptions();
    o.tls = true;
    fx.start(o);
    const std::string first = fx.directory() + "/primero.crt";
    copyFile(fx.caFile(), first);
    // Logs in before the renewal and is used again after it. Its channel was set up under the
    // first certificate and must not be cut by the change.
    TestClient held(fx.address(), first);
    ASSERT_TRUE(ok(held.login("JPEREZ", kPassword)));

    const std::string renewed = fx.directory() + "/renovado";
    std::filesystem::create_directory(renewed);
    const auto [cert, key] = ServerFixture::makeCertificate(renewed);
    // Key and certificate are both in place before the signal, so the server finds a matching pair
    // when it reads them. The new certificate is then used as the only one the client trusts,
    // which works because it vouches for itself.
    copyFile(key, fx.keyFile());
    copyFile(cert, fx.certFile());
    ASSERT_EQ(::kill(fx.pid(), SIGHUP), 0);
    EXPECT_TRUE(tlsLoginWorks(fx, cert, 10));
    // One try by a client that trusts only the first certificate must fail. The success before it
    // would not show that the old certificate is no longer served.
    EXPECT_FALSE(tlsLoginWorks(fx, first, 0));
    pb::InvokeReply r;
    EXPECT_TRUE(ok(held.invoke("BuscarFechaServidor", {}, &r))); // an open channel goes on

    // Each bad pair is refused with its reason; the renewed certificate is still served.
    const std::string other = fx.directory() + "/otro";
    std::filesystem::create_directory(other);
    const auto [otherCert, otherKey] = ServerFixture::makeCertificate(other);
    const struct
    {
        const char *name;
        std::string certText, keyText, reason;
    } bad[] = {
        {"not a certificate", "esto no es un certificado\n", readText(key),
         "el certificado no es un certificado PEM"},
        {"key of another certificate", readText(cert), readText(otherKey),
         "la clave no corresponde al certificado"},
        {"no key", readText(cert), "", "la clave no es una clave privada PEM sin cifrar"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.name);
        // The log is emptied so that the wait below meets the message of this case and not that of
        // the one before.
        fx.clearLog();
        std::ofstream(fx.certFile(), std::ios::trunc) << b.certText;
        std::ofstream(fx.keyFile(), std::ios::trunc) << b.keyText;
        ASSERT_EQ(::kill(fx.pid(), SIGHUP), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The reload happens after the signal, at a time the test cannot know, so the log is read
        // until the refusal shows up or ten seconds have passed. The reason is checked afterwards,
        // and a timeout fails there.
        while (fx.log().find("TLS: no se cargan") == std::string::npos
               && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(fx.log().find(b.reason), std::string::npos) << fx.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // past gRPC's next look
        // The files on disk are now unusable, yet a new client that trusts the renewed certificate
        // must still get in at the first try. The server has to go on with the pair it loaded
        // before, and not with what the files hold.
        EXPECT_TRUE(tlsLoginWorks(fx, cert, 0));
    }
}

// Log rotation: the file moved away, a SIGHUP, and the server writes a new file by the old name.
TEST(ServerOperations, SighupOpensTheMovedLogFileAnew)
{
    ServerFixture fx;
    auto o = demoOptions();
    // A writable array and not a literal, because mkdtemp replaces the six X with the name it
    // chose. The folder is the test's own and is removed on its last line.
    char folder[] = "/tmp/zuv-log-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string log = folder;
    o.extraArgs = {"--log-file", log + "/servidor.log"};
    fx.start(o);
    TestClient c(fx.address());
    ASSERT_TRUE(ok(c.login("JPEREZ", kPassword)));
    // A renamed file stays open in the process that writes it, so until the signal arrives the
    // server goes on writing to the file under its new name. Nothing recreates the old name before
    // that.
    std::filesystem::rename(log + "/servidor.log", log + "/servidor.log.1");
    ASSERT_EQ(::kill(fx.pid(), SIGHUP), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(log + "/servidor.log")
           && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    TestClient d(fx.address());
    ASSERT_TRUE(ok(d.login("MGOMEZ", kPassword)));
    // The server is stopped before the two files are read, so all its lines are written, the
    // closing one included.
    EXPECT_EQ(fx.stop(), 0);
    const std::string before = readText(log + "/servidor.log.1");
    const std::string after = readText(log + "/servidor.log");
    EXPECT_NE(before.find("Escuchando en"), std::string::npos) << before;
    EXPECT_NE(after.find("SIGHUP"), std::string::npos) << after;
    // The second login came after the new file was opened, so its name must be in that file and
    // not in the one moved away. The first file holds the lines from the start of the server.
    EXPECT_NE(after.find("MGOMEZ"), std::string::npos) << after;
    EXPECT_NE(after.find("Servidor detenido"), std::string::npos) << after;
    EXPECT_EQ(before.find("MGOMEZ"), std::string::npos) << before;
    struct stat st
    {
    };
    ASSERT_EQ(stat((log + "/servidor.log").c_str(), &st), 0);
    // The mask 0037 covers writing and running by the group and everything for others. Modes 0600
    // and 0640 pass, and 0644 would not.
    EXPECT_EQ(st.st_mode & 0037, 0u); // the group may read it at most
    std::filesystem::remove_all(log);
}
