#include "AppService.h"

#include "Errors.h"
#include "Log.h"
#include "Methods.h"
#include "Metrics.h"
#include "ProtoCodec.h"
#include "Timer.h"
#include "Utf8.h"
#include "db/Schema.h"

#include <absl/synchronization/mutex.h>
#include <malloc.h>
#include <proto/CallLimits.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <exception>

namespace srv {
namespace pb = dazarova::v1;
namespace {

// Values of an answer, either form.
size_t cellsOf(const pb::DataPacket &p)
{
    return size_t(p.fields_size()) * size_t(p.columns_size() > 0 ? p.row_count() : p.rows_size());
}

grpc::StatusCode statusOf(RequestError::Kind k)
{
    using K = RequestError::Kind;
    switch (k) {
    case K::InvalidArgument:
        return grpc::StatusCode::INVALID_ARGUMENT;
    case K::Unauthenticated:
        return grpc::StatusCode::UNAUTHENTICATED;
    case K::PermissionDenied:
        return grpc::StatusCode::PERMISSION_DENIED;
    case K::NotFound:
        return grpc::StatusCode::NOT_FOUND;
    case K::Timeout:
        return grpc::StatusCode::DEADLINE_EXCEEDED;
    case K::Unavailable:
        return grpc::StatusCode::UNAVAILABLE;
    case K::ResourceExhausted:
        return grpc::StatusCode::RESOURCE_EXHAUSTED;
    default:
        return grpc::StatusCode::INTERNAL;
    }
}

// One log line per statement received, with line breaks escaped so that it stays one line.
std::string escaped(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string bearerToken(const grpc::ServerContextBase *ctx)
{
    const auto &md = ctx->client_metadata();
    auto it = md.find("authorization");
    if (it == md.end())
        return {};
    std::string v(it->second.data(), it->second.size());
    const std::string prefix = "Bearer ";
    return v.rfind(prefix, 0) == 0 ? v.substr(prefix.size()) : std::string();
}

std::chrono::steady_clock::time_point steadyDeadline(const grpc::ServerContextBase *ctx)
{
    using namespace std::chrono;
    const auto sys = ctx->deadline();
    const auto nowSys = system_clock::now();
    const auto nowSteady = steady_clock::now();
    if (sys <= nowSys)
        return nowSteady;
    const auto left = sys - nowSys;
    if (left > hours(24))
        return nowSteady + hours(24);
    return nowSteady + duration_cast<steady_clock::duration>(left);
}

const char *kQueueFull = "El servidor de aplicaciones está atendiendo demasiadas solicitudes; "
                         "inténtelo de nuevo en unos segundos";
const char *kExpired = "La solicitud esperó turno en el servidor de aplicaciones más allá de su "
                       "plazo y no se ejecutó";

// The same message for an unknown user and a wrong password, locked or not.
std::string lockMessage(std::chrono::seconds left)
{
    const long long minutes = (left.count() + 59) / 60;
    return "Demasiados intentos fallidos de inicio de sesión; inténtelo de nuevo en "
        + std::to_string(minutes) + (minutes == 1 ? " minuto" : " minutos");
}

// A kept answer larger than this, sent whole, is copied into the reply on a worker.
constexpr size_t kCopiedAhead = 256 * 1024;

// Threads that finish the calls whose session read ahead came back: answers that arrive
// together are finished side by side.
constexpr size_t kSessionPollers = 4;

} // namespace

// Runs its action once: when asked to, or at the latest when destroyed.
class AppService::OnceAction
{
public:
    explicit OnceAction(std::function<void()> action)
        : m_action(std::move(action))
    {
    }
    ~OnceAction() { run(); }
    OnceAction(const OnceAction &) = delete;
    OnceAction &operator=(const OnceAction &) = delete;
    void run()
    {
        if (!m_done.exchange(true))
            m_action();
    }

private:
    std::function<void()> m_action;
    std::atomic<bool> m_done {false};
};

namespace {

// A large request leaves freed memory in the allocator's arenas; it goes back to the system a
// moment later, once gRPC has sent the answer, instead of staying resident while idle.
void releaseMemorySoon()
{
    static std::atomic<bool> pending {false};
    if (pending.exchange(true))
        return;
    Timer::shared().schedule(Timer::Clock::now() + std::chrono::milliseconds(300), [] {
        pending = false;
        malloc_trim(0);
    });
}

// The statement as received, when the log shows debug lines: escaping it costs on every call.
void logStatement(const char *provider, const std::string &text)
{
    if (spdlog::should_log(spdlog::level::debug))
        spdlog::debug("[stmt] {}: {}", provider, escaped(text));
}

// What the log shows of a name a client sent: one line, whole UTF-8, not too long.
std::string loggable(const std::string &s)
{
    return escaped(utf8::printable(s.size() > 64 ? s.substr(0, 64) : s));
}

} // namespace

AppService::AppService(std::map<std::string, std::unique_ptr<ConnectionPool>> pools,
                       std::string defaultAlias, Settings settings,
                       std::chrono::seconds sessionLifetime, ServiceLimits limits,
                       Identity identity)
    : m_pools(std::move(pools))
    , m_defaultAlias(std::move(defaultAlias))
    , m_settings(settings)
    , m_sessions(sessionLifetime)
    , m_limits(limits)
    , m_identity(std::move(identity))
    , m_throttle(limits.throttle)
    , m_sessionReads(limits.sessionLinks, kSessionPollers)
    , m_logins(limits.loginWorkers, limits.loginQueueCapacity)
    , m_workers(limits.workers, limits.queueCapacity)
{
    // gRPC's locks keep no lock-order graph for deadlock reports: a debugging aid whose upkeep
    // costs every call a few per cent.
    absl::SetMutexDeadlockDetectionMode(absl::OnDeadlockCycle::kIgnore);
}

AppService::~AppService()
{
    m_sessionReads.stop();
}

static const char *statusName(grpc::StatusCode code)
{
    static const char *names[] = {"OK",
                                  "CANCELLED",
                                  "UNKNOWN",
                                  "INVALID_ARGUMENT",
                                  "DEADLINE_EXCEEDED",
                                  "NOT_FOUND",
                                  "ALREADY_EXISTS",
                                  "PERMISSION_DENIED",
                                  "RESOURCE_EXHAUSTED",
                                  "FAILED_PRECONDITION",
                                  "ABORTED",
                                  "OUT_OF_RANGE",
                                  "UNIMPLEMENTED",
                                  "INTERNAL",
                                  "UNAVAILABLE",
                                  "DATA_LOSS",
                                  "UNAUTHENTICATED"};
    const auto i = size_t(code);
    return i < std::size(names) ? names[i] : "UNKNOWN";
}

void AppService::refused(const char *call, grpc::StatusCode code)
{
    if (m_metrics)
        m_metrics->callRefused(call, statusName(code));
}

void AppService::answeredHere(const grpc::Status &status,
                              std::chrono::steady_clock::time_point start)
{
    if (!m_metrics)
        return;
    m_metrics->callStarted();
    m_metrics->callFinished("GetRecords", statusName(status.error_code()),
                            std::chrono::steady_clock::now() - start);
}

grpc::Status AppService::firewall(const char *call, const std::function<void()> &body)
{
    if (!m_metrics)
        return guarded(call, body);
    const auto start = std::chrono::steady_clock::now();
    m_metrics->callStarted();
    grpc::Status status = guarded(call, body);
    m_metrics->callFinished(call, statusName(status.error_code()),
                            std::chrono::steady_clock::now() - start);
    return status;
}

grpc::Status AppService::guarded(const char *call, const std::function<void()> &body)
{
    try {
        body();
        return grpc::Status::OK;
    } catch (const RequestError &e) {
        spdlog::debug("{}: {}", call, e.what());
        // Messages may quote what the client sent: they leave as whole UTF-8, NUL and all.
        return grpc::Status(statusOf(e.kind()), utf8::printable(e.what()));
    } catch (const DbError &e) {
        spdlog::error("{}: error de la base de datos: {}", call, e.what());
        if (e.code() == DbError::Code::Connection || e.code() == DbError::Code::Busy)
            return grpc::Status(grpc::StatusCode::UNAVAILABLE,
                                "La base de datos del servidor de aplicaciones no está disponible");
        return grpc::Status(grpc::StatusCode::INTERNAL,
                            "Error de la base de datos del servidor de aplicaciones");
    } catch (const std::bad_alloc &) {
        spdlog::error("{}: sin memoria", call);
        return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                            "El servidor de aplicaciones no tiene memoria para esta solicitud");
    } catch (const std::exception &e) {
        spdlog::error("{}: error interno: {}", call, e.what());
        return grpc::Status(grpc::StatusCode::INTERNAL,
                            "Error interno del servidor de aplicaciones");
    } catch (...) {
        spdlog::error("{}: error interno desconocido", call);
        return grpc::Status(grpc::StatusCode::INTERNAL,
                            "Error interno del servidor de aplicaciones");
    }
}

grpc::ServerUnaryReactor *AppService::dispatch(grpc::CallbackServerContext *ctx,
                                               RequestQueue &queue, const char *call,
                                               std::function<void()> body)
{
    grpc::ServerUnaryReactor *reactor = ctx->DefaultReactor();
    dispatch(
        ctx, [reactor](const grpc::Status &status) { reactor->Finish(status); }, queue, call,
        std::move(body));
    return reactor;
}

void AppService::dispatch(grpc::CallbackServerContext *ctx, const Done &done, RequestQueue &queue,
                          const char *call, std::function<void()> body)
{
    const bool queued = queue.post(
        steadyDeadline(ctx),
        [this, done, call, body = std::move(body)] { done(firewall(call, body)); },
        [this, done, call] {
            refused(call, grpc::StatusCode::DEADLINE_EXCEEDED);
            done(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, kExpired));
        });
    if (!queued) {
        refused(call, grpc::StatusCode::RESOURCE_EXHAUSTED);
        spdlog::warn("{}: cola llena ({} solicitudes en espera): rechazada", call,
                     queue.capacity());
        done(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, kQueueFull));
    }
}

