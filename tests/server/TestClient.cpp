/*
 * Drives a running server over gRPC on behalf of the tests. A successful login() keeps the session
 * token in the object, and prepare() attaches it to the calls that follow, so a test logs in
 * before calls that need a session. The plain calls return the status for the test to inspect,
 * while loggedIn(), read() and readIfChanged() throw on a refusal, for tests where it would only
 * be an obstacle. The free functions at the end build values and read cells from packets in rows
 * or columns.
 */
#include "TestClient.h"

#include <strings.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

TestClient::TestClient(const std::string &address, const std::string &caFile)
{
    std::shared_ptr<grpc::ChannelCredentials> creds;
    // No certificate file means a plaintext channel, so the server has to listen without TLS.
    if (caFile.empty()) {
        creds = grpc::InsecureChannelCredentials();
    } else {
        std::ifstream in(caFile);
        std::stringstream ss;
        ss << in.rdbuf();
        grpc::SslCredentialsOptions o;
        o.pem_root_certs = ss.str();
        creds = grpc::SslCredentials(o);
    }
    grpc::ChannelArguments args;
    // gRPC clients refuse messages above 4 MB by default, which a large table would exceed.
    args.SetMaxReceiveMessageSize(256 * 1024 * 1024);
    m_channel = grpc::CreateCustomChannel(address, creds, args);
    m_stub = pb::DAzArovaDmr::NewStub(m_channel);
}

namespace {

std::runtime_error refused(const std::string &what, const grpc::Status &st)
{
    return std::runtime_error(what + " refused: status " + std::to_string(int(st.error_code()))
                              + ": " + st.error_message());
}

} // namespace

// Returns a client that already holds its token, or throws; a caller never gets one whose login
// failed.
TestClient TestClient::loggedIn(const std::string &address, const std::string &user,
                                const std::string &password, const std::string &caFile)
{
    TestClient c(address, caFile);
    const grpc::Status st = c.login(user, password);
    if (!st.ok())
        throw refused("login of " + user, st);
    return c;
}

pb::DataPacket TestClient::read(const std::string &provider, const std::string &command)
{
    pb::DataPacket p;
    const grpc::Status st = getRecords(provider, command, &p);
    if (!st.ok())
        throw refused(provider + " " + command, st);
    return p;
}

pb::GetRecordsReply TestClient::readIfChanged(const std::string &provider,
                                              const std::string &command, const std::string &tag,
                                              bool columnar)
{
    // Uses the overload that takes a whole request, because the one behind read() has no parameter
    // for the tag.
    pb::GetRecordsRequest req;
    req.set_provider(provider);
    req.set_command_text(command);
    req.set_columnar(columnar);
    req.set_if_tag(tag);
    pb::GetRecordsReply rep;
    const grpc::Status st = getRecords(req, &rep);
    if (!st.ok())
        throw refused(provider + " " + command, st);
    return rep;
}

// Each call makes its own context and passes it here first, as gRPC doesn't allow a ClientContext
// to be used for a second call.
void TestClient::prepare(grpc::ClientContext &ctx, int deadlineMs)
{
    // The deadline is a point in time and not a duration, so it runs from here and not from the
    // start of the call.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(deadlineMs));
    // Before the first login there is no token and the header is left out, so a test can also call
    // without a session.
    if (!token.empty())
        ctx.AddMetadata("authorization", "Bearer " + token);
}

grpc::Status TestClient::login(const std::string &user, const std::string &password,
                               const std::string &alias, pb::OpenSessionReply *reply)
{
    grpc::ClientContext ctx;
    prepare(ctx);
    pb::OpenSessionRequest req;
    req.set_user(user);
    req.set_password(password);
    req.set_alias(alias);
    pb::OpenSessionReply local;
    // The token is needed even when the caller doesn't want the reply, so a local one takes its
    // place.
    pb::OpenSessionReply *rep = reply ? reply : &local;
    auto st = m_stub->OpenSession(&ctx, req, rep);
    // A refused login leaves the earlier token in use.
    if (st.ok())
        token = rep->session_token();
    return st;
}

// The token stays in the object, so later calls still present the closed session until a new login
// replaces it.
grpc::Status TestClient::logout()
{
    grpc::ClientContext ctx;
    prepare(ctx);
    pb::CloseSessionReply rep;
    return m_stub->CloseSession(&ctx, pb::CloseSessionRequest(), &rep);
}

