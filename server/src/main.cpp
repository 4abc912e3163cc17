// dazarova-server: the application server of the assignments module.
#include "AdminCommands.h"
#include "AppService.h"
#include "Errors.h"
#include "Health.h"
#include "ListenAddresses.h"
#include "Log.h"
#include "Metrics.h"
#include "PasswordInput.h"
#include "ServerConfig.h"
#include "TlsIdentity.h"
#include "db/ConnectionPool.h"
#include "db/DemoData.h"
#include "db/Schema.h"
#include "db/SqliteDatabase.h"
#include "db/StatementGuard.h"

#include <grpcpp/ext/proto_server_reflection_plugin.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <malloc.h>
#include <proto/ServerIdentity.h>
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

namespace {

// What the log shows of a database: never a password of a connection string.
std::string describe(const std::string &url)
{
    if (url.rfind("sqlite:", 0) == 0)
        return url;
    return "postgresql";
}

// The signals the server takes in its waiting thread rather than by a handler.
sigset_t serverSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

int run(srv::ServerConfig &cfg)
{
    std::map<std::string, std::string> urls;
    for (auto &[alias, url] : cfg.databases)
        urls[alias] = url;
    const std::string defaultAlias = cfg.databases.front().first;
    const std::string adminAlias = cfg.adminAlias.empty() ? defaultAlias : cfg.adminAlias;
    if (!urls.count(adminAlias)) {
        spdlog::error("El alias {} no está configurado", adminAlias);
        return 2;
    }

    if (cfg.command) {
        // The operator's commands leave the schema alone: they run on a database the server made.
        srv::admin::run(urls[adminAlias], *cfg.command, srv::readNewPassword, std::cout);
        return 0;
    }
    const bool admin = !cfg.execSqlFile.empty() || !cfg.querySqlFile.empty();
    const bool serve = !cfg.noServe && !admin;
    if (serve || cfg.initSchema || cfg.initDemo) {
        for (auto &[alias, url] : urls) {
            auto db = srv::openDatabase(url);
            srv::schema::migrate(*db);
            spdlog::info("Alias {}: {} (esquema versión {})", alias, describe(url),
                         srv::schema::currentVersion(*db));
            if (serve)
                srv::admin::warnWhereUnbounded(*db);
        }
    }
    if (cfg.initDemo) {
        auto db = srv::openDatabase(urls[adminAlias]);
        srv::demo::load(*db, cfg.demoPassword);
    }
    if (admin) {
        auto db = srv::openDatabase(urls[adminAlias]);
        if (!cfg.execSqlFile.empty())
            srv::admin::execFile(*db, cfg.execSqlFile);
        if (!cfg.querySqlFile.empty())
            srv::admin::queryFile(*db, cfg.querySqlFile, std::cout);
        return 0;
    }
    if (!serve)
        return 0;

    std::map<std::string, std::unique_ptr<srv::ConnectionPool>> pools;
    for (auto &[alias, url] : urls)
        pools[alias] = std::make_unique<srv::ConnectionPool>(url);
    srv::Settings settings;
    settings.statementTimeout = std::chrono::milliseconds(cfg.statementTimeoutMs);
    settings.maxRows = size_t(cfg.maxRows);
    settings.maxAnswerBytes = size_t(std::max(cfg.maxAnswerMb, 1)) << 20;
    srv::SqliteDatabase::setHeapLimit(std::int64_t(std::max(cfg.sqliteHeapMb, 16)) << 20);
    srv::ServiceLimits limits;
    limits.workers = std::max(cfg.threads, 1);
    limits.queueCapacity = size_t(std::max(cfg.queueCapacity, 1));
    limits.loginWorkers = std::max(cfg.loginThreads, 1);
    limits.statementsPerSession = std::max(cfg.statementsPerSession, 1);
    limits.batchAnswerBytes = size_t(std::max(cfg.batchAnswerKb, 1)) << 10;
    limits.throttle.baseDelay = std::chrono::milliseconds(std::max(cfg.loginDelayMs, 0));
    limits.throttle.lockUserAfter = std::max(cfg.loginLockAfter, 1);
    limits.throttle.lockPeerAfter = 5 * limits.throttle.lockUserAfter;
    srv::warmUpStatementCheck();
    srv::AppService service(std::move(pools), defaultAlias, settings,
                            std::chrono::hours(cfg.sessionHours), limits);

    std::shared_ptr<grpc::ServerCredentials> creds;
    std::unique_ptr<srv::TlsIdentity> tls;
    if (!cfg.tlsCert.empty()) {
        tls = std::make_unique<srv::TlsIdentity>(cfg.tlsCert, cfg.tlsKey);
        creds = tls->credentials();
    } else {
        creds = grpc::InsecureServerCredentials();
    }
    grpc::EnableDefaultHealthCheckService(true);
    grpc::reflection::InitProtoReflectionServerBuilderPlugin();
    grpc::ServerBuilder builder;
    // gRPC would share a port with any other process of the same user that listens on it and
    // split the clients between the two: a second server on a busy port must fail instead.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    const std::vector<std::string> addresses = srv::listenAddresses(cfg.listen);
    if (addresses.empty()) {
        spdlog::error("No se indicó dónde escuchar (listen)");
        return 1;
    }
    std::vector<int> ports(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i) {
        const std::string socket = srv::unixSocketPath(addresses[i]);
        if (!socket.empty())
            srv::checkUnixSocketFolder(socket);
        builder.AddListeningPort(addresses[i], creds, &ports[i]);
    }
    builder.RegisterService(&service);
    builder.SetMaxReceiveMessageSize(64 * 1024 * 1024);
    builder.SetMaxSendMessageSize(256 * 1024 * 1024);
    std::unique_ptr<grpc::Server> server;
    {
        srv::PrivateFiles privateSockets;
        server = builder.BuildAndStart();
    }
    int port = 0; // of the first host:port address
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (!server || ports[i] == 0) {
            spdlog::error("No se pudo escuchar en {}", addresses[i]);
            return 1;
        }
        const std::string socket = srv::unixSocketPath(addresses[i]);
        if (!socket.empty())
            srv::makeSocketPrivate(socket);
        else if (port == 0)
            port = ports[i];
    }
    std::unique_ptr<srv::Metrics> metrics;
    if (!cfg.metricsListen.empty()) {
        metrics = std::make_unique<srv::Metrics>(cfg.metricsListen);
        service.setMetrics(metrics.get());
        metrics->setQueueLength([&service] { return service.waiting(); });
        spdlog::info("Métricas en http://{}/metrics, puerto {}", cfg.metricsListen,
                     metrics->port());
    }
    srv::HealthMonitor health(service.pools(), server->GetHealthCheckService(), metrics.get());
    // Opened meanwhile, on threads of their own: the first reads after a start find their
    // connections ready, and a database that is away changes nothing here.
    for (auto &[alias, pool] : service.pools())
        if (!pool->inProcess())
            pool->warm(size_t(std::clamp(cfg.warmConnections, 0, limits.workers)));
    // The fixture and scripts read the chosen port from this line; a server on a socket alone
    // names the socket instead.
    if (port != 0)
        std::printf("LISTENING %d\n", port);
    else
        std::printf("LISTENING %s\n", addresses.front().c_str());
    std::fflush(stdout);
    spdlog::info("Escuchando en {} ({}), puerto {}", cfg.listen,
                 cfg.tlsCert.empty() ? "tcp" : "tls", port);