ConnectionPool &AppService::pool(const std::string &alias)
{
    const std::string &a = alias.empty() ? m_defaultAlias : alias;
    auto it = m_pools.find(a);
    if (it == m_pools.end())
        throw RequestError(RequestError::Kind::NotFound,
                           "El servidor de aplicaciones no atiende el alias de base de datos '" + a
                               + "'");
    return *it->second;
}

void AppService::withSession(grpc::CallbackServerContext *ctx, const Work &work,
                             schema::DataVersions *versions, bool inRead)
{
    const std::string token = bearerToken(ctx);
    if (token.empty())
        throw RequestError(RequestError::Kind::Unauthenticated,
                           "No hay una sesión abierta con el servidor de aplicaciones");
    const std::string alias = SessionStore::aliasOf(token);
    if (!m_pools.count(alias))
        throw RequestError(RequestError::Kind::Unauthenticated,
                           "La sesión no es válida o ha vencido; vuelva a iniciar la sesión");
    ConnectionPool &links = pool(alias);
    auto lease = links.acquire();
    // Across the network the check goes in the read's own round trip; it is read first where
    // nothing asks it there (or where the database is in this process).
    const bool checkInRead = inRead && !links.inProcess();
    RequestContext rc(*lease, checkInRead ? Session() : m_sessions.resolve(*lease, token, versions),
                      steadyDeadline(ctx), m_settings);
    if (checkInRead)
        rc.checkSessionInRead(SessionStore::checkInRead(token), [&](schema::DataVersions *read) {
            return m_sessions.resolve(*lease, token, read);
        });
    if (!m_metrics) {
        work(rc);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    struct Held
    {
        Metrics *metrics;
        const std::string &alias;
        std::chrono::steady_clock::time_point start;
        ~Held() { metrics->databaseTime(alias, std::chrono::steady_clock::now() - start); }
    } held {m_metrics, alias, start};
    work(rc);
}

grpc::ServerUnaryReactor *AppService::OpenSession(grpc::CallbackServerContext *ctx,
                                                  const pb::OpenSessionRequest *req,
                                                  pb::OpenSessionReply *rep)
{
    grpc::ServerUnaryReactor *reactor = ctx->DefaultReactor();
    // Password checks run on their own few threads: a flood of logins never holds a request
    // worker.
    const bool queued = m_logins.post(
        steadyDeadline(ctx), [=, this] { openSession(ctx, req, rep, reactor); },
        [this, reactor] {
            refused("OpenSession", grpc::StatusCode::DEADLINE_EXCEEDED);
            reactor->Finish(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, kExpired));
        });
    if (!queued) {
        refused("OpenSession", grpc::StatusCode::RESOURCE_EXHAUSTED);
        reactor->Finish(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, kQueueFull));
    }
    return reactor;
}

