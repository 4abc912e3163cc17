#include "ProtoCodec.h"

#include "Errors.h"
#include "Utf8.h"

namespace srv::codec {
namespace pb = dazarova::v1;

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
} // namespace

namespace {

enum class Kind { Ints, Floats, Blobs, Texts };

Kind kindOf(ColumnType t)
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

bool fits(Kind k, const Value &v)
{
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
bool columnarFits(const Packet &in, std::vector<bool> &anyNull)
{
    const size_t n = in.rows.size();
    anyNull.assign(in.fields.size(), false);
    for (size_t c = 0; c < in.fields.size(); ++c) {
        const Kind k = kindOf(in.fields[c].type);
        for (size_t r = 0; r < n; ++r) {
            const Value &v = in.rows[r][c];
            if (!fits(k, v))
                return false;
            if (v.isNull())
                anyNull[c] = true;
        }
    }
    return true;
}

// Texts and blobs are moved out of the packet: it is not used after it is encoded.
void encodeColumns(Packet &in, const std::vector<bool> &anyNull, pb::DataPacket *out)
{
    const size_t n = in.rows.size();
    const int rows = int(n);
    for (size_t c = 0; c < in.fields.size(); ++c) {
        pb::ColumnData *col = out->add_columns();
        const Kind k = kindOf(in.fields[c].type);
        if (anyNull[c]) {
            auto *nulls = col->mutable_nulls();
            nulls->Reserve(rows);
            for (size_t r = 0; r < n; ++r)
                nulls->AddAlreadyReserved(in.rows[r][c].isNull());
        }
        switch (k) {
        case Kind::Ints: {
            auto *ints = col->mutable_ints();
            ints->Reserve(rows);
            for (size_t r = 0; r < n; ++r) {
                const Value &v = in.rows[r][c];
                ints->AddAlreadyReserved(v.isNull()         ? 0
                                             : v.is<bool>() ? (v.as<bool>() ? 1 : 0)
                                                            : v.as<std::int64_t>());
            }
            break;
        }
        case Kind::Floats: {
            auto *floats = col->mutable_floats();
            floats->Reserve(rows);
            for (size_t r = 0; r < n; ++r) {
                const Value &v = in.rows[r][c];
                floats->AddAlreadyReserved(v.isNull()             ? 0.0
                                               : v.is<double>()   ? v.as<double>()
                                               : v.is<DateTime>() ? v.as<DateTime>().days
                                                                  : double(v.as<std::int64_t>()));
            }
            break;
        }
        case Kind::Blobs: {
            auto *blobs = col->mutable_blobs();
            blobs->Reserve(rows);
            for (size_t r = 0; r < n; ++r) {
                Value &v = in.rows[r][c];
                if (v.isNull())
                    blobs->Add();
                else
                    blobs->Add(std::move(std::get<Blob>(v.data).bytes));
            }
            break;
        }
        case Kind::Texts: {
            auto *texts = col->mutable_texts();
            texts->Reserve(rows);
            for (size_t r = 0; r < n; ++r) {
                Value &v = in.rows[r][c];
                if (v.isNull())
                    texts->Add();
                else {
                    std::string &text = std::get<std::string>(v.data);
                    utf8::repair(text);
                    texts->Add(std::move(text));
                }
            }
            break;
        }
        }
    }
    out->set_row_count(rows);
}

} // namespace

void toProto(Packet &&in, pb::DataPacket *out, bool columnar)
{
    for (const PacketField &f : in.fields) {
        auto *d = out->add_fields();
        d->set_name(utf8::repaired(f.name));
        d->set_type(typeOf(f.type));
        d->set_size(f.size);
        d->set_fixed(f.fixed);
        d->set_required(f.required);
        d->set_provider_flags(f.flags);
    }
    std::vector<bool> anyNull;
    if (columnar && columnarFits(in, anyNull)) {
        encodeColumns(in, anyNull, out);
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
