#pragma once

#include "dazarova.pb.h"
#include "db/Schema.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace srv {

// Recent answers of statements over versioned tables. An answer is valid exactly while the
// versions of the tables it was read from have not moved (a write elsewhere leaves it be), so a
// statement asked again costs one version read instead of the statement. The caller puts the
// company scope of the session into the key: an answer only ever goes to a session that would have
// read the same rows. Bounded in entries and bytes, least recently used first out; shared by the
// request workers.
class AnswerCache
{
public:
    // The tables an answer was read from, each with its version read before the statement.
    using Dependencies = std::vector<std::pair<std::string, std::int64_t>>;
    struct Answer
    {
        Dependencies readFrom;
        std::string tag; // names the content: equal packets, equal tags
        // The packet's deterministic encoding: what the tag hashes and what a reply carries as it
        // is, so that a large answer is encoded once.
        std::string wire;
        size_t bytes = 0;
    };

    explicit AnswerCache(size_t maxBytes = size_t(64) << 20, size_t maxEntries = 512);

    // A key is the request, then a NUL, then the scope it was read under (no NUL in it).
    static std::string keyOf(const std::string &request, const std::string &scope);
    // Whether an answer of this request is kept under any scope, valid or not: when none is, a
    // call has no kept answer to look for.
    bool holdsAny(const std::string &request);

    // The answer kept for key while every table it was read from is at the version it had then,
    // else null.
    std::shared_ptr<const Answer> find(const std::string &key, const schema::DataVersions &now);
    // Encodes and tags the packet and keeps it (unless it alone is larger than a quarter of the
    // bound).
    std::shared_ptr<const Answer> put(const std::string &key, Dependencies readFrom,
                                      const dazarova::v1::DataPacket &packet);

    // The packet's encoding, the same bytes for equal packets.
    static std::string encoded(const dazarova::v1::DataPacket &packet);
    // A hash of an encoded packet, long enough that two different answers never share one.
    static std::string tagOf(const std::string &wire);

private:
    struct Entry
    {
        std::shared_ptr<const Answer> answer;
        std::list<std::string>::iterator order;
    };
    void evictLocked();
    void eraseLocked(std::unordered_map<std::string, Entry>::iterator it);

    const size_t m_maxBytes;
    const size_t m_maxEntries;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_order;                     // most recently used at the back
    std::unordered_map<std::string, size_t> m_requests; // answers kept, by request
    size_t m_bytes = 0;
};

} // namespace srv
