#include "db/StatementGuard.h"

#include "Errors.h"
#include "Text.h"
#include "db/AllowedFunctions.h"
#include "db/StatementShape.h"

#include <pg_query.h>
#include <pg_query.pb.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <memory>
#include <optional>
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
    // A number of the statement whose value the check did not read, where the parser put it.
    struct Number
    {
        int location = 0;
        bool integer = false;
        std::int64_t ival = 0;
        std::string fval;
    };

    explicit TreeCheck(const std::vector<std::string> &tables)
        : m_tables(tables.begin(), tables.end())
    {
    }

    bool readsClock() const { return m_clock; }
    std::set<std::string> &read() { return m_read; }
    const std::vector<Number> &unreadNumbers() const { return m_numbers; }
    // Where the numbers compared with a column as they are start (see plainOperands).
    const std::set<int> &comparedNumbers() const { return m_compared; }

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
        else if (type == "A_Const")
            constant(static_cast<const pg_query::A_Const &>(m));
        else if (type == "A_Expr")
            expression(static_cast<const pg_query::A_Expr &>(m));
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
        m_read.insert(std::move(name));
    }

    // No decision of this check reads the value of a number: what it decides for a statement
    // holds for the same text with other numbers there (see StatementGuard). A check that comes
    // to read a number's value must not list that number here.
    void constant(const pg_query::A_Const &c)
    {
        if (c.has_ival())
            m_numbers.push_back({c.location(), true, c.ival().ival(), {}});
        else if (c.has_fval())
            m_numbers.push_back({c.location(), false, 0, c.fval().fval()});
        children(c, nullptr);
    }

    // A number that is one side of a comparison whose other side is a column, or an item of a
    // column's IN list, takes part in nothing the planner could fold with other constants, and
    // the comparison itself raises no error: the database may take it as a parameter of the
    // same type without any answer or error changing. Numbers anywhere else (a position in
    // ORDER BY, a type's modifier, LIMIT, an operand of arithmetic) stay as written.
    void expression(const pg_query::A_Expr &e)
    {
        static const std::set<std::string> comparisons = {"=", "<>", "<", ">", "<=", ">="};
        if (e.kind() == pg_query::AEXPR_OP && e.name_size() == 1 && e.name(0).has_string()
            && comparisons.count(e.name(0).string().sval())) {
            if (isColumn(e.lexpr()))
                compared(e.rexpr());
            if (isColumn(e.rexpr()))
                compared(e.lexpr());
        } else if (e.kind() == pg_query::AEXPR_IN && isColumn(e.lexpr()) && e.rexpr().has_list()) {
            for (const pg_query::Node &item : e.rexpr().list().items())
                compared(item);
        }
        children(e, nullptr);
    }

    static bool isColumn(const pg_query::Node &n)
    {
        return n.has_column_ref()
            && std::all_of(n.column_ref().fields().begin(), n.column_ref().fields().end(),
                           [](const pg_query::Node &f) { return f.has_string(); });
    }

    void compared(const pg_query::Node &n)
    {
        if (n.has_a_const() && !n.a_const().isnull()
            && (n.a_const().has_ival() || n.a_const().has_fval()))
            m_compared.insert(n.a_const().location());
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
    std::set<std::string> m_read;
    std::vector<std::set<std::string>> m_scopes;
    std::vector<Number> m_numbers;
    std::set<int> m_compared;
    bool m_clock = false;
};

struct ParseResult
{
    PgQueryProtobufParseResult r;
    ~ParseResult() { pg_query_free_protobuf_parse_result(r); }
};

// The statement itself, without the semicolon or anything after it.
std::string statementIn(const std::string &sql, size_t begin, size_t length)
{
    std::string out = length > 0 ? sql.substr(begin, length) : sql.substr(begin);
    while (!out.empty()
           && (std::isspace(static_cast<unsigned char>(out.back())) || out.back() == ';'))
        out.pop_back();
    return out;
}

// The whole check, on the parse tree.
struct Checked
{
    CheckedSelect result;
    std::vector<TreeCheck::Number> unreadNumbers;
    std::set<int> comparedNumbers;
    int location = 0;
    int length = 0;
};

Checked checkAfresh(const std::string &sql, const std::vector<std::string> &tables)
{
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
    TreeCheck check(tables);
    check.message(raw.stmt().select_stmt());
    if (!raw.stmt().select_stmt().values_lists().empty())
        refuse("VALUES");

    Checked c;
    c.location = raw.stmt_location();
    c.length = raw.stmt_len();
    c.result.statement = statementIn(sql, size_t(c.location), size_t(std::max(c.length, 0)));
    c.result.read = std::move(check.read());
    c.result.readsClock = check.readsClock();
    c.unreadNumbers = check.unreadNumbers();
    c.comparedNumbers = check.comparedNumbers();
    return c;
}