grpc::Status TestClient::getRecords(const std::string &provider, const std::string &command,
                                    pb::DataPacket *packet, const std::vector<pb::Param> &params,
                                    int deadlineMs, bool columnar)
{
    grpc::ClientContext ctx;
    prepare(ctx, deadlineMs);
    pb::GetRecordsRequest req;
    req.set_provider(provider);
    req.set_command_text(command);
    req.set_columnar(columnar);
    for (const auto &p : params)
        *req.add_params() = p;
    pb::GetRecordsReply rep;
    auto st = m_stub->GetRecords(&ctx, req, &rep);
    // Copied whatever the status: a refused call overwrites the caller's packet too, instead of
    // leaving older rows in it.
    if (packet)
        *packet = rep.packet();
    return st;
}

grpc::Status TestClient::getRecords(const pb::GetRecordsRequest &req, pb::GetRecordsReply *reply)
{
    grpc::ClientContext ctx;
    prepare(ctx);
    return m_stub->GetRecords(&ctx, req, reply);
}

grpc::Status TestClient::getRecordsBatch(const pb::GetRecordsBatchRequest &req,
                                         pb::GetRecordsBatchReply *reply)
{
    grpc::ClientContext ctx;
    prepare(ctx);
    return m_stub->GetRecordsBatch(&ctx, req, reply);
}

grpc::Status TestClient::apply(const pb::ApplyUpdatesRequest &req, pb::ApplyUpdatesReply *reply)
{
    grpc::ClientContext ctx;
    prepare(ctx);
    return m_stub->ApplyUpdates(&ctx, req, reply);
}

grpc::Status TestClient::invoke(const std::string &method, const std::vector<pb::Value> &args,
                                pb::InvokeReply *reply)
{
    grpc::ClientContext ctx;
    prepare(ctx);
    pb::InvokeRequest req;
    req.set_method(method);
    for (const auto &a : args)
        *req.add_args() = a;
    return m_stub->Invoke(&ctx, req, reply);
}

pb::Value textValue(const std::string &s)
{
    pb::Value v;
    v.set_text(s);
    return v;
}

pb::Value intValue(long long i)
{
    pb::Value v;
    v.set_int_value(i);
    return v;
}

pb::Value nullValue()
{
    // Null is a kind of its own that has to be set; a Value left untouched has no kind at all.
    pb::Value v;
    v.set_null(true);
    return v;
}

// Case is ignored, the first match wins, and -1 means there is no such column.
int columnOf(const pb::DataPacket &p, const std::string &name)
{
    for (int i = 0; i < p.fields_size(); ++i)
        if (strcasecmp(p.fields(i).name().c_str(), name.c_str()) == 0)
            return i;
    return -1;
}

std::string cellText(const pb::DataPacket &p, int row, const std::string &column)
{
    const int c = columnOf(p, column);
    if (c >= 0 && p.rows_size() == 0 && c < p.columns_size() && row < p.row_count()) {
        const pb::ColumnData &col = p.columns(c);
        // The marks may be absent, so their size is checked before reading one. This comes before
        // the value lists because a Null row can have a filler value there.
        if (row < col.nulls_size() && col.nulls(row))
            return "NULL";
        // The list that reaches this row tells the type of the column, so no field definition is
        // needed.
        if (col.texts_size() > row)
            return col.texts(row);
        if (col.ints_size() > row)
            return std::to_string(col.ints(row));
        if (col.floats_size() > row)
            return std::to_string(col.floats(row));
        return "<none>";
    }
    if (c < 0 || row >= p.rows_size())
        return "<none>";
    const pb::Value &v = p.rows(row).values(c);
    switch (v.kind_case()) {
    case pb::Value::kText:
        return v.text();
    case pb::Value::kIntValue:
        return std::to_string(v.int_value());
    // std::to_string writes six decimals, so 2.5 reads "2.500000" here and in the columnar branch;
    // tests have to expect that form.
    case pb::Value::kFloatValue:
        return std::to_string(v.float_value());
    case pb::Value::kDateTime:
        return std::to_string(v.date_time());
    case pb::Value::kBlob:
        return v.blob();
    default:
        return "NULL";
    }
}