void AppService::openSession(grpc::CallbackServerContext *ctx, const pb::OpenSessionRequest *req,
                             pb::OpenSessionReply *rep, grpc::ServerUnaryReactor *reactor)
{
    const std::string peer = LoginThrottle::address(ctx->peer());
    std::chrono::milliseconds delay {0};
    grpc::Status st = firewall("OpenSession", [&] {
        const std::string alias = req->alias().empty() ? m_defaultAlias : req->alias();
        auto lease = pool(alias).acquire();
        // A locked name or address is answered at once, without looking at the password.
        const LoginThrottle::Known known = m_throttle.known(*lease, req->user(), peer);
        if (known.lockedFor.count() > 0) {
            spdlog::warn("Inicio de sesión bloqueado para el usuario {} desde {}",
                         loggable(req->user()), peer);
            throw RequestError(RequestError::Kind::Unauthenticated, lockMessage(known.lockedFor));
        }
        try {
            auto login = m_sessions.login(*lease, alias, req->user(), req->password(),
                                          log::clientAddress(ctx->peer()));
            rep->set_session_token(login.token);
            rep->set_server_guid(m_identity.guid);
            rep->set_server_name(m_identity.name);
            rep->set_user_code(login.session.userCode);
            rep->set_user_type(login.session.userType);
            for (const CompanyInfo &c : login.companies) {
                auto *pc = rep->add_companies();
                pc->set_code(c.code);
                pc->set_initials(utf8::repaired(c.initials));
                pc->set_name(utf8::repaired(c.name));
            }
        } catch (const RequestError &e) {
            if (e.kind() == RequestError::Kind::Unauthenticated)
                delay = m_throttle.failed(*lease, req->user(), peer);
            throw;
        }
        if (known.userFailed)
            m_throttle.succeeded(*lease, req->user());
    });
    if (delay.count() == 0) {
        reactor->Finish(st);
        return;
    }
    spdlog::warn("Respuesta retenida {} ms tras otro inicio de sesión fallido del usuario {} "
                 "desde {}",
                 delay.count(), loggable(req->user()), peer);
    // The answer waits on the timer, not on a thread.
    Timer::shared().schedule(Timer::Clock::now() + delay, [reactor, st] { reactor->Finish(st); });
}

