/*
 * Keeps the entries in a list ordered by use and finds them through a map of list positions, both
 * changed under one mutex.
 */
#include "db/CheckedShapes.h"

namespace srv {

std::shared_ptr<const ShapeDecision> CheckedShapes::find(const std::string &key)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byKey.find(key);
    if (it == m_byKey.end())
        return nullptr;
    // Relinks the node without copying it, so the iterator in the map stays valid.
    m_order.splice(m_order.begin(), m_order, it->second);
    return it->second->second;
}

void CheckedShapes::keep(const std::string &key, std::shared_ptr<const ShapeDecision> decision)
{
    if (m_capacity == 0)
        return;
    std::lock_guard lock(m_mutex);
    if (const auto it = m_byKey.find(key); it != m_byKey.end()) {
        it->second->second = std::move(decision);
        m_order.splice(m_order.begin(), m_order, it->second);
        return;
    }
    if (m_byKey.size() >= m_capacity) {
        // The map's keys are views of strings in the list, so the map entry goes before its node.
        m_byKey.erase(m_order.back().first);
        m_order.pop_back();
    }
    m_order.emplace_front(key, std::move(decision));
    m_byKey.emplace(m_order.front().first, m_order.begin());
}

size_t CheckedShapes::size() const
{
    std::lock_guard lock(m_mutex);
    return m_byKey.size();
}

} // namespace srv
