/*
 * Keeps encoded answers in memory, each with the table versions it was read from, and gives one
 * out only while those versions still hold. put encodes, tags and inserts; find checks and renews
 * an entry's place, or drops it when out of date. m_entries, m_order, m_requests and m_bytes
 * change together under m_mutex, and eraseLocked takes an entry out of all four.
 */
#include "AnswerCache.h"

#include "WireParts.h"

#include <algorithm>

namespace srv {

AnswerCache::AnswerCache(size_t maxBytes, size_t maxEntries)
    : m_maxBytes(maxBytes)
    , m_maxEntries(maxEntries)
{
}

namespace {

// Undoes keyOf. The last NUL is the border, because the request may hold NULs of its own and the
// scope has none.
std::string requestOf(const std::string &key)
{
    const size_t end = key.rfind('\0');
    return end == std::string::npos ? std::string() : key.substr(0, end);
}

} // namespace

std::string AnswerCache::keyOf(const std::string &request, const std::string &scope)
{
    std::string key = request;
    key += '\0';
    key += scope;
    return key;
}

bool AnswerCache::holdsAny(const std::string &request)
{
    std::lock_guard lock(m_mutex);
    return m_requests.count(request) > 0;
}

// The caller holds m_mutex. m_entries goes last, since the other steps still read the key and the
// answer through it.
void AnswerCache::eraseLocked(std::unordered_map<std::string, Entry>::iterator it)
{
    const auto request = m_requests.find(requestOf(it->first));
    if (request != m_requests.end() && --request->second == 0)
        m_requests.erase(request);
    m_bytes -= it->second.answer->bytes;
    m_order.erase(it->second.order);
    m_entries.erase(it);
}

std::string AnswerCache::encoded(const dazarova::v1::DataPacket &packet)
{
    return srv::wire::encoded(packet);
}

std::string AnswerCache::tagOf(const std::string &wire)
{
    return srv::wire::tagOf(wire);
}

std::shared_ptr<const AnswerCache::Answer> AnswerCache::find(const std::string &key,
                                                             const schema::DataVersions &now)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return nullptr;
    const Dependencies &readFrom = it->second.answer->readFrom;
    if (!std::all_of(readFrom.begin(), readFrom.end(),
                     [&](const auto &d) { return now.of(d.first) == d.second; })) {
        eraseLocked(it);
        return nullptr;
    }
    // splice moves the node without invalidating iterators, so the entry's order stays good.
    m_order.splice(m_order.end(), m_order, it->second.order);
    return it->second.answer;
}

std::shared_ptr<const AnswerCache::Answer> AnswerCache::put(const std::string &key,
                                                            Dependencies readFrom,
                                                            const dazarova::v1::DataPacket &packet)
{
    // Encoding and hashing are done before the lock is taken, so a large packet does not hold up
    // other workers.
    auto answer = std::make_shared<Answer>();
    answer->readFrom = std::move(readFrom);
    answer->wire = encoded(packet);
    answer->tag = tagOf(answer->wire);
    answer->bytes = answer->wire.size() + key.size();
    // With the default bound of 64 MB, an answer above 16 MB is returned but not kept.
    if (answer->bytes > m_maxBytes / 4)
        return answer;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    // Replacing without this would count the key twice in m_order, m_requests and m_bytes.
    if (it != m_entries.end())
        eraseLocked(it);
    m_order.push_back(key);
    m_entries.emplace(key, Entry {answer, std::prev(m_order.end())});
    ++m_requests[requestOf(key)];
    m_bytes += answer->bytes;
    evictLocked();
    return answer;
}

void AnswerCache::evictLocked()
{
    while (!m_order.empty() && (m_bytes > m_maxBytes || m_entries.size() > m_maxEntries))
        eraseLocked(m_entries.find(m_order.front()));
}

} // namespace srv
