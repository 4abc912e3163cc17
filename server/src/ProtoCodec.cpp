/*
 * Turns the server's values, packets and change sets into protobuf messages and back. An answer
 * goes out either as rows of typed values or as columns, one array a column. Columns are filled by
 * ColumnWriter in a fixed order: begin(), then one call per cell with the cells of a column in row
 * order, then end(), which writes the fields once the values have been seen. A ready Packet goes
 * through toProto(), which settles the field types first and uses the writer only if
 * columnarFits() agrees. unpackTexts(), dropRows() and setEncodedPacket() work on packets already
 * in wire form.
 */
#include "ProtoCodec.h"

#include "Errors.h"
#include "Utf8.h"

#include <google/protobuf/unknown_field_set.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace srv::codec {
namespace pb = dazarova::v1;

// The setter is picked by the alternative the variant holds. An array calls back into this
// function for each item, so nested arrays keep their shape and each level its own low bound.
void toProto(const Value &in, pb::Value *out)
{
    struct Visitor
    {
        pb::Value *out;
        void operator()(std::monostate) const { out->set_null(true); }
        void operator()(std::int64_t v) const { out->set_int_value(v); }
        void operator()(double v) const { out->set_float_value(v); }
        // A stored byte sequence that is no UTF-8 would make the whole answer unreadable.
        void operator()(const std::string &v) const { out->set_text(utf8::repaired(v)); }
        void operator()(const Blob &v) const { out->set_blob(v.bytes); }
        void operator()(DateTime v) const { out->set_date_time(v.days); }
        void operator()(bool v) const { out->set_bool_value(v); }
        void operator()(const Array &v) const
        {
            auto *a = out->mutable_array();
            a->set_low_bound(v.lowBound);
            for (const Value &item : v.items)
                toProto(item, a->add_items());
        }
    };
    std::visit(Visitor {out}, in.data);
}

// A null and a message with no kind set both reach the default branch and come out as a default
// Value. Text is taken as received, without the repair that toProto() makes.
Value fromProto(const pb::Value &in)
{
    switch (in.kind_case()) {
    case pb::Value::kIntValue:
        return Value(std::int64_t(in.int_value()));
    case pb::Value::kFloatValue:
        return Value(in.float_value());
    case pb::Value::kText:
        return Value(in.text());
    case pb::Value::kBlob:
        return Value(Blob {in.blob()});
    case pb::Value::kDateTime:
        return Value(DateTime {in.date_time()});
    case pb::Value::kBoolValue:
        return Value(in.bool_value());
    case pb::Value::kArray: {
        Array a;
        a.lowBound = in.array().low_bound();
        for (const auto &item : in.array().items())
            a.items.push_back(fromProto(item));
        return Value(std::move(a));
    }
    default:
        return Value();
    }
}

namespace {
// A type without a counterpart on the wire goes out as unknown instead of failing the answer.
pb::FieldType typeOf(ColumnType t)
{
    switch (t) {
    case ColumnType::String:
        return pb::FIELD_TYPE_STRING;
    case ColumnType::SmallInt:
        return pb::FIELD_TYPE_SMALLINT;
    case ColumnType::Integer:
        return pb::FIELD_TYPE_INTEGER;
    case ColumnType::LargeInt:
        return pb::FIELD_TYPE_LARGEINT;
    case ColumnType::Float:
        return pb::FIELD_TYPE_FLOAT;
    case ColumnType::DateTime:
        return pb::FIELD_TYPE_DATETIME;
    case ColumnType::Blob:
        return pb::FIELD_TYPE_BLOB;
    case ColumnType::Boolean:
        return pb::FIELD_TYPE_BOOLEAN;
    default:
        return pb::FIELD_TYPE_UNKNOWN;
    }
}

// Rows and columns both get their field definitions here, so the two forms describe a field alike.
// The name is repaired because a protobuf string that is no UTF-8 can make the message unreadable.
void writeField(const PacketField &f, pb::FieldDef *d)
{
    d->set_name(utf8::repaired(f.name));
    d->set_type(typeOf(f.type));
    d->set_size(f.size);
    d->set_fixed(f.fixed);
    d->set_required(f.required);
    d->set_provider_flags(f.flags);
}
} // namespace

