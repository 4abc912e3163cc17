#include "providers/DtsPTemporal.h"

#include "Errors.h"
#include "db/StatementGuard.h"

namespace srv {

Packet DtsPTemporal::getRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &)
{
    const std::string sql = checkReadOnlySelect(commandText, schema::moduleTables());
    return packetFrom(
        readForClient(ctx, sql, {schema::moduleTables().begin(), schema::moduleTables().end()}),
        nullptr);
}

} // namespace srv
