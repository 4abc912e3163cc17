/*
 * Converts between calendar dates, date-time numbers and the stored text, on a grid of whole
 * milliseconds. The clock reading and both text parsers end in fromCivil, which builds the number;
 * toText takes it apart again through civilFromDays, the inverse of daysFromCivil. fromText tries
 * the strict fixed-position parser first and falls back to sscanf for looser spellings. No state
 * is kept between calls.
 */
#include "db/DateTimeNumber.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace srv::datetime {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d)
{
    // The year is counted from March, so that a leap day falls at its very end and shifts no other
    // month. 1970-01-01 becomes month 10 of year 1969 and comes out as 719468 - 719468 = 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void civilFromDays(long long z, int &y, unsigned &m, unsigned &d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, doe = 146096,
    // this gives (146096 - 100 + 4 - 1) / 365 = 399; without the last term it would be year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = int(yy + (m <= 2));
}

constexpr long long kEpochOffset = 25569; // 1970-01-01 as a date-time number

} // namespace

double fromCivil(int year, int month, int day, int hour, int minute, double second)
{
    const long long days = daysFromCivil(year, unsigned(month), unsigned(day)) + kEpochOffset;
    // The fraction counts forward before 1899-12-30 too: 18:00 on 1899-12-29 is -1 + 0.75 = -0.25.
    // Nothing is range-checked here, so the month has to be 1 to 12 already.
    return double(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double nowLocal()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t secs = ts.tv_sec;
    tm local {};
    localtime_r(&secs, &local);
    const int ms = int(ts.tv_nsec / 1000000);
    return fromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec + ms / 1000.0);
}

std::string toText(double days)
{
    // Whole milliseconds, rounded, so that a value read and written back compares equal.
    long long totalMs = std::llround(days * 86400000.0);
    // Rounds the day down, since plain division would cut towards zero and leave a negative time
    // of day. For -0.25, totalMs is -21600000, which gives day -1 and 64800000 ms, 18:00.
    long long dayPart = totalMs >= 0 ? totalMs / 86400000 : -((-totalMs + 86399999) / 86400000);
    long long msOfDay = totalMs - dayPart * 86400000;
    int y;
    unsigned m, d;
    civilFromDays(dayPart - kEpochOffset, y, m, d);
    const int hh = int(msOfDay / 3600000);
    const int mi = int(msOfDay / 60000 % 60);
    const int ss = int(msOfDay / 1000 % 60);
    const int ms = int(msOfDay % 1000);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%03d", y, m, d, hh, mi, ss, ms);
    return buf;
}

namespace {

// Reads exactly count digits at p.
bool digits(std::string_view t, size_t p, size_t count, int &out)
{
    if (p + count > t.size())
        return false;
    out = 0;
    for (size_t i = p; i < p + count; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        out = out * 10 + (t[i] - '0');
    }
    return true;
}

// The text as the databases store it, "YYYY-MM-DD[ HH:MM[:SS[.fff...]]]", without the C library:
// an answer's every date-time comes this way. Anything else is nothing here.
std::optional<double> fromStoredText(std::string_view t)
{
    int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
    // The length test has to come before t[4] and t[7], which are read unchecked; digits tests its
    // own range.
    if (!digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2, m) || t[7] != '-'
        || !digits(t, 8, 2, d))
        return std::nullopt;
    double sec = 0;
    if (t.size() > 10) {
        if ((t[10] != ' ' && t[10] != 'T') || !digits(t, 11, 2, hh) || t.size() < 16 || t[13] != ':'
            || !digits(t, 14, 2, mi))
            return std::nullopt;
        size_t p = 16;
        if (p < t.size()) {
            if (t[p] != ':' || !digits(t, p + 1, 2, ss))
                return std::nullopt;
            p += 3;
            // The seconds as one exact integer over a power of ten: the same nearest double as
            // reading them as a number.
            std::int64_t scaled = ss, scale = 1;
            if (p < t.size()) {
                // Twelve fraction digits keep scaled below 10^14, which fits the integer and is
                // exact in a double, so the division rounds only once.
                if (t[p] != '.' || p + 1 == t.size() || t.size() - p - 1 > 12)
                    return std::nullopt;
                for (++p; p < t.size(); ++p) {
                    if (t[p] < '0' || t[p] > '9')
                        return std::nullopt;
                    scaled = scaled * 10 + (t[p] - '0');
                    scale *= 10;
                }
            }
            sec = double(scaled) / double(scale);
        }
    }
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    sec = std::floor(sec * 1000.0 + 0.5) / 1000.0;
    return fromCivil(y, m, d, hh, mi, sec);
}

} // namespace

std::optional<double> fromText(std::string_view view)
{
    if (auto stored = fromStoredText(view))
        return stored;
    // sscanf needs a terminating NUL, which a string_view does not promise. Spellings the strict
    // parser turned down get here, such as 2024-6-3 9:30.
    const std::string text(view);
    int y = 0, m = 0, d = 0, hh = 0, mi = 0;
    double sec = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &y, &m, &d, &used) != 3)
        return std::nullopt;
    std::string rest = text.substr(size_t(used));
    if (!rest.empty() && (rest[0] == ' ' || rest[0] == 'T')) {
        // Two fields are enough: without seconds, sec stays 0.
        int n = std::sscanf(rest.c_str() + 1, "%d:%d:%lf", &hh, &mi, &sec);
        if (n < 2)
            return std::nullopt;
    }
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    // Keep the millisecond grid of toText.
    sec = std::floor(sec * 1000.0 + 0.5) / 1000.0;
    return fromCivil(y, m, d, hh, mi, sec);
}

} // namespace srv::datetime
