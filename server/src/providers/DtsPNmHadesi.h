#pragma once

#include "providers/Provider.h"

namespace srv {

// Reads the history of the assignments; the command text is not used, the parameters choose:
//   COD_EMPR, TIP_JEDE, COD_JEDE     the history of one record, oldest first;
//   COD_EMPR, DESDE, HASTA           the company's history in that span of dates, oldest first;
//   COD_EMPR, A_LA_FECHA             the company's assignments as they stood at that moment,
//                                    in the columns of NM_ADESI.
// History rows carry the designation's name (NOM_JEDE) and the nodes' names before and after
// (A_NOM_NIVE, N_NOM_NIVE). A company the user may not use has no history.
class DtsPNmHadesi final : public Provider
{
public:
    Packet getRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params) override;
    void writeRecords(RequestContext &ctx, const std::string &commandText,
                      const std::vector<Param> &params, dazarova::v1::DataPacket *out,
                      bool columnar) override;
    const char *name() const override { return "DtsPNmHadesi"; }
};

} // namespace srv
