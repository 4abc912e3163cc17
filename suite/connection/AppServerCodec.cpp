#include "AppServerCodec.h"

#include <data/ColumnStore.h>
#include <rtl/DateTime.h>

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <optional>

namespace AppServerCodec {
namespace pb = dazarova::v1;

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
    case QMetaType::QDate:
        out->set_date_time(rtl::toDateTimeNumber(value.toDate().startOfDay()));
        return;
    case QMetaType::QVariantList: {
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

QVariant fromProto(const pb::Value &value, data::FieldType type)
{
    using data::FieldType;
    switch (value.kind_case()) {
    case pb::Value::kIntValue:
        if (type == FieldType::Float)
            return QVariant(double(value.int_value()));
        // As int where it fits, as the narrow fields hold it; never cut to another number.
        if ((type == FieldType::SmallInt || type == FieldType::Integer
             || type == FieldType::Unknown)
            && data::ColumnStore::holds(FieldType::Integer, value.int_value()))
            return QVariant(int(value.int_value()));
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
    default:
        return FieldType::Unknown;
    }
}

namespace {

// The field of a SMALLINT or INTEGER column that holds a wider integer (another peer may send
// one) widens, by the rule the server follows for its own answers: a value is never cut.
void widenIntegerField(const pb::DataPacket &packet, int c, data::FieldType &type)
{
    using data::FieldType;
    if (type != FieldType::SmallInt && type != FieldType::Integer)
        return;
    const bool columnar =
        packet.columns_size() > 0 && packet.columns_size() == packet.fields_size();
    const auto fitsAll = [&](FieldType t) {
        if (columnar)
            return data::ColumnStore::holdsAll(t, packet.columns(c).ints().data(),
                                               packet.columns(c).ints_size());
        return std::all_of(packet.rows().begin(), packet.rows().end(), [&](const pb::Row &r) {
            return c >= r.values_size() || !r.values(c).has_int_value()
                || data::ColumnStore::holds(t, r.values(c).int_value());
        });
    };
    if (type == FieldType::SmallInt && !fitsAll(type))
        type = FieldType::Integer;
    if (type == FieldType::Integer && !fitsAll(type))
        type = FieldType::LargeInt;
}

// Straight into the column store, in each field's own type: no variant per value.
std::shared_ptr<const data::ColumnStore> columnsOf(const pb::DataPacket &packet,
                                                   const QList<data::FieldDef> &fields)
{
    auto store = std::make_shared<data::ColumnStore>();
    QList<data::FieldType> types;
    for (const data::FieldDef &f : fields)
        types.append(f.type);
    store->reset(types);
    const int n = std::max(0, packet.row_count());
    store->reserve(n);
    rtl::LocalMSecs msecsOf;
    for (int c = 0; c < packet.columns_size(); ++c) {
        const pb::ColumnData &col = packet.columns(c);
        const bool nulls = col.nulls_size() == n;
        const bool *nullFlags = nulls ? col.nulls().data() : nullptr;
        switch (types[c]) {
        case data::FieldType::SmallInt:
        case data::FieldType::Integer:
        case data::FieldType::LargeInt:
        case data::FieldType::Boolean:
            if (col.ints_size() >= n) {
                store->pushIntegers(c, col.ints().data(), nullFlags, n);
                continue;
            }
            break;
        case data::FieldType::Float:
            if (col.floats_size() >= n) {
                store->pushFloats(c, col.floats().data(), nullFlags, n);
                continue;
            }
            break;
        case data::FieldType::String:
        case data::FieldType::Unknown:
            if (col.text_sizes_size() >= n && col.texts_size() < n) {
                store->pushUtf8Texts(c, col.text_bytes().data(), qsizetype(col.text_bytes().size()),
                                     col.text_sizes().data(), nullFlags, n);
                continue;
            }
            break;
        default:
            break;
        }
        for (int r = 0; r < n; ++r) {
            if (nulls && col.nulls(r)) {
                store->pushNull(c);
                continue;
            }
            switch (types[c]) {
            case data::FieldType::SmallInt:
            case data::FieldType::Integer:
            case data::FieldType::LargeInt:
            case data::FieldType::Boolean:
                if (r < col.ints_size())
                    store->pushInteger(c, col.ints(r));
                else
                    store->pushNull(c);
                break;
            case data::FieldType::Float:
                if (r < col.floats_size())
                    store->pushFloat(c, col.floats(r));
                else
                    store->pushNull(c);
                break;
            case data::FieldType::DateTime: {
                const std::optional<qint64> ms =
                    r < col.floats_size() ? msecsOf(col.floats(r)) : std::nullopt;
                if (ms)
                    store->pushMSecs(c, *ms);
                else
                    store->pushNull(c);
                break;
            }
            case data::FieldType::Blob:
                if (r < col.blobs_size())
                    store->pushBlob(
                        c, QByteArray(col.blobs(r).data(), qsizetype(col.blobs(r).size())));
                else
                    store->pushNull(c);
                break;
            default:
                if (r < col.texts_size())
                    store->pushUtf8(c, col.texts(r).data(), qsizetype(col.texts(r).size()));
                else
                    store->pushNull(c);
            }
        }
    }
    store->endRows(n);
    return store;
}

} // namespace

data::DataPacket fromProto(const pb::DataPacket &packet)
{
    data::DataPacket out;
    out.fields.reserve(packet.fields_size());
    for (const auto &f : packet.fields()) {
        data::FieldDef d;
        d.name = QString::fromStdString(f.name());
        d.type = fieldType(f.type());
        d.size = f.size();
        d.fixed = f.fixed();
        d.required = f.required();
        d.providerFlags = f.provider_flags();
        widenIntegerField(packet, int(out.fields.size()), d.type);
        out.fields.append(d);
    }
    if (packet.columns_size() > 0 && packet.columns_size() == out.fields.size()) {
        out.columns = columnsOf(packet, out.fields);
        return out;
    }
    out.rows.reserve(packet.rows_size());
    for (const auto &r : packet.rows()) {
        data::Row row;
        row.reserve(r.values_size());
        for (int i = 0; i < r.values_size(); ++i)
            row.append(
                fromProto(r.values(i),
                          i < out.fields.size() ? out.fields[i].type : data::FieldType::Unknown));
        out.rows.append(row);
    }
    return out;
}

void toProto(const data::Param &param, pb::Param *out)
{
    out->set_name(param.name.toStdString());
    toProto(param.value, out->mutable_value());
}

namespace {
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
    for (const QVariant &v : values)
        toProto(v, out->add_values());
}
} // namespace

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
        fillRow(r.original, row->mutable_original());
        fillRow(r.current, row->mutable_current());
        for (bool c : r.changed)
            row->add_changed(c);
    }
}

} // namespace AppServerCodec
