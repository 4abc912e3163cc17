/*
 * Picks the database driver from the url and holds what the drivers can share: passing a held
 * value to a sink, collecting an answer as rows, and reading a column's type from its declared SQL
 * type. In a ResultSetSink, begin must come before any value, and end settles the number of rows
 * before take moves the result out.
 */
#include "db/Database.h"

#include "Errors.h"
#include "Text.h"
#include "db/PostgresDatabase.h"
#include "db/SqliteDatabase.h"

#include <algorithm>
#include <cctype>

namespace srv {

bool isInProcessUrl(const std::string &url)
{
    return url.rfind("sqlite:", 0) == 0;
}

std::unique_ptr<Database> openDatabase(const std::string &url)
{
    // Drops the seven characters of the prefix: "sqlite:data.db" opens "data.db". Any other url is
    // taken as PostgreSQL.
    if (isInProcessUrl(url))
        return std::make_unique<SqliteDatabase>(url.substr(7));
    return std::make_unique<PostgresDatabase>(url);
}

void RowSink::value(size_t c, const Value &v)
{
    struct Visitor
    {
        RowSink &sink;
        size_t c;
        void operator()(std::monostate) const { sink.null(c); }
        void operator()(std::int64_t x) const { sink.integer(c, x); }
        void operator()(double x) const { sink.real(c, x); }
        void operator()(const std::string &x) const { sink.text(c, x); }
        void operator()(const Blob &x) const { sink.blob(c, x.bytes); }
        void operator()(DateTime x) const { sink.dateTime(c, x.days); }
        void operator()(bool x) const { sink.boolean(c, x); }
        void operator()(const Array &) const
        {
            throw DbError(DbError::Code::Generic, "array value in an answer");
        }
    };
    // Calls the one sink method that fits the type held, so a new alternative in Value needs an
    // overload in the visitor to compile.
    std::visit(Visitor {*this, c}, v.data);
}

void ResultSetSink::begin(const std::vector<Column> &columns)
{
    m_rs.columns = columns;
    m_filled.assign(columns.size(), 0);
}

Value &ResultSetSink::cell(size_t c)
{
    // The column's own count of values is the row its next value belongs to. If column 0 sends
    // three values first, it creates rows 0 to 2, and column 1 then fills them from row 0.
    const size_t r = m_filled[c]++;
    if (r == m_rs.rows.size())
        m_rs.rows.emplace_back(m_rs.columns.size());
    return m_rs.rows[r][c];
}

void ResultSetSink::end(size_t rows)
{
    // Adds the rows that no value created, as in an answer without columns, where cell is not
    // called.
    m_rs.rows.resize(rows, Row(m_rs.columns.size()));
}

ResultSet Database::queryReadOnly(const std::string &sql, const ReadOnlyLimits &limits)
{
    // Runs the driver's streaming overload and gathers its answer as rows.
    ResultSetSink sink;
    queryReadOnly(sql, limits, sink);
    return sink.take();
}

Column columnFromDeclaredType(const std::string &name, const std::string &declType)
{
    Column c;
    c.name = name;
    const std::string t = lower(declType);
    // The number after the first parenthesis: 8 for "varchar(8)", 0 for "text".
    auto sizeInParens = [&]() {
        auto open = t.find('(');
        if (open == std::string::npos)
            return 0;
        return std::atoi(t.c_str() + open + 1);
    };
    // The tests look for parts of the name, so their order matters: "smallint" and "bigint" must
    // be tried before the plain "int" they contain. A type that matches none stays Unknown.
    if (t.find("char") != std::string::npos || t.find("text") != std::string::npos
        || t.find("clob") != std::string::npos) {
        c.type = ColumnType::String;
        c.size = sizeInParens();
        // "char(8)" is fixed; "character varying(8)" also starts with "char", and the search for
        // "var" rules it out.
        c.fixed = (t.rfind("char", 0) == 0 || t.rfind("character(", 0) == 0 || t == "character"
                   || t.rfind("bpchar", 0) == 0)
            && t.find("var") == std::string::npos;
    } else if (t.find("smallint") != std::string::npos || t == "int2") {
        c.type = ColumnType::SmallInt;
    } else if (t.find("bigint") != std::string::npos || t == "int8") {
        c.type = ColumnType::LargeInt;
    } else if (t.find("int") != std::string::npos) {
        c.type = ColumnType::Integer;
    } else if (t.find("timestamp") != std::string::npos || t.find("date") != std::string::npos) {
        c.type = ColumnType::DateTime;
    } else if (t.find("blob") != std::string::npos || t.find("bytea") != std::string::npos) {
        c.type = ColumnType::Blob;
    } else if (t.find("double") != std::string::npos || t.find("float") != std::string::npos
               || t.find("real") != std::string::npos || t.find("numeric") != std::string::npos
               || t.find("decimal") != std::string::npos) {
        c.type = ColumnType::Float;
    } else if (t.find("bool") != std::string::npos) {
        c.type = ColumnType::Boolean;
    }
    return c;
}

} // namespace srv
