// Reads sent on PostgreSQL without a thread waiting for them: each answer reaches the call that
// sent it, a statement's error is the call's, and a connection that breaks (idle or mid-read) or
// a stop ends a read as lost instead of leaving it unanswered.
#include "db/Database.h"
#include "db/SessionPoller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using srv::SessionPoller;
using srv::Value;
using namespace std::chrono_literals;

namespace {

// A divisor and a pause in seconds: an error when the divisor is 0, a slow read when asked. The
// comment tells this process's connections from any other's on the cluster.
const std::string kStatement = "SELECT 1000 / $1::int AS q FROM (SELECT pg_sleep($2::float8)) p /* "
    + std::to_string(getpid()) + " */";

std::string url()
{
    return std::getenv("ZUV_PG_DSN");
}

std::vector<Value> params(int divisor, double pause = 0)
{
    return {Value(std::int64_t(divisor)), Value(pause)};
}

// Sends until a connection is free; the outcome when it comes.
std::future<SessionPoller::Outcome> read(SessionPoller &poller, int divisor, double pause = 0)
{
    auto promise = std::make_shared<std::promise<SessionPoller::Outcome>>();
    auto future = promise->get_future();
    while (!poller.send(url(), params(divisor, pause),
                        [promise](SessionPoller::Outcome o) { promise->set_value(std::move(o)); }))
        std::this_thread::yield();
    return future;
}

// Ends the backends of this test's connections, and waits until they have ended (the same login
// may end its own).
void cutLinks()
{
    auto db = srv::openDatabase(url());
    db->query("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE query = "
                  + std::string("'") + kStatement + "' AND pid <> pg_backend_pid()",
              {});
}

} // namespace

TEST(SessionPoller, EachAnswerReachesItsSenderAndAnErrorStaysItsOwn)
{
    SessionPoller poller(2, 2);
    EXPECT_FALSE(poller.send(url(), params(1), [](const SessionPoller::Outcome &) { FAIL(); }));
    for (int i = 0; i < 3; ++i)
        poller.grow(url(), kStatement);
    EXPECT_EQ(poller.links(url()), 2u);

    // Many senders at once on two connections: every answer is the one its own divisor gives.
    std::vector<std::thread> senders;
    std::atomic<int> wrong {0}, answered {0};
    for (int t = 0; t < 6; ++t)
        senders.emplace_back([&, t] {
            for (int i = 1; i <= 40; ++i) {
                const int divisor = t * 40 + i;
                const SessionPoller::Outcome o = read(poller, divisor).get();
                ++answered;
                if (o.lost || o.error || o.rows.rows.size() != 1
                    || o.rows.rows[0][0].toInt("q") != 1000 / divisor)
                    ++wrong;
            }
        });
    for (auto &t : senders)
        t.join();
    EXPECT_EQ(answered, 240);
    EXPECT_EQ(wrong, 0);

    const SessionPoller::Outcome failed = read(poller, 0).get();
    EXPECT_FALSE(failed.lost);
    ASSERT_TRUE(failed.error);
    EXPECT_NE(std::string(failed.error->what()).find("division"), std::string::npos)
        << failed.error->what();
    const SessionPoller::Outcome next = read(poller, 8).get();
    ASSERT_FALSE(next.error || next.lost);
    EXPECT_EQ(next.rows.rows[0][0].toInt("q"), 125);
    EXPECT_EQ(poller.links(url()), 2u);
}

TEST(SessionPoller, ABrokenConnectionEndsItsReadAsLostAndIsNotUsedAgain)
{
    SessionPoller poller(1, 1);
    poller.grow(url(), kStatement);

    // Cut mid-read: the read ends, lost, long before the statement would have.
    auto slow = read(poller, 1, 30);
    std::this_thread::sleep_for(200ms);
    const auto t0 = std::chrono::steady_clock::now();
    cutLinks();
    ASSERT_EQ(slow.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_TRUE(slow.get().lost);
    EXPECT_EQ(poller.links(url()), 0u);

    // Cut while idle: the next send finds it dead and refuses, instead of losing the read.
    poller.grow(url(), kStatement);
    ASSERT_FALSE(read(poller, 4).get().lost);
    cutLinks();
    EXPECT_FALSE(poller.send(url(), params(1), [](const SessionPoller::Outcome &) {}));
    EXPECT_EQ(poller.links(url()), 0u);
}

TEST(SessionPoller, AStopEndsTheReadsStillAwaitedAsLost)
{
    SessionPoller poller(2, 1);
    poller.grow(url(), kStatement);
    auto slow = read(poller, 1, 30);
    std::this_thread::sleep_for(100ms);
    const auto t0 = std::chrono::steady_clock::now();
    poller.stop();
    ASSERT_EQ(slow.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(slow.get().lost);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_FALSE(poller.send(url(), params(1), [](const SessionPoller::Outcome &) {}));
    cutLinks();
}
