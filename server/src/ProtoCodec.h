#pragma once

#include "dazarova.pb.h"
#include "db/Database.h"
#include "db/Value.h"
#include "providers/Delta.h"
#include "providers/Provider.h"

#include <functional>
#include <stdexcept>

namespace srv::codec {

// The server's one codec between the wire contract and its own types.
void toProto(const Value &in, dazarova::v1::Value *out);
Value fromProto(const dazarova::v1::Value &in);
// columnar: fill DataPacket.columns instead of rows (falls back to rows when a value does not fit
// its field's kind). The packet's values are taken, not copied.
void toProto(Packet &&in, dazarova::v1::DataPacket *out, bool columnar = false);
std::vector<Param> fromProto(const google::protobuf::RepeatedPtrField<dazarova::v1::Param> &in);
Delta fromProto(const dazarova::v1::ApplyUpdatesRequest &in);

// Sets the reply's packet from its encoding (AnswerCache::encoded), which goes out as it is instead
// of being decoded into the reply and encoded again. packedTexts: the client reads packed texts;
// for one that does not, the packet is decoded and its texts unpacked.
void setEncodedPacket(dazarova::v1::GetRecordsReply *reply, const std::string &wire,
                      bool packedTexts);

// A columnar packet's packed texts (ColumnData.text_bytes) as one string a row (texts), for a
// client that did not ask for them packed.
void unpackTexts(dazarova::v1::DataPacket *packet);

// Writes an answer straight into DataPacket.columns, each value into the array of its field's
// kind (texts packed), fields as packetField() makes them, an integer field widened when a value
// does not fit its declared width (see integerWidth()). A value of another kind (text in an
// integer column of SQLite) has no columnar form: the writer throws DoesNotFit and the answer must
// go as rows.
class ColumnWriter final : public RowSink
{
public:
    struct DoesNotFit : std::runtime_error
    {
        DoesNotFit()
            : std::runtime_error("value outside its column's kind")
        {
        }
    };

    ColumnWriter(dazarova::v1::DataPacket *out, const TableDef *table);
    // Called with the answer's columns before any value is written; it may throw to refuse the
    // answer before it is read.
    void checkColumnsWith(std::function<void(const std::vector<Column> &)> check)
    {
        m_check = std::move(check);
    }

    void begin(const std::vector<Column> &columns) override;
    void reserve(size_t rows) override;
    void define(size_t c, const Column &column) override;
    void null(size_t c) override;
    void integer(size_t c, std::int64_t v) override;
    void real(size_t c, double v) override;
    void dateTime(size_t c, double days) override;
    void boolean(size_t c, bool v) override;
    void text(size_t c, std::string_view v) override;
    void blob(size_t c, std::string_view v) override;
    void end(size_t rows) override;

    enum class Kind { Ints, Floats, Blobs, Texts };
    static Kind kindOf(ColumnType t);

private:
    struct State
    {
        Kind kind = Kind::Texts;
        size_t values = 0;
        bool anyNull = false;
        std::int64_t least = 0; // of the integers written, for the field's width
        std::int64_t most = 0;
        dazarova::v1::ColumnData *column = nullptr; // its place in the packet, found once
        std::string *textBytes = nullptr;           // its packed texts, found once
    };
    dazarova::v1::ColumnData &cell(size_t c, Kind wanted, bool isNull = false);

    dazarova::v1::DataPacket *m_out;
    const TableDef *m_table;
    std::vector<Column> m_columns;
    std::vector<State> m_state;
    std::function<void(const std::vector<Column> &)> m_check;
};

// The type an answer's integer field goes out as: the declared one, or the narrowest wider one
// that holds every value from least to most. SQLite keeps any integer in any column; a client
// reading a SMALLINT or INTEGER field as 16 or 32 bits would otherwise show another number.
ColumnType integerWidth(ColumnType declared, std::int64_t least, std::int64_t most);

// Takes the rows marked in drop (one flag a row) out of a columnar packet, the others keeping
// their order.
void dropRows(dazarova::v1::DataPacket *packet, const std::vector<bool> &drop);

} // namespace srv::codec
