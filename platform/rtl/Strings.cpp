/*
 * Trims, quotes, folds, splits and parses text for the rest of the platform layer. The functions
 * keep no state and return new strings, leaving their argument as it was. The trimming functions
 * and the integer parser share isBlank, so they agree on what a blank is. strToInt only adds the
 * exception to tryStrToInt, which holds the whole number grammar.
 */
#include "Strings.h"

#include "Exceptions.h"

#include <limits>

namespace rtl {

QString fromCodeUnits(const char16_t *chars, qsizetype length)
{
    // A null pointer gives a null string whatever the length says.
    if (!chars)
        return QString();
    return QString(reinterpret_cast<const QChar *>(chars), length);
}

QString trim(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isBlank(text[first]))
        ++first;
    // Stopping at first keeps the length from going negative when the text is all blanks; the
    // result is then empty.
    while (last > first && isBlank(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

QString trimLeft(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    return text.mid(first);
}

QString trimRight(const QString &text)
{
    qsizetype last = text.size();
    while (last > 0 && isBlank(text[last - 1]))
        --last;
    return text.left(last);
}

QString quotedStr(const QString &text)
{
    QString result;
    // Room for the two outer quotes; each doubled inner quote goes beyond it and may make the
    // string grow.
    result.reserve(text.size() + 2);
    result += QLatin1Char('\'');
    for (QChar c : text) {
        result += c;
        if (c == QLatin1Char('\''))
            result += c;
    }
    result += QLatin1Char('\'');
    return result;
}

QString upperCaseAscii(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        // The small letters lie 32 above their capitals in ASCII. Letters such as "ñ" fall outside
        // the range and stay small.
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    }
    return result;
}

QString foldForSearch(const QString &text)
{
    // Decomposing splits an accented letter into its base and a mark: "ó" becomes "o" and U+0301,
    // and the loop drops the second. "ñ" loses its tilde in the same way, so "año" folds to "ano".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed[i];
        // Beyond U+FFFF the category belongs to the whole code point, so both halves are judged
        // together and kept or dropped together.
        if (c.isHighSurrogate() && i + 1 < decomposed.size()
            && decomposed[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, decomposed[i + 1]);
            if (QChar::category(u) != QChar::Mark_NonSpacing)
                kept.append(c).append(decomposed[i + 1]);
            ++i;
            continue;
        }
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

// Leaves *value untouched when it returns false. Blanks are skipped only in front: "12 " is
// refused.
bool tryStrToInt(const QString &text, int *value)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0')
               && (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Nothing follows the blanks, sign or prefix, as in "", "-" or "$".
    if (i >= n)
        return false;
    qint64 magnitude = 0;
    for (; i < n; ++i) {
        const ushort u = text[i].unicode();
        int d = -1;
        if (u >= '0' && u <= '9')
            d = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            d = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            d = u - 'A' + 10;
        if (d < 0)
            return false;
        magnitude = magnitude * base + d;
        // Checking after every digit keeps magnitude far from overflowing 64 bits, however long
        // the text. The decimal limit is one above the largest int so that "-2147483648" gets
        // through; the sign is settled below.
        if (magnitude
            > (base == 16 ? qint64(0xFFFFFFFFLL) : qint64(std::numeric_limits<int>::max()) + 1))
            return false;
    }
    // "$FFFFFFFF" gives -1. With a minus sign the value goes on to the range check instead, which
    // refuses "-$FFFFFFFF".
    if (base == 16 && !negative && magnitude <= 0xFFFFFFFFLL
        && magnitude > std::numeric_limits<int>::max()) {
        // Hexadecimal literals may spell the 32-bit pattern of a negative number.
        *value = int(std::uint32_t(magnitude));
        return true;
    }
    const qint64 signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max()
        || signedValue < std::numeric_limits<int>::min())
        return false;
    *value = int(signedValue);
    return true;
}

int strToInt(const QString &text)
{
    int value = 0;
    if (!tryStrToInt(text, &value))
        throw ConversionError(QStringLiteral("'%1' no es un valor entero válido").arg(text));
    return value;
}

QStringList splitLimit(const QString &text, QChar separator, int maxParts)
{
    QStringList parts;
    qsizetype start = 0;
    // Stops one part short of the limit, as the rest is added after the loop: "a;b;c" with a limit
    // of 2 gives "a" and "b;c". A limit of 0 or less means no limit.
    while (maxParts <= 0 || parts.size() < maxParts - 1) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        parts << text.mid(start, at - start);
        start = at + 1;
    }
    parts << text.mid(start);
    return parts;
}

} // namespace rtl
