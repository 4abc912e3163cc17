/*
 * Translates between the client's data types and the protobuf messages of the application server,
 * in both directions. Answers arrive as rows or as columns; columnar ones go into a column store,
 * if possible straight from the wire bytes without building a message first. That fast path gives
 * up on whatever it does not handle, and the same bytes are then parsed as a message, so both
 * paths must read a packet alike. Narrow integer fields are widened before the values are stored,
 * because the store is laid out by field type. Requests go out as parameters and as deltas of
 * changed rows.
 */
#include "AppServerCodec.h"

#include <data/ColumnStore.h>
#include <rtl/DateTime.h>

#include <QDate>
#include <QDateTime>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace AppServerCodec {
namespace pb = dazarova::v1;

// The variant's own type decides the kind sent, not the type of any field. Lists call back into
// this function for each item, so nested lists work too.
void toProto(const QVariant &value, pb::Value *out)
{
    if (!value.isValid() || value.isNull()) {
        out->set_null(true);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out->set_bool_value(value.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        out->set_int_value(value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        out->set_float_value(value.toDouble());
        return;
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        out->set_blob(b.constData(), size_t(b.size()));
        return;
    }
    case QMetaType::QDateTime:
        out->set_date_time(rtl::toDateTimeNumber(value.toDateTime()));
        return;
    // A bare date is sent as the first moment of that day in local time.
    case QMetaType::QDate:
        out->set_date_time(rtl::toDateTimeNumber(value.toDate().startOfDay()));
        return;
    case QMetaType::QVariantList: {
        // Taking the array first selects that kind even for an empty list, which therefore arrives
        // as an empty array and not as a missing value.
        auto *a = out->mutable_array();
        a->set_low_bound(0);
        for (const QVariant &item : value.toList())
            toProto(item, a->add_items());
        return;
    }
    case QMetaType::QStringList: {
        auto *a = out->mutable_array();
        a->set_low_bound(0);
        for (const QString &item : value.toStringList())
            a->add_items()->set_text(item.toStdString());
        return;
    }
    default:
        out->set_text(value.toString().toStdString());
    }
}

// The field type matters just for integers; for the other kinds, the kind that was sent decides
// the variant's type.
QVariant fromProto(const pb::Value &value, data::FieldType type)
{
    using data::FieldType;
    switch (value.kind_case()) {
    case pb::Value::kIntValue:
        // A whole number sent for a Float field becomes a double, 5 turning into 5.0, so that the
        // field's values have one type.
        if (type == FieldType::Float)
            return QVariant(double(value.int_value()));
        // As int where it fits, as the narrow fields hold it; never cut to another number.
        if ((type == FieldType::SmallInt || type == FieldType::Integer
             || type == FieldType::Unknown)
            && data::ColumnStore::holds(FieldType::Integer, value.int_value()))
            return QVariant(int(value.int_value()));
        // Reached by LargeInt and the remaining types, and by a value too wide for int, such as
        // 5000000000 in an Integer field.
        return QVariant(qlonglong(value.int_value()));
    case pb::Value::kFloatValue:
        return QVariant(value.float_value());
    case pb::Value::kText:
        return QVariant(QString::fromStdString(value.text()));
    case pb::Value::kBlob:
        return QVariant(QByteArray(value.blob().data(), qsizetype(value.blob().size())));
    case pb::Value::kDateTime:
        return QVariant(rtl::fromDateTimeNumber(value.date_time()));
    case pb::Value::kBoolValue:
        return QVariant(value.bool_value());
    case pb::Value::kArray: {
        QVariantList list;
        for (const auto &item : value.array().items())
            list.append(fromProto(item));
        return QVariant(list);
    }
    // An explicit null and a value with no kind set both become an invalid variant.
    default:
        return QVariant();
    }
}

data::FieldType fieldType(pb::FieldType type)
{
    using data::FieldType;
    switch (type) {
    case pb::FIELD_TYPE_STRING:
        return FieldType::String;
    case pb::FIELD_TYPE_SMALLINT:
        return FieldType::SmallInt;
    case pb::FIELD_TYPE_INTEGER:
        return FieldType::Integer;
    case pb::FIELD_TYPE_LARGEINT:
        return FieldType::LargeInt;
    case pb::FIELD_TYPE_FLOAT:
        return FieldType::Float;
    case pb::FIELD_TYPE_DATETIME:
        return FieldType::DateTime;
    case pb::FIELD_TYPE_BLOB:
        return FieldType::Blob;
    case pb::FIELD_TYPE_BOOLEAN:
        return FieldType::Boolean;
    // A type not listed here becomes Unknown, whose columns are then read as text.
    default:
        return FieldType::Unknown;
    }
}

namespace {

// A column of a columnar answer as the answer holds it, whether it came as a message or was read
// straight from its bytes: the arrays of each kind and how many values each has.
struct ColumnView
{
    // The pointers are borrowed, so the message or the bytes behind them must outlive the view.
    const bool *nulls = nullptr;
    int nullCount = 0;
    const std::int64_t *ints = nullptr;
    int intCount = 0;
    const double *floats = nullptr;
    int floatCount = 0;
    // Texts come in two forms: one string per row, counted here, or one run of bytes with a list
    // of sizes, described by the next fields.
    int textCount = 0;
    const char *textBytes = nullptr;
    qsizetype textByteCount = 0;
    const std::uint32_t *textSizes = nullptr;
    int textSizeCount = 0;
    // The column as a message, for the kinds taken value by value; null when read straight.
    const pb::ColumnData *message = nullptr;
};

// Copies no values: the view points into the message, and keeps the message itself for the columns
// that are read one value at a time.
ColumnView viewOf(const pb::ColumnData &col)
{
    ColumnView v;
    v.nulls = col.nulls().data();
    v.nullCount = col.nulls_size();
    v.ints = col.ints().data();
    v.intCount = col.ints_size();
    v.floats = col.floats().data();
    v.floatCount = col.floats_size();
    v.textCount = col.texts_size();
    v.textBytes = col.text_bytes().data();
    v.textByteCount = qsizetype(col.text_bytes().size());
    v.textSizes = col.text_sizes().data();
    v.textSizeCount = col.text_sizes_size();
    v.message = &col;
    return v;
}

data::FieldDef fieldDefOf(const pb::FieldDef &f)
{
    data::FieldDef d;
    d.name = QString::fromStdString(f.name());
    d.type = fieldType(f.type());
    d.size = f.size();
    d.fixed = f.fixed();
    d.required = f.required();
    d.providerFlags = f.provider_flags();
    return d;
}

// The field of a SMALLINT or INTEGER column that holds a wider integer (another peer may send
// one) widens, by the rule the server follows for its own answers: a value is never cut.
void widenIntegerField(const std::function<bool(data::FieldType)> &fitsAll, data::FieldType &type)
{
    using data::FieldType;
    // The second test sees the result of the first, so a field can widen twice: 70000 turns
    // SmallInt into Integer, and 5000000000 turns it into Integer and then LargeInt.
    if (type == FieldType::SmallInt && !fitsAll(type))
        type = FieldType::Integer;
    if (type == FieldType::Integer && !fitsAll(type))
        type = FieldType::LargeInt;
}

void widenColumnField(const ColumnView &col, data::FieldType &type)
{
    // Other types return before their integers are scanned.
    if (type != data::FieldType::SmallInt && type != data::FieldType::Integer)
        return;
    widenIntegerField(
        [&](data::FieldType t) { return data::ColumnStore::holdsAll(t, col.ints, col.intCount); },
        type);
}

// Whether a column goes into the store in one piece, without a value-by-value pass.
bool takenWhole(const ColumnView &col, data::FieldType type, int n)
{
    // An array longer than n still counts as whole, while a shorter one does not and is filled up
    // with nulls value by value.
    switch (type) {
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::LargeInt:
    case data::FieldType::Boolean:
        return col.intCount >= n;
    case data::FieldType::Float:
        return col.floatCount >= n;
    case data::FieldType::String:
    case data::FieldType::Unknown:
        // If there is a separate string for each row, that form wins. With n = 0 the second test
        // is false, so a text column without rows is not taken whole.
        return col.textSizeCount >= n && col.textCount < n;
    default:
        // DateTime and Blob end here: a date needs converting value by value, and blobs come as
        // separate strings.
        return false;
    }
}

// The values of a column that is not taken whole, one by one from its message.
void pushValues(data::ColumnStore &store, int c, const pb::ColumnData &col, data::FieldType type,
                bool nulls, int n)
{
    rtl::LocalMSecs msecsOf;
    for (int r = 0; r < n; ++r) {
        // The flags can be indexed by row because nulls is true just when there are exactly n of
        // them.
        if (nulls && col.nulls(r)) {
            store.pushNull(c);
            continue;
        }
        switch (type) {
        case data::FieldType::SmallInt:
        case data::FieldType::Integer:
        case data::FieldType::LargeInt:
        case data::FieldType::Boolean:
            // A row beyond the end of the array becomes null: with 3 rows and 2 integers, the
            // third row is null. The other kinds follow the same rule.
            if (r < col.ints_size())
                store.pushInteger(c, col.ints(r));
            else
                store.pushNull(c);
            break;
        case data::FieldType::Float:
            if (r < col.floats_size())
                store.pushFloat(c, col.floats(r));
            else
                store.pushNull(c);
            break;
        case data::FieldType::DateTime: {
            // Empty both for a missing value and for a number that has no conversion to
            // milliseconds; either is stored as null.
            const std::optional<qint64> ms =
                r < col.floats_size() ? msecsOf(col.floats(r)) : std::nullopt;
            if (ms)
                store.pushMSecs(c, *ms);
            else
                store.pushNull(c);
            break;
        }
        case data::FieldType::Blob:
            if (r < col.blobs_size())
                store.pushBlob(c, QByteArray(col.blobs(r).data(), qsizetype(col.blobs(r).size())));
            else
                store.pushNull(c);
            break;
        default:
            if (r < col.texts_size())
                store.pushUtf8(c, col.texts(r).data(), qsizetype(col.texts(r).size()));
            else
                store.pushNull(c);
        }
    }
}

// Straight into the column store, in each field's own type: no variant per value.
std::shared_ptr<const data::ColumnStore>
columnsOf(const std::vector<ColumnView> &columns, int rowCount, const QList<data::FieldDef> &fields)
{
    auto store = std::make_shared<data::ColumnStore>();
    QList<data::FieldType> types;
    for (const data::FieldDef &f : fields)
        types.append(f.type);
    // The store is laid out by these types, so any widening has to be done before this function is
    // called. There must also be one field for each column.
    store->reset(types);
    // A negative row count is treated as no rows.
    const int n = std::max(0, rowCount);
    store->reserve(n);
    for (int c = 0; c < int(columns.size()); ++c) {
        const ColumnView &col = columns[size_t(c)];
        // Flags count only if there is one for each row; with any other number of them, the column
        // is read as having no nulls.
        const bool nulls = col.nullCount == n;
        const bool *nullFlags = nulls ? col.nulls : nullptr;
        if (!takenWhole(col, types[c], n)) {
            // Needs the message behind the view. A view made from wire bytes has none, which is
            // why straightPacket checks takenWhole for each column with the same row count before
            // it calls this function.
            pushValues(*store, c, *col.message, types[c], nulls, n);
            continue;
        }
        switch (types[c]) {
        case data::FieldType::Float:
            store->pushFloats(c, col.floats, nullFlags, n);
            break;
        case data::FieldType::String:
        case data::FieldType::Unknown:
            store->pushUtf8Texts(c, col.textBytes, col.textByteCount, col.textSizes, nullFlags, n);
            break;
        default:
            // SmallInt, Integer, LargeInt and Boolean arrive here, all four carried as 64-bit
            // integers; DateTime and Blob have already gone through pushValues.
            store->pushIntegers(c, col.ints, nullFlags, n);
        }
    }
    // Called after the last column, since the store is filled column by column and no row is
    // complete before then.
    store->endRows(n);
    return store;
}

} // namespace

data::DataPacket fromProto(const pb::DataPacket &packet)
{
    data::DataPacket out;
    out.fields.reserve(packet.fields_size());
    // Columns are used when there is exactly one for each field; otherwise the packet is read by
    // its rows.
    const bool columnar =
        packet.columns_size() > 0 && packet.columns_size() == packet.fields_size();
    std::vector<ColumnView> columns;
    if (columnar)
        for (const pb::ColumnData &col : packet.columns())
            columns.push_back(viewOf(col));
    for (const auto &f : packet.fields()) {
        data::FieldDef d = fieldDefOf(f);
        // The number of fields already appended is the index of this one, and so also of its
        // column or its value in a row.
        const int c = int(out.fields.size());
        if (columnar)
            widenColumnField(columns[size_t(c)], d.type);
        else if (d.type == data::FieldType::SmallInt || d.type == data::FieldType::Integer)
            widenIntegerField(
                [&](data::FieldType t) {
                    // The rows are scanned for each narrow field. A row too short to hold the
                    // value, or one holding another kind, does not cause widening; a single
                    // integer that does not fit is enough.
                    return std::all_of(
                        packet.rows().begin(), packet.rows().end(), [&](const pb::Row &r) {
                            return c >= r.values_size() || !r.values(c).has_int_value()
                                || data::ColumnStore::holds(t, r.values(c).int_value());
                        });
                },
                d.type);
        out.fields.append(d);
    }
    if (columnar) {
        out.columns = columnsOf(columns, packet.row_count(), out.fields);
        // A columnar packet leaves the row list empty.
        return out;
    }
    out.rows.reserve(packet.rows_size());
    for (const auto &r : packet.rows()) {
        data::Row row;
        row.reserve(r.values_size());
        // A short row stays short, and values past the last field are still kept, decoded as of
        // unknown type.
        for (int i = 0; i < r.values_size(); ++i)
            row.append(
                fromProto(r.values(i),
                          i < out.fields.size() ? out.fields[i].type : data::FieldType::Unknown));
        out.rows.append(row);
    }
    return out;
}

namespace {

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// Values read from an answer's bytes: room is made for the most a field may hold and left
// unwritten beyond what it does hold (untouched memory costs nothing).
template<class T>
class WireArray
{
public:
    // Gives the place to write up to more values after those already held. They do not count until
    // grew() is told where writing stopped, and a later call may move the block, so the pointer
    // must not be kept.
    T *room(size_t more)
    {
        if (m_size + more > m_capacity) {
            // Plain new leaves numbers and flags unwritten, and just the counted values are copied
            // over: with 6 held, room for 10 and a request for 8, the new block has 14 places and
            // 6 are copied.
            std::unique_ptr<T[]> bigger(new T[m_size + more]);
            if (m_size > 0)
                std::memcpy(bigger.get(), m_values.get(), m_size * sizeof(T));
            m_values = std::move(bigger);
            m_capacity = m_size + more;
        }
        return m_values.get() + m_size;
    }
    // The end must lie in the present block. For an array that never got any room both pointers
    // are null, and the size comes out as 0.
    void grew(const T *end) { m_size = size_t(end - m_values.get()); }
    const T *data() const
    {
        // An empty array still gives a pointer that is not null.
        static const T none[1] = {};
        return m_size > 0 ? m_values.get() : none;
    }
    int size() const { return int(m_size); }

private:
    std::unique_ptr<T[]> m_values;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// The arrays of a column read straight from an answer's bytes; the texts stay in those bytes.
struct WireColumn
{
    WireArray<bool> nulls;
    WireArray<std::int64_t> ints;
    WireArray<double> floats;
    WireArray<std::uint32_t> textSizes;
    // Points into the answer's bytes, which must stay alive until the column has been stored.
    std::string_view textBytes;

    ColumnView view() const
    {
        // The count of separate texts stays 0 and the message null, which marks a column that can
        // be stored just as a whole.
        ColumnView v;
        v.nulls = nulls.data();
        v.nullCount = nulls.size();
        v.ints = ints.data();
        v.intCount = ints.size();
        v.floats = floats.data();
        v.floatCount = floats.size();
        v.textBytes = textBytes.empty() ? "" : textBytes.data();
        v.textByteCount = qsizetype(textBytes.size());
        v.textSizes = textSizes.data();
        v.textSizeCount = textSizes.size();
        return v;
    }
};

// The bytes of a length-delimited field, read in place.
bool readBytes(CodedInputStream &in, const char *start, std::string_view &out)
{
    // The start pointer must be the buffer the stream was opened on, since positions are measured
    // from there.
    std::uint32_t size = 0;
    // Sizes above the range of int are refused, because Skip takes an int.
    if (!in.ReadVarint32(&size) || int(size) < 0)
        return false;
    const int at = in.CurrentPosition();
    if (!in.Skip(int(size)))
        return false;
    out = std::string_view(start + at, size);
    return true;
}

// Appends the varints of a packed field, each as convert makes it. False for a varint that runs
// past the field or past ten bytes, as the message form refuses it.
template<class T, class Convert>
bool readPacked(std::string_view bytes, WireArray<T> &out, Convert convert)
{
    // Each byte carries seven bits, lowest first, and its top bit says that more follow. The bytes
    // AC 02 give 0x2C = 44 plus 2 << 7 = 256, together 300.
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto *const end = p + bytes.size();
    T *to = out.room(bytes.size()); // at most one value a byte
    while (p < end) {
        std::uint64_t v = *p++;
        if (v >= 0x80) {
            v &= 0x7f;
            for (int shift = 7;; shift += 7) {
                // Shifts 7 to 63 cover the second to the tenth byte. A varint refused here leaves
                // the array's count as it was, because grew() is not reached.
                if (p == end || shift > 63)
                    return false;
                const std::uint64_t b = *p++;
                v |= (b & 0x7f) << shift;
                if (b < 0x80)
                    break;
            }
        }
        *to++ = convert(v);
    }
    out.grew(to);
    return true;
}

// One column's message. False where the bytes are not what the message form reads the same way
// (a field written unpacked, a kind of value read one by one): the caller then parses them as
// the message.
bool readColumn(std::string_view bytes, WireColumn &col)
{
    CodedInputStream in(reinterpret_cast<const std::uint8_t *>(bytes.data()), int(bytes.size()));
    while (in.BytesUntilLimit() > 0) {
        const std::uint32_t tag = in.ReadTag();
        // ReadTag gives 0 for a tag it cannot read; that has the wire type of a varint, so it is
        // refused here too.
        if (WireFormatLite::GetTagWireType(tag) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED)
            return false;
        std::string_view field;
        if (!readBytes(in, bytes.data(), field))
            return false;
        switch (WireFormatLite::GetTagFieldNumber(tag)) {
        case pb::ColumnData::kNullsFieldNumber:
            // A packed field may come in several pieces; each piece is appended to the values
            // already read.
            if (!readPacked(field, col.nulls, [](std::uint64_t v) { return v != 0; }))
                return false;
            break;
        case pb::ColumnData::kIntsFieldNumber:
            // Zigzag puts the sign in the lowest bit, so 1, 2 and 3 on the wire are -1, 1 and -2.
            if (!readPacked(field, col.ints,
                            [](std::uint64_t v) { return WireFormatLite::ZigZagDecode64(v); }))
                return false;
            break;
        case pb::ColumnData::kFloatsFieldNumber: {
            // Doubles take eight bytes each with no separators, so a length that leaves a
            // remainder cannot be a list of them.
            if (field.size() % sizeof(double) != 0)
                return false;
            if (field.empty())
                break;
            double *to = col.floats.room(field.size() / sizeof(double));
            std::memcpy(to, field.data(), field.size());
            col.floats.grew(to + field.size() / sizeof(double));
            break;
        }
        case pb::ColumnData::kTextBytesFieldNumber:
            // If the field is repeated, the last one replaces the earlier, as protobuf does with a
            // single value.
            col.textBytes = field;
            break;
        case pb::ColumnData::kTextSizesFieldNumber:
            if (!readPacked(field, col.textSizes, [](std::uint64_t v) { return std::uint32_t(v); }))
                return false;
            break;
        default: // texts, blobs, or a field of a later version
            return false;
        }
    }
    return true;
}

// A packet straight from its bytes, or null where they take the message form: rows, a column
// read value by value, anything written otherwise than the server writes it.
std::optional<data::DataPacket> straightPacket(std::string_view bytes)
{
    static_assert(std::endian::native == std::endian::little, "floats are read as they lie");
    // Fields may come in any order, so the loop just collects them, and the checks that need the
    // row count or the number of fields wait until the end.
    CodedInputStream in(reinterpret_cast<const std::uint8_t *>(bytes.data()), int(bytes.size()));
    data::DataPacket out;
    std::vector<WireColumn> columns;
    int rowCount = 0;
    while (in.BytesUntilLimit() > 0) {
        const std::uint32_t tag = in.ReadTag();
        const int number = WireFormatLite::GetTagFieldNumber(tag);
        const auto type = WireFormatLite::GetTagWireType(tag);
        if (number == pb::DataPacket::kRowCountFieldNumber
            && type == WireFormatLite::WIRETYPE_VARINT) {
            std::uint64_t v = 0;
            if (!in.ReadVarint64(&v))
                return std::nullopt;
            // A negative count is sent as a 64-bit varint; the cast takes its low 32 bits and
            // restores the sign.
            rowCount = std::int32_t(v);
            continue;
        }
        std::string_view field;
        if (type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED
            || !readBytes(in, bytes.data(), field))
            return std::nullopt;
        if (number == pb::DataPacket::kFieldsFieldNumber) {
            pb::FieldDef f;
            if (!f.ParseFromArray(field.data(), int(field.size())))
                return std::nullopt;
            // Fields and columns are matched by the order in which they appear, whether or not
            // they are interleaved.
            out.fields.append(fieldDefOf(f));
        } else if (number == pb::DataPacket::kColumnsFieldNumber) {
            columns.emplace_back();
            if (!readColumn(field, columns.back()))
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // A packet without columns, including one that has just field descriptions, is left to the
    // message form.
    if (columns.empty() || columns.size() != size_t(out.fields.size()))
        return std::nullopt;
    // The views point into the arrays of columns, so that vector must not change from here until
    // the store is filled.
    std::vector<ColumnView> views;
    views.reserve(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
        views.push_back(columns[c].view());
        // Widening comes first, so the type tested below is the one the column will be stored
        // with.
        widenColumnField(views.back(), out.fields[qsizetype(c)].type);
        // One column that needs reading value by value sends the whole packet to the message form.
        // That holds for any DateTime or Blob column, even with no rows.
        if (!takenWhole(views.back(), out.fields[qsizetype(c)].type, std::max(0, rowCount)))
            return std::nullopt;
    }
    out.columns = columnsOf(views, rowCount, out.fields);
    return out;
}

} // namespace

std::optional<data::DataPacket> packetFromWire(std::string_view bytes)
{
    // An empty result here is no error yet: the same bytes are parsed again from the start, and
    // just a refusal by the message form makes this function fail.
    if (std::optional<data::DataPacket> straight = straightPacket(bytes))
        return straight;
    // The parsed message belongs to the arena and goes with it on return, after fromProto has
    // built the result.
    google::protobuf::Arena arena;
    auto *packet = google::protobuf::Arena::CreateMessage<pb::DataPacket>(&arena);
    if (!packet->ParseFromArray(bytes.data(), int(bytes.size())))
        return std::nullopt;
    return fromProto(*packet);
}

// Keeps the large packet out of the parsed reply: its bytes are handed back as a view into the
// input, and the other fields are gathered and parsed into rest. The view is good as long as the
// input bytes are. A reply without a packet succeeds with an empty view.
bool splitReply(std::string_view bytes, pb::GetRecordsReply *rest, std::string_view &packet)
{
    CodedInputStream in(reinterpret_cast<const std::uint8_t *>(bytes.data()), int(bytes.size()));
    std::string others;
    bool seen = false;
    packet = {};
    while (in.BytesUntilLimit() > 0) {
        // Taken before the tag is read, so that the range copied below includes the tag and forms
        // a complete field.
        const int from = in.CurrentPosition();
        const std::uint32_t tag = in.ReadTag();
        if (WireFormatLite::GetTagFieldNumber(tag) == pb::GetRecordsReply::kPacketFieldNumber
            && WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED
            && !seen) {
            if (!readBytes(in, bytes.data(), packet))
                return false;
            // A second packet field now falls through to the other fields, where has_packet()
            // reveals it after parsing.
            seen = true;
            continue;
        }
        if (tag == 0 || !WireFormatLite::SkipField(&in, tag))
            return false;
        others.append(bytes.data() + from, size_t(in.CurrentPosition() - from));
    }
    // A packet written twice is the two merged, as the message form reads it.
    if (rest->ParseFromString(others) && !rest->has_packet())
        return true;
    // Here the whole reply is parsed into rest, packet included, and the view stays empty. A
    // caller therefore has to look for the packet in rest when it gets no bytes.
    packet = {};
    return rest->ParseFromArray(bytes.data(), int(bytes.size()));
}

void toProto(const data::Param &param, pb::Param *out)
{
    out->set_name(param.name.toStdString());
    // Just the name and the value are sent; the kind comes from the variant, and a null value
    // carries no type.
    toProto(param.value, out->mutable_value());
}

namespace {
// The reverse of fieldType; the two have to be extended together, or a new type would come back
// from one of them as unknown.
pb::FieldType protoType(data::FieldType t)
{
    using data::FieldType;
    switch (t) {
    case FieldType::String:
        return pb::FIELD_TYPE_STRING;
    case FieldType::SmallInt:
        return pb::FIELD_TYPE_SMALLINT;
    case FieldType::Integer:
        return pb::FIELD_TYPE_INTEGER;
    case FieldType::LargeInt:
        return pb::FIELD_TYPE_LARGEINT;
    case FieldType::Float:
        return pb::FIELD_TYPE_FLOAT;
    case FieldType::DateTime:
        return pb::FIELD_TYPE_DATETIME;
    case FieldType::Blob:
        return pb::FIELD_TYPE_BLOB;
    case FieldType::Boolean:
        return pb::FIELD_TYPE_BOOLEAN;
    default:
        return pb::FIELD_TYPE_UNKNOWN;
    }
}

void fillRow(const data::Row &values, pb::Row *out)
{
    // Nulls are added like other values, so that each position in the row still matches its field.
    for (const QVariant &v : values)
        toProto(v, out->add_values());
}
} // namespace

// Appends to the request, so fields or rows already in it would stay in front of these. Field
// descriptions go first and rows refer to them by position.
void toProto(const data::Delta &delta, pb::ApplyUpdatesRequest *out)
{
    for (const data::FieldDef &f : delta.fields) {
        auto *d = out->add_fields();
        d->set_name(f.name.toStdString());
        d->set_type(protoType(f.type));
        d->set_size(f.size);
        d->set_fixed(f.fixed);
        d->set_required(f.required);
        d->set_provider_flags(f.providerFlags);
    }
    for (const data::DeltaRow &r : delta.rows) {
        auto *row = out->add_rows();
        switch (r.kind) {
        case data::DeltaRow::Kind::Insert:
            row->set_kind(pb::DeltaRow::INSERT);
            break;
        case data::DeltaRow::Kind::Modify:
            row->set_kind(pb::DeltaRow::MODIFY);
            break;
        case data::DeltaRow::Kind::Delete:
            row->set_kind(pb::DeltaRow::DELETE);
            break;
        }
        row->set_client_id(r.clientId);
        // Both rows are created in the message even when one has no values, so the receiver finds
        // them present but empty.
        fillRow(r.original, row->mutable_original());
        fillRow(r.current, row->mutable_current());
        // One flag for each entry of changed, in the same order.
        for (bool c : r.changed)
            row->add_changed(c);
    }
}

} // namespace AppServerCodec
