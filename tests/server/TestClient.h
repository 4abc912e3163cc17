#pragma once

// A bare gRPC client of the application server for the server's own tests: the calls as the
// wire contract has them, with no codec of the Qt side in between.
#include "dazarova.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

namespace pb = dazarova::v1;

class TestClient
{
public:
    // tls: trust caFile; plaintext otherwise.
    explicit TestClient(const std::string &address, const std::string &caFile = {});
    // A client with an open session; a refused login throws, with the server's answer.
    static TestClient loggedIn(const std::string &address, const std::string &user,
                               const std::string &password, const std::string &caFile = {});

    grpc::Status login(const std::string &user, const std::string &password,
                       const std::string &alias = "main", pb::OpenSessionReply *reply = nullptr);
    grpc::Status logout();
    grpc::Status getRecords(const std::string &provider, const std::string &command,
                            pb::DataPacket *packet, const std::vector<pb::Param> &params = {},
                            int deadlineMs = 30000, bool columnar = false);
    // The packet of a read; a refused one throws, with the server's answer.
    pb::DataPacket read(const std::string &provider, const std::string &command);
    // A conditional read of a statement: the answer, or "unchanged" when tag is still the one
    // it has; a refused one throws, with the server's answer.
    pb::GetRecordsReply readIfChanged(const std::string &provider, const std::string &command,
                                      const std::string &tag, bool columnar = false);
    // The request as given (conditional requests and their tags).
    grpc::Status getRecords(const pb::GetRecordsRequest &req, pb::GetRecordsReply *reply);
    grpc::Status getRecordsBatch(const pb::GetRecordsBatchRequest &req,
                                 pb::GetRecordsBatchReply *reply);
    grpc::Status apply(const pb::ApplyUpdatesRequest &req, pb::ApplyUpdatesReply *reply);
    grpc::Status invoke(const std::string &method, const std::vector<pb::Value> &args,
                        pb::InvokeReply *reply);

    std::string token;

private:
    void prepare(grpc::ClientContext &ctx, int deadlineMs = 30000);
    std::shared_ptr<grpc::Channel> m_channel;
    std::unique_ptr<pb::DAzArovaDmr::Stub> m_stub;
};

// Small builders for values and packets.
pb::Value textValue(const std::string &s);
pb::Value intValue(long long v);
pb::Value nullValue();
// Column index by name (case-insensitive), -1 when absent.
int columnOf(const pb::DataPacket &p, const std::string &name);
std::string cellText(const pb::DataPacket &p, int row, const std::string &column);
