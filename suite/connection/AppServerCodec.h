#pragma once

// The one codec of the Qt side between the wire contract and the client dataset's packets and
// variants. Private to libsuite: only SDCOMConnection uses it.
#include "dazarova.pb.h"

#include <data/DataPacket.h>

#include <QVariant>

#include <optional>
#include <string_view>

namespace AppServerCodec {

// Null is the invalid (or a null) QVariant; a QVariantList is a variant array (low bound 0).
void toProto(const QVariant &value, dazarova::v1::Value *out);
// Date-times become QDateTime (local), arrays QVariantList; a typed field gives its own kind
// (16/32-bit integers as int).
QVariant fromProto(const dazarova::v1::Value &value,
                   data::FieldType type = data::FieldType::Unknown);

data::DataPacket fromProto(const dazarova::v1::DataPacket &packet);
// A packet from its encoded bytes, read straight into the column store where its columns are as
// the server writes them, else through the message; the same packet either way. Null when the
// bytes are not a packet.
std::optional<data::DataPacket> packetFromWire(std::string_view bytes);
// A GetRecords reply as it came: every field but the packet into rest, the packet's bytes left
// in place (empty when it has none, or when it had to be read into rest as a message). False
// when the bytes are not a reply.
bool splitReply(std::string_view bytes, dazarova::v1::GetRecordsReply *rest,
                std::string_view &packet);
void toProto(const data::Param &param, dazarova::v1::Param *out);
void toProto(const data::Delta &delta, dazarova::v1::ApplyUpdatesRequest *out);

data::FieldType fieldType(dazarova::v1::FieldType type);

} // namespace AppServerCodec
