#include "AnswerCache.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <sodium.h>

#include <algorithm>

namespace srv {

AnswerCache::AnswerCache(size_t maxBytes, size_t maxEntries)
    : m_maxBytes(maxBytes)
    , m_maxEntries(maxEntries)
{
}

std::string AnswerCache::encoded(const dazarova::v1::DataPacket &packet)
{
    const size_t size = packet.ByteSizeLong();
    std::string wire(size, '\0');
    google::protobuf::io::ArrayOutputStream raw(wire.data(), int(size));
    google::protobuf::io::CodedOutputStream out(&raw);
    out.SetSerializationDeterministic(true);
    packet.SerializeWithCachedSizes(&out);
    return wire;
}

std::string AnswerCache::tagOf(const std::string &wire)
{
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(wire.data()),
                       wire.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char *>(hash), sizeof hash);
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
        m_bytes -= it->second.answer->bytes;
        m_order.erase(it->second.order);
        m_entries.erase(it);
        return nullptr;
    }
    m_order.splice(m_order.end(), m_order, it->second.order);
    return it->second.answer;
}

std::shared_ptr<const AnswerCache::Answer> AnswerCache::put(const std::string &key,
                                                            Dependencies readFrom,
                                                            const dazarova::v1::DataPacket &packet)
{
    auto answer = std::make_shared<Answer>();
    answer->readFrom = std::move(readFrom);
    answer->wire = encoded(packet);
    answer->tag = tagOf(answer->wire);
    answer->bytes = answer->wire.size() + key.size();
    if (answer->bytes > m_maxBytes / 4)
        return answer;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        m_bytes -= it->second.answer->bytes;
        m_order.erase(it->second.order);
        m_entries.erase(it);
    }
    m_order.push_back(key);
    m_entries.emplace(key, Entry {answer, std::prev(m_order.end())});
    m_bytes += answer->bytes;
    evictLocked();
    return answer;
}

void AnswerCache::evictLocked()
{
    while (!m_order.empty() && (m_bytes > m_maxBytes || m_entries.size() > m_maxEntries)) {
        auto it = m_entries.find(m_order.front());
        m_bytes -= it->second.answer->bytes;
        m_entries.erase(it);
        m_order.pop_front();
    }
}

} // namespace srv
