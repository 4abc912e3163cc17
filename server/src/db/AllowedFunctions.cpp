/*
 * Answers whether a function name is on a fixed list, ignoring case; a name that is not listed is
 * refused.
 */
#include "db/AllowedFunctions.h"

#include "Text.h"

#include <set>

namespace srv {

bool isAllowedFunction(const std::string &name)
{
    // Built once, on the first call. Entries must be in lower case, because the name is lowered
    // before the lookup and a capital here would never match.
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
    return allowed.count(lower(name)) != 0;
}

} // namespace srv
