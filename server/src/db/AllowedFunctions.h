#pragma once

#include <string>

namespace srv {

// Functions a client statement may call: plain value functions and aggregates, nothing that
// reads files, settings or other sessions, sleeps or writes. Name in any case.
bool isAllowedFunction(const std::string &name);

} // namespace srv
