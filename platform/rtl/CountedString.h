#pragma once

#include <QString>

#include <cstdint>

namespace rtl {

// The suite runtime's string as hosts hand it over: a pointer to UTF-16 characters with a 32-bit
// reference count and a 32-bit length in characters stored right in front of them, and a
// terminating zero after them. A null pointer is the empty text.
namespace counted {

const char16_t *alloc(const QString &text);
void release(const char16_t *chars);
std::int32_t length(const char16_t *chars);
QString toString(const char16_t *chars);

} // namespace counted
} // namespace rtl
