// A packet read straight from its bytes is the packet the message form gives, for what the server
// writes and for what it does not (other encodings, other kinds of columns, rows); bytes that
// are not a packet are refused the same way, never read past their end.
#include <suite/connection/AppServerCodec.h>

#include <QDateTime>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/common.h>
#include <google/protobuf/wire_format_lite.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pb = dazarova::v1;
using google::protobuf::internal::WireFormatLite;

namespace {

// Deterministic serialization writes map entries in a fixed order, so two equal messages give
// equal bytes. The split-reply test relies on this when it compares packets by their encodings.
std::string encoded(const google::protobuf::MessageLite &m)
{
    std::string out;
    google::protobuf::io::StringOutputStream stream(&out);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    m.SerializeToCodedStream(&coded);
    return out;
}

// Size, required and provider flags are derived from the type, so the fields of one packet differ
// in what expectSame compares: a string gets size 40 and an integer is required. The returned
// pointer belongs to the packet.
pb::FieldDef *addField(pb::DataPacket &p, const char *name, pb::FieldType type)
{
    pb::FieldDef *f = p.add_fields();
    f->set_name(name);
    f->set_type(type);
    f->set_size(type == pb::FIELD_TYPE_STRING ? 40 : 0);
    f->set_required(type == pb::FIELD_TYPE_INTEGER);
    f->set_provider_flags(3);
    return f;
}

// Writes a text column as three parallel parts: a null flag and a size per row, and the texts
// joined without separators. "ab", Null, "" give flags 0 1 0, sizes 2 0 0 and the bytes "ab". A
// Null and an empty text both have size 0, so the flag alone tells them apart.
void addTexts(pb::ColumnData *c, const std::vector<std::optional<std::string>> &texts)
{
    for (const auto &t : texts) {
        c->add_nulls(!t);
        // The size counts UTF-8 bytes, not characters: "Área de niñez 1" has 15 characters and 17
        // bytes.
        c->add_text_sizes(t ? uint32_t(t->size()) : 0);
        if (t)
            c->mutable_text_bytes()->append(*t);
    }
}

// As the server writes a tree's level answer: integers of three widths (one beyond its declared
// field), Nulls, reals, booleans, texts ASCII and not, empty and repeated.
pb::DataPacket levelPacket(int rows = 300)
{
    pb::DataPacket p;
    addField(p, "RMT_ANIV", pb::FIELD_TYPE_INTEGER);
    addField(p, "NUM_NIVE", pb::FIELD_TYPE_SMALLINT);
    addField(p, "WIDE", pb::FIELD_TYPE_INTEGER);
    addField(p, "NOM_NIVE", pb::FIELD_TYPE_STRING);
    addField(p, "PESO", pb::FIELD_TYPE_FLOAT);
    addField(p, "ACTIVO", pb::FIELD_TYPE_BOOLEAN);
    addField(p, "OTRO", pb::FIELD_TYPE_UNKNOWN);
    p.set_row_count(rows);
    std::vector<pb::ColumnData *> c;
    // One column per field, in the order of the addField calls above; the indexes into c below
    // depend on that order.
    for (int i = 0; i < p.fields_size(); ++i)
        c.push_back(p.add_columns());
    std::vector<std::optional<std::string>> names, others;
    for (int r = 0; r < rows; ++r) {
        const bool null = r % 17 == 3;
        // Columns 3 and 6 are left out because addTexts writes their null flags from the texts; a
        // second flag here would shift their rows.
        for (int k : {0, 1, 2, 4, 5})
            c[size_t(k)]->add_nulls(null);
        // A Null row still adds a 0, which keeps the value of row r at index r. The values run
        // from -70000 to 229000 over 300 rows.
        c[0]->add_ints(null ? 0 : r * 1000 - 70000);
        c[1]->add_ints(null ? 0 : r % 7 - 3);
        // Row 250 is not a Null row (250 % 17 is 12), so 2^40 really reaches this column, declared
        // as a plain integer. A packet of 250 rows or fewer never gets the wide value.
        c[2]->add_ints(null ? 0 : (r == 250 ? (int64_t(1) << 40) : -r));
        c[4]->add_floats(null ? 0 : r * 0.25 - 9);
        c[5]->add_ints(null ? 0 : r % 2);
        // The order of the tests decides rows that match several: row 143 (11 * 13) is Null, row
        // 55 (5 * 11) is empty. Row 5 becomes "Área de niñez 1" and row 13 Null, and the first
        // test checks both by value.
        if (r % 13 == 0)
            names.emplace_back(std::nullopt);
        else if (r % 11 == 0)
            names.emplace_back(std::string());
        else if (r % 5 == 0)
            names.emplace_back("Área de niñez " + std::to_string(r % 4));
        else
            names.emplace_back("Unidad " + std::to_string(r % 9));
        others.push_back(r % 3 ? std::optional<std::string>("x" + std::to_string(r))
                               : std::nullopt);
    }
    addTexts(c[3], names);
    addTexts(c[6], others);
    return p;
}

// What the message form gives for the bytes: a packet, nothing (not a packet) or a refusal
// while filling the store; compared field by field and value by value.
struct Outcome
{
    bool parsed = false;
    // Set when filling the store throws; parsed then stays false, since the exception comes before
    // it is assigned. Both flags false means that the bytes are not a packet.
    bool refused = false;
    data::DataPacket packet;
};

// Turns a reading into a comparable result. Just std::out_of_range counts as a refusal; an
// exception of another type escapes and fails the test.
Outcome outcome(const std::function<std::optional<data::DataPacket>()> &read)
{
    Outcome o;
    try {
        std::optional<data::DataPacket> p = read();
        o.parsed = bool(p);
        if (p)
            o.packet = *p;
    } catch (const std::out_of_range &) {
        o.refused = true;
    }
    return o;
}

// The reference reading: protobuf parses the whole message, then the codec converts it. A failed
// parse gives no packet, while an out_of_range from the conversion passes through to outcome as a
// refusal.
Outcome messageForm(const std::string &bytes)
{
    return outcome([&]() -> std::optional<data::DataPacket> {
        pb::DataPacket m;
        if (!m.ParseFromString(bytes))
            return std::nullopt;
        return AppServerCodec::fromProto(m);
    });
}

Outcome straight(const std::string &bytes)
{
    return outcome([&] { return AppServerCodec::packetFromWire(bytes); });
}

// A failed ASSERT leaves this function but not the caller's loop, so the remaining cases still
// run; the trace names the one that failed.
void expectSame(const Outcome &a, const Outcome &b, const std::string &what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(a.parsed, b.parsed);
    ASSERT_EQ(a.refused, b.refused);
    // Refused readings stop here too, as their parsed is false; there is no packet to compare.
    if (!a.parsed)
        return;
    ASSERT_EQ(a.packet.fields.size(), b.packet.fields.size());
    for (qsizetype i = 0; i < a.packet.fields.size(); ++i) {
        const data::FieldDef &x = a.packet.fields[i], &y = b.packet.fields[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.type, y.type) << i;
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.fixed, y.fixed);
        EXPECT_EQ(x.required, y.required);
        EXPECT_EQ(x.providerFlags, y.providerFlags);
    }
    // Both packets must hold their data the same way, as columns or as rows, even where the values
    // read alike.
    EXPECT_EQ(bool(a.packet.columns), bool(b.packet.columns));
    ASSERT_EQ(a.packet.rowCount(), b.packet.rowCount());
    for (int r = 0; r < a.packet.rowCount(); ++r) {
        const data::Row x = a.packet.row(r), y = b.packet.row(r);
        ASSERT_EQ(x.size(), y.size());
        for (qsizetype c = 0; c < x.size(); ++c) {
            ASSERT_EQ(x[c].isNull(), y[c].isNull()) << "row " << r << " column " << c;
            // QVariant can find an int and a qlonglong of the same value equal, so the type is
            // compared on its own.
            ASSERT_EQ(x[c].typeId(), y[c].typeId()) << "row " << r << " column " << c;
            // A changed byte may make a NaN, equal to itself only bit for bit.
            if (x[c].typeId() == QMetaType::Double)
                ASSERT_EQ(std::bit_cast<quint64>(x[c].toDouble()),
                          std::bit_cast<quint64>(y[c].toDouble()))
                    << "row " << r << " column " << c;
            else
                ASSERT_EQ(x[c], y[c]) << "row " << r << " column " << c;
        }
    }
}

