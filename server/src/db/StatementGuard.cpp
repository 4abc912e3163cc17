#include "db/StatementGuard.h"

#include "Errors.h"
#include "db/AllowedFunctions.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace srv {
namespace {

struct Token
{
    enum Kind { Word, Number, Literal, Punct } kind;
    std::string text; // words upper-cased
};

[[noreturn]] void refuse(const std::string &why)
{
    throw RequestError(RequestError::Kind::PermissionDenied,
                       "Sentencia no permitida: " + why
                           + ". Solo se admiten consultas SELECT sobre las tablas del módulo");
}

std::string upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::vector<Token> tokenize(const std::string &sql)
{
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = sql.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(sql[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '\'') {
            size_t j = i + 1;
            std::string lit;
            for (;;) {
                if (j >= n)
                    refuse("una cadena sin cerrar");
                if (sql[j] == '\'') {
                    if (j + 1 < n && sql[j + 1] == '\'') {
                        lit += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                lit += sql[j++];
            }
            out.push_back({Token::Literal, lit});
            i = j + 1;
        } else if (std::isalpha(c) || c == '_') {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_'))
                ++j;
            out.push_back({Token::Word, upper(sql.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(c)) {
            size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '.'))
                ++j;
            out.push_back({Token::Number, sql.substr(i, j - i)});
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            refuse("comentarios");
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            refuse("comentarios");
        } else if (c == '"' || c == '`' || c == '[') {
            refuse("identificadores entre comillas");
        } else if (c == ';') {
            size_t j = i + 1;
            while (j < n && std::isspace(static_cast<unsigned char>(sql[j])))
                ++j;
            if (j != n)
                refuse("más de una sentencia");
            i = n;
        } else if (std::string("(),.*=<>+-/%|:!").find(char(c)) != std::string::npos) {
            out.push_back({Token::Punct, std::string(1, char(c))});
            ++i;
        } else {
            refuse(std::string("el carácter '") + char(c) + "'");
        }
    }
    return out;
}

const std::set<std::string> &forbiddenWords()
{
    static const std::set<std::string> w = {
        "INSERT",    "UPDATE",  "DELETE",     "MERGE",    "UPSERT",   "CREATE",   "DROP",
        "ALTER",     "ATTACH",  "DETACH",     "PRAGMA",   "VACUUM",   "ANALYZE",  "REINDEX",
        "COPY",      "GRANT",   "REVOKE",     "TRUNCATE", "EXECUTE",  "CALL",     "DO",
        "LOCK",      "SET",     "RESET",      "LISTEN",   "NOTIFY",   "LOAD",     "TABLE",
        "RETURNING", "INTO",    "RECURSIVE",  "BEGIN",    "COMMIT",   "ROLLBACK", "SAVEPOINT",
        "RELEASE",   "PREPARE", "DEALLOCATE", "DECLARE",  "FETCH",    "MOVE",     "CLOSE",
        "EXPLAIN",   "SHOW",    "CHECKPOINT", "REFRESH",  "SECURITY", "COLLATE",  "INDEXED"};
    return w;
}

// Words that may stand before "(" without being a function call.
const std::set<std::string> &structuralWords()
{
    static const std::set<std::string> w = {
        "SELECT",  "FROM",   "WHERE",     "AND",    "OR",       "NOT",  "IN",     "EXISTS",
        "ON",      "AS",     "JOIN",      "VALUES", "ANY",      "ALL",  "SOME",   "USING",
        "CASE",    "WHEN",   "THEN",      "ELSE",   "END",      "BY",   "HAVING", "LIMIT",
        "OFFSET",  "UNION",  "INTERSECT", "EXCEPT", "DISTINCT", "IS",   "LIKE",   "ILIKE",
        "BETWEEN", "ESCAPE", "LATERAL",   "WITH",   "INNER",    "LEFT", "RIGHT",  "FULL",
        "OUTER",   "CROSS",  "NATURAL",   "GROUP",  "ORDER",    "ROW"};
    return w;
}

const std::set<std::string> &typeNames()
{
    static const std::set<std::string> w = {"VARCHAR", "CHAR", "CHARACTER", "NUMERIC", "DECIMAL"};
    return w;
}

const std::set<std::string> &clauseEnds()
{
    static const std::set<std::string> w = {"WHERE",  "GROUP",  "HAVING", "ORDER",
                                            "LIMIT",  "OFFSET", "UNION",  "INTERSECT",
                                            "EXCEPT", "WINDOW", "SELECT"};
    return w;
}

bool isPrefixedSystemName(const std::string &w)
{
    return w.rfind("PG_", 0) == 0 || w.rfind("SQLITE_", 0) == 0 || w == "INFORMATION_SCHEMA"
        || w == "MAIN" || w == "TEMP";
}

} // namespace

std::string checkReadOnlySelect(const std::string &sql, const std::vector<std::string> &tables)
{
    const std::vector<Token> t = tokenize(sql);
    if (t.empty())
        refuse("la sentencia está vacía");
    if (t[0].kind != Token::Word || (t[0].text != "SELECT" && t[0].text != "WITH"))
        refuse("no es una consulta SELECT");

    std::set<std::string> allowed(tables.begin(), tables.end());
    // Names of the statement's own WITH queries: "name AS (" before the main SELECT.
    if (t[0].text == "WITH") {
        for (size_t i = 1; i + 2 < t.size(); ++i)
            if (t[i].kind == Token::Word && t[i + 1].text == "AS" && t[i + 2].text == "(")
                allowed.insert(t[i].text);
    }

    enum class From { None, ExpectTable, AfterTable };
    struct Level
    {
        bool function = false;
        From from = From::None;
    };
    std::vector<Level> levels(1);

    auto checkTable = [&](size_t i) {
        const std::string &name = t[i].text;
        if (i + 1 < t.size() && t[i + 1].text == ".")
            refuse("nombres de tabla con esquema");
        if (i + 1 < t.size() && t[i + 1].text == "(")
            refuse("la función de tabla " + name);
        if (!allowed.count(name))
            refuse("la tabla " + name + " no está disponible");
    };

    for (size_t i = 0; i < t.size(); ++i) {
        const Token &tok = t[i];
        Level &lv = levels.back();
        const bool nextIsParen =
            i + 1 < t.size() && t[i + 1].text == "(" && t[i + 1].kind == Token::Punct;
        if (tok.kind == Token::Punct) {
            if (tok.text == "(") {
                bool function = false;
                if (i > 0 && t[i - 1].kind == Token::Word
                    && !structuralWords().count(t[i - 1].text))
                    function = true;
                if (lv.from == From::ExpectTable)
                    lv.from = From::AfterTable; // a subquery or nested join in FROM
                levels.push_back({function, From::None});
            } else if (tok.text == ")") {
                if (levels.size() == 1)
                    refuse("paréntesis sin abrir");
                levels.pop_back();
            } else if (tok.text == "," && lv.from == From::AfterTable) {
                lv.from = From::ExpectTable;
            } else if (tok.text == "."
                       && (i + 1 >= t.size()
                           || (t[i + 1].kind != Token::Word && t[i + 1].text != "*"))) {
                // a decimal point is part of its number token; a bare "." is not expected
                refuse("un punto fuera de lugar");
            }
            continue;
        }
        if (tok.kind != Token::Word)
            continue;
        const std::string &w = tok.text;
        const bool qualifiedMember = i > 0 && t[i - 1].text == "." && t[i - 1].kind == Token::Punct;
        if (qualifiedMember)
            continue; // a column after "alias."
        if (forbiddenWords().count(w))
            refuse("la palabra " + w);
        if (isPrefixedSystemName(w))
            refuse("el objeto de sistema " + w);
        if (w == "FOR" && !lv.function)
            refuse("FOR UPDATE/SHARE");

        if (lv.from == From::ExpectTable) {
            if (w == "LATERAL" || w == "ONLY")
                continue;
            checkTable(i);
            lv.from = From::AfterTable;
            continue;
        }
        if (w == "FROM" && !lv.function) {
            lv.from = From::ExpectTable;
            continue;
        }
        if (w == "JOIN") {
            lv.from = From::ExpectTable;
            continue;
        }
        if (lv.from == From::AfterTable && clauseEnds().count(w)) {
            lv.from = From::None;
        }
        if (w == "IN" && i + 1 < t.size() && t[i + 1].kind == Token::Word)
            refuse("IN sobre una tabla");
        if (nextIsParen && !structuralWords().count(w)) {
            const bool isType =
                i > 0 && (t[i - 1].text == "AS" || t[i - 1].text == ":") && typeNames().count(w);
            if (!isType && !isAllowedFunction(w))
                refuse("la función " + w);
        }
    }
    if (levels.size() != 1)
        refuse("paréntesis sin cerrar");

    std::string out = sql;
    while (!out.empty()
           && (std::isspace(static_cast<unsigned char>(out.back())) || out.back() == ';'))
        out.pop_back();
    return out;
}

} // namespace srv
