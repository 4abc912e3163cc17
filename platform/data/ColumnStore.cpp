#include "ColumnStore.h"

#include <QDateTime>

#include <limits>

namespace data {

namespace {
// Longer texts rarely repeat; a pool that only grows would then cost more than it saves.
constexpr qsizetype kPoolMaxLength = 16;
constexpr qsizetype kPoolMaxEntries = 4096;
} // namespace

void ColumnStore::reset(const QList<FieldType> &types)
{
    m_columns.clear();
    m_columns.resize(types.size());
    for (qsizetype i = 0; i < types.size(); ++i)
        m_columns[i].type = types[i];
    m_rows = 0;
}

void ColumnStore::reserve(int rows)
{
    for (Column &c : m_columns) {
        c.nulls.reserve(rows);
        switch (c.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::Boolean:
            c.ints.reserve(rows);
            break;
        case FieldType::LargeInt:
        case FieldType::DateTime:
            c.longs.reserve(rows);
            break;
        case FieldType::Float:
            c.doubles.reserve(rows);
            break;
        case FieldType::String:
            c.strings.reserve(rows);
            break;
        case FieldType::Blob:
            c.blobs.reserve(rows);
            break;
        case FieldType::Unknown:
            c.variants.reserve(rows);
            break;
        }
    }
}

void ColumnStore::pushNull(Column &c)
{
    c.nulls.push_back(true);
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
        c.ints.push_back(0);
        break;
    case FieldType::LargeInt:
    case FieldType::DateTime:
        c.longs.push_back(0);
        break;
    case FieldType::Float:
        c.doubles.push_back(0);
        break;
    case FieldType::String:
        c.strings.emplace_back();
        break;
    case FieldType::Blob:
        c.blobs.emplace_back();
        break;
    case FieldType::Unknown:
        c.variants.emplace_back();
        break;
    }
}

int ColumnStore::appendRow()
{
    for (Column &c : m_columns)
        pushNull(c);
    return m_rows++;
}

bool ColumnStore::tryPush(int column, const QVariant &v)
{
    Column &c = m_columns[column];
    if (!v.isValid() || v.isNull()) {
        pushNull(c);
        return true;
    }
    const int t = v.typeId();
    switch (c.type) {
    case FieldType::String:
        if (t != QMetaType::QString)
            return false;
        {
            const QString *s = static_cast<const QString *>(v.constData());
            // The platform's string fields keep no empty value.
            c.nulls.push_back(s->isEmpty());
            c.strings.push_back(s->isEmpty() ? QString() : intern(c, *s));
        }
        return true;
    case FieldType::SmallInt:
    case FieldType::Integer: {
        qint64 n = 0;
        if (t == QMetaType::Int)
            n = *static_cast<const int *>(v.constData());
        else if (t == QMetaType::LongLong)
            n = *static_cast<const qlonglong *>(v.constData());
        else
            return false;
        const qint64 lo =
            c.type == FieldType::SmallInt ? -32768 : std::numeric_limits<qint32>::min();
        const qint64 hi =
            c.type == FieldType::SmallInt ? 32767 : std::numeric_limits<qint32>::max();
        if (n < lo || n > hi)
            return false;
        c.nulls.push_back(false);
        c.ints.push_back(qint32(n));
        return true;
    }
    case FieldType::LargeInt:
        if (t == QMetaType::LongLong)
            c.longs.push_back(*static_cast<const qlonglong *>(v.constData()));
        else if (t == QMetaType::Int)
            c.longs.push_back(*static_cast<const int *>(v.constData()));
        else
            return false;
        c.nulls.push_back(false);
        return true;
    case FieldType::Float:
        if (t != QMetaType::Double)
            return false;
        c.nulls.push_back(false);
        c.doubles.push_back(*static_cast<const double *>(v.constData()));
        return true;
    case FieldType::DateTime:
        if (t != QMetaType::QDateTime || !static_cast<const QDateTime *>(v.constData())->isValid())
            return false;
        c.nulls.push_back(false);
        c.longs.push_back(static_cast<const QDateTime *>(v.constData())->toMSecsSinceEpoch());
        return true;
    default:
        return false;
    }
}

void ColumnStore::push(int column, const QVariant &value)
{
    Column &c = m_columns[column];
    const std::size_t row = c.nulls.size();
    pushNull(c);
    setValue(int(row), column, value);
}

QVariant ColumnStore::value(int row, int column) const
{
    const Column &c = m_columns[column];
    if (c.nulls[row])
        return QVariant();
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        return QVariant(int(c.ints[row]));
    case FieldType::Boolean:
        return QVariant(c.ints[row] != 0);
    case FieldType::LargeInt:
        return QVariant(qlonglong(c.longs[row]));
    case FieldType::DateTime:
        return QVariant(QDateTime::fromMSecsSinceEpoch(c.longs[row]));
    case FieldType::Float:
        return QVariant(c.doubles[row]);
    case FieldType::String:
        return QVariant(c.strings[row]);
    case FieldType::Blob:
        return QVariant(c.blobs[row]);
    case FieldType::Unknown:
        return c.variants[row];
    }
    return QVariant();
}

double ColumnStore::numberAt(int row, int column) const
{
    const Column &c = m_columns[column];
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
        return double(c.ints[row]);
    case FieldType::LargeInt:
        return double(c.longs[row]);
    case FieldType::Float:
        return c.doubles[row];
    default:
        return 0;
    }
}

QString ColumnStore::intern(Column &column, const QString &text)
{
    if (text.size() > kPoolMaxLength)
        return text;
    const auto it = column.pool.constFind(text);
    if (it != column.pool.constEnd())
        return it.value();
    if (column.pool.size() < kPoolMaxEntries)
        column.pool.insert(text, text);
    return text;
}

void ColumnStore::setValue(int row, int column, const QVariant &value)
{
    Column &c = m_columns[column];
    const bool null = !value.isValid()
        || (value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid());
    c.nulls[row] = null;
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        c.ints[row] = null ? 0 : qint32(value.toInt());
        break;
    case FieldType::Boolean:
        c.ints[row] = null ? 0 : (value.toBool() ? 1 : 0);
        break;
    case FieldType::LargeInt:
        c.longs[row] = null ? 0 : value.toLongLong();
        break;
    case FieldType::DateTime:
        c.longs[row] = null ? 0 : value.toDateTime().toMSecsSinceEpoch();
        break;
    case FieldType::Float:
        c.doubles[row] = null ? 0 : value.toDouble();
        break;
    case FieldType::String:
        c.strings[row] = null ? QString() : intern(c, value.toString());
        break;
    case FieldType::Blob:
        c.blobs[row] = null ? QByteArray() : value.toByteArray();
        break;
    case FieldType::Unknown:
        c.variants[row] = value;
        break;
    }
}

void ColumnStore::clearRow(int row)
{
    for (int col = 0; col < columnCount(); ++col)
        setValue(row, col, QVariant());
}

} // namespace data
