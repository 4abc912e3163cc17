#include "providers/DtsPTemporal.h"

#include "Errors.h"
#include "db/StatementGuard.h"

namespace srv {

Packet DtsPTemporal::getRecords(RequestContext &ctx, const std::string &commandText,
                                const std::vector<Param> &)
{
    const std::string sql = checkReadOnlySelect(commandText, schema::moduleTables());
    ReadOnlyLimits limits;
    limits.tables = {schema::moduleTables().begin(), schema::moduleTables().end()};
    limits.deadline = ctx.statementDeadline();
    limits.maxRows = ctx.settings().maxRows;
    limits.maxBytes = ctx.settings().maxAnswerBytes;
    limits.companies = ctx.companies();
    try {
        return packetFrom(ctx.db().queryReadOnly(sql, limits), nullptr);
    } catch (const DbError &e) {
        rethrowForClient(e, ctx.settings());
    }
}

} // namespace srv
