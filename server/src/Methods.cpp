#include "Methods.h"

#include "Errors.h"
#include "Text.h"
#include "db/DateTimeNumber.h"

namespace srv {
namespace {

std::string programName(const Value &v)
{
    std::string s = v.toText();
    // Names arrive as the client quotes them, "\"ZArAradu\"".
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

} // namespace

std::string commaText(const std::vector<std::string> &items)
{
    if (items.size() == 1 && items[0].empty())
        return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        const std::string &s = items[i];
        bool quote = false;
        for (unsigned char c : s)
            if (c <= ' ' || c == '"' || c == ',')
                quote = true;
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        for (char c : s) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

Value BuscarFechaServidor(RequestContext &, std::vector<Value> &)
{
    return Value(DateTime {datetime::nowLocal()});
}

Value BuscarPathProgramaArreglo(RequestContext &ctx, std::vector<Value> &args)
{
    if (args.size() != 5)
        throw RequestError(RequestError::Kind::InvalidArgument,
                           "BuscarPathProgramaArreglo espera 5 argumentos y recibió "
                               + std::to_string(args.size()));
    std::vector<std::string> programs;
    if (args[0].is<Array>()) {
        for (const Value &v : args[0].as<Array>().items)
            programs.push_back(programName(v));
    } else if (!args[0].isNull()) {
        programs.push_back(programName(args[0]));
    }
    // Argument 2 carries the client's login text, password included: it is neither used nor
    // logged; the session already says who is asking.
    Database &db = ctx.db();
    std::vector<std::string> paths;
    for (const std::string &p : programs) {
        auto rs = db.query("SELECT PAT_PROG FROM GN_PRPAT WHERE NOM_PROG = " + db.placeholder(1)
                               + " ORDER BY NUM_ORDE",
                           {Value(p)});
        for (auto &r : rs.rows)
            paths.push_back(r[0].toText());
    }
    // Arguments 3 and 4 come back as the server knows the user.
    args[2] = Value(ctx.session().userType);
    args[3] = Value(ctx.session().userCode);
    args[4] = Value(Array {0, {Value(commaText(paths))}});
    return Value();
}

Value invokeMethod(RequestContext &ctx, const std::string &name, std::vector<Value> &args)
{
    if (sameName(name, "BuscarFechaServidor"))
        return BuscarFechaServidor(ctx, args);
    if (sameName(name, "BuscarPathProgramaArreglo"))
        return BuscarPathProgramaArreglo(ctx, args);
    throw RequestError(RequestError::Kind::NotFound,
                       "El servidor de aplicaciones no tiene el método '" + name + "'");
}

} // namespace srv
