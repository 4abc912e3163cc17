#include "db/AllowedFunctions.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace srv {

bool isAllowedFunction(const std::string &name)
{
    static const std::set<std::string> allowed = {
        "abs",       "avg",      "cast",        "btrim",
        "ceil",      "ceiling",  "char_length", "character_length",
        "coalesce",  "concat",   "count",       "floor",
        "fold_text", "ifnull",   "instr",       "length",
        "lower",     "ltrim",    "max",         "min",
        "mod",       "nullif",   "position",    "replace",
        "round",     "rtrim",    "substr",      "substring",
        "sum",       "trim",     "upper",       "like",
        "glob",      "lpad",     "rpad",        "strpos",
        "trunc",     "greatest", "least",       "extract",
        "date_part", "to_char",  "strftime",    "date",
        "datetime",  "julianday"};
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return allowed.count(lower) != 0;
}

} // namespace srv
