// The pool of connections on PostgreSQL: connections opened and warmed ahead of the first reads.
// Built with ZUV_TEST_POSTGRES on a fresh schema of the cluster of $ZUV_PG_DSN (exit 77 without).
#include "Errors.h"
#include "db/ConnectionPool.h"
#include "db/Schema.h"

#include <ScratchDatabase.h>
#include <TestDatabase.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

using namespace srv;

namespace {

const char *kRows = R"SQL(
INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (1, 'S1', 'SECRETO uno', 1);
INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, NIT_EMPR) VALUES (2, 'V2', 'VISIBLE dos', 2);
INSERT INTO ZU_USUAR VALUES ('VISIBLE', 'V', 'U', 'x');
INSERT INTO ZU_USEMP VALUES ('VISIBLE', 2);
INSERT INTO ZU_SESIO VALUES ('VISIBLE-SESION', 'VISIBLE', '2024-01-01 00:00:00', 5000000000);
)SQL";

// Backends of the schema's reader login (the role is this schema's alone).
long long readerBackends(Database &db, const std::string &role)
{
    return db
        .query("SELECT count(*) FROM pg_catalog.pg_stat_activity WHERE usename = $1", {Value(role)})
        .rows[0][0]
        .toInt("count");
}

bool waitForIdle(ConnectionPool &pool, size_t idle)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool.counts().idle < idle) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(ConnectionPoolTest, WarmingOpensReadersAheadUpToItsCountAndTheyReadAsAnyOther)
{
    ScratchDatabase scratch(true, "pool");
    scratch.db().executeScript(kRows);
    const std::string role = schema::readerLogin(scratch.db()).role;
    ConnectionPool pool(scratch.url());
    // A leased connection counts towards the number, and opens no reader until it reads.
    auto held = pool.acquire();
    pool.warm(3);
    ASSERT_TRUE(waitForIdle(pool, 2));
    EXPECT_EQ(readerBackends(scratch.db(), role), 2);

    // A warmed connection's first client read: the session checked in its transaction shows
    // its companies' rows and no others, on the reader already open.
    auto lease = pool.acquire();
    SessionCheck session;
    session.tokenHash = "VISIBLE-SESION";
    session.now = std::int64_t(std::time(nullptr));
    ReadOnlyLimits limits;
    limits.tables = {"GN_EMPRE"};
    limits.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    limits.session = &session;
    const ResultSet rs = lease->queryReadOnly("SELECT NOM_EMPR FROM GN_EMPRE", limits);
    ASSERT_TRUE(session.done);
    EXPECT_FALSE(session.rows.rows.empty());
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][0].toText(), "VISIBLE dos");
    EXPECT_EQ(readerBackends(scratch.db(), role), 2);
}

TEST(ConnectionPoolTest, WarmingADatabaseThatIsAwayLeavesThePoolAsWithout)
{
    // Nothing listens on port 1: every connection is refused at once.
    ConnectionPool pool("host=127.0.0.1 port=1 dbname=zuv user=zuv connect_timeout=2");
    pool.warm(2);
    EXPECT_THROW(pool.acquire(), DbError);
    EXPECT_EQ(pool.counts().idle, 0u);
    EXPECT_EQ(pool.counts().leased, 0u);
}
