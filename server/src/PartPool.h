#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace srv {

// A few threads shared by the whole server for work split into parts, such as the encoding and
// the tag of a large answer. However many answers are split at once, the server has no more
// threads for them than these. A caller never waits for a thread busy with another caller: the
// parts no free thread takes, it runs itself.
class PartPool
{
public:
    // Its threads start at the first work that asks for them.
    explicit PartPool(size_t threads);
    // Ends its threads; no work may be running.
    ~PartPool();
    PartPool(const PartPool &) = delete;
    PartPool &operator=(const PartPool &) = delete;

    // Runs part(0 .. n-1) on this thread and on up to helpers of the pool's threads that are
    // free now; returns when every part has ended. The first exception a part throws is thrown
    // here, once all have ended.
    void run(size_t n, size_t helpers, const std::function<void(size_t)> &part);

    size_t size() const { return m_size; }

    // The server's pool, stopped when the process ends.
    static PartPool &shared();

private:
    struct Job;
    void serve();

    const size_t m_size;
    std::mutex m_mutex;
    std::condition_variable m_offered; // an offer to help, or the end
    std::condition_variable m_helped;  // a thread left a job
    std::deque<Job *> m_offers;        // one entry for each free thread asked to help
    size_t m_free = 0;                 // threads neither asked nor helping
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace srv
