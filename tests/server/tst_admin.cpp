// The operator's commands of dazarova-server, run as an operator runs them (a process, the
// password on stdin), checked through what a client then sees: logins, companies, sessions.
// Built twice: on SQLite, and with ZUV_TEST_POSTGRES on the cluster of $ZUV_PG_DSN.
#include "TestClient.h"

#include <ServerFixture.h>
#include <TestDatabase.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// One row of a command table: the command line with its stdin, the exit status and output
// expected, then the login to try. Rows run in order against one database, so each starts from
// what the rows above it left there.
struct Step
{
    const char *what;
    std::vector<std::string> args;
    std::string input;
    // The tables expect 1 where a command refuses its data and 109 where an option or a command is
    // not recognised.
    int exit;
    std::string output; // a part of stdout (exit 0) or stderr (otherwise)
    // The login tried afterwards (none when user is empty).
    std::string user = {};
    std::string password = {};
    bool loginOk = true;
    // Compared whole and in order, and only after a login that succeeds: left empty, it demands
    // that the user sees no company at all.
    std::vector<int> companies = {};
};

// gtest builds a new fixture object for each test, so each starts a server of its own; several
// tests add a user ANA and need her to be absent at first.
class AdminCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised here returns from SetUp and keeps the test body from running, so no
        // command is tried against a server that was not started.
        if (kPostgres && !ServerFixture::postgresAvailable())
            GTEST_SKIP() << "no ZUV_PG_DSN";
        ServerFixture::Options o;
        o.postgres = kPostgres;
        o.companies = {{1, "UNO", "Empresa uno"}, {2, "DOS", "Empresa dos"}, {3, "TRES", "Tres"}};
        fx.start(o);
    }

    // Runs one command as a separate process on the database the live server is using; input
    // becomes its stdin. Callers pass the command's own words only. The vector is taken by value
    // because the program and its --db option are put in front of it.
    ServerFixture::CommandResult admin(std::vector<std::string> args, const std::string &input)
    {
        args.insert(args.begin(),
                    {ServerFixture::serverBinary(), "--db", "main=" + fx.databaseUrl()});
        return ServerFixture::runCommand(args, input);
    }

    ServerFixture fx;
};

