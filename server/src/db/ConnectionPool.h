#pragma once

#include "db/Database.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srv {

// Connections of one alias. A worker leases one for the length of a request, so that no two
// threads share a connection; idle ones are kept for the next request.
class ConnectionPool
{
public:
    explicit ConnectionPool(std::string url)
        : m_url(std::move(url))
    {
    }
    ~ConnectionPool(); // waits for warm()'s thread, which stops before its next connection
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    class Lease
    {
    public:
        Lease(ConnectionPool &pool, std::unique_ptr<Database> db)
            : m_pool(&pool)
            , m_db(std::move(db))
        {
        }
        Lease(Lease &&) = default;
        ~Lease();
        Database &operator*() { return *m_db; }
        Database *operator->() { return m_db.get(); }

    private:
        ConnectionPool *m_pool;
        std::unique_ptr<Database> m_db;
    };

    Lease acquire();
    // Opens connections on a thread of its own until the pool holds count, each warmed
    // (Database::warmUp) and left idle, so that the first reads after a start find their
    // connections ready. Returns at once. A database that cannot be reached ends the warming and
    // nothing else: acquire() then behaves as it would have.
    void warm(size_t count);
    const std::string &url() const { return m_url; }
    // Its database runs in this process (SQLite): a read waits for no network.
    bool inProcess() const { return isInProcessUrl(m_url); }

    struct Counts
    {
        size_t idle = 0;
        size_t leased = 0;
    };
    Counts counts();

private:
    void release(std::unique_ptr<Database> db);
    void warmUntil(size_t count);

    std::string m_url;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Database>> m_idle;
    size_t m_leased = 0;
    std::atomic<bool> m_closing {false};
    std::thread m_warming;
};

} // namespace srv
