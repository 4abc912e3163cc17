/*
 * Runs PostgreSQL's lexer over a statement and turns its tokens into a lookup key, the positions
 * of its numbers and those of its semicolons. The tokens are walked once from left to right: the
 * gap before a token goes into the key as written, then the token's kind, then its text unless it
 * is a number. A failure at any step gives no shape at all, so a caller never works with a partial
 * key.
 */
#include "db/StatementShape.h"

#include <google/protobuf/arena.h>
#include <pg_query.h>
#include <pg_query.pb.h>

#include <algorithm>
#include <cstdint>

namespace srv {
namespace {

// Frees the lexer's result on every way out of of(). It must not be copied: both copies would free
// the same memory.
struct ScanResult
{
    PgQueryScanResult r;
    ~ScanResult() { pg_query_free_scan_result(r); }
};

void appendSize(std::string &key, size_t n)
{
    const auto v = static_cast<std::uint32_t>(n);
    key.append(reinterpret_cast<const char *>(&v), sizeof v);
}

// Each piece with its length ahead of it, so that no two different texts give one key.
void appendPiece(std::string &key, const std::string &sql, size_t from, size_t to)
{
    appendSize(key, to - from);
    key.append(sql, from, to - from);
}

bool onlyOf(std::string_view text, std::string_view chars)
{
    return !text.empty() && text.find_first_not_of(chars) == std::string_view::npos;
}

} // namespace

std::optional<StatementShape> StatementShape::of(const std::string &sql)
{
    ScanResult scanned {pg_query_scan(sql.c_str())};
    if (scanned.r.error)
        return std::nullopt;
    // One block for the tokens instead of an allocation each.
    char block[4096];
    google::protobuf::ArenaOptions options;
    options.initial_block = block;
    options.initial_block_size = sizeof block;
    google::protobuf::Arena arena(options);
    auto &scan = *google::protobuf::Arena::CreateMessage<pg_query::ScanResult>(&arena);
    if (!scan.ParseFromArray(scanned.r.pbuf.data, int(scanned.r.pbuf.len)))
        return std::nullopt;

    StatementShape s;
    // An estimate, not a bound: 4 bytes of gap length and 2 of kind for a token, 4 for the tail. A
    // token that is no number adds 4 more for its own length, and the string grows where needed.
    s.m_key.reserve(sql.size() + 6 * size_t(scan.tokens_size()) + 4);
    size_t at = 0;
    for (const pg_query::ScanToken &t : scan.tokens()) {
        // Tokens must come in order, without overlap and inside the text: otherwise the unsigned
        // subtractions below would wrap round.
        if (t.start() < 0 || size_t(t.start()) < at || t.end() < t.start()
            || size_t(t.end()) > sql.size())
            return std::nullopt;
        const size_t start = size_t(t.start());
        const size_t end = size_t(t.end());
        const std::string_view text = std::string_view(sql).substr(start, end - start);
        switch (t.token()) {
        case pg_query::UIDENT:
        case pg_query::USCONST:
        case pg_query::UESCAPE:
            return std::nullopt;
        default:
            break;
        }
        appendPiece(s.m_key, sql, at, start);
        const auto kind = static_cast<std::uint16_t>(t.token());
        s.m_key.append(reinterpret_cast<const char *>(&kind), sizeof kind);
        // In "a = 10" the number becomes {4, 6, true} and its digits stay out of the key, so "a =
        // 7" has the same key. "a = 1.5" has another, because its kind is FCONST.
        if (t.token() == pg_query::ICONST || t.token() == pg_query::FCONST) {
            // The lexer's numbers are digits, a point and an exponent; anything else in its
            // range would mean the range is not the number.
            const bool integer = t.token() == pg_query::ICONST;
            if (!onlyOf(text, integer ? "0123456789" : "0123456789.eE+-"))
                return std::nullopt;
            s.m_numbers.push_back({start, end, integer});
        } else {
            appendPiece(s.m_key, sql, start, end);
            if (t.token() == pg_query::ASCII_59)
                s.m_semicolons.push_back(start);
        }
        at = end;
    }
    appendPiece(s.m_key, sql, at, sql.size());
    return s;
}

} // namespace srv
