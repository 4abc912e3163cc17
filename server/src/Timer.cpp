/*
 * Keeps actions in a multimap ordered by time, which one thread sleeps on, runs and empties.
 * schedule, cancel and the thread share one mutex, released only while the thread waits.
 */
#include "Timer.h"

namespace srv {

Timer::Timer()
    : m_thread([this] { loop(); })
{
}

Timer::~Timer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

Timer &Timer::shared()
{
    static Timer timer;
    return timer;
}

Timer::Id Timer::schedule(Clock::time_point when, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    const Id id = m_next++;
    m_due.emplace(when, std::make_pair(id, std::move(action)));
    // If the thread sleeps until second 10, an action for 5 must wake it, but one for 20 need not.
    if (when < m_wakeAt)
        m_changed.notify_all();
    return id;
}

void Timer::cancel(Id id)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_due.begin(); it != m_due.end(); ++it) {
        if (it->second.first == id) {
            m_due.erase(it);
            return;
        }
    }
}

void Timer::loop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_due.empty()) {
            m_wakeAt = Clock::time_point::max();
            m_changed.wait(lock);
            continue;
        }
        auto first = m_due.begin();
        // A copy: a cancel while we wait frees the entry, and with it its time.
        const Clock::time_point due = first->first;
        if (due > Clock::now()) {
            m_wakeAt = due;
            // Whatever ends the wait, the loop starts over, since the first entry may have changed
            // or gone.
            m_changed.wait_until(lock, due);
            continue;
        }
        auto action = std::move(first->second.second);
        m_due.erase(first);
        // The lock is held here, so an action that calls schedule or cancel on this timer would
        // deadlock.
        action();
    }
}

} // namespace srv