grpc::ServerUnaryReactor *AppService::CloseSession(grpc::CallbackServerContext *ctx,
                                                   const pb::CloseSessionRequest *,
                                                   pb::CloseSessionReply *)
{
    return dispatch(ctx, m_workers, "CloseSession", [=, this] {
        const std::string token = bearerToken(ctx);
        withSession(ctx, [&](RequestContext &rc) { m_sessions.logout(rc.db(), token); });
    });
}

grpc::ServerUnaryReactor *AppService::GetRecords(grpc::CallbackServerContext *ctx,
                                                 const pb::GetRecordsRequest *req,
                                                 pb::GetRecordsReply *rep)
{
    grpc::ServerUnaryReactor *reactor = ctx->DefaultReactor();
    startRead(ctx, req, rep, [reactor](const grpc::Status &status) { reactor->Finish(status); });
    return reactor;
}

// A call of several reads under way: its reads start in the order asked, as many at once as a
// session may run, each with its own session check and answer.
struct AppService::BatchRun
{
    grpc::CallbackServerContext *ctx;
    const pb::GetRecordsBatchRequest *req;
    pb::GetRecordsBatchReply *rep;
    grpc::ServerUnaryReactor *reactor;
    std::mutex mutex;
    int next = 0;          // the first read not started
    int running = 0;       // started and not ended
    int left = 0;          // not ended
    size_t bytes = 0;      // of the answers so far
    bool starting = false; // a thread is starting reads: the others leave it to it
};

grpc::ServerUnaryReactor *AppService::GetRecordsBatch(grpc::CallbackServerContext *ctx,
                                                      const pb::GetRecordsBatchRequest *req,
                                                      pb::GetRecordsBatchReply *rep)
{
    grpc::ServerUnaryReactor *reactor = ctx->DefaultReactor();
    const int reads = req->reads_size();
    if (reads > callLimits::readsTogether) {
        reactor->Finish(grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                     "Una llamada admite a lo sumo "
                                         + std::to_string(callLimits::readsTogether)
                                         + " lecturas"));
        return reactor;
    }
    if (reads == 0) {
        reactor->Finish(grpc::Status::OK);
        return reactor;
    }
    // Every answer's place exists before the first read starts, so that reads ending on other
    // threads each write only their own.
    for (int i = 0; i < reads; ++i)
        rep->add_answers();
    auto run = std::make_shared<BatchRun>();
    run->ctx = ctx;
    run->req = req;
    run->rep = rep;
    run->reactor = reactor;
    run->left = reads;
    startBatchReads(run);
    return reactor;
}

void AppService::startBatchReads(const std::shared_ptr<BatchRun> &run)
{
    // A read answered at once ends inside startRead, on this thread: it only counts, and this
    // loop starts the next, so that a long call makes no deep recursion.
    std::unique_lock lock(run->mutex);
    if (run->starting)
        return;
    run->starting = true;
    const int reads = run->req->reads_size();
    while (run->next < reads && run->running < m_limits.statementsPerSession) {
        const int i = run->next++;
        ++run->running;
        const bool full = run->bytes > m_limits.batchAnswerBytes;
        lock.unlock();
        // A client that gave up on the call holds no more of its session's places.
        if (run->ctx->IsCancelled())
            batchReadDone(run, i, grpc::Status(grpc::StatusCode::CANCELLED, "Llamada cancelada"));
        else if (full)
            batchReadDone(run, i,
                          grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED,
                                       "Las respuestas de esta llamada ya ocupan más de "
                                           + std::to_string(m_limits.batchAnswerBytes >> 10)
                                           + " KB; esta lectura se pide por separado"));
        else
            startRead(
                run->ctx, &run->req->reads(i), run->rep->mutable_answers(i)->mutable_reply(),
                [this, run, i](const grpc::Status &status) { batchReadDone(run, i, status); });
        lock.lock();
    }
    run->starting = false;
}

