#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace srv {

// Runs short actions at a given time on one thread of its own: a delayed answer, the interrupt
// of a statement past its deadline. An action runs under the timer's lock, so once cancel()
// returns it has either run to its end or never will.
class Timer
{
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uint64_t;

    Timer();
    ~Timer(); // drops what has not run
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    Id schedule(Clock::time_point when, std::function<void()> action);
    void cancel(Id id);

    static Timer &shared();

private:
    void loop();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<Clock::time_point, std::pair<Id, std::function<void()>>> m_due;
    Id m_next = 1;
    // When the thread wakes up at the latest: a new action due later needs no wake-up, since
    // the thread looks at what is due every time it wakes. Most actions are alarms that are
    // cancelled long before they are due.
    Clock::time_point m_wakeAt = Clock::time_point::max();
    bool m_stopping = false;
    std::thread m_thread;
};

// Schedules an action for a deadline and cancels it when the scope ends.
class ScopedAlarm
{
public:
    ScopedAlarm(Timer::Clock::time_point when, std::function<void()> action)
        : m_id(Timer::shared().schedule(when, std::move(action)))
    {
    }
    ~ScopedAlarm() { Timer::shared().cancel(m_id); }
    ScopedAlarm(const ScopedAlarm &) = delete;
    ScopedAlarm &operator=(const ScopedAlarm &) = delete;

private:
    Timer::Id m_id;
};

} // namespace srv
