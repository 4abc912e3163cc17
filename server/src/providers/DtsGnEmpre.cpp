/*
 * Reads one company's row of GN_EMPRE, either gathered into a packet or written straight to the
 * output. Both ways go through read(), so they share the same query and the same company check.
 */
#include "providers/DtsGnEmpre.h"

#include "Errors.h"
#include "ProtoCodec.h"

namespace srv {

namespace {

void read(RequestContext &ctx, const std::vector<Param> &params, const char *provider, RowSink &out)
{
    const std::int64_t code =
        requireParam(params, "PSM_COD_EMPR", provider).value.toInt("PSM_COD_EMPR");
    Database &db = ctx.db();
    // The company is bound as a parameter.
    const std::int64_t wanted = ctx.companyOrNone(code);
    // The bound value is the one companyOrNone() returned, not the client's code, so a refused
    // company ends as an empty result and not as an error.
    db.query("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR "
             "FROM GN_EMPRE WHERE COD_EMPR = "
                 + db.placeholder(1),
             {Value(wanted)}, out);
}

} // namespace

// The command text is ignored: the statement is fixed.
Packet DtsGnEmpre::getRecords(RequestContext &ctx, const std::string &,
                              const std::vector<Param> &params)
{
    ResultSetSink rows;
    read(ctx, params, name(), rows);
    return packetFrom(rows.take(), &schema::gnEmpre());
}

void DtsGnEmpre::writeRecords(RequestContext &ctx, const std::string &commandText,
                              const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                              bool columnar)
{
    writeStraight(ctx, commandText, params, out, columnar, &schema::gnEmpre(),
                  [&](RowSink &writer) { read(ctx, params, name(), writer); });
}

} // namespace srv