void AppService::batchReadDone(const std::shared_ptr<BatchRun> &run, int index,
                               const grpc::Status &status)
{
    pb::GetRecordsAnswer *answer = run->rep->mutable_answers(index);
    if (!status.ok()) {
        answer->clear_reply();
        answer->set_code(int(status.error_code()));
        answer->set_message(status.error_message());
    }
    const size_t bytes = status.ok() ? answer->reply().ByteSizeLong() : 0;
    bool last = false;
    {
        std::lock_guard lock(run->mutex);
        --run->running;
        run->bytes += bytes;
        last = --run->left == 0;
    }
    if (last)
        run->reactor->Finish(grpc::Status::OK);
    else
        startBatchReads(run);
}

void AppService::startRead(grpc::CallbackServerContext *ctx, const pb::GetRecordsRequest *req,
                           pb::GetRecordsReply *rep, const Done &done)
{
    // One session runs only a few reads at once: a user with many slow statements waits for
    // his own, not everybody else.
    const std::string token = bearerToken(ctx);
    {
        std::lock_guard lock(m_statementsMutex);
        int &n = m_statements[token];
        if (n >= m_limits.statementsPerSession) {
            done(grpc::Status(
                grpc::StatusCode::RESOURCE_EXHAUSTED,
                "Esta sesión ya tiene " + std::to_string(n)
                    + " consultas en curso; espere a que terminen antes de lanzar otra"));
            return;
        }
        ++n;
    }
    // The session's place is given back before the answer goes out (a client that sends its next
    // read on the answer finds it free), or when the call never runs.
    auto slot = std::make_shared<OnceAction>([this, token] {
        std::lock_guard lock(m_statementsMutex);
        auto it = m_statements.find(token);
        if (it != m_statements.end() && --it->second <= 0)
            m_statements.erase(it);
    });
    // The provider and whether an answer of this request is kept are found once, here: a kept
    // one is looked for with the session read ahead, else the read checks the session itself.
    std::shared_ptr<Provider> provider = makeProvider(req->provider());
    if (auto status = answerAtOnce(ctx, *req, rep, provider.get())) {
        slot->run();
        done(*status);
        return;
    }
    const bool mayBeKept = provider && !provider->versionedTables().empty()
        && m_answers.holdsAny(requestKey(SessionStore::aliasOf(token), *provider, *req));
    if (!mayBeKept || !readSessionAhead(ctx, req, rep, done, slot, provider))
        readOnWorker(ctx, req, rep, done, slot, std::move(provider), !mayBeKept);
}

void AppService::readOnWorker(grpc::CallbackServerContext *ctx, const pb::GetRecordsRequest *req,
                              pb::GetRecordsReply *rep, const Done &done,
                              const std::shared_ptr<OnceAction> &slot,
                              std::shared_ptr<Provider> provider, bool inRead)
{
    // The session's place is given back before the answer goes out, also when the call is
    // refused or expires waiting, where the job holding it ends only after the answer.
    auto given = [slot, done](const grpc::Status &status) {
        slot->run();
        done(status);
    };
    dispatch(ctx, given, m_workers, "GetRecords", [=, this] {
        // The provider is named only once the session is known, but whether its answers are
        // kept decides what is read with the session.
        const bool conditional = provider && !provider->versionedTables().empty();
        const std::string alias = SessionStore::aliasOf(bearerToken(ctx));
        schema::DataVersions versions;
        struct Release
        {
            size_t cells = 0;
            ~Release()
            {
                if (cells > 200000 || std::uncaught_exceptions() > 0)
                    releaseMemorySoon();
            }
        } release;
        withSession(
            ctx,
            [&](RequestContext &rc) {
                if (!provider)
                    throw RequestError(RequestError::Kind::NotFound,
                                       "El servidor de aplicaciones no tiene el proveedor '"
                                           + req->provider() + "'");
                logStatement(provider->name(), req->command_text());
                if (conditional && rc.sessionToCheck()) {
                    release.cells = answerCheckingSession(rc, alias, *provider, *req, rep);
                    return;
                }
                if (conditional) {
                    const std::string key = answerKey(rc.companies(), alias, *provider, *req);
                    release.cells = answerConditionally(rc, key, *provider, versions, *req, rep);
                    return;
                }
                provider->writeRecords(rc, req->command_text(), codec::fromProto(req->params()),
                                       rep->mutable_packet(), req->columnar());
                release.cells = cellsOf(rep->packet());
                textsAsAsked(*req, rep);
            },
            conditional ? &versions : nullptr, conditional && inRead);
    });
}