// Booleans share the integer array as 0 and 1, date-times the float array as days, and a type not
// listed counts as text. columnarFits() and the writer both depend on this mapping.
ColumnWriter::Kind ColumnWriter::kindOf(ColumnType t)
{
    switch (t) {
    case ColumnType::SmallInt:
    case ColumnType::Integer:
    case ColumnType::LargeInt:
    case ColumnType::Boolean:
        return Kind::Ints;
    case ColumnType::Float:
    case ColumnType::DateTime:
        return Kind::Floats;
    case ColumnType::Blob:
        return Kind::Blobs;
    default:
        return Kind::Texts;
    }
}

ColumnWriter::ColumnWriter(pb::DataPacket *out, const TableDef *table)
    : m_out(out)
    , m_table(table)
{
}

void ColumnWriter::begin(const std::vector<Column> &columns)
{
    // Runs before anything is added, so a refusal by exception leaves the packet as it was.
    if (m_check)
        m_check(columns);
    m_columns = columns;
    m_state.assign(columns.size(), State {});
    for (size_t c = 0; c < columns.size(); ++c) {
        m_state[c].kind = kindOf(packetField(columns[c], m_table).type);
        // This pointer can be kept: a repeated message field holds its elements by pointer, so
        // adding later columns does not move the earlier ones.
        m_state[c].column = m_out->add_columns();
    }
}

void ColumnWriter::reserve(size_t rows)
{
    // Protobuf counts in int, so a larger number is cut to the largest int. This sets capacity
    // only and adds no entries; for texts just the sizes are reserved, as the total of their bytes
    // is not known yet.
    const int n = int(std::min<size_t>(rows, std::numeric_limits<int>::max()));
    for (State &s : m_state) {
        switch (s.kind) {
        case Kind::Ints:
            s.column->mutable_ints()->Reserve(n);
            break;
        case Kind::Floats:
            s.column->mutable_floats()->Reserve(n);
            break;
        case Kind::Blobs:
            s.column->mutable_blobs()->Reserve(n);
            break;
        case Kind::Texts:
            s.column->mutable_text_sizes()->Reserve(n);
            break;
        }
    }
}

// The new kind holds for the cells written from here on, and end() takes the field's definition
// from the replaced column. The place in the packet and the counters stay.
void ColumnWriter::define(size_t c, const Column &column)
{
    m_columns[c] = column;
    m_state[c].kind = kindOf(packetField(column, m_table).type);
}

// Every row has an entry in the kind's array; the nulls array is there only once a column has
// a Null, and then covers every row.
pb::ColumnData &ColumnWriter::cell(size_t c, Kind wanted, bool isNull)
{
    // A value of the wrong kind throws before any array or counter changes. Callers add their
    // value after this returns, which keeps the marks, the counter and the array in step.
    State &s = m_state[c];
    if (!isNull && s.kind != wanted)
        throw DoesNotFit();
    pb::ColumnData &col = *s.column;
    // The first Null also marks the rows before it. After the values 7 and 8, values is 2, so
    // nulls becomes false, false, and the step below adds true for the third row.
    if (isNull && !s.anyNull) {
        s.anyNull = true;
        col.mutable_nulls()->Resize(int(s.values), false);
    }
    if (s.anyNull)
        col.add_nulls(isNull);
    ++s.values;
    return col;
}

void ColumnWriter::null(size_t c)
{
    // The column's own kind is passed, so this call cannot throw DoesNotFit. The placeholder added
    // below keeps entry r of the array belonging to row r.
    pb::ColumnData &col = cell(c, m_state[c].kind, true);
    switch (m_state[c].kind) {
    case Kind::Ints:
        col.add_ints(0);
        break;
    case Kind::Floats:
        col.add_floats(0.0);
        break;
    case Kind::Blobs:
        col.add_blobs();
        break;
    case Kind::Texts:
        col.add_text_sizes(0);
        break;
    }
}

void ColumnWriter::integer(size_t c, std::int64_t v)
{
    // An integer in a float column is the same number; a float in an integer column is not.
    State &s = m_state[c];
    // The common cell, written without the way through cell(): its kind, and no Null so far.
    if (s.kind == Kind::Ints && !s.anyNull) {
        ++s.values;
        s.column->add_ints(v);
        s.least = std::min(s.least, v);
        s.most = std::max(s.most, v);
        return;
    }
    if (s.kind == Kind::Floats) {
        cell(c, Kind::Floats).add_floats(double(v));
        return;
    }
    // Reached by an integer column that has had a Null, and by blob and text columns, for which
    // cell() throws before least and most are touched.
    cell(c, Kind::Ints).add_ints(v);
    s.least = std::min(s.least, v);
    s.most = std::max(s.most, v);
}