// The lexer's number is the one the parser made a constant of, at the same place.
bool sameNumber(const TreeCheck::Number &parsed, std::string_view text, bool integer)
{
    if (parsed.integer != integer)
        return false;
    if (!integer)
        return parsed.fval == text;
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return error == std::errc() && end == text.data() + text.size() && v == parsed.ival;
}

// What another text of this shape may take from the decision: nothing when the statement does not
// start the text (a ';' ahead of it) or ends where no ';' token is. A number is left free only
// where the parser made a constant of it, with its value, at its place, and the check did not read
// it; one the grammar reads itself (the precision of float(p)) leaves no constant and must be
// written the same.
std::shared_ptr<const ShapeDecision> decisionFor(const Checked &c, const std::string &sql,
                                                 const StatementShape &shape)
{
    auto d = std::make_shared<ShapeDecision>();
    if (c.location != 0)
        return nullptr;
    if (c.length > 0) {
        const auto &semicolons = shape.semicolons();
        const auto at = std::find(semicolons.begin(), semicolons.end(), size_t(c.length));
        if (at == semicolons.end())
            return nullptr;
        d->endsAt = int(at - semicolons.begin());
    }
    const auto &numbers = shape.numbers();
    for (size_t i = 0; i < numbers.size(); ++i) {
        const StatementShape::Number &n = numbers[i];
        const std::string_view text = StatementShape::textOf(sql, n);
        const bool unread = std::any_of(
            c.unreadNumbers.begin(), c.unreadNumbers.end(), [&](const TreeCheck::Number &p) {
                return size_t(p.location) == n.start && sameNumber(p, text, n.integer);
            });
        if (!unread)
            d->fixedNumbers.emplace_back(i, std::string(text));
        else if (c.comparedNumbers.count(int(n.start)))
            d->parameters.push_back(i);
    }
    d->read = c.result.read;
    d->readsClock = c.result.readsClock;
    return d;
}

bool fitsDecision(const ShapeDecision &d, const std::string &sql, const StatementShape &shape)
{
    return d.endsAt < int(shape.semicolons().size())
        && std::all_of(d.fixedNumbers.begin(), d.fixedNumbers.end(), [&](const auto &f) {
               return f.first < shape.numbers().size()
                   && StatementShape::textOf(sql, shape.numbers()[f.first]) == f.second;
           });
}

void appendName(std::string &key, const std::string &name)
{
    const auto n = static_cast<std::uint32_t>(name.size());
    key.append(reinterpret_cast<const char *>(&n), sizeof n);
    key += name;
}

// A text longer than this is checked afresh every time: none of the module's statements is.
constexpr size_t kLongestKept = 8192;

// The type PostgreSQL gives a number written on its own: an integer that fits int4 is int4, one
// that fits int8 is int8, any other number numeric. Nothing for a number numeric's input would
// refuse (an exponent out of its range), which stays as written.
std::optional<ShapedStatement::Type> typeOfNumber(std::string_view text)
{
    using Type = ShapedStatement::Type;
    const size_t e = text.find_first_of("eE");
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        std::int64_t v = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (error != std::errc() || end != text.data() + text.size())
            return Type::Numeric;
        return v <= std::numeric_limits<std::int32_t>::max() ? Type::Int4 : Type::Int8;
    }
    if (e == std::string_view::npos)
        return Type::Numeric;
    int exponent = 0;
    std::string_view digits = text.substr(e + 1);
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-'))
        digits.remove_prefix(1);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (error != std::errc() || end != digits.data() + digits.size() || exponent > 1000)
        return std::nullopt;
    return Type::Numeric;
}

// The statement (the start of the text of `shape`) with the decision's parameters taken out.
std::optional<ShapedStatement> shapedFrom(const std::string &statement, const StatementShape &shape,
                                          const ShapeDecision &kept)
{
    ShapedStatement s;
    s.text.reserve(statement.size() + 2 * kept.parameters.size());
    size_t at = 0;
    for (const size_t i : kept.parameters) {
        if (i >= shape.numbers().size() || shape.numbers()[i].end > statement.size())
            return std::nullopt;
        const StatementShape::Number &n = shape.numbers()[i];
        const std::string_view value = StatementShape::textOf(statement, n);
        const auto type = typeOfNumber(value);
        if (!type)
            continue;
        s.text.append(statement, at, n.start - at);
        s.text += '$' + std::to_string(s.values.size() + 1);
        s.values.emplace_back(value);
        s.types.push_back(*type);
        at = n.end;
    }
    if (s.values.empty())
        return std::nullopt;
    s.text.append(statement, at);
    s.key = s.text;
    s.key += '\0';
    for (const ShapedStatement::Type t : s.types)
        s.key += char('0' + int(t));
    return s;
}

