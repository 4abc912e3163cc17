/*
 * Finds the valid sequence at an index with one routine, sequenceAt, and builds both the check and
 * the repair as loops over it. repaired copies valid text straight away, and printable works on
 * its result. length does not validate: it counts the bytes that are not continuation bytes.
 */
#include "Utf8.h"

#include <cstdint>
#include <cstring>

namespace srv::utf8 {
namespace {

// Length of the valid sequence at s[i], or 0.
size_t sequenceAt(std::string_view s, size_t i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    size_t n;
    // Bounds of the second byte, narrowed for four lead bytes: E0 and F0 to refuse overlong forms,
    // ED to refuse surrogates, F4 to stay within U+10FFFF. So E0 80 80 fails, 80 being below A0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // Must come before b(1): a sequence cut off by the end of the text would be read past it.
    if (i + n > s.size())
        return 0;
    if (b(1) < lo || b(1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if (b(k) < 0x80 || b(k) > 0xBF)
            return 0;
    return n;
}

const char kReplacement[] = "\xEF\xBF\xBD";

} // namespace

bool isValid(std::string_view s)
{
    size_t i = 0;
    // Plain ASCII, nearly every stored text, eight bytes at a time.
    for (std::uint64_t word = 0; i + sizeof word <= s.size(); i += sizeof word) {
        std::memcpy(&word, s.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            break;
    }
    // Goes on at the word with the first non-ASCII byte, or at the last bytes, fewer than eight.
    // Only ASCII was skipped, so i is at the start of a sequence.
    while (i < s.size()) {
        const size_t n = sequenceAt(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

size_t length(std::string_view s)
{
    size_t count = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string repaired(std::string_view s)
{
    if (isValid(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        const size_t n = sequenceAt(s, i);
        if (n == 0) {
            out += kReplacement;
            // One byte only, so a valid sequence right after is kept; a cut E2 82 gives two
            // replacements.
            ++i;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

void repair(std::string &s)
{
    if (!isValid(s))
        s = repaired(s);
}

std::string printable(std::string_view s)
{
    std::string r = repaired(s);
    std::string out;
    out.reserve(r.size());
    for (char c : r) {
        if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

} // namespace srv::utf8