void ColumnWriter::real(size_t c, double v)
{
    cell(c, Kind::Floats).add_floats(v);
}

void ColumnWriter::dateTime(size_t c, double days)
{
    cell(c, Kind::Floats).add_floats(days);
}

// 0 and 1 fit every integer width, so least and most need no update.
void ColumnWriter::boolean(size_t c, bool v)
{
    cell(c, Kind::Ints).add_ints(v ? 1 : 0);
}

void ColumnWriter::text(size_t c, std::string_view v)
{
    State &s = m_state[c];
    // As for integer(): the common cell without the way through cell().
    pb::ColumnData *col = s.column;
    // cell() counts the row itself, so the counter is raised by hand on the direct path only.
    if (s.kind == Kind::Texts && !s.anyNull)
        ++s.values;
    else
        col = &cell(c, Kind::Texts);
    // A stored byte sequence that is no UTF-8 would make the client read the text wrongly.
    std::string repaired;
    // The repaired string is declared outside this block because v points into it until the append
    // below. The size stored is that of the repaired bytes, which can differ from the original
    // size.
    if (!utf8::isValid(v)) {
        repaired = utf8::repaired(v);
        v = repaired;
    }
    if (!s.textBytes)
        s.textBytes = col->mutable_text_bytes();
    s.textBytes->append(v);
    col->add_text_sizes(std::uint32_t(v.size()));
}

void ColumnWriter::blob(size_t c, std::string_view v)
{
    cell(c, Kind::Blobs).add_blobs(v.data(), v.size());
}

void ColumnWriter::end(size_t rows)
{
    // The width can be settled only now that all values are in: an Integer column that received
    // 3000000000 goes out as LargeInt. Fields are added in the order in which begin() added the
    // columns, so the two lists match by index.
    for (size_t c = 0; c < m_columns.size(); ++c) {
        PacketField f = packetField(m_columns[c], m_table);
        f.type = integerWidth(f.type, m_state[c].least, m_state[c].most);
        writeField(f, m_out->add_fields());
    }
    m_out->set_row_count(int(rows));
}

ColumnType integerWidth(ColumnType declared, std::int64_t least, std::int64_t most)
{
    const auto holds = [&](auto limits) { return least >= limits.min() && most <= limits.max(); };
    // The two tests chain. A SmallInt column with a most of 3000000000 becomes Integer here and
    // LargeInt in the next test, while one with 40000 stops at Integer. Other types pass
    // unchanged.
    if (declared == ColumnType::SmallInt && !holds(std::numeric_limits<std::int16_t>()))
        declared = ColumnType::Integer;
    if (declared == ColumnType::Integer && !holds(std::numeric_limits<std::int32_t>()))
        declared = ColumnType::LargeInt;
    return declared;
}

namespace {

template<class Repeated>
void keepUndropped(Repeated &values, const std::vector<bool> &drop)
{
    // A column fills the arrays of its own kind; the rest are empty and need no pass.
    if (values.empty())
        return;
    int kept = 0;
    // kept never runs ahead of r, so kept entries move forward in order and dropped ones drift to
    // the end. With 5, 6, 7 and the second dropped, the swaps give 5, 7, 6, and cutting at 2
    // leaves 5, 7.
    for (int r = 0; r < values.size(); ++r)
        if (!drop[size_t(r)])
            values.SwapElements(kept++, r);
    values.Truncate(kept);
}

// Strings are held by pointer, so a swap moves no text. This container has no Truncate(), hence
// the DeleteSubrange() at the end.
template<>
void keepUndropped(google::protobuf::RepeatedPtrField<std::string> &values,
                   const std::vector<bool> &drop)
{
    int kept = 0;
    for (int r = 0; r < values.size(); ++r)
        if (!drop[size_t(r)])
            values.SwapElements(kept++, r);
    values.DeleteSubrange(kept, values.size() - kept);
}

// The packed texts of the kept rows, moved up in place over those of the dropped ones.
void keepUndroppedBytes(pb::ColumnData &col, const std::vector<bool> &drop)
{
    std::string &bytes = *col.mutable_text_bytes();
    size_t from = 0, to = 0;
    // With sizes 2, 3, 4 and the second row dropped, the first 2 bytes stay, from reaches 5, the
    // last 4 bytes move to offset 2, and the string is cut to 6. Source and target can overlap,
    // which memmove allows and memcpy does not.
    for (int r = 0; r < col.text_sizes_size(); ++r) {
        const size_t size = col.text_sizes(r);
        if (!drop[size_t(r)]) {
            std::memmove(bytes.data() + to, bytes.data() + from, size);
            to += size;
        }
        from += size;
    }
    bytes.resize(to);
}

} // namespace

