#pragma once

#include <string>
#include <string_view>

namespace srv::utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValid(std::string_view s);
// Code points of a valid string (bytes that start no sequence are not counted).
size_t length(std::string_view s);
// Every byte that starts no valid sequence becomes U+FFFD; the rest stays as it was.
std::string repaired(std::string_view s);
// The same in place; a valid string is left untouched (no copy).
void repair(std::string &s);
// For messages: repaired, and a NUL shown as "\0" so that nothing cuts the text short.
std::string printable(std::string_view s);

} // namespace srv::utf8
