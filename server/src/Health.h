#pragma once

#include "db/ConnectionPool.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace grpc {
class HealthCheckServiceInterface;
}

namespace srv {

class Metrics;

// Keeps gRPC's health service in step with the databases: SERVING while every alias answers a
// statement, NOT_SERVING while one does not (a balancer or systemd then stops sending clients).
class HealthMonitor
{
public:
    HealthMonitor(const std::map<std::string, std::unique_ptr<ConnectionPool>> &pools,
                  grpc::HealthCheckServiceInterface *service, Metrics *metrics = nullptr,
                  std::chrono::milliseconds interval = std::chrono::seconds(2));
    ~HealthMonitor(); // stops the probing thread

    bool probeOnce(); // true when every database answered

private:
    void loop();

    const std::map<std::string, std::unique_ptr<ConnectionPool>> &m_pools;
    grpc::HealthCheckServiceInterface *m_service;
    Metrics *m_metrics;
    std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_serving = false;
    bool m_first = true;
    std::thread m_thread;
};

// The client side, for operators and probes: asks the health service at address (host:port,
// plain TCP) and returns "SERVING", "NOT_SERVING", ... or the gRPC error's message.
std::string askHealth(const std::string &address, std::chrono::milliseconds timeout);

} // namespace srv