bool AppService::readSessionAhead(grpc::CallbackServerContext *ctx,
                                  const pb::GetRecordsRequest *req, pb::GetRecordsReply *rep,
                                  const Done &done, const std::shared_ptr<OnceAction> &slot,
                                  const std::shared_ptr<Provider> &provider)
{
    // A read across the network: sent from here, answered on the poller's thread. Only for
    // answers that may be kept, where the session and versions may be all the call needs.
    const std::string token = bearerToken(ctx);
    const std::string alias = SessionStore::aliasOf(token);
    const auto pool = m_pools.find(alias);
    if (token.empty() || pool == m_pools.end() || pool->second->inProcess())
        return false;
    const std::string &url = pool->second->url();
    const auto start = std::chrono::steady_clock::now();
    SessionPoller::Done finish = [=, this](SessionPoller::Outcome outcome) {
        // The poller's thread: nothing here waits, and nothing escapes.
        try {
            sessionRead(std::move(outcome), ctx, req, rep, done, slot, alias, provider, start);
        } catch (...) {
            slot->run();
            done(grpc::Status(grpc::StatusCode::INTERNAL,
                              "Error interno del servidor de aplicaciones"));
        }
    };
    // The reads of one call arrived together: a session read sent for one of them after that,
    // and not answered yet, is as fresh for the others, which wait for its answer.
    auto shared = std::make_shared<std::vector<SessionPoller::Done>>();
    {
        std::lock_guard lock(m_sharedMutex);
        const auto [it, first] = m_sharedSessionReads.emplace(ctx, shared);
        if (!first) {
            it->second->push_back(std::move(finish));
            return true;
        }
    }
    auto others = [this, ctx, shared] {
        std::lock_guard lock(m_sharedMutex);
        m_sharedSessionReads.erase(ctx);
        return std::move(*shared);
    };
    const bool sent = m_sessionReads.send(url, SessionStore::resolveParams(token),
                                          [finish, others](SessionPoller::Outcome outcome) {
                                              for (const SessionPoller::Done &other : others())
                                                  other(outcome);
                                              finish(std::move(outcome));
                                          });
    if (sent)
        return true;
    // Those that came meanwhile read the session on a worker, as lost.
    for (const SessionPoller::Done &other : others())
        other(SessionPoller::Outcome {{}, std::nullopt, true});
    // Every connection busy, or none yet: this call goes to a worker, and a worker opens one
    // more for the calls to come.
    if (m_sessionReads.links(url) < m_limits.sessionLinks && !m_growing.exchange(true)
        && !m_workers.post(
            RequestQueue::Clock::now() + std::chrono::seconds(10),
            [this, url, alias] {
                try {
                    auto lease = this->pool(alias).acquire();
                    m_sessionReads.grow(url, SessionStore::resolveStatement(*lease, true));
                } catch (const std::exception &e) {
                    spdlog::warn("Lecturas de sesión: sin conexión nueva: {}", e.what());
                }
                m_growing = false;
            },
            [this] { m_growing = false; }))
        m_growing = false;
    return false;
}

void AppService::sessionRead(SessionPoller::Outcome outcome, grpc::CallbackServerContext *ctx,
                             const pb::GetRecordsRequest *req, pb::GetRecordsReply *rep,
                             const Done &done, const std::shared_ptr<OnceAction> &slot,
                             const std::string &alias, const std::shared_ptr<Provider> &provider,
                             std::chrono::steady_clock::time_point start)
{
    if (outcome.lost) {
        // The connection broke, or the server is stopping: the worker reads the session anew.
        readOnWorker(ctx, req, rep, done, slot, provider,
                     !m_answers.holdsAny(requestKey(alias, *provider, *req)));
        return;
    }
    if (m_metrics)
        m_metrics->databaseTime(alias, std::chrono::steady_clock::now() - start);
    bool answered = false;
    const grpc::Status status = guarded("GetRecords", [&] {
        if (outcome.error)
            throw *outcome.error;
        schema::DataVersions versions;
        const Session session = SessionStore::sessionOf(outcome.rows, &versions);
        const std::string key = answerKey(*session.companies, alias, *provider, *req);
        const auto answer = m_answers.find(key, versions);
        // A large answer sent whole is copied on a worker, not here, where every other call's
        // answer waits behind it.
        if (!answer || (answer->bytes > kCopiedAhead && req->if_tag() != answer->tag))
            return;
        logStatement(provider->name(), req->command_text());
        reply(*answer, *req, rep);
        answered = true;
    });
    if (status.ok() && !answered) {
        // The worker's read checks the session again, in its own transaction: what was read
        // here only spared a worker the calls of a session no longer valid.
        readOnWorker(ctx, req, rep, done, slot, provider, true);
        return;
    }
    slot->run();
    answeredHere(status, start);
    done(status);
}

