#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <unordered_map>

namespace rtl {

// The platform's date-time number: days since 1899-12-30 00:00 local time, the fraction being the
// time of day (2.75 = 1900-01-01 18:00).
double toDateTimeNumber(const QDateTime &dateTime);
QDateTime fromDateTimeNumber(double number);

// fromDateTimeNumber(number).toMSecsSinceEpoch() for the many values of one answer, without
// asking the time zone for each: the local offset is asked once for each day the values fall on,
// and for each value of a day in which it changes. Nothing where fromDateTimeNumber gives an
// invalid date-time.
class LocalMSecs
{
public:
    std::optional<qint64> operator()(double number);

private:
    // The offset from the wall clock to UTC on a day; none: it changes during the day.
    using Offset = std::optional<qint64>;
    const Offset &offsetOn(qint64 day);
    std::unordered_map<qint64, Offset> m_days;
    qint64 m_lastDay = 0;
    const Offset *m_last = nullptr;
};

// Formats with the platform's format letters: letters ignore case except am/pm ("YY" two-digit
// year, "yyyy" four digits, "MM" month, "dd" day, "hh" hour, "nn" minutes, "ss" seconds), "/" is
// the date separator and ":" the time separator of the format settings, text in double or single
// quotes is copied.
QString formatDateTime(const QString &format, const QDateTime &dateTime);

} // namespace rtl
