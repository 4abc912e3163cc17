#include "providers/DtsGnEmpre.h"

#include "Errors.h"

namespace srv {

Packet DtsGnEmpre::getRecords(RequestContext &ctx, const std::string &,
                              const std::vector<Param> &params)
{
    const std::int64_t code =
        requireParam(params, "PSM_COD_EMPR", name()).value.toInt("PSM_COD_EMPR");
    Database &db = ctx.db();
    // The company is bound as a parameter.
    const std::int64_t wanted = ctx.companyOrNone(code);
    ResultSet rs = db.query("SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR "
                            "FROM GN_EMPRE WHERE COD_EMPR = "
                                + db.placeholder(1),
                            {Value(wanted)});
    return packetFrom(std::move(rs), &schema::gnEmpre());
}

} // namespace srv
