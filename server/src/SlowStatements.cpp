/*
 * Remembers statement texts by their hash alone, in one set that a mutex guards for both the
 * question and the note.
 */
#include "SlowStatements.h"

#include <functional>

namespace srv {

SlowStatements::SlowStatements(size_t capacity)
    : m_capacity(capacity)
{
}

bool SlowStatements::known(const std::string &text) const
{
    const size_t h = std::hash<std::string> {}(text);
    std::lock_guard lock(m_mutex);
    return m_hashes.count(h) > 0;
}

void SlowStatements::note(const std::string &text)
{
    const size_t h = std::hash<std::string> {}(text);
    std::lock_guard lock(m_mutex);
    // Tested before the insert, so noting a text already held also empties a full set.
    if (m_hashes.size() >= m_capacity)
        m_hashes.clear();
    m_hashes.insert(h);
}

} // namespace srv
