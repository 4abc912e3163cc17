#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>

namespace srv {

// Statement texts that once ran longer than gRPC's thread may be held: asked again, they go to a
// worker at once instead of starting where they would have to give way again. Bounded: when full
// it forgets them all and learns again. Two texts of one hash share their fate, which costs only
// a hand-off to a worker.
class SlowStatements
{
public:
    explicit SlowStatements(size_t capacity = 4096);
    bool known(const std::string &text) const;
    void note(const std::string &text);

private:
    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_set<size_t> m_hashes;
};

} // namespace srv
