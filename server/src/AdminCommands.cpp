#include "AdminCommands.h"

#include "FileText.h"
#include "db/DateTimeNumber.h"

#include <sstream>
#include <stdexcept>

namespace srv::admin {
namespace {

std::string escape(const std::string &s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

void execFile(Database &db, const std::string &path)
{
    db.executeScript(readFileText(path));
}

void queryFile(Database &db, const std::string &path, std::ostream &out)
{
    ResultSet rs = db.query(readFileText(path));
    for (const Row &r : rs.rows) {
        for (size_t i = 0; i < r.size(); ++i) {
            if (i)
                out << '\t';
            const Value &v = r[i];
            if (v.isNull())
                out << "\\N";
            else if (v.is<DateTime>())
                out << datetime::toText(v.as<DateTime>().days);
            else if (v.is<double>()) {
                std::ostringstream num;
                num.precision(15);
                num << v.as<double>();
                out << num.str();
            } else
                out << escape(v.toText());
        }
        out << '\n';
    }
    out.flush();
}

} // namespace srv::admin
