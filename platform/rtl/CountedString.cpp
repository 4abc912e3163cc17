/*
 * Builds and reads strings with an 8-byte header of reference count and length in front of the
 * characters. The pointer handed out is just past the header, so the other functions step back to
 * find it.
 */
#include "CountedString.h"

#include "Strings.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace rtl::counted {

namespace {
struct Header
{
    std::int32_t refCount;
    std::int32_t length;
};

const Header *headerOf(const char16_t *chars)
{
    return reinterpret_cast<const Header *>(chars) - 1;
}
} // namespace

const char16_t *alloc(const QString &text)
{
    const std::size_t n = std::size_t(text.size());
    auto *header = static_cast<Header *>(std::malloc(sizeof(Header) + (n + 1) * sizeof(char16_t)));
    if (!header)
        throw std::bad_alloc();
    header->refCount = 1;
    header->length = std::int32_t(n);
    auto *chars = reinterpret_cast<char16_t *>(header + 1);
    std::memcpy(chars, text.utf16(), n * sizeof(char16_t));
    chars[n] = u'\0';
    return chars;
}

void release(const char16_t *chars)
{
    // Frees the whole block at once without consulting refCount.
    if (chars)
        std::free(const_cast<Header *>(headerOf(chars)));
}

std::int32_t length(const char16_t *chars)
{
    if (!chars)
        return 0;
    const std::int32_t n = headerOf(chars)->length;
    // A negative length in the header is read as empty text.
    return n < 0 ? 0 : n;
}

QString toString(const char16_t *chars)
{
    return chars ? rtl::fromCodeUnits(chars, length(chars)) : QString();
}

} // namespace rtl::counted
