/*
 * Allocates and frees strings whose byte length sits just before the first character. Callers hold
 * a pointer into the middle of the malloc block, so a string must be freed through bstrFree, which
 * steps back to the block's start. An atomic counter goes up and down with each pair.
 */
#include "Bstr.h"

#include "Strings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace rtl {

namespace {
std::atomic<std::int64_t> g_live {0};

std::uint32_t *prefixOf(const char16_t *bstr)
{
    return reinterpret_cast<std::uint32_t *>(const_cast<char16_t *>(bstr)) - 1;
}
} // namespace

BSTR bstrAlloc(const char16_t *chars, std::uint32_t length)
{
    const std::size_t bytes = std::size_t(length) * sizeof(char16_t);
    // Keeps the byte count within the 32-bit prefix.
    if (bytes > 0xFFFFFFF0u)
        throw std::bad_alloc();
    auto *block =
        static_cast<std::uint32_t *>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        throw std::bad_alloc();
    block[0] = std::uint32_t(bytes);
    auto *text = reinterpret_cast<char16_t *>(block + 1);
    // With null chars and a length, the caller gets a zeroed buffer of that length to fill.
    if (chars && bytes)
        std::memcpy(text, chars, bytes);
    else if (bytes)
        std::memset(text, 0, bytes);
    text[length] = u'\0';
    ++g_live;
    return text;
}

BSTR bstrAlloc(const QString &text)
{
    return bstrAlloc(reinterpret_cast<const char16_t *>(text.utf16()), std::uint32_t(text.size()));
}

void bstrFree(BSTR bstr)
{
    if (!bstr)
        return;
    std::free(prefixOf(bstr));
    --g_live;
}

std::uint32_t bstrByteLength(const char16_t *bstr)
{
    return bstr ? *prefixOf(bstr) : 0;
}

std::uint32_t bstrLength(const char16_t *bstr)
{
    return bstrByteLength(bstr) / sizeof(char16_t);
}

QString bstrToString(const char16_t *bstr)
{
    if (!bstr)
        return QString();
    return fromCodeUnits(bstr, qsizetype(bstrLength(bstr)));
}

void bstrAssign(BSTR *variable, const QString &text)
{
    // Copying comes first, so if allocation throws, the variable still holds its old string.
    BSTR copy = bstrAlloc(text);
    BSTR old = *variable;
    *variable = copy;
    bstrFree(old);
}

std::int64_t bstrLiveCount()
{
    return g_live.load();
}

} // namespace rtl
