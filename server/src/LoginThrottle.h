#pragma once

#include <chrono>
#include <string>

namespace srv {

class Database;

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
//
// The counts live in the database (ZU_INTEN, which only the server's own login reads), so that
// every server instance of one database counts the same failures, and a restart forgets none.
// Times are the wall clock's, the one clock the instances share.
class LoginThrottle
{
public:
    using Limits = LoginLimits;

    explicit LoginThrottle(Limits limits = Limits())
        : m_limits(limits)
    {
    }

    struct Known
    {
        std::chrono::seconds lockedFor {0}; // zero: a login may be tried now
        bool userFailed = false;            // the name has failures to forget on a success
    };
    Known known(Database &db, const std::string &user, const std::string &peer) const;
    // Records a failure; returns how long its answer is held back.
    std::chrono::milliseconds failed(Database &db, const std::string &user,
                                     const std::string &peer) const;
    void succeeded(Database &db, const std::string &user) const;

    // "ipv4:10.1.2.3:5555" -> "10.1.2.3": one address, whatever port the client took.
    static std::string address(const std::string &peer);
    // What is kept of a typed name: a digest, since what users type there is now and then their
    // password.
    static std::string nameKey(const std::string &user);

private:
    Limits m_limits;
};

} // namespace srv
