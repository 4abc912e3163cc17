#pragma once

#include "dazarova.pb.h"
#include "db/Value.h"
#include "providers/Delta.h"
#include "providers/Provider.h"

namespace srv::codec {

// The server's one codec between the wire contract and its own types.
void toProto(const Value &in, dazarova::v1::Value *out);
Value fromProto(const dazarova::v1::Value &in);
// columnar: fill DataPacket.columns instead of rows (falls back to rows when a value does not fit
// its field's kind). The packet's values are taken, not copied.
void toProto(Packet &&in, dazarova::v1::DataPacket *out, bool columnar = false);
std::vector<Param> fromProto(const google::protobuf::RepeatedPtrField<dazarova::v1::Param> &in);
Delta fromProto(const dazarova::v1::ApplyUpdatesRequest &in);

} // namespace srv::codec
