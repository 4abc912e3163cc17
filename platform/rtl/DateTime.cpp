/*
 * Converts between date-times and day numbers counted from 1899-12-30, and formats date-times by a
 * pattern. Decoding splits a number into a day and milliseconds, which the plain conversion and
 * the UTC conversion share. The latter remembers an offset per day, so that many values on the
 * same days need few time zone lookups.
 */
#include "DateTime.h"

#include "FormatSettings.h"

#include <cmath>

namespace rtl {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86400000;
} // namespace

double toDateTimeNumber(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.toLocalTime();
    const qint64 days = kEpoch.daysTo(local.date());
    // For 1899-12-29 at 06:00, days is -1 and the fraction 0.25, which gives -1.25.
    const double fraction = double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the fraction still counts forward from midnight, as the platform does.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

namespace {

// The day since the epoch and the milliseconds into it that a number stands for.
struct DayAndTime
{
    qint64 days = 0;
    qint64 ms = 0;
};

DayAndTime dayAndTimeOf(double number)
{
    const double whole = std::trunc(number);
    // The sign belongs to the day alone, so -1.25 splits into day -1 and 21600000 ms, the reverse
    // of the encoding above.
    const double fraction = std::fabs(number - whole);
    DayAndTime d {qint64(whole), qint64(std::llround(fraction * double(kMsPerDay)))};
    // Rounding can reach a full day, which is no valid time: 2.999999999999 rounds to 86400000 ms
    // and becomes day 3 at midnight.
    if (d.ms >= kMsPerDay) {
        d.ms -= kMsPerDay;
        d.days += number >= 0 ? 1 : -1;
    }
    return d;
}

QDateTime localDateTime(const DayAndTime &d)
{
    return QDateTime(kEpoch.addDays(d.days), QTime::fromMSecsSinceStartOfDay(int(d.ms)));
}

// The wall-clock time as if it were UTC, in milliseconds since 1970-01-01.
qint64 wallMSecs(const DayAndTime &d)
{
    constexpr qint64 kEpochTo1970 = 25569; // days from 1899-12-30 to 1970-01-01
    return (d.days - kEpochTo1970) * kMsPerDay + d.ms;
}

} // namespace

QDateTime fromDateTimeNumber(double number)
{
    return localDateTime(dayAndTimeOf(number));
}

const LocalMSecs::Offset &LocalMSecs::offsetOn(qint64 day)
{
    // Repeated calls for one day skip the map lookup. m_last points into m_days, so that entry
    // must stay in place while it is in use.
    if (m_last && m_lastDay == day)
        return *m_last;
    // A new day starts with an empty offset and stays so when no single one fits; that result is
    // remembered too.
    auto [it, added] = m_days.try_emplace(day);
    if (added) {
        // One offset at the first and the last millisecond: the same one holds all day.
        const DayAndTime first {day, 0}, last {day, kMsPerDay - 1};
        const QDateTime a = localDateTime(first), b = localDateTime(last);
        if (a.isValid() && b.isValid()) {
            const qint64 offset = a.toMSecsSinceEpoch() - wallMSecs(first);
            // On a day when the clocks change, the two ends differ and the entry stays empty.
            if (b.toMSecsSinceEpoch() - wallMSecs(last) == offset)
                it->second = offset;
        }
    }
    m_lastDay = day;
    m_last = &it->second;
    return *m_last;
}

std::optional<qint64> LocalMSecs::operator()(double number)
{
    const DayAndTime d = dayAndTimeOf(number);
    // The offset is UTC minus wall-clock time, so it is added: two hours ahead of UTC, it is
    // -7200000.
    if (const Offset &offset = offsetOn(d.days))
        return wallMSecs(d) + *offset;
    // Without one offset for the day, this value goes through the time zone rules itself. A local
    // time that is invalid gives no result.
    const QDateTime t = localDateTime(d);
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

QString formatDateTime(const QString &format, const QDateTime &dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    const FormatSettings &fs = FormatSettings::instance();
    QString out;
    const qsizetype n = format.size();
    qsizetype i = 0;
    // Counts how often a letter repeats from i on, ignoring case; the branches below choose the
    // form by that count and then skip the whole run.
    auto run = [&](QChar c) {
        qsizetype j = i;
        while (j < n && format[j].toLower() == c)
            ++j;
        return j - i;
    };
    while (i < n) {
        const QChar c = format[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(c, i + 1);
            // Quoted text is copied without its quotes; when the closing quote is missing, it runs
            // to the end of the format.
            const qsizetype stop = end < 0 ? n : end;
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += fs.dateSeparator();
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += fs.timeSeparator();
            ++i;
            continue;
        }
        if (lc == QLatin1Char('y')) {
            const qsizetype k = run(lc);
            // For 2005, one or two letters give "05", three or more give "2005".
            out += k <= 2 ? QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0'))
                          : QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
            i += k;
        } else if (lc == QLatin1Char('m')) {
            // This letter is always the month; minutes have their own letter, n, so "hh:nn" is
            // needed for a time.
            const qsizetype k = run(lc);
            if (k == 1)
                out += QString::number(d.month());
            else if (k == 2)
                out += QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'));
            else if (k == 3)
                out += QLocale().monthName(d.month(), QLocale::ShortFormat);
            else
                out += QLocale().monthName(d.month(), QLocale::LongFormat);
            i += k;
        } else if (lc == QLatin1Char('d')) {
            const qsizetype k = run(lc);
            if (k == 1)
                out += QString::number(d.day());
            else if (k == 2)
                out += QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
            else if (k == 3)
                out += QLocale().dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += QLocale().dayName(d.dayOfWeek(), QLocale::LongFormat);
            i += k;
        } else if (lc == QLatin1Char('h')) {
            const qsizetype k = run(lc);
            // Hours run from 0 to 23. Runs longer than two letters give the same two digits, as
            // with minutes and seconds.
            out += k == 1 ? QString::number(t.hour())
                          : QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0'));
            i += k;
        } else if (lc == QLatin1Char('n')) {
            const qsizetype k = run(lc);
            out += k == 1 ? QString::number(t.minute())
                          : QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'));
            i += k;
        } else if (lc == QLatin1Char('s')) {
            const qsizetype k = run(lc);
            out += k == 1 ? QString::number(t.second())
                          : QStringLiteral("%1").arg(t.second(), 2, 10, QLatin1Char('0'));
            i += k;
        } else {
            // Characters without a meaning here are copied as they are.
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace rtl
