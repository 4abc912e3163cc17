#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace srv {

// Requests wait here for a worker, in arrival order, each until its own deadline; only a full
// queue refuses. The threads are the only ones that hold a database connection or a password
// check, so their number bounds both.
class RequestQueue
{
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;

    RequestQueue(int threads, size_t capacity);
    ~RequestQueue(); // runs what is queued as expired, then joins the threads
    RequestQueue(const RequestQueue &) = delete;
    RequestQueue &operator=(const RequestQueue &) = delete;

    // run when a worker takes it in time, expired when its deadline passed while it waited.
    // false (and neither runs) when the queue is full.
    bool post(Clock::time_point deadline, Job run, Job expired);
    size_t waiting() const;
    size_t capacity() const { return m_capacity; }

private:
    struct Entry
    {
        Clock::time_point deadline;
        Job run;
        Job expired;
    };
    void work();

    const size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Entry> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace srv
