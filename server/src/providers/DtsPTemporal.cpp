#include "providers/DtsPTemporal.h"

#include "ProtoCodec.h"

namespace srv {

namespace {

// The statement, checked, and the tables it reads: the only ones it may then read (SQLite's
// authorizer refuses any other; PostgreSQL reads it with the same parser), so that a kept answer
// depends on no table beyond them.
std::string checked(RequestContext &ctx, const std::string &commandText,
                    std::set<std::string> &read)
{
    return checkForClient(ctx, commandText, schema::moduleTables(), &read);
}

} // namespace

Packet DtsPTemporal::getRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &)
{
    std::set<std::string> read;
    const std::string sql = checked(ctx, commandText, read);
    return packetFrom(readForClient(ctx, sql, std::move(read)), nullptr);
}

void DtsPTemporal::writeRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                                bool columnar)
{
    writeStraight(ctx, commandText, params, out, columnar, nullptr,
                  [&](codec::ColumnWriter &writer) {
                      std::set<std::string> read;
                      const std::string sql = checked(ctx, commandText, read);
                      readForClient(ctx, sql, std::move(read), writer);
                  });
}

} // namespace srv
