#pragma once

#include <QString>
#include <QStringList>

namespace rtl {

// Characters with codes 0 to 32 count as blanks; 127 and 160 do not.
inline bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

// The UTF-16 code units as they are, up to length or the terminating zero (length < 0). Unlike
// QString::fromUtf16, a leading U+FEFF or U+FFFE is a character of the text, not a byte-order mark.
QString fromCodeUnits(const char16_t *chars, qsizetype length = -1);

QString trim(const QString &text);
QString trimLeft(const QString &text);
QString trimRight(const QString &text);

// 'O''Brien': single quotes around, inner single quotes doubled. The one quoting routine for
// every literal that goes into a statement.
QString quotedStr(const QString &text);

// Changes only a to z.
QString upperCaseAscii(const QString &text);

// The one rule of text search: letter case and accents do not count ("Nómina" matches "NOMINA").
// Decomposes, drops the combining marks and folds the case; the server folds by the same rule.
QString foldForSearch(const QString &text);

// Strict conversion to a 32-bit integer: leading blanks, an optional sign, then decimal digits or
// hexadecimal after "$" or "0x". Anything else, or a value beyond 32 bits, throws ConversionError
// naming the text.
int strToInt(const QString &text);
bool tryStrToInt(const QString &text, int *value);

// Splits at separator into at most maxParts parts; the last part keeps the rest of the text,
// separators included. An empty text gives one empty part.
QStringList splitLimit(const QString &text, QChar separator, int maxParts);

} // namespace rtl