// The last statement a guard let through on this thread, as its shape: the database that runs
// it next, on the same thread, takes it from here instead of reading the text again.
struct LastShaped
{
    std::uint64_t guard = 0; // StatementGuard::m_id
    std::string statement;
    std::optional<ShapedStatement> shaped;
};
thread_local LastShaped t_lastShaped;

void noteShaped(std::uint64_t guard, const std::string &statement, const StatementShape &shape,
                const ShapeDecision &decision)
{
    LastShaped &last = t_lastShaped;
    last.guard = guard;
    last.statement = statement;
    last.shaped =
        decision.parameters.empty() ? std::nullopt : shapedFrom(statement, shape, decision);
}

} // namespace

StatementGuard::StatementGuard(size_t shapes)
    : m_shapes(shapes)
    , m_statements(2 * shapes)
    , m_keeps(shapes > 0)
{
    static std::atomic<std::uint64_t> made {0};
    m_id = ++made;
}

CheckedSelect StatementGuard::check(const std::string &sql, const std::vector<std::string> &tables)
{
    if (sql.find('\0') != std::string::npos)
        refuse("un carácter nulo");
    std::optional<StatementShape> shape;
    std::string key;
    if (m_keeps && sql.size() <= kLongestKept)
        shape = StatementShape::of(sql);
    if (shape) {
        // The tables a statement may read are part of what the check decides on.
        appendName(key, std::to_string(tables.size()));
        for (const std::string &t : tables)
            appendName(key, t);
        key += shape->key();
        if (const auto kept = m_shapes.find(key); kept && fitsDecision(*kept, sql, *shape)) {
            ++m_decidedByShape;
            const size_t end = kept->endsAt < 0 ? 0 : shape->semicolons()[size_t(kept->endsAt)];
            CheckedSelect c {statementIn(sql, 0, end), kept->read, kept->readsClock};
            noteShaped(m_id, c.statement, *shape, *kept);
            return c;
        }
    }
    Checked c = checkAfresh(sql, tables);
    if (!shape)
        return std::move(c.result);
    auto d = decisionFor(c, sql, *shape);
    if (!d)
        return std::move(c.result);
    noteShaped(m_id, c.result.statement, *shape, *d);
    if (!d->parameters.empty()) {
        // The statement is where the text starts: its numbers are the text's first ones.
        if (const auto statement = StatementShape::of(c.result.statement)) {
            auto run = std::make_shared<ShapeDecision>(*d);
            run->endsAt = -1;
            m_statements.keep(statement->key(), std::move(run));
        }
    }
    m_shapes.keep(key, std::move(d));
    return std::move(c.result);
}

std::optional<ShapedStatement> StatementGuard::shaped(const std::string &statement)
{
    if (!m_keeps || statement.size() > kLongestKept)
        return std::nullopt;
    if (t_lastShaped.guard == m_id && t_lastShaped.statement == statement)
        return t_lastShaped.shaped;
    const std::optional<StatementShape> shape = StatementShape::of(statement);
    if (!shape)
        return std::nullopt;
    const auto kept = m_statements.find(shape->key());
    if (!kept || !fitsDecision(*kept, statement, *shape))
        return std::nullopt;
    return shapedFrom(statement, *shape, *kept);
}

namespace {

StatementGuard &serverGuard()
{
    static StatementGuard guard;
    return guard;
}

} // namespace

std::string checkReadOnlySelect(const std::string &sql, const std::vector<std::string> &tables,
                                std::set<std::string> *read, bool *readsClock)
{
    CheckedSelect c = serverGuard().check(sql, tables);
    if (read)
        read->insert(c.read.begin(), c.read.end());
    if (readsClock)
        *readsClock = c.readsClock;
    return std::move(c.statement);
}

std::optional<ShapedStatement> shapedStatement(const std::string &statement)
{
    return serverGuard().shaped(statement);
}

void warmUpStatementCheck()
{
    StatementGuard(0).check("SELECT 1", {});
}

} // namespace srv
