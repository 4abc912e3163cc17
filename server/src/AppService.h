#pragma once

#include "SessionStore.h"
#include "dazarova.grpc.pb.h"
#include "db/ConnectionPool.h"
#include "providers/Provider.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace srv {

struct Identity
{
    std::string guid = "{5D0C7E21-9A4B-4C6F-B2D8-71E3A09F4C55}";
    std::string name = "DAzArova.DAzArovaDmr";
};

// The gRPC service: the one firewall of the server. Every call but OpenSession needs a session;
// whatever goes wrong inside becomes a status with a Spanish message, never a crash or a leak of
// internals.
class AppService final : public dazarova::v1::DAzArovaDmr::Service
{
public:
    AppService(std::map<std::string, std::unique_ptr<ConnectionPool>> pools,
               std::string defaultAlias, Settings settings, std::chrono::seconds sessionLifetime,
               Identity identity = {});

    grpc::Status OpenSession(grpc::ServerContext *ctx, const dazarova::v1::OpenSessionRequest *req,
                             dazarova::v1::OpenSessionReply *rep) override;
    grpc::Status CloseSession(grpc::ServerContext *ctx,
                              const dazarova::v1::CloseSessionRequest *req,
                              dazarova::v1::CloseSessionReply *rep) override;
    grpc::Status GetRecords(grpc::ServerContext *ctx, const dazarova::v1::GetRecordsRequest *req,
                            dazarova::v1::GetRecordsReply *rep) override;
    grpc::Status ApplyUpdates(grpc::ServerContext *ctx,
                              const dazarova::v1::ApplyUpdatesRequest *req,
                              dazarova::v1::ApplyUpdatesReply *rep) override;
    grpc::Status Invoke(grpc::ServerContext *ctx, const dazarova::v1::InvokeRequest *req,
                        dazarova::v1::InvokeReply *rep) override;

    const std::map<std::string, std::unique_ptr<ConnectionPool>> &pools() const { return m_pools; }

private:
    using Work = std::function<void(RequestContext &)>;
    grpc::Status firewall(const char *call, const std::function<void()> &body);
    // Finds the session of the call and runs work with a leased connection of its database.
    void withSession(grpc::ServerContext *ctx, const Work &work);
    ConnectionPool &pool(const std::string &alias);

    std::map<std::string, std::unique_ptr<ConnectionPool>> m_pools;
    std::string m_defaultAlias;
    Settings m_settings;
    SessionStore m_sessions;
    Identity m_identity;
};

} // namespace srv
