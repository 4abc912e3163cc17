// What the operator of dazarova-server relies on: --version, the health service, the log's
// lines, and a PostgreSQL that restarts under a running server.
#include "TestClient.h"

#include <ServerFixture.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

namespace {

std::string health(const std::string &address)
{
    auto r = ServerFixture::runCommand({ServerFixture::serverBinary(), "--health-check", address});
    return r.out + (r.status == 0 ? "" : "(exit " + std::to_string(r.status) + ")");
}

// Polls until the health service answers want (the monitor probes every 2 s).
bool waitHealth(const std::string &address, const std::string &want)
{
    for (int i = 0; i < 60; ++i) {
        if (health(address).rfind(want + "\n", 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        if (!l.empty())
            out.push_back(l);
    return out;
}

TEST(Operations, VersionAndHealth)
{
    auto v = ServerFixture::runCommand({ServerFixture::serverBinary(), "--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_TRUE(std::regex_match(v.out, std::regex("dazarova-server [0-9]+\\.[0-9]+.*\n")))
        << v.out;

    ServerFixture fx;
    fx.start();
    EXPECT_EQ(health(fx.address()), "SERVING\n");
    const std::string address = fx.address();
    fx.stop();
    EXPECT_NE(health(address).find("(exit 1)"), std::string::npos);
}

// A server started on the port of a running one stops with a message; it does not take a share of
// that one's clients.
TEST(Operations, ASecondServerOnABusyPortDoesNotStart)
{
    ServerFixture fx;
    fx.start();
    const auto second =
        ServerFixture::runCommand({"timeout", "20", ServerFixture::serverBinary(), "--listen",
                                   fx.address(), "--db", "main=" + fx.databaseUrl()});
    EXPECT_EQ(second.status, 1) << second.err;
    EXPECT_NE(second.err.find("No se pudo escuchar en " + fx.address()), std::string::npos)
        << second.err;
    EXPECT_EQ(health(fx.address()), "SERVING\n");
}

TEST(Operations, LogLinesInTextAndJson)
{
    struct Case
    {
        const char *format;
        const char *line; // every line of the log matches
    };
    const Case cases[] = {
        {"text",
         R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00 \[(trace|debug|info|warning|error|critical)\] [^\n]*)"},
        {"json",
         R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+00:00","level":"[a-z]+","message":"([^"\\]|\\.)*"\})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        ServerFixture fx;
        ServerFixture::Options o;
        o.users = {{"ANA", "clave", "A", {}}};
        o.logLevel = "info";
        o.extraArgs = {"--log-format", c.format};
        fx.start(o);
        TestClient(fx.address()).login("ANA", "mala");
        TestClient(fx.address()).login("NADIE", "mala");
        TestClient(fx.address()).login("ANA", "clave");
        fx.stop();
        const auto log = lines(fx.log());
        ASSERT_GE(log.size(), 4u);
        const std::regex line(c.line);
        int withClient = 0;
        for (const std::string &l : log) {
            EXPECT_TRUE(std::regex_match(l, line)) << l;
            if (std::regex_search(l,
                                  std::regex("(rechazado|abierta).*cliente 127\\.0\\.0\\.1:\\d+")))
                ++withClient;
        }
        EXPECT_EQ(withClient, 3) << fx.log();
    }
}

TEST(Operations, MetricsOnTheirOwnPort)
{
    ServerFixture fx;
    ServerFixture::Options o;
    o.users = {{"ANA", "clave", "A", {}}};
    o.logLevel = "info";
    o.extraArgs = {"--metrics-listen", "127.0.0.1:0"};
    fx.start(o);
    std::smatch m;
    const std::string log = fx.log();
    ASSERT_TRUE(std::regex_search(log, m, std::regex("/metrics, puerto (\\d+)"))) << log;
    const std::string url = "http://127.0.0.1:" + m[1].str() + "/metrics";

    TestClient bad(fx.address()), good(fx.address());
    bad.login("ANA", "mala");
    ASSERT_TRUE(good.login("ANA", "clave").ok());
    pb::InvokeReply rep;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(good.invoke("BuscarFechaServidor", {}, &rep).ok());

    const std::vector<std::string> expected = {
        R"(dazarova_calls_total\{method="OpenSession",status="OK"\} 1\n)",
        R"(dazarova_calls_total\{method="OpenSession",status="UNAUTHENTICATED"\} 1\n)",
        R"(dazarova_calls_total\{method="Invoke",status="OK"\} 3\n)",
        R"(dazarova_call_duration_seconds_count\{method="Invoke"\} 3\n)",
        R"(dazarova_call_duration_seconds_bucket\{method="Invoke",le="\+Inf"\} 3\n)",
        R"(dazarova_database_duration_seconds_count\{alias="main"\} 3\n)",
        R"(dazarova_calls_in_flight 0\n)",
        R"(dazarova_queue_length 0\n)",
        R"(dazarova_sessions\{alias="main"\} 1\n)", // sampled every 2 s
        R"(dazarova_pool_connections\{alias="main",state="idle"\} [1-9])",
    };
    std::string text;
    for (int attempt = 0; attempt < 40; ++attempt) {
        text = ServerFixture::runCommand({"curl", "-sf", url}).out;
        bool all = true;
        for (const auto &e : expected)
            all = all && std::regex_search(text, std::regex(e));
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    for (const auto &e : expected)
        EXPECT_TRUE(std::regex_search(text, std::regex(e))) << e << "\n" << text;
}

// Runs SQL on the test cluster's own database, not through a fixture.
void clusterSql(const std::string &sql, bool query = false)
{
    char path[] = "/tmp/zuv-sql.XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, sql.data(), sql.size()), ssize_t(sql.size()));
    close(fd);
    auto r = ServerFixture::runCommand({ServerFixture::serverBinary(), "--db",
                                        std::string("main=") + std::getenv("ZUV_PG_DSN"),
                                        query ? "--query-sql-file" : "--exec-sql-file", path});
    unlink(path);
    ASSERT_EQ(r.status, 0) << sql << ": " << r.err;
}

// A database of its own, so that cutting its connections touches no other test.
TEST(Operations, PostgresOutageAndRestart)
{
    if (!ServerFixture::postgresAvailable())
        GTEST_SKIP() << "no ZUV_PG_DSN";
    const std::string db = "zuv_ops_" + std::to_string(getpid());
    const std::string base = std::getenv("ZUV_PG_DSN");
    clusterSql("CREATE DATABASE " + db);
    setenv("ZUV_PG_DSN", (base + " dbname=" + db).c_str(), 1);
    struct Restore
    {
        std::string base;
        ~Restore() { setenv("ZUV_PG_DSN", base.c_str(), 1); }
    } restore {base};
    // Waits until each backend has ended: the signal alone lets the next call find the connection
    // still alive, send on it and lose it halfway, which is not what a restart does to an idle one.
    const std::string cut =
        "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = '" + db
        + "' AND pid <> pg_backend_pid()";
    {
        ServerFixture fx;
        ServerFixture::Options o;
        o.postgres = true;
        o.users = {{"ANA", "clave", "A", {}}};
        fx.start(o);
        TestClient c(fx.address());
        ASSERT_TRUE(c.login("ANA", "clave").ok());
        pb::InvokeReply rep;
        ASSERT_TRUE(c.invoke("BuscarFechaServidor", {}, &rep).ok());
        // Reads whose session is read ahead, on connections of their own, and kept answers.
        const std::string kept = "SELECT COUNT(*) AS N FROM NM_JEDES";
        pb::DataPacket packet;
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(c.getRecords("DtsPTemporal", kept, &packet).ok());

        // As a restart of PostgreSQL does: every connection of the pool dies while idle.
        setenv("ZUV_PG_DSN", base.c_str(), 1);
        clusterSql(cut, true);
        auto first = c.invoke("BuscarFechaServidor", {}, &rep);
        EXPECT_TRUE(first.ok()) << first.error_message();
        for (int i = 0; i < 3; ++i) {
            auto read = c.getRecords("DtsPTemporal", kept, &packet);
            EXPECT_TRUE(read.ok()) << read.error_message();
        }

        // Unreachable for a while: the health service says so, then recovers.
        clusterSql("ALTER DATABASE " + db + " ALLOW_CONNECTIONS false");
        clusterSql(cut, true);
        EXPECT_TRUE(waitHealth(fx.address(), "NOT_SERVING")) << health(fx.address());
        clusterSql("ALTER DATABASE " + db + " ALLOW_CONNECTIONS true");
        EXPECT_TRUE(waitHealth(fx.address(), "SERVING")) << health(fx.address());
        auto after = c.invoke("BuscarFechaServidor", {}, &rep);
        EXPECT_TRUE(after.ok()) << after.error_message();
        setenv("ZUV_PG_DSN", (base + " dbname=" + db).c_str(), 1);
    }
    setenv("ZUV_PG_DSN", base.c_str(), 1);
    clusterSql("DROP DATABASE " + db + " WITH (FORCE)");
}

} // namespace
