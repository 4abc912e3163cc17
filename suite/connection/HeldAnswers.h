#pragma once

#include <data/DataPacket.h>

#include <list>
#include <string>
#include <unordered_map>

// The answers the connection holds, each with the tag the server gave it, so that a request
// asked again names the answer it has and the server only says whether it still stands. What
// is shown is always what the server says now: a held answer is used only on the server's
// "unchanged". Bounded in answers and in values, least recently used first out.
class HeldAnswers
{
public:
    explicit HeldAnswers(qsizetype maxValues = 4'000'000, size_t maxAnswers = 64);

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
        qsizetype values = 0;
        std::list<std::string>::iterator order;
    };
    void drop(std::unordered_map<std::string, Entry>::iterator it);

    const qsizetype m_maxValues;
    const size_t m_maxAnswers;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_order; // most recently used at the back
    qsizetype m_values = 0;
};