void dropRows(pb::DataPacket *packet, const std::vector<bool> &drop)
{
    // drop needs exactly one flag a row: the unmarked rows are compared with the packet's row
    // count, and equal numbers mean there is nothing to take out.
    const int kept = int(std::count(drop.begin(), drop.end(), false));
    if (kept == packet->row_count())
        return;
    for (pb::ColumnData &col : *packet->mutable_columns()) {
        keepUndropped(*col.mutable_nulls(), drop);
        keepUndropped(*col.mutable_ints(), drop);
        keepUndropped(*col.mutable_floats(), drop);
        keepUndropped(*col.mutable_texts(), drop);
        // Must come before text_sizes is compacted, because the byte ranges are found by adding up
        // the sizes of all rows, dropped ones included.
        keepUndroppedBytes(col, drop);
        keepUndropped(*col.mutable_text_sizes(), drop);
        keepUndropped(*col.mutable_blobs(), drop);
        // A column whose Nulls all went needs no marks.
        if (std::none_of(col.nulls().begin(), col.nulls().end(), [](bool n) { return n; }))
            col.clear_nulls();
    }
    packet->set_row_count(kept);
}

namespace {

// Mirrors what the writer accepts: an integer may go into a float array, but a real may not go
// into an integer one. An array value fits no kind and so sends the packet out as rows.
bool fits(ColumnWriter::Kind k, const Value &v)
{
    using Kind = ColumnWriter::Kind;
    if (v.isNull())
        return true;
    switch (k) {
    case Kind::Ints:
        return v.is<std::int64_t>() || v.is<bool>();
    case Kind::Floats:
        return v.is<double>() || v.is<DateTime>() || v.is<std::int64_t>();
    case Kind::Blobs:
        return v.is<Blob>();
    default:
        return v.is<std::string>();
    }
}

// Every value is checked before any is taken, so that a packet that does not fit the columnar
// form goes out as rows untouched.
bool columnarFits(const Packet &in)
{
    for (size_t c = 0; c < in.fields.size(); ++c) {
        const ColumnWriter::Kind k = ColumnWriter::kindOf(in.fields[c].type);
        for (const Row &r : in.rows)
            if (!fits(k, r[c]))
                return false;
    }
    return true;
}

void writeColumns(const Packet &in, pb::DataPacket *out)
{
    // The writer takes columns; the fields the packet already has keep their definitions.
    std::vector<Column> columns(in.fields.size());
    for (size_t c = 0; c < in.fields.size(); ++c)
        columns[c].type = in.fields[c].type;
    // end() is not called on this writer: toProto() has already added the fields, and end() would
    // add them a second time. The row count it would have set is set below.
    ColumnWriter w(out, nullptr);
    w.begin(columns);
    // Going column by column works because the writer keeps a separate State for each.
    for (size_t c = 0; c < in.fields.size(); ++c)
        for (const Row &r : in.rows)
            w.value(c, r[c]);
    out->set_row_count(int(in.rows.size()));
}

} // namespace

void unpackTexts(pb::DataPacket *packet)
{
    for (pb::ColumnData &col : *packet->mutable_columns()) {
        if (col.text_sizes_size() == 0)
            continue;
        const std::string &bytes = col.text_bytes();
        // Bytes "abcde" with sizes 2, 0, 3 give "ab", "" and "cde". A Null has size 0 and becomes
        // an empty string, so texts keeps one entry a row and the marks in nulls still line up.
        size_t at = 0;
        for (const std::uint32_t size : col.text_sizes()) {
            // A packet this server wrote: the sizes add up to the bytes.
            col.add_texts(bytes.substr(at, size));
            at += size;
        }
        col.clear_text_sizes();
        col.clear_text_bytes();
    }
}

