#pragma once

#include "db/ConnectionPool.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace prometheus {
class Exposer;
class Registry;
} // namespace prometheus

namespace srv {

// The server's figures in Prometheus's text format on an HTTP port of their own (/metrics):
// calls by method and status, their latency, the time requests hold a database connection,
// requests in flight, sessions, and the connections of each pool.
class Metrics
{
public:
    explicit Metrics(const std::string &listen); // host:port; port 0 picks a free one
    ~Metrics();
    int port() const;

    void callStarted();
    void callFinished(const std::string &method, const std::string &status,
                      std::chrono::steady_clock::duration elapsed);
    void callRefused(const std::string &method, const std::string &status); // never ran
    void databaseTime(const std::string &alias, std::chrono::steady_clock::duration held);
    // Sessions and pool sizes, sampled by the health monitor.
    void sample(const std::map<std::string, std::unique_ptr<ConnectionPool>> &pools);
    // Calls waiting in the request queues, asked at every sample.
    void setQueueLength(std::function<size_t()> queueLength)
    {
        m_queueLength = std::move(queueLength);
    }

private:
    struct Families;
    std::shared_ptr<prometheus::Registry> m_registry;
    std::unique_ptr<Families> m_f;
    std::unique_ptr<prometheus::Exposer> m_exposer;
    std::function<size_t()> m_queueLength;
};

} // namespace srv
