/*
 * Copies, trims and compares text byte by byte, without the locale, so results do not depend on
 * the machine's settings.
 */
#include "Text.h"

#include <algorithm>

namespace srv {
namespace {

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upperAscii);
    return out;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

std::string trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative, hence
    // below the space, and be cut off.
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ')
        --e;
    return std::string(text.substr(b, e - b));
}

std::string withoutPadding(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool sameName(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes b to be as long as a and would read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowerAscii(x) == lowerAscii(y);
           });
}

} // namespace srv
