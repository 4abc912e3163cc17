#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace srv {

// A statement's text as PostgreSQL's own lexer reads it, with its plain numbers taken out: two
// texts of one shape are the same text, byte for byte, but for the digits of numbers that the
// lexer reads as numbers of the same kind (integer, or the other numbers). Everything else
// (words, strings, comments, spaces) is part of the shape as written.
class StatementShape
{
public:
    struct Number
    {
        size_t start = 0;
        size_t end = 0;
        bool integer = false;
    };

    // Nothing when the lexer refuses the text, or when its positions do not cover every token
    // whole (words and strings with unicode escapes, whose positions it reports short).
    static std::optional<StatementShape> of(const std::string &sql);

    // The text with the numbers' digits left out, with every token's kind, for a lookup.
    const std::string &key() const { return m_key; }
    const std::vector<Number> &numbers() const { return m_numbers; }
    // Where each ';' token starts.
    const std::vector<size_t> &semicolons() const { return m_semicolons; }

    static std::string_view textOf(const std::string &sql, const Number &n)
    {
        return std::string_view(sql).substr(n.start, n.end - n.start);
    }

private:
    std::string m_key;
    std::vector<Number> m_numbers;
    std::vector<size_t> m_semicolons;
};

} // namespace srv