// Writes one field by hand as tag, length and bytes: field 2 with "etiqueta" gives 0x12, 0x08 and
// the eight letters.
std::string lengthDelimited(int number, const std::string &bytes)
{
    std::string out;
    google::protobuf::io::StringOutputStream stream(&out);
    {
        // The inner block ends the coded stream before out is returned; its destructor gives back
        // the unused part of the buffer, which would otherwise trail the string.
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_LENGTH_DELIMITED));
        coded.WriteVarint32(uint32_t(bytes.size()));
        coded.WriteString(bytes);
    }
    return out;
}

// Writes the tag and the value as plain varints: field 3 with 1 gives 0x18 0x01. A signed ZigZag
// field needs its value encoded by the caller first.
std::string varintField(int number, uint64_t value)
{
    std::string out;
    google::protobuf::io::StringOutputStream stream(&out);
    {
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.WriteTag(WireFormatLite::MakeTag(number, WireFormatLite::WIRETYPE_VARINT));
        coded.WriteVarint64(value);
    }
    return out;
}

} // namespace

TEST(PacketBytes, ReadStraightAsTheMessageFormReadsThem)
{
    const pb::DataPacket level = levelPacket();
    // Column 1 of the level packet: its integers again, written one by one (unpacked).
    std::string unpackedInts;
    // These integers are ZigZag encoded: row 0 holds -3, which goes out as 5. Each value carries
    // its own tag, Nulls' zeros included.
    for (int r = 0; r < level.row_count(); ++r)
        unpackedInts += varintField(2, WireFormatLite::ZigZagEncode64(level.columns(1).ints(r)));
    std::string levelWithUnpacked;
    // The packet is put together by hand, fields as number 1, columns as 3 and the row count as 4,
    // so that one column can be encoded differently from the rest.
    for (int i = 0; i < level.fields_size(); ++i)
        levelWithUnpacked += lengthDelimited(1, encoded(level.fields(i)));
    for (int i = 0; i < level.columns_size(); ++i) {
        // Works on a copy: column 1 loses its packed integers but keeps its null flags, and the
        // unpacked ones are appended within the same column message.
        pb::ColumnData c = level.columns(i);
        if (i == 1)
            c.clear_ints();
        levelWithUnpacked += lengthDelimited(3, encoded(c) + (i == 1 ? unpackedInts : ""));
    }
    levelWithUnpacked += varintField(4, uint64_t(level.row_count()));
    // The packed integers of column 0 in two pieces, which read as one.
    std::string split;
    for (int i = 0; i < level.fields_size(); ++i)
        split += lengthDelimited(1, encoded(level.fields(i)));
    for (int i = 0; i < level.columns_size(); ++i) {
        pb::ColumnData c = level.columns(i);
        if (i != 0) {
            split += lengthDelimited(3, encoded(c));
            continue;
        }
        pb::ColumnData first, second;
        // Rows 0 to 99 go to the first piece and 100 to 299 to the second. Both messages hold
        // nothing but integers, so their encodings can be appended to the column's own; protobuf
        // joins repeated fields in the order met, hence first before second.
        for (int r = 0; r < c.ints_size(); ++r)
            (r < 100 ? first : second).add_ints(c.ints(r));
        c.clear_ints();
        split += lengthDelimited(3, encoded(c) + encoded(first) + encoded(second));
    }
    split += varintField(4, uint64_t(level.row_count()));

    pb::DataPacket texts, dates, rows, short_, unknown, empty, negative;
    addField(texts, "NOM", pb::FIELD_TYPE_STRING);
    texts.set_row_count(2);
    texts.add_columns()->add_texts("uno");
    texts.mutable_columns(0)->add_texts("dós");
    addField(dates, "ACT_HORA", pb::FIELD_TYPE_DATETIME);
    addField(dates, "FOTO", pb::FIELD_TYPE_BLOB);
    dates.set_row_count(2);
    dates.add_columns()->add_floats(45000.5);
    dates.mutable_columns(0)->add_floats(45001.25);
    // The length is given because the blob begins with a zero byte, at which a plain literal would
    // end. The second row has no blob.
    dates.add_columns()->add_blobs(std::string("\0\1\2", 3));
    addField(rows, "A", pb::FIELD_TYPE_INTEGER);
    rows.add_rows()->add_values()->set_int_value(7);
    rows.add_rows()->add_values()->set_null(true);
    // More rows than values: the missing ones read as Nulls.
    addField(short_, "A", pb::FIELD_TYPE_INTEGER);
    short_.set_row_count(3);
    short_.add_columns()->add_ints(5);
    unknown = levelPacket();
    pb::ColumnData *later = unknown.mutable_columns(0);
    later->GetReflection()->MutableUnknownFields(later)->AddVarint(99, 1);
    addField(negative, "A", pb::FIELD_TYPE_INTEGER);
    // The comparison asks that both readings treat a count below zero alike; it does not fix what
    // they make of it.
    negative.set_row_count(-4);
    negative.add_columns();

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"level", encoded(level)},
        {"unpacked integers", levelWithUnpacked},
        {"packed integers in two pieces", split},
        {"texts one by one", encoded(texts)},
        {"date-times and blobs", encoded(dates)},
        {"rows", encoded(rows)},
        {"fewer values than rows", encoded(short_)},
        {"a field of a later version", encoded(unknown)},
        {"no fields", encoded(empty)},
        {"a negative row count", encoded(negative)},
    };
    for (const auto &[what, bytes] : cases) {
        const Outcome want = messageForm(bytes);
        // Without this, a case that neither reading accepts would pass as equal.
        ASSERT_TRUE(want.parsed) << what;
        expectSame(want, straight(bytes), what);
    }
    // The level answer is what the server writes: it comes as columns, its integer field widened.
    const Outcome got = straight(encoded(level));
    ASSERT_TRUE(got.packet.columns);
    EXPECT_EQ(got.packet.fields[1].type, data::FieldType::SmallInt);
    // Row 250 holds 2^40, so the declared integer comes back as a large one. These checks name the
    // values themselves, which the comparison of two readings cannot do.
    EXPECT_EQ(got.packet.fields[2].type, data::FieldType::LargeInt);
    EXPECT_EQ(got.packet.row(250)[2], QVariant(qlonglong(1) << 40));
    EXPECT_EQ(got.packet.row(5)[3], QVariant(QStringLiteral("Área de niñez 1")));
    EXPECT_TRUE(got.packet.row(13)[3].isNull());
}

