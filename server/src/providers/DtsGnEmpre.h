#pragma once

#include "providers/Provider.h"

namespace srv {

// The company header for the report: parameter PSM_COD_EMPR, one row of GN_EMPRE. A company the
// user may not use answers no row.
class DtsGnEmpre final : public Provider
{
public:
    Packet getRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params) override;
    void writeRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                      bool columnar) override;
    const char *name() const override { return "DtsGnEmpre"; }
};

} // namespace srv
