/*
 * Runs posted jobs on a fixed set of worker threads: post() appends an entry under the mutex and
 * wakes one worker, and work() takes the oldest and calls exactly one of its two jobs outside the
 * lock, so a long job holds up neither posting nor the other workers.
 */
#include "RequestQueue.h"

namespace srv {

RequestQueue::RequestQueue(int threads, size_t capacity)
    : m_capacity(capacity)
{
    for (int i = 0; i < std::max(threads, 1); ++i)
        m_threads.emplace_back([this] { work(); });
}

RequestQueue::~RequestQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto &t : m_threads)
        t.join();
}

bool RequestQueue::post(Clock::time_point deadline, Job run, Job expired)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping || m_queue.size() >= m_capacity)
            return false;
        m_queue.push_back({deadline, std::move(run), std::move(expired)});
    }
    m_ready.notify_one();
    return true;
}

size_t RequestQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void RequestQueue::work()
{
    for (;;) {
        Entry e;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Empty after the wait means stopping, so a worker leaves only once the queue is
            // drained.
            if (m_queue.empty())
                return;
            e = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Every call gets its answer, also at shutdown.
        if (m_stopping || Clock::now() >= e.deadline)
            e.expired();
        else
            e.run();
    }
}

} // namespace srv
