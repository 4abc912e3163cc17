#pragma once

#include "providers/Provider.h"

namespace srv {

// The notes users keep on records: one per company, form and record key (ZU_NOTAS). Reading
// takes the parameters PSM_COD_EMPR, PSM_NOM_FORM and PSM_CLA_REGI and answers the note, if
// any, with who wrote it last and when. Writing inserts, changes or deletes notes; the user and
// the time are the session's and the server's, whatever the client sent, and a note changed by
// someone else since it was read is refused, not overwritten. A company the user may not use
// has no notes and takes none.
class DtsPNotas final : public Provider
{
public:
    Packet getRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params) override;
    void writeRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                      bool columnar) override;
    ApplyOutcome applyUpdates(RequestContext &ctx, const Delta &delta, int maxErrors) override;
    const char *name() const override { return "DtsPNotas"; }
};

} // namespace srv
