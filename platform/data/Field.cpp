/*
 * Converts what callers assign into the type a field holds, and gives it back as text, numbers,
 * dates or bytes. The field stores no value itself: reads ask the dataset for the active record's
 * value and writes hand it a converted one, so the dataset must be alive for both. Setters reach
 * the dataset through setValue and convert, while clear passes Null straight on. The text and
 * number getters turn Null into an empty string or 0, so isNull is needed to tell Null from a real
 * zero.
 */
#include "Field.h"

#include "ClientDataSet.h"

#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

#include <limits>

namespace data {

Field::Field(ClientDataSet *dataSet, QString fieldName, FieldType type, int size, FieldKind kind)
    : m_dataSet(dataSet)
    , m_fieldName(std::move(fieldName))
    , m_type(type)
    , m_kind(kind)
    , m_size(size)
{
}

int Field::displayWidth() const
{
    // A width set by hand wins, and 0 means none was set. Otherwise a string of size 35 is 35
    // wide, and one without a size is 20.
    if (m_displayWidth > 0)
        return m_displayWidth;
    switch (m_type) {
    case FieldType::String:
        return m_size > 0 ? m_size : 20;
    case FieldType::SmallInt:
        return 6;
    case FieldType::Integer:
        return 11;
    case FieldType::LargeInt:
        return 15;
    case FieldType::Float:
        return 10;
    case FieldType::DateTime:
        return 18;
    case FieldType::Boolean:
        return 5;
    case FieldType::Blob:
    case FieldType::Unknown:
        return 10;
    }
    return 10;
}

FieldDef Field::definition() const
{
    FieldDef def;
    def.name = m_fieldName;
    def.type = m_type;
    def.size = m_size;
    def.fixed = m_fixed;
    def.required = m_required;
    def.providerFlags = m_providerFlags;
    return def;
}

void Field::throwNotInteger(const QString &text) const
{
    throw rtl::ConversionError(
        QStringLiteral("'%1' no es un valor entero válido para el campo '%2'")
            .arg(text, displayLabel()));
}

QVariant Field::checkedSmallInt(qint64 value) const
{
    // The value comes in wider than 16 bits so that the range can be tested before anything is
    // stored: 32767 passes, 32768 throws. It is returned as an int, the form 16-bit fields use in
    // rows.
    if (value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        throw rtl::DatabaseError(
            QStringLiteral(
                "%1 no es un valor válido para el campo '%2'. El rango permitido es de %3 a %4")
                .arg(value)
                .arg(displayLabel())
                .arg(std::numeric_limits<qint16>::min())
                .arg(std::numeric_limits<qint16>::max()));
    return QVariant(int(value));
}

// Brings a value to the one variant type this field stores, so that later comparisons and reads
// can rely on it. Null stays Null for every field type, and a value that cannot be converted
// throws.
QVariant Field::convert(const QVariant &value) const
{
    if (rtl::varIsNull(value))
        return QVariant();
    // An empty text in a column of numbers or dates (SQLite keeps what it is given) is an empty
    // field, as the platform treats an empty text assigned to such a field.
    if (value.typeId() == QMetaType::QString && m_type != FieldType::String
        && m_type != FieldType::Blob && m_type != FieldType::Unknown && value.toString().isEmpty())
        return QVariant();
    switch (m_type) {
    case FieldType::String: {
        QString text =
            value.typeId() == QMetaType::QString ? value.toString() : rtl::varToString(value);
        // The platform's string fields keep no empty value: an empty text is a blank field.
        if (text.isEmpty())
            return QVariant();
        if (m_size > 0 && text.size() > m_size) {
            // A cut between the halves of a surrogate pair would leave half a character.
            const bool split =
                text.at(m_size - 1).isHighSurrogate() && text.at(m_size).isLowSurrogate();
            // With size 5 and four letters followed by a surrogate pair, the text has 6 units and
            // the cut would fall inside the pair, so 4 units are kept instead of 5.
            text.truncate(split ? m_size - 1 : m_size);
        }
        return QVariant(text);
    }
    case FieldType::SmallInt:
        return checkedSmallInt(rtl::varToInt(value));
    case FieldType::Integer:
        return QVariant(rtl::varToInt(value));
    case FieldType::LargeInt:
        return QVariant(qlonglong(rtl::varToInt64(value)));
    case FieldType::Float:
        return QVariant(rtl::varToDouble(value));
    case FieldType::DateTime:
        switch (value.typeId()) {
        case QMetaType::QDateTime:
            // An invalid date-time becomes Null, so no stored value is a date-time without a date.
            return value.toDateTime().isValid() ? value : QVariant();
        case QMetaType::QDate:
            // A date alone stands for the start of that day in local time.
            return QVariant(value.toDate().startOfDay());
        case QMetaType::QString:
            return rtl::varAsTypeOf(value, QVariant(QDateTime()));
        default:
            // Other types are read as a date-time number, the same form setAsFloat accepts.
            return QVariant(rtl::fromDateTimeNumber(rtl::varToDouble(value)));
        }
    case FieldType::Boolean:
        return QVariant(rtl::varToBool(value));
    case FieldType::Blob:
        // Bytes are kept as they are; anything else is stored as its text in UTF-8, which textOf
        // decodes again.
        if (value.typeId() == QMetaType::QByteArray)
            return value;
        return QVariant(rtl::varToString(value).toUtf8());
    case FieldType::Unknown:
        return value;
    }
    return value;
}

QString Field::textOf(const QVariant &value) const
{
    if (rtl::varIsNull(value))
        return QString();
    switch (m_type) {
    case FieldType::String:
        return value.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
        return QString::number(value.toLongLong());
    case FieldType::Blob:
        return QString::fromUtf8(value.toByteArray());
    default:
        return rtl::varToString(value);
    }
}

bool Field::isNull() const
{
    return rtl::varIsNull(value());
}

QVariant Field::value() const
{
    return m_dataSet->activeValue(*this);
}

void Field::setValue(const QVariant &value)
{
    // Conversion comes first, so a value that fails to convert throws before the dataset is
    // touched.
    m_dataSet->setActiveValue(*this, convert(value));
}

QString Field::asString() const
{
    return textOf(value());
}

// Parses by field type so that bad input raises an error quoting the text and naming the field.
// Types without a case of their own leave the work to convert, which also turns an empty text into
// Null for string fields.
void Field::setAsString(const QString &text)
{
    switch (m_type) {
    case FieldType::SmallInt:
    case FieldType::Integer: {
        if (text.isEmpty()) {
            clear();
            return;
        }
        int v = 0;
        if (!rtl::tryStrToInt(text, &v))
            throwNotInteger(text);
        // Text such as 40000 parses as an integer but is refused here for a 16-bit field, with the
        // range error instead of the not-an-integer one.
        setValue(m_type == FieldType::SmallInt ? checkedSmallInt(v) : QVariant(v));
        return;
    }
    case FieldType::LargeInt: {
        if (text.isEmpty()) {
            clear();
            return;
        }
        bool ok = false;
        // Parsed as 64 bits, since tryStrToInt yields only an int. Surrounding blanks are trimmed
        // first.
        const qlonglong v = rtl::trim(text).toLongLong(&ok);
        if (!ok)
            throwNotInteger(text);
        setValue(QVariant(v));
        return;
    }
    case FieldType::Float: {
        if (text.isEmpty()) {
            clear();
            return;
        }
        try {
            setValue(QVariant(rtl::varToDouble(QVariant(text))));
        } catch (const rtl::VariantCastError &) {
            // The cast error knows nothing of the field, so it is replaced by one that names it.
            throw rtl::ConversionError(
                QStringLiteral("'%1' no es un valor de coma flotante válido para el campo '%2'")
                    .arg(text, displayLabel()));
        }
        return;
    }
    case FieldType::DateTime: {
        // Text made only of blanks also clears a date.
        if (rtl::trim(text).isEmpty()) {
            clear();
            return;
        }
        try {
            setValue(rtl::varAsTypeOf(QVariant(text), QVariant(QDateTime())));
        } catch (const rtl::VariantCastError &) {
            throw rtl::ConversionError(
                QStringLiteral("'%1' no es una fecha y hora válida para el campo '%2'")
                    .arg(text, displayLabel()));
        }
        return;
    }
    default:
        setValue(QVariant(text));
        return;
    }
}

int Field::asInteger() const
{
    const QVariant v = value();
    if (rtl::varIsNull(v))
        return 0;
    // Text is parsed here rather than by varToInt so that a failure names the field.
    if (m_type == FieldType::String) {
        int n = 0;
        if (!rtl::tryStrToInt(v.toString(), &n))
            throwNotInteger(v.toString());
        return n;
    }
    return rtl::varToInt(v);
}

void Field::setAsInteger(int value)
{
    setValue(QVariant(value));
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (rtl::varIsNull(v))
        return 0;
    return rtl::varToDouble(v);
}

void Field::setAsFloat(double value)
{
    // In a date field the number is a date-time number, not a plain value.
    if (m_type == FieldType::DateTime)
        setValue(QVariant(rtl::fromDateTimeNumber(value)));
    else
        setValue(QVariant(value));
}

QDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (rtl::varIsNull(v))
        return QDateTime();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QString)
        return rtl::varAsTypeOf(v, QVariant(QDateTime())).toDateTime();
    return rtl::fromDateTimeNumber(rtl::varToDouble(v));
}

void Field::setAsDateTime(const QDateTime &value)
{
    // An invalid date-time clears the field.
    setValue(value.isValid() ? QVariant(value) : QVariant());
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (rtl::varIsNull(v))
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Values not held as bytes are given as the UTF-8 of their display text.
    return textOf(v).toUtf8();
}

void Field::setAsBytes(const QByteArray &value)
{
    // A null array clears the field, while one that is empty but not null is passed on as a value.
    setValue(value.isNull() ? QVariant() : QVariant(value));
}

void Field::clear()
{
    m_dataSet->setActiveValue(*this, QVariant());
}

QVariant Field::oldValue() const
{
    return m_dataSet->activeOldValue(*this);
}

} // namespace data
