#pragma once

#include <data/DataPacket.h>

#include <list>
#include <string>
#include <unordered_map>

// The answers the connection holds, each with the tag the server gave it, so that a request
// asked again names the answer it has and the server only says whether it still stands. What
// is shown is always what the server says now: a held answer is used only on the server's
// "unchanged". Bounded in answers and in memory, least recently used first out. A columnar
// answer is held as the very columns the dataset opened on it shares, with the search indexes
// made on them: an unchanged answer opens without a copy and searches without a new index.
class HeldAnswers
{
public:
    explicit HeldAnswers(qsizetype maxBytes = 128 * 1024 * 1024, size_t maxAnswers = 64);

    struct Answer
    {
        std::string tag;
        data::DataPacket packet;
    };
    // The answer held for a request (its encoded form), or null.
    const Answer *find(const std::string &request);
    void keep(const std::string &request, std::string tag, const data::DataPacket &packet);
    void clear();

private:
    struct Entry
    {
        Answer answer;
        qsizetype bytes = 0;
        std::list<std::string>::iterator order;
    };
    void drop(std::unordered_map<std::string, Entry>::iterator it);

    const qsizetype m_maxBytes;
    const size_t m_maxAnswers;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_order; // most recently used at the back
    qsizetype m_bytes = 0;
};
