#include "PartPool.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace srv {

struct PartPool::Job
{
    Job(size_t n, const std::function<void(size_t)> &part)
        : n(n)
        , part(part)
    {
    }

    const size_t n;
    const std::function<void(size_t)> &part;
    std::atomic<size_t> next {0};
    size_t helping = 0; // pool threads inside it, under the pool's mutex
    std::exception_ptr failed;
    std::atomic_flag failing = ATOMIC_FLAG_INIT;

    // Takes parts until none is left; after a part throws, this thread takes no more.
    void work()
    {
        try {
            for (size_t i; (i = next++) < n;)
                part(i);
        } catch (...) {
            if (!failing.test_and_set())
                failed = std::current_exception();
        }
    }
};

PartPool::PartPool(size_t threads)
    : m_size(threads)
{
}

PartPool::~PartPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_offered.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

PartPool &PartPool::shared()
{
    static PartPool pool(4);
    return pool;
}

void PartPool::run(size_t n, size_t helpers, const std::function<void(size_t)> &part)
{
    Job job(n, part);
    size_t asked = 0;
    if (n > 1 && helpers > 0 && m_size > 0) {
        const std::lock_guard lock(m_mutex);
        if (m_threads.empty() && !m_stopping) {
            for (size_t i = 0; i < m_size; ++i)
                m_threads.emplace_back([this] { serve(); });
            m_free = m_size;
        }
        asked = std::min({helpers, n - 1, m_free});
        m_free -= asked;
        m_offers.insert(m_offers.end(), asked, &job);
    }
    for (size_t i = 0; i < asked; ++i)
        m_offered.notify_one();
    job.work();
    if (asked > 0) {
        std::unique_lock lock(m_mutex);
        // Offers not taken yet are withdrawn: every part is already taken.
        const auto untaken = std::remove(m_offers.begin(), m_offers.end(), &job);
        m_free += size_t(m_offers.end() - untaken);
        m_offers.erase(untaken, m_offers.end());
        m_helped.wait(lock, [&] { return job.helping == 0; });
    }
    if (job.failed)
        std::rethrow_exception(job.failed);
}

void PartPool::serve()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_offered.wait(lock, [this] { return m_stopping || !m_offers.empty(); });
        if (m_offers.empty())
            return;
        Job *job = m_offers.front();
        m_offers.pop_front();
        ++job->helping;
        lock.unlock();
        job->work();
        lock.lock();
        ++m_free;
        // The caller may end the job as soon as it sees no helper: job is not touched after.
        if (--job->helping == 0)
            m_helped.notify_all();
    }
}

} // namespace srv
