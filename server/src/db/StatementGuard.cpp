#include "db/StatementGuard.h"

#include "Errors.h"
#include "Text.h"
#include "db/AllowedFunctions.h"

#include <pg_query.h>
#include <pg_query.pb.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace srv {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

[[noreturn]] void refuse(const std::string &why)
{
    throw RequestError(RequestError::Kind::PermissionDenied,
                       "Sentencia no permitida: " + why
                           + ". Solo se admiten consultas SELECT sobre las tablas del módulo");
}

// Parts of a query tree a reading SELECT is made of; anything else is refused by name.
const std::set<std::string> &allowedNodes()
{
    static const std::set<std::string> n = {
        "select_stmt", "range_var",         "join_expr",     "range_subselect",
        "res_target",  "column_ref",        "a_star",        "a_const",
        "a_expr",      "bool_expr",         "func_call",     "type_cast",
        "type_name",   "sub_link",          "case_expr",     "case_when",
        "null_test",   "boolean_test",      "sort_by",       "alias",
        "string",      "integer",           "float",         "boolean",
        "list",        "common_table_expr", "coalesce_expr", "min_max_expr",
        "row_expr",    "a_indirection",     "a_indices",     "a_array_expr",
        "window_def",  "sqlvalue_function", "grouping_set"};
    return n;
}

std::string describeNode(const std::string &kind)
{
    if (kind == "range_function" || kind == "range_table_func")
        return "funciones de tabla";
    if (kind == "range_table_sample")
        return "TABLESAMPLE";
    if (kind == "param_ref")
        return "parámetros";
    if (kind == "collate_clause")
        return "COLLATE";
    if (kind.size() > 5 && kind.compare(kind.size() - 5, 5, "_stmt") == 0)
        return "la orden " + upper(kind.substr(0, kind.size() - 5));
    return "la construcción " + upper(kind);
}

// Types a cast may name: plain values, never the catalog's object types (regclass, ...).
bool isAllowedType(const std::string &name)
{
    static const std::set<std::string> t = {
        "varchar", "bpchar",  "char",     "character", "text",    "int2",    "int4",   "int8",
        "int",     "integer", "smallint", "bigint",    "numeric", "decimal", "float4", "float8",
        "real",    "double",  "date",     "timestamp", "bool",    "boolean"};
    return t.count(lower(name)) != 0;
}

std::vector<std::string> names(const google::protobuf::RepeatedPtrField<pg_query::Node> &list)
{
    std::vector<std::string> out;
    for (const pg_query::Node &n : list)
        out.push_back(n.has_string() ? n.string().sval() : std::string("*"));
    return out;
}

// Walks the parse tree. Names of WITH queries are seen only inside the statement that declares
// them (a CTE sees those declared before it), as the database resolves them.
class TreeCheck
{
public:
    TreeCheck(const std::vector<std::string> &tables, std::set<std::string> *read)
        : m_tables(tables.begin(), tables.end())
        , m_read(read)
    {
    }

    bool readsClock() const { return m_clock; }

