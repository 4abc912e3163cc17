/*
 * Prepares a benchmark's environment, server, data and login, and supplies the tree rows and the
 * median. The environment defaults come first, then the options, which the caller may extend
 * before the server starts with them. The login reads the same options, so server and client agree
 * on the user.
 */
#include "BenchServer.h"

#include <QtGlobal>

#include <algorithm>

namespace bench {

void useBuildDefaults()
{
    // A variable that is set but empty counts as missing and gets the default too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZUV_SERVER_BIN"))
        qputenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN);
}

ServerFixture::Options benchOptions()
{
    ServerFixture::Options o;
    o.companies = {{1, "ACME", "Acme"}};
    o.users = {{"BENCH", "clave-bench", "A", {1}}};
    o.logLevel = "warn";
    return o;
}

void startAndLogIn(ServerFixture &fx, const ServerFixture::Options &options,
                   SDCOMConnection &connection, const std::string &data)
{
    fx.start(options);
    // The data goes in before the login, so the session never sees a half-filled database.
    if (!data.empty())
        fx.exec(data);
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(fx.address());
    s.alias = QString::fromStdString(fx.alias());
    if (options.demo) {
        s.user = QStringLiteral("JPEREZ");
        s.password = QString::fromStdString(options.demoPassword);
    } else {
        s.user = QString::fromStdString(options.users.at(0).code);
        s.password = QString::fromStdString(options.users.at(0).password);
    }
    connection.setSettings(s);
    connection.open();
}

// Sorts its own copy. An even count gives the upper of the two middle values, and v must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string treeSql(int nodes)
{
    // Node 1 is the root, with parent 0; 2 to 11 get parent 1, and 12 gets parent 2.
    const auto parentOf = [](int id) { return id == 1 ? 0 : (id - 2) / 10 + 1; };
    std::string sql;
    for (int id = 1; id <= nodes; ++id) {
        int level = 1;
        // Counts the steps up to the root: 12, 2, 1 makes level 3.
        for (int p = parentOf(id); p > 0; p = parentOf(p))
            ++level;
        // Only the stored number is capped; the parent stays the real one.
        level = std::min(level, 7);
        sql += "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', " + std::to_string(id) + ", "
            + std::to_string(level) + ", 'Unidad " + std::to_string(id) + "', NULL);";
        sql += "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', " + std::to_string(id) + ", "
            + std::to_string(parentOf(id)) + ", " + std::to_string(id) + ", "
            + std::to_string(level) + ");";
    }
    return sql;
}

} // namespace bench
