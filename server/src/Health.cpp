/*
 * Probes each connection pool at a fixed interval and passes the joint result to gRPC's health
 * service. The constructor runs the first probe itself, then starts a thread that repeats it until
 * the destructor wakes and joins it; the mutex and condition variable carry only that stop signal.
 * askHealth is the client end, one generic call whose reply is decoded by hand.
 */
#include "Health.h"

#include "Metrics.h"

#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <spdlog/spdlog.h>

namespace srv {

HealthMonitor::HealthMonitor(const std::map<std::string, std::unique_ptr<ConnectionPool>> &pools,
                             grpc::HealthCheckServiceInterface *service, Metrics *metrics,
                             std::chrono::milliseconds interval)
    : m_pools(pools)
    , m_service(service)
    , m_metrics(metrics)
    , m_interval(interval)
{
    // The status is set before the constructor returns, and before the thread can start a probe of
    // its own.
    probeOnce();
    m_thread = std::thread([this] { loop(); });
}

HealthMonitor::~HealthMonitor()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool HealthMonitor::probeOnce()
{
    bool ok = true;
    std::string failure;
    // One failing database does not end the round; the last failure found is the one logged.
    for (auto &[alias, pool] : m_pools) {
        try {
            auto lease = pool->acquire();
            lease->query("SELECT 1");
        } catch (const std::exception &e) {
            ok = false;
            failure = alias + ": " + e.what();
        }
    }
    // Only the first result and later changes are logged.
    if (m_first || ok != m_serving) {
        if (ok)
            spdlog::info("Servicio de salud: SERVING");
        else
            spdlog::warn("Servicio de salud: NOT_SERVING (base de datos {})", failure);
    }
    m_first = false;
    m_serving = ok;
    if (m_service)
        m_service->SetServingStatus(ok);
    if (m_metrics && ok)
        m_metrics->sample(m_pools);
    return ok;
}

void HealthMonitor::loop()
{
    std::unique_lock lock(m_mutex);
    // False means the interval passed without a stop. The lock is released while probing, so the
    // destructor can set m_stop during a slow statement.
    while (!m_wake.wait_for(lock, m_interval, [this] { return m_stop; })) {
        lock.unlock();
        probeOnce();
        lock.lock();
    }
}

std::string askHealth(const std::string &address, std::chrono::milliseconds timeout)
{
    auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
    grpc::GenericStub stub(channel);
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + timeout);
    // HealthCheckRequest with an empty service name encodes as no bytes at all.
    grpc::Slice empty("", 0);
    grpc::ByteBuffer request(&empty, 1);
    grpc::ByteBuffer reply;
    grpc::Status status;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    stub.UnaryCall(&ctx, "/grpc.health.v1.Health/Check", grpc::StubOptions(), &request, &reply,
                   [&](grpc::Status s) {
                       std::lock_guard lock(m);
                       status = std::move(s);
                       done = true;
                       // Notified under the lock, so the waiter cannot return and destroy cv
                       // during the call.
                       cv.notify_all();
                   });
    std::unique_lock lock(m);
    // Needs no timeout of its own: the deadline in ctx ends the call with an error.
    cv.wait(lock, [&] { return done; });
    if (!status.ok())
        return status.error_message().empty() ? "UNAVAILABLE" : status.error_message();
    std::vector<grpc::Slice> slices;
    reply.Dump(&slices);
    std::string bytes;
    for (auto &s : slices)
        bytes.append(reinterpret_cast<const char *>(s.begin()), s.size());
    // HealthCheckResponse: field 1, varint (0 unknown, 1 serving, 2 not serving).
    int value = 0;
    // Bytes 08 01 give 1, SERVING; an empty reply stays 0, as protobuf omits zero fields.
    if (bytes.size() >= 2 && bytes[0] == 0x08)
        value = static_cast<unsigned char>(bytes[1]);
    switch (value) {
    case 1:
        return "SERVING";
    case 2:
        return "NOT_SERVING";
    case 3:
        return "SERVICE_UNKNOWN";
    default:
        return "UNKNOWN";
    }
}

} // namespace srv