TEST_F(AdminCommands, UsersCompaniesAndPasswords)
{
    // The order matters. ANA's password goes from clave-ana to otra-clave to tercera, and the
    // refused second add must leave the first one working. Grants add up: 1 and 2, then 2 again
    // changes nothing, 99 is refused and changes nothing, and revoking 1 leaves {2}, which the
    // password change and the disabling must not lose. A password set while she is disabled does
    // not let her in until she is enabled.
    const std::vector<Step> steps = {
        {"add",
         {"user-add", "ANA", "--type", "U", "--name", "Ana Ruiz"},
         "clave-ana\n",
         0,
         "creado",
         "ANA",
         "clave-ana",
         true,
         {}},
        {"add twice", {"user-add", "ANA"}, "x\n", 1, "ya existe", "ANA", "clave-ana", true, {}},
        {"code too long", {"user-add", "DEMASIADOLARGO"}, "x\n", 1, "de 1 a 8"},
        {"code with a quote", {"user-add", "A'B"}, "x\n", 1, "solo lleva"},
        {"empty password", {"user-add", "BETO"}, "\n", 1, "vacía", "BETO", "", false},
        {"password as an argument is no option",
         {"user-add", "BETO", "--password", "x"},
         "",
         109,
         "--password",
         "BETO",
         "x",
         false},
        {"grant", {"grant", "ANA", "1", "2"}, "", 0, "1,2", "ANA", "clave-ana", true, {1, 2}},
        {"grant again", {"grant", "ANA", "2"}, "", 0, "1,2", "ANA", "clave-ana", true, {1, 2}},
        {"grant unknown company",
         {"grant", "ANA", "99"},
         "",
         1,
         "no existe",
         "ANA",
         "clave-ana",
         true,
         {1, 2}},
        {"grant no number", {"grant", "ANA", "1x"}, "", 1, "no es un código"},
        {"grant unknown user", {"grant", "NADIE", "1"}, "", 1, "no existe"},
        {"revoke", {"revoke", "ANA", "1"}, "", 0, "2", "ANA", "clave-ana", true, {2}},
        {"new password",
         {"user-password", "ANA"},
         "otra-clave\n",
         0,
         "cambiada",
         "ANA",
         "otra-clave",
         true,
         {2}},
        {"old password gone",
         {"user-list"},
         "",
         0,
         "ANA\tU\tactivo\t2\tAna Ruiz",
         "ANA",
         "clave-ana",
         false},
        {"disable", {"user-disable", "ANA"}, "", 0, "desactivado", "ANA", "otra-clave", false},
        {"listed disabled",
         {"user-list"},
         "",
         0,
         "ANA\tU\tdesactivado",
         "ANA",
         "otra-clave",
         false},
        {"password of a disabled user",
         {"user-password", "ANA"},
         "tercera\n",
         0,
         "cambiada",
         "ANA",
         "tercera",
         false},
        {"enable", {"user-enable", "ANA"}, "", 0, "activado", "ANA", "tercera", true, {2}},
        {"unknown command", {"user-borrar", "ANA"}, "", 109, "user-borrar"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        auto r = admin(s.args, s.input);
        EXPECT_EQ(r.status, s.exit) << r.out << r.err;
        EXPECT_NE((s.exit == 0 ? r.out : r.err).find(s.output), std::string::npos)
            << "stdout: " << r.out << "\nstderr: " << r.err;
        if (s.user.empty())
            continue;
        TestClient c(fx.address());
        pb::OpenSessionReply rep;
        auto st = c.login(s.user, s.password, "main", &rep);
        EXPECT_EQ(st.ok(), s.loginOk) << st.error_message();
        if (st.ok()) {
            std::vector<int> got;
            for (const auto &co : rep.companies())
                got.push_back(co.code());
            EXPECT_EQ(got, s.companies);
        }
    }
    // Neither a password nor its hash reaches the log; every refusal names the client.
    const std::string log = fx.log();
    for (const char *secret : {"clave-ana", "otra-clave", "tercera", "$argon2"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Left by the logins tried while ANA was disabled. The text stops at the colon after the
    // address, so the client's port, which changes, is not compared.
    EXPECT_NE(log.find("rechazado para el usuario ANA (desactivado), cliente 127.0.0.1:"),
              std::string::npos)
        << log;
}

TEST_F(AdminCommands, SessionsAreListedAndEnded)
{
    ASSERT_EQ(admin({"user-add", "ANA"}, "clave\n").status, 0);
    ASSERT_EQ(admin({"user-add", "LUIS"}, "clave\n").status, 0);
    ASSERT_EQ(admin({"grant", "ANA", "1"}, "").status, 0);
    TestClient a1(fx.address()), a2(fx.address()), l(fx.address());
    ASSERT_TRUE(a1.login("ANA", "clave").ok());
    ASSERT_TRUE(a2.login("ANA", "clave").ok());
    ASSERT_TRUE(l.login("LUIS", "clave").ok());
    // A session counts as alive when a call made with its token is accepted; nothing is logged in
    // again, so an ended session shows as a refusal.
    auto alive = [](TestClient &c) {
        pb::InvokeReply rep;
        return c.invoke("BuscarFechaServidor", {}, &rep).ok();
    };

    auto list = admin({"session-list"}, "");
    ASSERT_EQ(list.status, 0) << list.err;
    std::vector<std::string> ids;
    size_t luis = 0;
    for (size_t pos = 0; pos < list.out.size();) {
        size_t eol = list.out.find('\n', pos);
        const std::string line = list.out.substr(pos, eol - pos);
        pos = eol + 1;
        // The name is matched with both its tabs, as a whole field. luis is taken before the
        // push_back, so it is the index this line's id is about to get.
        if (line.find("\tLUIS\t") != std::string::npos)
            luis = ids.size();
        ids.push_back(line.substr(0, line.find('\t')));
    }
    ASSERT_EQ(ids.size(), 3u) << list.out;

    // Neither bad identifier may end a session, which the check after the loop confirms. The
    // backup row is a refusal on PostgreSQL only; on SQLite the same command succeeds with 0.
    const std::vector<Step> refusals = {
        {"id too short", {"session-end", "abc"}, "", 1, "no es un identificador"},
        {"id with SQL", {"session-end", "abcdef01' OR '1'='1"}, "", 1, "no es un identificador"},
        {"backup of PostgreSQL",
         {"backup", fx.directory() + "/x.db"},
         "",
         kPostgres ? 1 : 0,
         kPostgres ? "pg_dump" : "Copia de seguridad"},
    };
    for (const Step &s : refusals) {
        SCOPED_TRACE(s.what);
        auto r = admin(s.args, s.input);
        EXPECT_EQ(r.status, s.exit) << r.out << r.err;
        EXPECT_NE((s.exit == 0 ? r.out : r.err).find(s.output), std::string::npos) << r.err;
    }
    EXPECT_TRUE(alive(a1) && alive(a2) && alive(l));

    auto one = admin({"session-end", ids[luis]}, "");
    EXPECT_NE(one.out.find("Sesiones terminadas: 1"), std::string::npos) << one.out << one.err;
    EXPECT_FALSE(alive(l));
    EXPECT_TRUE(alive(a1) && alive(a2));
    auto all = admin({"session-end", "--user", "ANA"}, "");
    EXPECT_NE(all.out.find("Sesiones terminadas: 2"), std::string::npos) << all.out << all.err;
    EXPECT_FALSE(alive(a1) || alive(a2));

    // A new password ends the sessions opened with the old one, at once.
    TestClient before(fx.address());
    ASSERT_TRUE(before.login("LUIS", "clave").ok());
    ASSERT_TRUE(alive(before) && alive(before));
    ASSERT_EQ(admin({"user-password", "LUIS"}, "otra-clave\n").status, 0);
    EXPECT_FALSE(alive(before));
}

// ANA is added before the copy and LUIS after it, so after the restore one login must work and the
// other fail: that shows the data is the copy's and not the later one.
TEST_F(AdminCommands, OnlineBackupAndRestore)
{
    if (kPostgres)
        GTEST_SKIP() << "PostgreSQL is backed up with pg_dump";
    ASSERT_EQ(admin({"user-add", "ANA"}, "clave\n").status, 0);
    TestClient busy(fx.address());
    ASSERT_TRUE(busy.login("ANA", "clave").ok()); // the server is live while the copy is made
    const std::string copy = fx.directory() + "/copia.db";
    auto b = admin({"backup", copy}, "");
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(admin({"user-add", "LUIS"}, "clave\n").status, 0);

    const std::string junk = fx.directory() + "/basura.db";
    std::FILE *f = std::fopen(junk.c_str(), "w");
    std::fputs("no soy una base de datos", f);
    std::fclose(f);
    auto bad = admin({"restore", junk}, "");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("no es"), std::string::npos) << bad.err;

    // Writes after the copy: the restored versions must not count them again.
    const std::string version = "SELECT NUM_VERS FROM ZU_VERSI WHERE NOM_TABL = 'NM_JEDES'";
    fx.exec("INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, 'D', 900, "
            "'Tras la copia')");
    // Read after the insert, so it is the last number seen before the restore. If the copy held 5
    // and the insert made it 6, a restored 5 or 6 would fail the check below; it takes 7 or more.
    const long long before = std::stoll(fx.scalar(version));

    // The restore runs with the server stopped, and the version is read before the restart, so
    // nothing the server does at start can have raised it.
    fx.stop();
    auto r = admin({"restore", copy}, "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(std::stoll(fx.scalar(version)), before);
    fx.restart();
    TestClient a(fx.address()), l(fx.address());
    EXPECT_TRUE(a.login("ANA", "clave").ok());
    EXPECT_FALSE(l.login("LUIS", "clave").ok()); // made after the backup
}

// PostgreSQL lets only a superuser bound the reader's temporary files: the server warns at start
// while there is no bound, admin-sql prints the one statement, and once it ran the warning is gone.
TEST_F(AdminCommands, AnUnboundedReaderIsWarnedOfAndItsStepPrinted)
{
    const char *warning = "no tiene límite de archivos temporales (temp_file_limit)";
    auto r = admin({"admin-sql"}, "");
    if (!kPostgres) {
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("admin-sql es para PostgreSQL"), std::string::npos) << r.err;
        EXPECT_EQ(fx.log().find(warning), std::string::npos);
        return;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string role = fx.scalar("SELECT NOM_ROLE FROM ZU_LECTOR");
    EXPECT_NE(fx.log().find(warning), std::string::npos);
    EXPECT_NE(fx.log().find(role), std::string::npos);
    EXPECT_NE(r.out.find("ALTER ROLE " + role + " SET temp_file_limit = '1GB';"), std::string::npos)
        << r.out;
    const char *superuser = std::getenv("ZUV_PG_SUPERUSER_DSN");
    if (!superuser)
        GTEST_SKIP() << "no ZUV_PG_SUPERUSER_DSN to run the step with";
    const std::string file = fx.directory() + "/admin.sql";
    // The temporary stream is destroyed at the end of the statement, which writes the file out
    // before the next command reads it.
    std::ofstream(file) << r.out;
    // Not through admin(), which would put in the server's own database URL: this step needs the
    // superuser's.
    auto step =
        ServerFixture::runCommand({ServerFixture::serverBinary(), "--db",
                                   std::string("main=") + superuser, "--exec-sql-file", file});
    ASSERT_EQ(step.status, 0) << step.err;
    fx.stop();
    // The log is cleared between stop and restart: the old warning would otherwise be found again,
    // and a later clearing could wipe a new one.
    fx.clearLog();
    fx.restart();
    EXPECT_EQ(fx.log().find(warning), std::string::npos) << fx.log();
    // Written before the server listens, as the warning would be.
    EXPECT_NE(fx.log().find("esquema versión"), std::string::npos);
}

} // namespace
