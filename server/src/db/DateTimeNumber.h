#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace srv {

// The platform's date-time number (days since 1899-12-30, the fraction is the time of day) and
// the text form both databases store ("YYYY-MM-DD HH:MM:SS.mmm"), to the millisecond.
namespace datetime {

// The server's local date and time now. Goes through the C library (clock_gettime, localtime_r)
// so that a shifted clock for the process (faketime) is honoured.
double nowLocal();

std::string toText(double days);
// Accepts "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff...]]" and the ISO "T" separator.
std::optional<double> fromText(std::string_view text);

double fromCivil(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);

} // namespace datetime
} // namespace srv