    // SIGTERM/SIGINT/SIGHUP are blocked in every thread and taken here, outside any signal
    // handler. SIGHUP, which log rotation and certificate renewal send, must not end the server:
    // it opens the log file again and reloads the certificate and key.
    const sigset_t set = serverSignals();
    std::thread waiter([&] {
        int sig = 0;
        while (sigwait(&set, &sig) == 0 && sig == SIGHUP) {
            srv::log::reopen();
            spdlog::info("Señal SIGHUP recibida: el servidor sigue atendiendo");
            if (tls)
                tls->reload();
            spdlog::default_logger()->flush();
        }
        spdlog::info("Señal {} recibida: cerrando", sig);
        server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(5));
    });
    server->Wait();
    waiter.join();
    spdlog::info("Servidor detenido");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const sigset_t set = serverSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Blocks of a megabyte and more come from the system and go back to it when freed, instead
    // of the threshold growing with each large request and their memory staying resident.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // Memory freed below that is kept for the next answer instead of going back after each
    // one: a tree's answer of 20,000 rows otherwise pays about a thousand fresh pages on every
    // read. What is kept while idle still goes back (releaseMemorySoon, malloc_trim).
    mallopt(M_TRIM_THRESHOLD, 32 << 20);

    srv::log::setup(srv::log::Format::Text, "info");
    srv::ServerConfig cfg;
    if (auto code = srv::parseConfig(argc, argv, cfg))
        return *code;
    if (!cfg.healthCheck.empty()) {
        const std::string status = srv::askHealth(cfg.healthCheck, std::chrono::seconds(5));
        std::cout << status << std::endl;
        return status == "SERVING" ? 0 : 1;
    }
    try {
        srv::log::setup(srv::log::formatFromName(cfg.logFormat), cfg.logLevel, cfg.logFile);
    } catch (const std::exception &e) {
        std::cerr << serverIdentity::program << ": " << e.what() << "\n";
        return 2;
    }
    try {
        return run(cfg);
    } catch (const std::exception &e) {
        spdlog::error("{}", e.what());
        return 1;
    }
}
