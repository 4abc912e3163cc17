/*
 * Converts variants between numbers, texts, booleans and dates, and throws one uniformly worded
 * error when a value does not fit. varToInt narrows the result of varToInt64, varToBool hands
 * everything but text to varToDouble, and varAsTypeOf chooses a conversion by the type of a model
 * value. Dates take part in arithmetic as day numbers. Separators and formats are read from the
 * shared format settings at each call, so the same variant can give another text after a setting
 * changes.
 */
#include "Variants.h"

#include "DateTime.h"
#include "Exceptions.h"
#include "FormatSettings.h"
#include "Strings.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace rtl {

namespace {

// Being noreturn, it lets callers go on without an else, and lets a switch case end with it.
[[noreturn]] void castError(const QVariant &value, const char *target)
{
    throw VariantCastError(
        QStringLiteral("No se pudo convertir una variante de tipo (%1) al tipo (%2)")
            .arg(varTypeName(value), QLatin1String(target)));
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray
        || v.typeId() == QMetaType::QChar;
}

// The locale's number form first (decimal separator of the format settings), then the invariant
// one.
bool textToDouble(const QString &text, double *out)
{
    const QString t = trim(text);
    if (t.isEmpty())
        return false;
    QString local = t;
    const QChar dec = FormatSettings::instance().decimalSeparator();
    if (dec != QLatin1Char('.')) {
        // With both signs present the dots can only group thousands: "1.234,5" becomes "1234,5"
        // and then "1234.5". A dot alone is kept as the decimal point, so "1.234" is read as
        // 1.234, not as 1234.
        if (local.contains(QLatin1Char('.')) && local.contains(dec))
            local.remove(QLatin1Char('.'));
        local.replace(dec, QLatin1Char('.'));
    }
    bool ok = false;
    double d = local.toDouble(&ok);
    if (!ok)
        d = t.toDouble(&ok);
    if (ok)
        *out = d;
    return ok;
}

// In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
qint64 roundHalfEven(double d)
{
    return qint64(std::nearbyint(d));
}

} // namespace

// A text is never Null, even when its QString is null or empty. The conversions to numbers still
// refuse an empty text, because it does not parse.
bool varIsNull(const QVariant &value)
{
    return !value.isValid() || (value.isNull() && !isText(value));
}

QString varTypeName(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("Null");
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return QStringLiteral("UnicodeString");
    case QMetaType::Short:
    case QMetaType::UShort:
        return QStringLiteral("SmallInt");
    case QMetaType::Int:
    case QMetaType::UInt:
        return QStringLiteral("Integer");
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("Int64");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("Double");
    case QMetaType::Bool:
        return QStringLiteral("Boolean");
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return QStringLiteral("Date");
    case QMetaType::QVariantList:
        return QStringLiteral("Array Variant");
    default:
        return QString::fromLatin1(value.typeName());
    }
}

qint64 varToInt64(const QVariant &value)
{
    if (varIsNull(value))
        castError(value, "Int64");
    switch (value.typeId()) {
    case QMetaType::Bool:
        // True is -1 here and in varToDouble, not the 1 that Qt's own conversion would give.
        return value.toBool() ? -1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return roundHalfEven(value.toDouble());
    case QMetaType::QDateTime:
        // The time of day takes part in the rounding: 1900-01-01 18:00 is 2.75 and gives 3.
        return roundHalfEven(toDateTimeNumber(value.toDateTime()));
    default:
        break;
    }
    if (isText(value)) {
        const QString text = value.toString();
        double d = 0;
        int i = 0;
        // Three readings, strictest first. This one alone knows hexadecimal, so "$FF" gives 255.
        // The next takes whole numbers up to 64 bits and allows trailing blanks. The last takes
        // decimals and rounds them: "2,5" gives 2 with the comma as separator.
        if (tryStrToInt(text, &i))
            return i;
        bool ok = false;
        const qint64 big = trim(text).toLongLong(&ok);
        if (ok)
            return big;
        // The limit lies just under 2^63, about 9.22e18, beyond which the cast to qint64 would be
        // undefined; infinities and NaN are kept out for the same reason.
        if (textToDouble(text, &d) && std::isfinite(d) && std::fabs(d) < 9.2e18)
            return roundHalfEven(d);
        castError(value, "Int64");
    }
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    if (!ok)
        castError(value, "Int64");
    return v;
}

