#pragma once

#include "db/CheckedShapes.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace srv {

// What the check of a client's statement lets through: the statement without a trailing
// semicolon, the tables it reads (upper case), for what its answer depends on, and whether its
// answer also depends on the time it runs (CURRENT_DATE, 'now', SQLite's date() without a time),
// so that no answer of it is kept.
struct CheckedSelect
{
    std::string statement;
    std::set<std::string> read;
    bool readsClock = false;
};

// A checked statement in the form PostgreSQL may parse and plan once for every text of its shape:
// its numbers that are plain operands of comparisons with columns as parameters ($1, $2, ...),
// each of the type PostgreSQL gives the number written on its own (never the column's).
struct ShapedStatement
{
    enum class Type { Int4, Int8, Numeric };
    std::string text;
    std::vector<std::string> values; // as written in the statement
    std::vector<Type> types;
    // The text and its parameters' types: one prepared statement each.
    std::string key;
};

// The first check of a statement that comes from a client, for good messages: one SELECT (or
// WITH ... SELECT), reading only the tables named, calling only plain functions. It reads the
// parse tree of PostgreSQL's own parser, so literals, quoting, comments and scopes are read as the
// database reads them, and refuses whatever it does not know. The boundary is the database
// (Database::queryReadOnly). Throws RequestError with a Spanish message.
//
// A statement it lets through is kept by its shape (StatementShape): a later text that differs
// from it only in numbers whose value the check did not read gets the same answer without being
// parsed again. Refusals are never kept. For any thread.
class StatementGuard
{
public:
    // shapes: how many statement shapes to keep; 0 checks every text afresh.
    explicit StatementGuard(size_t shapes = 512);

    CheckedSelect check(const std::string &sql, const std::vector<std::string> &tables);

    // How many checks a kept shape answered.
    std::uint64_t decidedByShape() const { return m_decidedByShape.load(); }

    // A statement this check let through (CheckedSelect::statement), as its shape: nothing when
    // no shape checked here fits it or none of its numbers may be a parameter.
    std::optional<ShapedStatement> shaped(const std::string &statement);

private:
    CheckedShapes m_shapes;
    // By the shape of the checked statement alone (what the database runs), for shaped().
    CheckedShapes m_statements;
    const bool m_keeps;
    std::uint64_t m_id = 0; // this guard among all of the process
    std::atomic<std::uint64_t> m_decidedByShape {0};
};

// The check by the server's own StatementGuard. read and readsClock, when given, receive what
// CheckedSelect says.
std::string checkReadOnlySelect(const std::string &sql, const std::vector<std::string> &tables,
                                std::set<std::string> *read = nullptr, bool *readsClock = nullptr);

// shaped() of the server's own StatementGuard.
std::optional<ShapedStatement> shapedStatement(const std::string &statement);

// The parser's first use in a process costs milliseconds of one-time set-up; done at start, the
// first client's first statement does not pay it.
void warmUpStatementCheck();

} // namespace srv