    void message(const Message &m)
    {
        const std::string &type = m.GetDescriptor()->name();
        if (type == "Node")
            node(static_cast<const pg_query::Node &>(m));
        else if (type == "SelectStmt")
            select(static_cast<const pg_query::SelectStmt &>(m));
        else if (type == "RangeVar")
            rangeVar(static_cast<const pg_query::RangeVar &>(m));
        else if (type == "FuncCall")
            funcCall(static_cast<const pg_query::FuncCall &>(m));
        else if (type == "TypeName")
            typeName(static_cast<const pg_query::TypeName &>(m));
        else if (type == "String")
            text(static_cast<const pg_query::String &>(m).sval());
        else
            children(m, nullptr);
    }

private:
    void children(const Message &m, const FieldDescriptor *skip)
    {
        const auto *refl = m.GetReflection();
        std::vector<const FieldDescriptor *> fields;
        refl->ListFields(m, &fields);
        for (const FieldDescriptor *f : fields) {
            if (f == skip || f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
                continue;
            if (f->is_repeated()) {
                for (int i = 0; i < refl->FieldSize(m, f); ++i)
                    message(refl->GetRepeatedMessage(m, f, i));
            } else {
                message(refl->GetMessage(m, f));
            }
        }
    }

    void node(const pg_query::Node &n)
    {
        const FieldDescriptor *set =
            n.GetReflection()->GetOneofFieldDescriptor(n, n.GetDescriptor()->oneof_decl(0));
        if (!set)
            return;
        if (!allowedNodes().count(set->name()))
            refuse(describeNode(set->name()));
        if (n.has_sqlvalue_function()
            && n.sqlvalue_function().op() > pg_query::SVFOP_LOCALTIMESTAMP_N)
            refuse("las funciones de sesión");
        // What is left of them are the date and time of the moment the statement runs.
        if (n.has_sqlvalue_function())
            m_clock = true;
        message(n.GetReflection()->GetMessage(n, set));
    }

    void select(const pg_query::SelectStmt &s)
    {
        if (s.has_into_clause())
            refuse("SELECT INTO");
        if (s.locking_clause_size() > 0)
            refuse("FOR UPDATE/SHARE");
        m_scopes.emplace_back();
        if (s.has_with_clause()) {
            if (s.with_clause().recursive())
                refuse("WITH RECURSIVE");
            for (const pg_query::Node &c : s.with_clause().ctes()) {
                if (!c.has_common_table_expr())
                    refuse("un WITH que no se entiende");
                const pg_query::CommonTableExpr &cte = c.common_table_expr();
                message(cte.ctequery());
                m_scopes.back().insert(cte.ctename());
            }
        }
        children(s, s.GetDescriptor()->FindFieldByName("with_clause"));
        m_scopes.pop_back();
    }

    void rangeVar(const pg_query::RangeVar &r)
    {
        if (!r.catalogname().empty() || !r.schemaname().empty())
            refuse("nombres de tabla con esquema");
        // A WITH name in scope is matched as the database matches it, letter for letter.
        for (const auto &scope : m_scopes)
            if (scope.count(r.relname()))
                return;
        std::string name = upper(r.relname());
        if (!m_tables.count(name))
            refuse("la tabla " + r.relname() + " no está disponible");
        if (m_read)
            m_read->insert(std::move(name));
    }

    void funcCall(const pg_query::FuncCall &f)
    {
        const std::vector<std::string> n = names(f.funcname());
        // The grammar writes SUBSTRING(... FROM ...), EXTRACT, TRIM ... as pg_catalog calls.
        const bool grammar =
            n.size() == 2 && n[0] == "pg_catalog" && f.funcformat() == pg_query::COERCE_SQL_SYNTAX;
        if (n.empty() || (n.size() > 1 && !grammar))
            refuse("funciones con esquema");
        if (!isAllowedFunction(n.back()))
            refuse("la función " + n.back());
        // SQLite's date functions without a time value read the clock.
        const std::string name = lower(n.back());
        const int args = f.args_size();
        if (((name == "date" || name == "datetime" || name == "julianday") && args == 0)
            || (name == "strftime" && args <= 1))
            m_clock = true;
        children(f, nullptr);
    }

    // Both databases read these words as the moment the statement runs ('now', 'today'...),
    // whether as a literal cast to a date or as a time value of SQLite's date functions. A name
    // spelt so is taken for one too: that answer is then only not kept.
    void text(const std::string &s)
    {
        static const std::set<std::string> words = {"now", "today", "tomorrow", "yesterday"};
        if (words.count(lower(trimmed(s))))
            m_clock = true;
    }

    void typeName(const pg_query::TypeName &t)
    {
        const std::vector<std::string> n = names(t.names());
        const bool qualified = n.size() > 2 || (n.size() == 2 && n[0] != "pg_catalog");
        if (n.empty() || qualified || !isAllowedType(n.back()))
            refuse("el tipo " + (n.empty() ? std::string() : n.back()));
        children(t, nullptr);
    }

    std::set<std::string> m_tables;
    std::set<std::string> *m_read;
    std::vector<std::set<std::string>> m_scopes;
    bool m_clock = false;
};

struct ParseResult
{
    PgQueryProtobufParseResult r;
    ~ParseResult() { pg_query_free_protobuf_parse_result(r); }
};

} // namespace

std::string checkReadOnlySelect(const std::string &sql, const std::vector<std::string> &tables,
                                std::set<std::string> *read, bool *readsClock)
{
    if (sql.find('\0') != std::string::npos)
        refuse("un carácter nulo");
    ParseResult parsed {pg_query_parse_protobuf(sql.c_str())};
    if (parsed.r.error)
        refuse(std::string("la sentencia no se entiende (") + parsed.r.error->message
               + ", posición " + std::to_string(parsed.r.error->cursorpos) + ")");
    pg_query::ParseResult tree;
    if (!tree.ParseFromArray(parsed.r.parse_tree.data, int(parsed.r.parse_tree.len)))
        refuse("la sentencia no se entiende");
    if (tree.stmts_size() == 0)
        refuse("la sentencia está vacía");
    if (tree.stmts_size() > 1)
        refuse("más de una sentencia");
    const pg_query::RawStmt &raw = tree.stmts(0);
    if (!raw.stmt().has_select_stmt())
        refuse("no es una consulta SELECT");
    TreeCheck check(tables, read);
    check.message(raw.stmt().select_stmt());
    if (readsClock)
        *readsClock = check.readsClock();
    if (!raw.stmt().select_stmt().values_lists().empty())
        refuse("VALUES");

    // The statement itself, without the semicolon or anything after it.
    const size_t begin = size_t(raw.stmt_location());
    std::string out =
        raw.stmt_len() > 0 ? sql.substr(begin, size_t(raw.stmt_len())) : sql.substr(begin);
    while (!out.empty()
           && (std::isspace(static_cast<unsigned char>(out.back())) || out.back() == ';'))
        out.pop_back();
    return out;
}

} // namespace srv