int varToInt(const QVariant &value)
{
    if (varIsNull(value))
        castError(value, "Integer");
    qint64 v = 0;
    // The error is raised again so that the message names Integer, the type the caller asked for,
    // and not Int64.
    try {
        v = varToInt64(value);
    } catch (const VariantCastError &) {
        castError(value, "Integer");
    }
    // Whole numbers that fit only 64 bits are refused rather than cut: "4294967296" throws.
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min())
        castError(value, "Integer");
    return int(v);
}

double varToDouble(const QVariant &value)
{
    if (varIsNull(value))
        castError(value, "Double");
    if (isText(value)) {
        double d = 0;
        if (!textToDouble(value.toString(), &d))
            castError(value, "Double");
        return d;
    }
    // Handled before the general path so that a date gives its day number, with the time of day as
    // the fraction.
    if (value.typeId() == QMetaType::QDateTime)
        return toDateTimeNumber(value.toDateTime());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? -1.0 : 0.0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok)
        castError(value, "Double");
    return d;
}

bool varToBool(const QVariant &value)
{
    if (varIsNull(value))
        castError(value, "Boolean");
    if (isText(value)) {
        // Lower case and trimming make " TRUE " count as true. Other texts must be numbers, where
        // any value but zero is true: "2" is true and "0" is false.
        const QString t = trim(value.toString()).toLower();
        if (t == QLatin1String("true"))
            return true;
        if (t == QLatin1String("false"))
            return false;
        double d = 0;
        if (textToDouble(t, &d))
            return d != 0;
        castError(value, "Boolean");
    }
    return varToDouble(value) != 0;
}

QString varToString(const QVariant &value)
{
    if (varIsNull(value))
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 shows as 0.3.
        // From 1e15 on, the "g" form switches to an exponent.
        QString s = QString::number(value.toDouble(), 'g', 15);
        const QChar dec = FormatSettings::instance().decimalSeparator();
        if (dec != QLatin1Char('.'))
            s.replace(QLatin1Char('.'), dec);
        return s;
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const FormatSettings &fs = FormatSettings::instance();
        const QDateTime dt = value.toDateTime();
        // Midnight counts as a date without a time. With the default settings 2.75 as a date-time
        // shows as "01/01/1900 18:00:00", and 2.0 as "01/01/1900".
        if (dt.time().msecsSinceStartOfDay() == 0)
            return formatDateTime(fs.shortDateFormat(), dt);
        return formatDateTime(fs.shortDateFormat() + QLatin1Char(' ') + fs.longTimeFormat(), dt);
    }
    case QMetaType::QVariantList:
        castError(value, "UnicodeString");
    default:
        return value.toString();
    }
}

// Once like has a type, a Null value converts only in the text case, where it gives the empty
// text; the other cases throw.
QVariant varAsTypeOf(const QVariant &value, const QVariant &like)
{
    // Tests for a missing type, not for Null: a null variant that still carries a type goes on to
    // the switch and sets the result's type.
    if (!like.isValid())
        return value;
    switch (like.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
        // The result holds a signed 32-bit int for all four types, so a value beyond that range
        // throws even when like is unsigned.
        return QVariant(varToInt(value));
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QVariant(varToInt64(value));
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(varToDouble(value));
    case QMetaType::Bool:
        return QVariant(varToBool(value));
    case QMetaType::QDateTime: {
        const QString text = trim(varToString(value));
        const QString fmt = FormatSettings::instance().shortDateFormat();
        // Qt has its own format letters: the year must be in small letters, and minutes are "mm"
        // where the platform writes "nn". The month's capital "MM" means the same in both and
        // stays.
        QString qtFormat = fmt;
        qtFormat.replace(QLatin1String("YYYY"), QLatin1String("yyyy"))
            .replace(QLatin1String("YY"), QLatin1String("yy"));
        qtFormat.replace(QLatin1String("nn"), QLatin1String("mm"));
        QDateTime dt = QDateTime::fromString(text, qtFormat);
        // A text not in the short date format gets a second chance as an ISO date, such as
        // "1900-01-01".
        if (!dt.isValid())
            dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            castError(value, "Date");
        return QVariant(dt);
    }
    default:
        return QVariant(varToString(value));
    }
}

} // namespace rtl