TEST(PacketBytes, BytesThatAreNotAPacketAreRefusedAlike)
{
    google::protobuf::LogSilencer quiet; // of the texts that are not UTF-8
    // With 40 rows the wide value of row 250 is absent. The cuts below parse every shorter prefix
    // twice, so the work grows with the square of this length.
    const std::string bytes = encoded(levelPacket(40));
    // Every cut, and a byte changed at many places: whatever the message form makes of it, the
    // straight reading makes the same, and reads nothing past the bytes.
    for (size_t n = 0; n < bytes.size(); ++n) {
        const std::string cut(bytes.data(), n); // copied: a read past it is seen
        expectSame(messageForm(cut), straight(cut), "cut at " + std::to_string(n));
    }
    for (size_t at = 0; at < bytes.size(); at += 3) {
        for (unsigned char b : {0x00, 0x80, 0xff, 0x07, 0x1a}) {
            std::string changed = bytes;
            changed[at] = char(b);
            expectSame(messageForm(changed), straight(changed),
                       "byte " + std::to_string(at) + " = " + std::to_string(b));
        }
    }
    // Sizes that run past the texts' bytes are refused while filling the store.
    pb::DataPacket p;
    addField(p, "NOM", pb::FIELD_TYPE_STRING);
    p.set_row_count(2);
    p.add_columns()->set_text_bytes("abc");
    // The first text takes 2 of the 3 bytes; the second asks for 5 with 1 left.
    p.mutable_columns(0)->add_text_sizes(2);
    p.mutable_columns(0)->add_text_sizes(5);
    // Checked on its own, because the comparison below would also hold if neither reading refused.
    EXPECT_TRUE(straight(encoded(p)).refused);
    expectSame(messageForm(encoded(p)), straight(encoded(p)), "sizes past the bytes");
}

