#pragma once

#include "providers/Provider.h"

namespace srv {

// The assignments: reads with the client's command text over NM_ADESI, restricted to the user's
// companies; updates in one transaction, found by key and original values, so that a row another
// user changed since it was read is refused and not overwritten.
class DtsPNmAdesi final : public Provider
{
public:
    Packet getRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params) override;
    void writeRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                      bool columnar) override;
    ApplyOutcome applyUpdates(RequestContext &ctx, const Delta &delta, int maxErrors) override;
    const char *name() const override { return "DtsPNmAdesi"; }
};

} // namespace srv