void setEncodedPacket(pb::GetRecordsReply *reply, const std::string &wire, bool packedTexts)
{
    // Protobuf merges repeated occurrences of a message field, so a packet left in the reply would
    // be mixed with the encoded one when the client reads it.
    reply->clear_packet();
    if (!packedTexts) {
        if (!reply->mutable_packet()->ParseFromString(wire))
            throw std::runtime_error("a kept answer does not decode");
        unpackTexts(reply->mutable_packet());
        return;
    }
    // The packet field, encoded, as a field the reply does not decode: written out after the
    // others byte for byte, and read by the client as the packet.
    *reply->GetReflection()->MutableUnknownFields(reply)->AddLengthDelimited(
        pb::GetRecordsReply::kPacketFieldNumber) = wire;
}

void toProto(Packet &&in, pb::DataPacket *out, bool columnar)
{
    // Each field's type is settled before any value goes out and stored back in the packet,
    // because the columnar test, the writer and the row loop all read it there. Values 3 and 2.5
    // in an Integer column make it Float; 3 and 40000 in a SmallInt column make it Integer.
    for (size_t c = 0; c < in.fields.size(); ++c) {
        PacketField &f = in.fields[c];
        std::int64_t least = 0, most = 0;
        bool real = false;
        if (f.type == ColumnType::SmallInt || f.type == ColumnType::Integer
            || f.type == ColumnType::LargeInt)
            for (const Row &r : in.rows) {
                if (c >= r.size())
                    continue;
                real = real || r[c].is<double>();
                if (r[c].is<std::int64_t>()) {
                    least = std::min(least, r[c].as<std::int64_t>());
                    most = std::max(most, r[c].as<std::int64_t>());
                }
            }
        // A real SQLite kept in an integer column goes as the number it is.
        f.type = real ? ColumnType::Float : integerWidth(f.type, least, most);
        writeField(f, out->add_fields());
    }
    // Tested after the types are settled: a column turned Float takes its reals and its integers,
    // where its declared integer type would have forced the whole packet into rows.
    if (columnar && columnarFits(in)) {
        writeColumns(in, out);
        return;
    }
    for (const Row &r : in.rows) {
        auto *row = out->add_rows();
        for (size_t i = 0; i < r.size(); ++i) {
            // Values are typed by their field: a date-time column always answers date_time.
            const Value &v = r[i];
            if (i < in.fields.size() && in.fields[i].type == ColumnType::DateTime && v.is<double>())
                toProto(Value(DateTime {v.as<double>()}), row->add_values());
            else
                toProto(v, row->add_values());
        }
    }
}

std::vector<Param> fromProto(const google::protobuf::RepeatedPtrField<pb::Param> &in)
{
    std::vector<Param> out;
    for (const auto &p : in)
        out.push_back({p.name(), fromProto(p.value())});
    return out;
}

Delta fromProto(const pb::ApplyUpdatesRequest &in)
{
    Delta d;
    for (const auto &f : in.fields())
        d.fields.push_back({f.name(), f.provider_flags()});
    for (const auto &r : in.rows()) {
        DeltaRow row;
        switch (r.kind()) {
        case pb::DeltaRow::INSERT:
            row.kind = DeltaRow::Kind::Insert;
            break;
        case pb::DeltaRow::MODIFY:
            row.kind = DeltaRow::Kind::Modify;
            break;
        case pb::DeltaRow::DELETE:
            row.kind = DeltaRow::Kind::Delete;
            break;
        // A kind that is unset or unknown here refuses the whole request; the exception leaves the
        // function, so no partly filled Delta reaches the caller.
        default:
            throw RequestError(RequestError::Kind::InvalidArgument,
                               "Un registro de cambios no dice si es alta, modificación o baja");
        }
        row.clientId = r.client_id();
        for (const auto &v : r.original().values())
            row.original.push_back(fromProto(v));
        for (const auto &v : r.current().values())
            row.current.push_back(fromProto(v));
        row.changed.assign(r.changed().begin(), r.changed().end());
        d.rows.push_back(std::move(row));
    }
    return d;
}

} // namespace srv::codec
