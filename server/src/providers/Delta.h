/*
 * Carries a client's changes to the providers and the result back: a Delta names its fields once,
 * and its rows hold their values by position in that list.
 */
#pragma once

#include "db/Value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace srv {

enum ProviderFlags : unsigned { kInUpdate = 1, kInWhere = 2, kInKey = 4, kHidden = 8 };

struct DeltaField
{
    std::string name;
    unsigned flags = kInUpdate | kInWhere;
};

struct DeltaRow
{
    enum class Kind { Insert, Modify, Delete };
    Kind kind = Kind::Insert;
    std::int64_t clientId = 0;
    Row original;
    Row current;
    // Parallel to the fields; when empty, changes are found by comparing original and current.
    std::vector<bool> changed;
};

struct Delta
{
    std::vector<DeltaField> fields;
    std::vector<DeltaRow> rows;
};

struct RowError
{
    std::int64_t clientId = 0;
    std::string message;
};

struct ApplyOutcome
{
    int applied = 0;
    std::vector<RowError> errors;
};

} // namespace srv
