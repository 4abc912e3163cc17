#include "db/Database.h"

#include "Errors.h"
#include "Text.h"
#include "db/PostgresDatabase.h"
#include "db/SqliteDatabase.h"

#include <algorithm>
#include <cctype>

namespace srv {

std::unique_ptr<Database> openDatabase(const std::string &url)
{
    if (url.rfind("sqlite:", 0) == 0)
        return std::make_unique<SqliteDatabase>(url.substr(7));
    return std::make_unique<PostgresDatabase>(url);
}

Column columnFromDeclaredType(const std::string &name, const std::string &declType)
{
    Column c;
    c.name = name;
    const std::string t = lower(declType);
    auto sizeInParens = [&]() {
        auto open = t.find('(');
        if (open == std::string::npos)
            return 0;
        return std::atoi(t.c_str() + open + 1);
    };
    if (t.find("char") != std::string::npos || t.find("text") != std::string::npos
        || t.find("clob") != std::string::npos) {
        c.type = ColumnType::String;
        c.size = sizeInParens();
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
