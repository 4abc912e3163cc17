/*
 * Lends database connections and takes them back when the lease ends. acquire prefers an idle
 * connection and opens one when none is left; a background thread may fill the idle list
 * beforehand. The mutex guards the idle list and the leased count, and is not held while a
 * connection is opened or checked.
 */
#include "db/ConnectionPool.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace srv {

ConnectionPool::~ConnectionPool()
{
    // Set before the join, so that the loop in warmUntil ends after the connection it is working
    // on.
    m_closing = true;
    if (m_warming.joinable())
        m_warming.join();
}

ConnectionPool::Lease::~Lease()
{
    // A lease that was moved from holds null and returns nothing.
    if (m_db)
        m_pool->release(std::move(m_db));
}

ConnectionPool::Counts ConnectionPool::counts()
{
    std::lock_guard lock(m_mutex);
    return {m_idle.size(), m_leased};
}

ConnectionPool::Lease ConnectionPool::acquire()
{
    for (;;) {
        std::unique_ptr<Database> db;
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.empty())
                break;
            // The most recently returned connection goes first. Once out of the list it belongs to
            // this thread alone.
            db = std::move(m_idle.back());
            m_idle.pop_back();
        }
        // One that died while idle (the database restarted) is replaced, not handed out.
        if (db->healthy()) {
            std::lock_guard lock(m_mutex);
            ++m_leased;
            return Lease(*this, std::move(db));
        }
    }
    auto db = openDatabase(m_url);
    std::lock_guard lock(m_mutex);
    // Counted only after opening succeeded: if openDatabase throws, no lease exists to lower the
    // count again.
    ++m_leased;
    return Lease(*this, std::move(db));
}

void ConnectionPool::warm(size_t count)
{
    // The thread stays joinable after it finishes, until the destructor joins it, so a later call
    // does nothing.
    if (count == 0 || m_warming.joinable())
        return;
    m_warming = std::thread([this, count] { warmUntil(count); });
}

void ConnectionPool::warmUntil(size_t count)
{
    while (!m_closing) {
        {
            std::lock_guard lock(m_mutex);
            if (m_idle.size() + m_leased >= count)
                return;
        }
        try {
            auto db = openDatabase(m_url);
            db->warmUp();
            std::lock_guard lock(m_mutex);
            m_idle.push_back(std::move(db));
        } catch (const std::exception &e) {
            // The connections are opened when asked for, as without warming.
            spdlog::info("Conexiones sin preparar de antemano: {}", e.what());
            return;
        }
    }
}

void ConnectionPool::release(std::unique_ptr<Database> db)
{
    // A connection left broken or inside a transaction is dropped, not handed on.
    const bool keep = db->healthy();
    std::lock_guard lock(m_mutex);
    --m_leased;
    if (keep)
        m_idle.push_back(std::move(db));
}

} // namespace srv
