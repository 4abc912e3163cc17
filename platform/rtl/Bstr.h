#pragma once

#include <QString>

#include <cstdint>

// The counted wide string of the module boundary: UTF-16 characters preceded by a 32-bit length
// in bytes, always followed by a terminating zero. A BSTR points at the first character. A null
// BSTR is the empty text.
using BSTR = char16_t *;

namespace rtl {

BSTR bstrAlloc(const char16_t *chars, std::uint32_t length);
BSTR bstrAlloc(const QString &text);
void bstrFree(BSTR bstr);
std::uint32_t bstrLength(const char16_t *bstr);     // in characters, 0 for null
std::uint32_t bstrByteLength(const char16_t *bstr); // the prefix, 0 for null
QString bstrToString(const char16_t *bstr);
// Assigns a fresh copy of text to the caller's variable and frees what it held.
void bstrAssign(BSTR *variable, const QString &text);

// Number of BSTRs allocated and not yet freed in this process, for leak checks in tests.
std::int64_t bstrLiveCount();

} // namespace rtl
