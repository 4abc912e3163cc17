/*
 * Keeps a recency list of text and name pairs, with a map from each text to its list node. Names
 * dropped by eviction or forget() queue up until takeClosing() hands them over.
 */
#include "db/PreparedNames.h"

namespace srv {

PreparedNames::PreparedNames(std::string prefix, std::size_t capacity)
    : m_prefix(std::move(prefix))
    , m_capacity(capacity)
{
}

std::string PreparedNames::find(const std::string &text)
{
    auto it = m_byText.find(text);
    if (it == m_byText.end())
        return {};
    // Splicing relinks the node without copying, so the iterator held in m_byText stays valid.
    m_order.splice(m_order.begin(), m_order, it->second);
    return it->second->second;
}

std::string PreparedNames::nextName()
{
    return m_prefix + std::to_string(++m_made);
}

void PreparedNames::add(const std::string &text, const std::string &name)
{
    // A text added again gives up its old name for closing, so it never has two entries.
    forget(text);
    m_order.emplace_front(text, name);
    m_byText.emplace(text, m_order.begin());
    while (m_order.size() > m_capacity) {
        m_closing.push_back(m_order.back().second);
        m_byText.erase(m_order.back().first);
        m_order.pop_back();
    }
}

void PreparedNames::forget(const std::string &text)
{
    auto it = m_byText.find(text);
    if (it == m_byText.end())
        return;
    m_closing.push_back(it->second->second);
    m_order.erase(it->second);
    m_byText.erase(it);
}

std::vector<std::string> PreparedNames::takeClosing()
{
    return std::exchange(m_closing, {});
}

bool PreparedNames::seenBefore(const std::string &text)
{
    const std::size_t hash = std::hash<std::string> {}(text);
    if (m_seen.erase(hash) > 0)
        return true;
    m_seen.insert(hash);
    // With a capacity of 64, the 257th hash pushes out the oldest.
    m_seenOrder.push_back(hash);
    // A hash taken out above stays in the order until its turn: the bound holds either way.
    while (m_seenOrder.size() > 4 * m_capacity) {
        m_seen.erase(m_seenOrder.front());
        m_seenOrder.pop_front();
    }
    return false;
}

void PreparedNames::clear()
{
    // m_made is kept, so numbering goes on and no earlier name comes back.
    m_order.clear();
    m_byText.clear();
    m_closing.clear();
}

} // namespace srv
