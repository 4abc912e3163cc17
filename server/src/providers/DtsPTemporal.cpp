#include "providers/DtsPTemporal.h"

#include "ProtoCodec.h"
#include "db/StatementGuard.h"

namespace srv {

namespace {

std::set<std::string> tablesOfModule()
{
    return {schema::moduleTables().begin(), schema::moduleTables().end()};
}

} // namespace

Packet DtsPTemporal::getRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &)
{
    const std::string sql = checkReadOnlySelect(commandText, schema::moduleTables());
    return packetFrom(readForClient(ctx, sql, tablesOfModule()), nullptr);
}

void DtsPTemporal::writeRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                                bool columnar)
{
    if (columnar) {
        const std::string sql = checkReadOnlySelect(commandText, schema::moduleTables());
        try {
            codec::ColumnWriter writer(out, nullptr);
            readForClient(ctx, sql, tablesOfModule(), writer);
            return;
        } catch (const codec::ColumnWriter::DoesNotFit &) {
            // Rare (a value outside its declared type): read again as rows, which can carry it.
            out->Clear();
        }
    }
    Provider::writeRecords(ctx, commandText, params, out, columnar);
}

} // namespace srv
