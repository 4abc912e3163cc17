#pragma once

#include "providers/Provider.h"

namespace srv {

// The ad-hoc provider: a complete SELECT from the client over the tables the module reads, run
// read-only and bounded in time.
class DtsPTemporal final : public Provider
{
public:
    Packet getRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params) override;
    void writeRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                      bool columnar) override;
    const char *name() const override { return "DtsPTemporal"; }
    // Every table a statement may read.
    const std::vector<std::string> &versionedTables() const override
    {
        return schema::moduleTables();
    }
};

} // namespace srv
