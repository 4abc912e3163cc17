#pragma once

#include <QDateTime>
#include <QString>

namespace rtl {

// The platform's date-time number: days since 1899-12-30 00:00 local time, the fraction being the
// time of day (2.75 = 1900-01-01 18:00).
double toDateTimeNumber(const QDateTime &dateTime);
QDateTime fromDateTimeNumber(double number);

// Formats with the platform's format letters: letters ignore case except am/pm ("YY" two-digit
// year, "yyyy" four digits, "MM" month, "dd" day, "hh" hour, "nn" minutes, "ss" seconds), "/" is
// the date separator and ":" the time separator of the format settings, text in double or single
// quotes is copied.
QString formatDateTime(const QString &format, const QDateTime &dateTime);

} // namespace rtl
