#pragma once

#include "AnswerCache.h"
#include "LoginThrottle.h"
#include "RequestQueue.h"
#include "SessionStore.h"
#include "SlowStatements.h"
#include "dazarova.grpc.pb.h"
#include "db/ConnectionPool.h"
#include "db/SessionPoller.h"
#include "providers/Provider.h"

#include <proto/ServerIdentity.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace srv {

class Metrics;

struct Identity
{
    std::string guid = serverIdentity::serviceGuid;
    std::string name = serverIdentity::serviceName;
};

// How much work the service takes on at once.
struct ServiceLimits
{
    int workers = 32;                 // request threads, each with its own database connection
    size_t queueCapacity = 4096;      // requests waiting for a worker
    int loginWorkers = 4;             // password checks at once, apart from the request threads
    size_t loginQueueCapacity = 1024; // logins waiting for one
    int statementsPerSession = 4;     // reads of one session running or waiting at once
    // Answers of one call of several reads together: the reads not started once its answers
    // hold more are refused, each to be asked alone.
    size_t batchAnswerBytes = size_t(64) << 20;
    // On a database in this process, a read whose answer is not kept runs on gRPC's own thread
    // up to this long before it gives way to a worker (0: always on a worker).
    std::chrono::microseconds readOnArrival {2000};
    // On PostgreSQL, connections of each database that read a read's session and versions with
    // no thread waiting on them (0: every read goes to a worker).
    size_t sessionLinks = 16;
    LoginLimits throttle;
};

// The gRPC service: the one firewall of the server. Every call but OpenSession needs a session;
// whatever goes wrong inside becomes a status with a Spanish message, never a crash or a leak of
// internals. Calls wait in a queue for a worker instead of holding a gRPC thread.
class AppService final : public dazarova::v1::DAzArovaDmr::CallbackService
{
public:
    AppService(std::map<std::string, std::unique_ptr<ConnectionPool>> pools,
               std::string defaultAlias, Settings settings, std::chrono::seconds sessionLifetime,
               ServiceLimits limits = ServiceLimits(), Identity identity = {});
    ~AppService() override;

    grpc::ServerUnaryReactor *OpenSession(grpc::CallbackServerContext *ctx,
                                          const dazarova::v1::OpenSessionRequest *req,
                                          dazarova::v1::OpenSessionReply *rep) override;
    grpc::ServerUnaryReactor *CloseSession(grpc::CallbackServerContext *ctx,
                                           const dazarova::v1::CloseSessionRequest *req,
                                           dazarova::v1::CloseSessionReply *rep) override;
    grpc::ServerUnaryReactor *GetRecords(grpc::CallbackServerContext *ctx,
                                         const dazarova::v1::GetRecordsRequest *req,
                                         dazarova::v1::GetRecordsReply *rep) override;
    grpc::ServerUnaryReactor *GetRecordsBatch(grpc::CallbackServerContext *ctx,
                                              const dazarova::v1::GetRecordsBatchRequest *req,
                                              dazarova::v1::GetRecordsBatchReply *rep) override;
    grpc::ServerUnaryReactor *ApplyUpdates(grpc::CallbackServerContext *ctx,
                                           const dazarova::v1::ApplyUpdatesRequest *req,
                                           dazarova::v1::ApplyUpdatesReply *rep) override;
    grpc::ServerUnaryReactor *Invoke(grpc::CallbackServerContext *ctx,
                                     const dazarova::v1::InvokeRequest *req,
                                     dazarova::v1::InvokeReply *rep) override;