std::optional<grpc::Status> AppService::answerAtOnce(grpc::CallbackServerContext *ctx,
                                                     const pb::GetRecordsRequest &req,
                                                     pb::GetRecordsReply *rep, Provider *provider)
{
    // Only where the session and the versions are read in this process: a read across the
    // network would hold gRPC's thread. They are read exactly as a worker reads them, so the
    // answer is as fresh and the session as checked; what is saved is the hand-off to a worker
    // and back. A statement runs here only up to a bound; one that takes longer gives way, is
    // run again by a worker and goes to the workers from then on.
    const std::string alias = SessionStore::aliasOf(bearerToken(ctx));
    const auto pool = m_pools.find(alias);
    if (pool == m_pools.end() || !pool->second->inProcess())
        return std::nullopt;
    if (!provider || provider->versionedTables().empty())
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    const bool mayRead = m_limits.readOnArrival.count() > 0 && !m_slow.known(req.command_text());
    bool answered = false;
    const grpc::Status status = guarded("GetRecords", [&] {
        schema::DataVersions versions;
        withSession(
            ctx,
            [&](RequestContext &rc) {
                const std::string key = answerKey(rc.companies(), alias, *provider, req);
                if (!mayRead) {
                    auto answer = m_answers.find(key, versions);
                    if (!answer)
                        return;
                    logStatement(provider->name(), req.command_text());
                    reply(*answer, req, rep);
                    answered = true;
                    return;
                }
                // Logged where it ends: a statement that gives way is logged by the worker.
                rc.setGiveWayAt(std::chrono::steady_clock::now() + m_limits.readOnArrival);
                try {
                    answerConditionally(rc, key, *provider, versions, req, rep);
                } catch (const DbError &e) {
                    if (e.code() != DbError::Code::GaveWay) {
                        logStatement(provider->name(), req.command_text());
                        throw;
                    }
                    m_slow.note(req.command_text());
                    rep->Clear();
                    return;
                } catch (...) {
                    logStatement(provider->name(), req.command_text());
                    throw;
                }
                logStatement(provider->name(), req.command_text());
                answered = true;
            },
            &versions);
    });
    if (status.ok() && !answered)
        return std::nullopt;
    answeredHere(status, start);
    return status;
}

std::string AppService::requestKey(const std::string &alias, const Provider &provider,
                                   const pb::GetRecordsRequest &req)
{
    std::string key = alias;
    key += '\0';
    key += provider.name();
    key += '\0';
    key += req.columnar() ? 'c' : 'r';
    key += '\0';
    for (const auto &p : req.params())
        key += p.SerializeAsString() + '\0';
    key += req.command_text();
    return key;
}

std::string AppService::answerKey(const std::vector<int> &companies, const std::string &alias,
                                  const Provider &provider, const pb::GetRecordsRequest &req)
{
    // The companies are what the database's row rules see of a session: two sessions with the
    // same companies read the same rows.
    std::string scope;
    for (int c : companies)
        scope += std::to_string(c) + ',';
    return AnswerCache::keyOf(requestKey(alias, provider, req), scope);
}

void AppService::reply(const AnswerCache::Answer &answer, const pb::GetRecordsRequest &req,
                       pb::GetRecordsReply *rep)
{
    rep->set_tag(answer.tag);
    if (req.if_tag() == answer.tag) {
        rep->set_unchanged(true);
        return;
    }
    codec::setEncodedPacket(rep, answer.wire, req.packed_texts());
}

void AppService::textsAsAsked(const pb::GetRecordsRequest &req, pb::GetRecordsReply *rep)
{
    // A client from before packed texts reads only texts.
    if (!req.packed_texts())
        codec::unpackTexts(rep->mutable_packet());
}

