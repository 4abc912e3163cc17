#pragma once

#include <string>
#include <string_view>
#include <vector>

// The server's text helpers. Names, keywords and types are ASCII: these change letter case in
// ASCII only and leave every other byte (UTF-8 included) as it is.
namespace srv {

std::string upper(std::string_view text);
std::string lower(std::string_view text);
// Without the spaces and control characters at both ends.
std::string trimmed(std::string_view text);
// Without the spaces a fixed-width column pads its value with.
std::string withoutPadding(std::string text);

// Whether two names are the same, letters in any case (column, parameter and table names).
bool sameName(std::string_view a, std::string_view b);

// The index of the first item whose name is name, letters in any case; -1 when there is none.
template<class Named>
int indexOfName(const std::vector<Named> &items, std::string_view name)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (sameName(items[i].name, name))
            return int(i);
    return -1;
}

} // namespace srv
