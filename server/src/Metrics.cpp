#include "Metrics.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <ctime>

namespace srv {

namespace {
// From a cached answer (about 100 us) to a long report query.
const prometheus::Histogram::BucketBoundaries kSeconds = {
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
    0.05,   0.1,     0.25,   0.5,   1,      2.5,   5,    10};

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace

struct Metrics::Families
{
    prometheus::Family<prometheus::Counter> &calls;
    prometheus::Family<prometheus::Histogram> &latency;
    prometheus::Family<prometheus::Histogram> &database;
    prometheus::Gauge &inFlight;
    prometheus::Gauge &queued;
    prometheus::Family<prometheus::Gauge> &sessions;
    prometheus::Family<prometheus::Gauge> &connections;
};

Metrics::Metrics(const std::string &listen)
    : m_registry(std::make_shared<prometheus::Registry>())
{
    using namespace prometheus;
    m_f = std::make_unique<Families>(Families {
        BuildCounter()
            .Name("dazarova_calls_total")
            .Help("Llamadas atendidas, por método y estado gRPC")
            .Register(*m_registry),
        BuildHistogram()
            .Name("dazarova_call_duration_seconds")
            .Help("Duración de las llamadas, por método")
            .Register(*m_registry),
        BuildHistogram()
            .Name("dazarova_database_duration_seconds")
            .Help("Tiempo que una llamada tuvo su conexión a la base de datos, por alias")
            .Register(*m_registry),
        BuildGauge()
            .Name("dazarova_calls_in_flight")
            .Help("Llamadas en curso")
            .Register(*m_registry)
            .Add({}),
        BuildGauge()
            .Name("dazarova_queue_length")
            .Help("Llamadas en espera de un hilo de trabajo")
            .Register(*m_registry)
            .Add({}),
        BuildGauge()
            .Name("dazarova_sessions")
            .Help("Sesiones vigentes, por alias")
            .Register(*m_registry),
        BuildGauge()
            .Name("dazarova_pool_connections")
            .Help("Conexiones a la base de datos del servidor, por alias y estado")
            .Register(*m_registry),
    });
    m_exposer = std::make_unique<Exposer>(listen);
    m_exposer->RegisterCollectable(m_registry);
}

Metrics::~Metrics() = default;

int Metrics::port() const
{
    auto ports = m_exposer->GetListeningPorts();
    return ports.empty() ? 0 : ports.front();
}

void Metrics::callStarted()
{
    m_f->inFlight.Increment();
}

void Metrics::callFinished(const std::string &method, const std::string &status,
                           std::chrono::steady_clock::duration elapsed)
{
    m_f->inFlight.Decrement();
    m_f->calls.Add({{"method", method}, {"status", status}}).Increment();
    m_f->latency.Add({{"method", method}}, kSeconds).Observe(seconds(elapsed));
}

void Metrics::callRefused(const std::string &method, const std::string &status)
{
    m_f->calls.Add({{"method", method}, {"status", status}}).Increment();
}

void Metrics::databaseTime(const std::string &alias, std::chrono::steady_clock::duration held)
{
    m_f->database.Add({{"alias", alias}}, kSeconds).Observe(seconds(held));
}

void Metrics::sample(const std::map<std::string, std::unique_ptr<ConnectionPool>> &pools)
{
    if (m_queueLength)
        m_f->queued.Set(double(m_queueLength()));
    for (auto &[alias, pool] : pools) {
        const auto counts = pool->counts();
        m_f->connections.Add({{"alias", alias}, {"state", "idle"}}).Set(double(counts.idle));
        m_f->connections.Add({{"alias", alias}, {"state", "leased"}}).Set(double(counts.leased));
        try {
            auto lease = pool->acquire();
            auto rs = lease->query("SELECT COUNT(*) FROM ZU_SESIO WHERE VEN_EPOC >= "
                                       + lease->placeholder(1),
                                   {Value(std::int64_t(std::time(nullptr)))});
            m_f->sessions.Add({{"alias", alias}}).Set(double(rs.rows.at(0).at(0).toInt("n")));
        } catch (const std::exception &) {
            // The health monitor reports the database; the last figure stays.
        }
    }
}

} // namespace srv
