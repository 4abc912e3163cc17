#include "db/ConnectionPool.h"

namespace srv {

ConnectionPool::Lease::~Lease()
{
    if (m_db)
        m_pool->release(std::move(m_db));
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
        if (db->healthy())
            return Lease(*this, std::move(db));
    }
    return Lease(*this, openDatabase(m_url));
}

void ConnectionPool::release(std::unique_ptr<Database> db)
{
    // A connection left broken or inside a transaction is dropped, not handed on.
    if (!db->healthy())
        return;
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(db));
}

} // namespace srv
