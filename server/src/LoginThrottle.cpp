#include "LoginThrottle.h"

#include "Log.h"

#include <algorithm>

namespace srv {

std::string LoginThrottle::address(const std::string &peer)
{
    std::string p = log::clientAddress(peer);
    if (!p.empty() && p.front() == '[') {
        const auto close = p.find(']');
        return close == std::string::npos ? p : p.substr(1, close - 1);
    }
    const auto colon = p.rfind(':');
    if (colon != std::string::npos && p.find(':') == colon)
        return p.substr(0, colon);
    return p;
}

LoginThrottle::Entry &LoginThrottle::entry(std::map<std::string, Entry> &map,
                                           const std::string &key, Clock::time_point now)
{
    if (map.size() > 10000)
        prune(map, now);
    Entry &e = map[key];
    if (e.failures > 0 && now - e.last > m_limits.lockFor)
        e.failures = 0;
    return e;
}

void LoginThrottle::prune(std::map<std::string, Entry> &map, Clock::time_point now)
{
    for (auto it = map.begin(); it != map.end();)
        it = now - it->second.last > m_limits.lockFor ? map.erase(it) : std::next(it);
}

std::chrono::seconds LoginThrottle::lockLeft(const Entry *e, int limit, Clock::time_point now) const
{
    if (!e || e->failures < limit)
        return std::chrono::seconds(0);
    const auto until = e->last + m_limits.lockFor;
    if (until <= now)
        return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

std::chrono::seconds LoginThrottle::lockedFor(const std::string &user, const std::string &peer)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    auto u = m_users.find(user);
    auto p = m_peers.find(peer);
    return std::max(
        lockLeft(u == m_users.end() ? nullptr : &u->second, m_limits.lockUserAfter, now),
        lockLeft(p == m_peers.end() ? nullptr : &p->second, m_limits.lockPeerAfter, now));
}

std::chrono::milliseconds LoginThrottle::failed(const std::string &user, const std::string &peer)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    int worst = 0;
    for (auto *map : {&m_users, &m_peers}) {
        Entry &e = entry(*map, map == &m_users ? user : peer, now);
        ++e.failures;
        e.last = now;
        worst = std::max(worst, e.failures);
    }
    const int over = worst - m_limits.freeFailures;
    if (over <= 0)
        return std::chrono::milliseconds(0);
    auto delay = m_limits.baseDelay * (1LL << std::min(over - 1, 20));
    return std::min(std::chrono::duration_cast<std::chrono::milliseconds>(delay),
                    m_limits.maxDelay);
}

void LoginThrottle::succeeded(const std::string &user)
{
    std::lock_guard lock(m_mutex);
    m_users.erase(user);
}

} // namespace srv
