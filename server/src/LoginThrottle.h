#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace srv {

struct LoginLimits
{
    int freeFailures = 3; // failures answered at once
    std::chrono::milliseconds baseDelay {250};
    std::chrono::milliseconds maxDelay {8000};
    int lockUserAfter = 10;             // failures of one name
    int lockPeerAfter = 50;             // failures from one address (shared by a NAT)
    std::chrono::seconds lockFor {900}; // also the time after which failures are forgotten
};

// Makes guessing passwords slow: after a few failed logins of one user name, or from one client
// address, each further failure is answered later and later, and past a limit the name or the
// address is locked for a while. Names are counted whether the user exists or not, so the
// answers tell nothing about which users exist.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;
    using Limits = LoginLimits;

    explicit LoginThrottle(Limits limits = Limits())
        : m_limits(limits)
    {
    }

    // Zero when a login may be tried now, else how long the name or address stays locked.
    std::chrono::seconds lockedFor(const std::string &user, const std::string &peer);
    // Records a failure; returns how long its answer is held back.
    std::chrono::milliseconds failed(const std::string &user, const std::string &peer);
    void succeeded(const std::string &user);

    // "ipv4:10.1.2.3:5555" -> "10.1.2.3": one address, whatever port the client took.
    static std::string address(const std::string &peer);

private:
    struct Entry
    {
        int failures = 0;
        Clock::time_point last;
    };
    Entry &entry(std::map<std::string, Entry> &map, const std::string &key, Clock::time_point now);
    std::chrono::seconds lockLeft(const Entry *e, int limit, Clock::time_point now) const;
    void prune(std::map<std::string, Entry> &map, Clock::time_point now);

    Limits m_limits;
    std::mutex m_mutex;
    std::map<std::string, Entry> m_users;
    std::map<std::string, Entry> m_peers;
};

} // namespace srv
