#include "db/ConnectionPool.h"

namespace srv {

ConnectionPool::Lease::~Lease()
{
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
    ++m_leased;
    return Lease(*this, std::move(db));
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
