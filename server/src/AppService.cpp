#include "AppService.h"

#include "Errors.h"
#include "Log.h"
#include "Methods.h"
#include "ProtoCodec.h"

#include <spdlog/spdlog.h>

namespace srv {
namespace pb = dazarova::v1;
namespace {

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

std::string bearerToken(const grpc::ServerContext *ctx)
{
    const auto &md = ctx->client_metadata();
    auto it = md.find("authorization");
    if (it == md.end())
        return {};
    std::string v(it->second.data(), it->second.size());
    const std::string prefix = "Bearer ";
    return v.rfind(prefix, 0) == 0 ? v.substr(prefix.size()) : std::string();
}

std::chrono::steady_clock::time_point steadyDeadline(const grpc::ServerContext *ctx)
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

} // namespace

AppService::AppService(std::map<std::string, std::unique_ptr<ConnectionPool>> pools,
                       std::string defaultAlias, Settings settings,
                       std::chrono::seconds sessionLifetime, Identity identity)
    : m_pools(std::move(pools))
    , m_defaultAlias(std::move(defaultAlias))
    , m_settings(settings)
    , m_sessions(sessionLifetime)
    , m_identity(std::move(identity))
{
}

grpc::Status AppService::firewall(const char *call, const std::function<void()> &body)
{
    try {
        body();
        return grpc::Status::OK;
    } catch (const RequestError &e) {
        spdlog::debug("{}: {}", call, e.what());
        return grpc::Status(statusOf(e.kind()), e.what());
    } catch (const DbError &e) {
        spdlog::error("{}: error de la base de datos: {}", call, e.what());
        if (e.code() == DbError::Code::Connection || e.code() == DbError::Code::Busy)
            return grpc::Status(grpc::StatusCode::UNAVAILABLE,
                                "La base de datos del servidor de aplicaciones no está disponible");
        return grpc::Status(grpc::StatusCode::INTERNAL,
                            "Error de la base de datos del servidor de aplicaciones");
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

void AppService::withSession(grpc::ServerContext *ctx, const Work &work)
{
    const std::string token = bearerToken(ctx);
    if (token.empty())
        throw RequestError(RequestError::Kind::Unauthenticated,
                           "No hay una sesión abierta con el servidor de aplicaciones");
    const std::string alias = SessionStore::aliasOf(token);
    if (!m_pools.count(alias))
        throw RequestError(RequestError::Kind::Unauthenticated,
                           "La sesión no es válida o ha vencido; vuelva a iniciar la sesión");
    auto lease = pool(alias).acquire();
    Session session = m_sessions.resolve(*lease, token);
    RequestContext rc(*lease, std::move(session), steadyDeadline(ctx), m_settings);
    work(rc);
}

grpc::Status AppService::OpenSession(grpc::ServerContext *ctx, const pb::OpenSessionRequest *req,
                                     pb::OpenSessionReply *rep)
{
    return firewall("OpenSession", [&] {
        const std::string alias = req->alias().empty() ? m_defaultAlias : req->alias();
        auto lease = pool(alias).acquire();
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
            pc->set_initials(c.initials);
            pc->set_name(c.name);
        }
    });
}

grpc::Status AppService::CloseSession(grpc::ServerContext *ctx, const pb::CloseSessionRequest *,
                                      pb::CloseSessionReply *)
{
    return firewall("CloseSession", [&] {
        const std::string token = bearerToken(ctx);
        withSession(ctx, [&](RequestContext &rc) { m_sessions.logout(rc.db(), token); });
    });
}

grpc::Status AppService::GetRecords(grpc::ServerContext *ctx, const pb::GetRecordsRequest *req,
                                    pb::GetRecordsReply *rep)
{
    return firewall("GetRecords", [&] {
        withSession(ctx, [&](RequestContext &rc) {
            auto provider = makeProvider(req->provider());
            if (!provider)
                throw RequestError(RequestError::Kind::NotFound,
                                   "El servidor de aplicaciones no tiene el proveedor '"
                                       + req->provider() + "'");
            spdlog::debug("[stmt] {}: {}", provider->name(), escaped(req->command_text()));
            Packet p =
                provider->getRecords(rc, req->command_text(), codec::fromProto(req->params()));
            codec::toProto(std::move(p), rep->mutable_packet(), req->columnar());
        });
    });
}

grpc::Status AppService::ApplyUpdates(grpc::ServerContext *ctx, const pb::ApplyUpdatesRequest *req,
                                      pb::ApplyUpdatesReply *rep)
{
    return firewall("ApplyUpdates", [&] {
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
                pe->set_message(e.message);
            }
        });
    });
}

grpc::Status AppService::Invoke(grpc::ServerContext *ctx, const pb::InvokeRequest *req,
                                pb::InvokeReply *rep)
{
    return firewall("Invoke", [&] {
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