    void setMetrics(Metrics *metrics) { m_metrics = metrics; }
    size_t waiting() const { return m_logins.waiting() + m_workers.waiting(); } // queued calls
    const std::map<std::string, std::unique_ptr<ConnectionPool>> &pools() const { return m_pools; }

private:
    class OnceAction;
    struct BatchRun;
    using Work = std::function<void(RequestContext &)>;
    // What ends one read: the reactor of its call, or its place in a call of several reads.
    using Done = std::function<void(const grpc::Status &)>;
    grpc::Status firewall(const char *call, const std::function<void()> &body);
    grpc::Status guarded(const char *call, const std::function<void()> &body);
    // A GetRecords answered without a worker (a kept answer, a read on arrival), for the
    // metrics.
    void answeredHere(const grpc::Status &status, std::chrono::steady_clock::time_point start);
    // A call refused before it ran (queue full, expired while waiting), for the metrics.
    void refused(const char *call, grpc::StatusCode code);
    // Queues body on the request workers; its status finishes the call.
    grpc::ServerUnaryReactor *dispatch(grpc::CallbackServerContext *ctx, RequestQueue &queue,
                                       const char *call, std::function<void()> body);
    void dispatch(grpc::CallbackServerContext *ctx, const Done &done, RequestQueue &queue,
                  const char *call, std::function<void()> body);
    // Finds the session of the call and runs work with a leased connection of its database;
    // versions, when given, receives the data versions read with the session. inRead: on a
    // database across the network the session is checked by the first read for the client, in
    // its own transaction (RequestContext::checkSessionInRead), and its versions come from there.
    void withSession(grpc::CallbackServerContext *ctx, const Work &work,
                     schema::DataVersions *versions = nullptr, bool inRead = false);
    ConnectionPool &pool(const std::string &alias);
    void openSession(grpc::CallbackServerContext *ctx, const dazarova::v1::OpenSessionRequest *req,
                     dazarova::v1::OpenSessionReply *rep, grpc::ServerUnaryReactor *reactor);
    // A GetRecords on a database in this process answered on gRPC's own thread, by its provider
    // (null: none of that name): from a kept answer, or by a statement short enough not to hold
    // the thread; none when it is for the workers.
    std::optional<grpc::Status> answerAtOnce(grpc::CallbackServerContext *ctx,
                                             const dazarova::v1::GetRecordsRequest &req,
                                             dazarova::v1::GetRecordsReply *rep,
                                             Provider *provider);
    // Starts the reads of a call of several that are due: as many at once as a session may run.
    void startBatchReads(const std::shared_ptr<BatchRun> &run);
    void batchReadDone(const std::shared_ptr<BatchRun> &run, int index, const grpc::Status &status);
    // One read of GetRecords, whichever way it is answered; done ends it.
    void startRead(grpc::CallbackServerContext *ctx, const dazarova::v1::GetRecordsRequest *req,
                   dazarova::v1::GetRecordsReply *rep, const Done &done);
    // A GetRecords on a worker, by provider (null: none of that name); inRead: where its
    // answers may be kept, the session is checked in the read itself (no kept answer to look
    // for, or none found with the session as read just before).
    void readOnWorker(grpc::CallbackServerContext *ctx, const dazarova::v1::GetRecordsRequest *req,
                      dazarova::v1::GetRecordsReply *rep, const Done &done,
                      const std::shared_ptr<OnceAction> &slot, std::shared_ptr<Provider> provider,
                      bool inRead);
    // A GetRecords on PostgreSQL whose session and versions are sent for without waiting, to find
    // a kept answer of provider; false when no connection was free for it.
    bool readSessionAhead(grpc::CallbackServerContext *ctx,
                          const dazarova::v1::GetRecordsRequest *req,
                          dazarova::v1::GetRecordsReply *rep, const Done &done,
                          const std::shared_ptr<OnceAction> &slot,
                          const std::shared_ptr<Provider> &provider);
    // Its answer, on the poller's thread: the call is finished from a kept answer, or goes on to
    // a worker with the session as read.
    void sessionRead(SessionPoller::Outcome outcome, grpc::CallbackServerContext *ctx,
                     const dazarova::v1::GetRecordsRequest *req, dazarova::v1::GetRecordsReply *rep,
                     const Done &done, const std::shared_ptr<OnceAction> &slot,
                     const std::string &alias, const std::shared_ptr<Provider> &provider,
                     std::chrono::steady_clock::time_point start);
    // The request a kept answer is of: the database, the provider, the form asked, the
    // parameters and the text.
    static std::string requestKey(const std::string &alias, const Provider &provider,
                                  const dazarova::v1::GetRecordsRequest &req);
    // What a kept answer is found by: the request and the session's companies.
    static std::string answerKey(const std::vector<int> &companies, const std::string &alias,
                                 const Provider &provider,
                                 const dazarova::v1::GetRecordsRequest &req);
    static void reply(const AnswerCache::Answer &answer, const dazarova::v1::GetRecordsRequest &req,
                      dazarova::v1::GetRecordsReply *rep);
    // The reply's texts in the form the request reads.
    static void textsAsAsked(const dazarova::v1::GetRecordsRequest &req,
                             dazarova::v1::GetRecordsReply *rep);
    // The number of values read from the database (0 when the answer was kept); key is
    // answerKey's.
    size_t answerConditionally(RequestContext &rc, const std::string &key, Provider &provider,
                               const schema::DataVersions &versions,
                               const dazarova::v1::GetRecordsRequest &req,
                               dazarova::v1::GetRecordsReply *rep);
    // The same where the session is checked in the read itself, whose versions tag the answer.
    size_t answerCheckingSession(RequestContext &rc, const std::string &alias, Provider &provider,
                                 const dazarova::v1::GetRecordsRequest &req,
                                 dazarova::v1::GetRecordsReply *rep);
    // Keeps a fresh answer read at versions and replies with it (tagged, or as it is when it may
    // not be kept).
    void keep(RequestContext &rc, const std::string &key, Provider &provider,
              const schema::DataVersions &versions, dazarova::v1::DataPacket &&packet, bool mayKeep,
              const dazarova::v1::GetRecordsRequest &req, dazarova::v1::GetRecordsReply *rep);

    std::map<std::string, std::unique_ptr<ConnectionPool>> m_pools;
    std::string m_defaultAlias;
    Settings m_settings;
    SessionStore m_sessions;
    ServiceLimits m_limits;
    Identity m_identity;
    Metrics *m_metrics = nullptr;
    LoginThrottle m_throttle;
    std::mutex m_statementsMutex;
    std::map<std::string, int> m_statements; // reads in progress by session token
    AnswerCache m_answers;
    SlowStatements m_slow; // too long to be read on gRPC's thread
    // Stopped first of all (the destructor): its last completions hand calls to the workers.
    SessionPoller m_sessionReads;
    // A session read sent for a read of a call and not answered yet, with the completions of the
    // call's other reads that wait for it (readSessionAhead).
    std::mutex m_sharedMutex;
    std::unordered_map<const grpc::CallbackServerContext *,
                       std::shared_ptr<std::vector<SessionPoller::Done>>>
        m_sharedSessionReads;
    std::atomic<bool> m_growing {false}; // a worker is opening one more of its connections
    // Last members: destroyed first, so that no worker outlives what it uses.
    RequestQueue m_logins;
    RequestQueue m_workers;
};

} // namespace srv