size_t AppService::answerConditionally(RequestContext &rc, const std::string &key,
                                       Provider &provider, const schema::DataVersions &versions,
                                       const pb::GetRecordsRequest &req, pb::GetRecordsReply *rep)
{
    // The versions were read with the session, before the statement: a write in between leaves
    // an answer that claims older versions than it shows, which the next request finds out of
    // date, never the reverse.
    if (auto answer = m_answers.find(key, versions)) {
        reply(*answer, req, rep);
        return 0;
    }
    pb::DataPacket packet;
    provider.writeRecords(rc, req.command_text(), codec::fromProto(req.params()), &packet,
                          req.columnar());
    const size_t cells = cellsOf(packet);
    keep(rc, key, provider, versions, std::move(packet), true, req, rep);
    return cells;
}

size_t AppService::answerCheckingSession(RequestContext &rc, const std::string &alias,
                                         Provider &provider, const pb::GetRecordsRequest &req,
                                         pb::GetRecordsReply *rep)
{
    pb::DataPacket packet;
    try {
        provider.writeRecords(rc, req.command_text(), codec::fromProto(req.params()), &packet,
                              req.columnar());
    } catch (...) {
        // What went wrong says nothing to a caller whose session is not valid.
        if (rc.sessionToCheck())
            rc.session();
        throw;
    }
    // A provider that made no read for the client has its session read only now, after its
    // rows: versions read then may be newer than they are, and its answer is not kept.
    const bool checkedBefore = !rc.sessionToCheck();
    rc.session();
    const size_t cells = cellsOf(packet);
    keep(rc, answerKey(rc.companies(), alias, provider, req), provider, rc.versions(),
         std::move(packet), checkedBefore, req, rep);
    return cells;
}

void AppService::keep(RequestContext &rc, const std::string &key, Provider &provider,
                      const schema::DataVersions &versions, pb::DataPacket &&packet, bool mayKeep,
                      const pb::GetRecordsRequest &req, pb::GetRecordsReply *rep)
{
    // Without a tag the client keeps nothing either, and asks again in full.
    if (!mayKeep || rc.readsClock()) {
        *rep->mutable_packet() = std::move(packet);
        textsAsAsked(req, rep);
        return;
    }
    AnswerCache::Dependencies readFrom;
    auto depend = [&](const std::string &table) {
        const std::int64_t v = versions.of(table);
        if (v < 0)
            throw DbError(DbError::Code::Generic, "la tabla " + table + " no tiene versión");
        readFrom.emplace_back(table, v);
    };
    // What the provider read for the client, else all it may depend on.
    if (rc.readFrom())
        std::for_each(rc.readFrom()->begin(), rc.readFrom()->end(), depend);
    else
        std::for_each(provider.versionedTables().begin(), provider.versionedTables().end(), depend);
    reply(*m_answers.put(key, std::move(readFrom), packet), req, rep);
}

grpc::ServerUnaryReactor *AppService::ApplyUpdates(grpc::CallbackServerContext *ctx,
                                                   const pb::ApplyUpdatesRequest *req,
                                                   pb::ApplyUpdatesReply *rep)
{
    return dispatch(ctx, m_workers, "ApplyUpdates", [=, this] {
        withSession(ctx, [&](RequestContext &rc) {
            auto provider = makeProvider(req->provider());
            if (!provider)
                throw RequestError(RequestError::Kind::NotFound,
                                   "El servidor de aplicaciones no tiene el proveedor '"
                                       + req->provider() + "'");
            const Delta delta = codec::fromProto(*req);
            ApplyOutcome out = provider->applyUpdates(rc, delta, req->max_errors());
            spdlog::debug("ApplyUpdates {}: {} filas aplicadas, {} rechazadas (usuario {})",
                          provider->name(), out.applied, out.errors.size(), rc.session().userCode);
            rep->set_applied(out.applied);
            for (const RowError &e : out.errors) {
                auto *pe = rep->add_errors();
                pe->set_client_id(e.clientId);
                pe->set_message(utf8::printable(e.message));
            }
        });
    });
}

grpc::ServerUnaryReactor *AppService::Invoke(grpc::CallbackServerContext *ctx,
                                             const pb::InvokeRequest *req, pb::InvokeReply *rep)
{
    return dispatch(ctx, m_workers, "Invoke", [=, this] {
        withSession(ctx, [&](RequestContext &rc) {
            std::vector<Value> args;
            for (const auto &a : req->args())
                args.push_back(codec::fromProto(a));
            spdlog::debug("Invoke {} ({} argumentos)", req->method(), args.size());
            Value result = invokeMethod(rc, req->method(), args);
            codec::toProto(result, rep->mutable_result());
            for (const Value &a : args)
                codec::toProto(a, rep->add_args());
        });
    });
}

} // namespace srv