TEST(PacketBytes, AReplyGivesItsPacketBytesAndTheRest)
{
    const std::string packet = encoded(levelPacket());
    pb::GetRecordsReply whole;
    *whole.mutable_packet() = levelPacket();
    whole.set_tag("etiqueta");
    // The reply without its packet: field 2 is the tag and field 3 the unchanged flag, which the
    // message above leaves unset.
    const std::string tail = lengthDelimited(2, "etiqueta") + varintField(3, 1);
    struct Case
    {
        const char *what;
        std::string bytes;
        bool ok;
        std::string packet; // the bytes left in place
        bool merged;        // the packet read into the rest
        const char *tag;
        bool unchanged;
    };
    const std::vector<Case> cases = {
        {"as the server writes it", encoded(whole), true, packet, false, "etiqueta", false},
        {"unchanged, no packet", tail, true, "", false, "etiqueta", true},
        {"packet last, a later field", tail + varintField(40, 9) + lengthDelimited(1, packet), true,
         packet, false, "etiqueta", true},
        {"the packet twice", lengthDelimited(1, packet) + lengthDelimited(1, packet) + tail, true,
         "", true, "etiqueta", true},
        {"cut inside the packet", lengthDelimited(1, packet).substr(0, 100), false, "", false, "",
         false},
        {"a tag of field 0", std::string("\x00\x01", 2), false, "", false, "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pb::GetRecordsReply rest;
        // A view of the packet's bytes inside c.bytes, so it is good for as long as the case
        // lives.
        std::string_view bytes;
        ASSERT_EQ(AppServerCodec::splitReply(c.bytes, &rest, bytes), c.ok);
        // After a failed split neither the rest nor the view is looked at.
        if (!c.ok)
            continue;
        EXPECT_EQ(std::string(bytes), c.packet);
        EXPECT_EQ(rest.has_packet(), c.merged);
        EXPECT_EQ(rest.tag(), c.tag);
        EXPECT_EQ(rest.unchanged(), c.unchanged);
        if (c.merged) {
            // Protobuf merges a message field that comes twice: the repeated parts are joined,
            // giving 14 fields here instead of 7. The split must give the same packet as a full
            // parse.
            pb::GetRecordsReply want;
            ASSERT_TRUE(want.ParseFromString(c.bytes));
            EXPECT_EQ(encoded(rest.packet()), encoded(want.packet()));
        }
    }
}
