/*
 * Times how long assignment records take to get their calculated names through a running server,
 * and sets each time beside a floor. measureCalc starts one Session on a generated tree and
 * measures three cases on it: an unchanged tree, the first record after a change, and a grid's
 * first screen. The floors come last, from the same database, because the grid's floors need the
 * call counts found before. In the cold cases the first lambda prepares a new client and the
 * second holds the stopwatch. printDemo uses the same Session with the demo data and prints the
 * fields instead of timing them.
 */
#include "CalcBench.h"

#include "TreeData.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <ui/Application.h>

#include <BenchServer.h>
#include <ColdRuns.h>
#include <Floors.h>
#include <ServerFixture.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kRecords = 200; // assignments of the tree, each its own designation
constexpr int kColdRuns = 7;
constexpr int kShownRows = 25;

// Counts the calls the datasets make on their way to the real connection.
class CountingServer : public data::RemoteServer
{
public:
    // Keeps only a reference, so the inner server must outlive this object and the datasets bound
    // to it.
    explicit CountingServer(data::RemoteServer &inner)
        : m_inner(inner)
    {
    }
    // Requests for records, updates and method calls made through this object, whether or not each
    // becomes a round trip of its own. It starts at zero with each new object and is never reset.
    int calls = 0;

    data::DataPacket getRecords(const QString &provider, const QString &commandText,
                                const QList<data::Param> &params) override
    {
        ++calls;
        return m_inner.getRecords(provider, commandText, params);
    }
    data::ApplyResult applyUpdates(const QString &provider, const data::Delta &delta,
                                   int maxErrors) override
    {
        ++calls;
        return m_inner.applyUpdates(provider, delta, maxErrors);
    }
    QVariant invoke(const QString &method, QVariantList &args) override
    {
        ++calls;
        return m_inner.invoke(method, args);
    }
    // The four ahead calls pass through uncounted, so they add nothing to the calls figure; the
    // real connection's callsSent gives the trips.
    void sendAhead(const QList<data::Read> &reads) override { m_inner.sendAhead(reads); }
    void dropAhead() override { m_inner.dropAhead(); }
    void sendRowsAhead(const QList<data::Read> &reads) override { m_inner.sendRowsAhead(reads); }
    void dropRowsAhead() override { m_inner.dropRowsAhead(); }

private:
    data::RemoteServer &m_inner;
};

// A running server with its database and the login that fits it. start comes first: connect and
// changeTree use the address, user and password it leaves behind.
struct Session
{
    ServerFixture fx;
    bool demo = false;
    std::string password;

    void start(const std::vector<std::string> &sql, bool postgres, bool withDemo = false)
    {
        ServerFixture::Options o;
        o.demo = withDemo;
        o.postgres = postgres;
        if (!withDemo) {
            // Company 1 is the one the generated SQL fills and the one this user is given.
            o.companies = {{1, "BENCH", "Empresa de Medición"}};
            o.users = {{"BENCH", "clave-medicion", "A", {1}}};
        }
        o.sql = sql;
        o.logLevel = "warn"; // as in production: no line per statement
        fx.start(o);
        demo = withDemo;
        password = withDemo ? o.demoPassword : "clave-medicion";
    }

    // A client as a user starts it: a new connection, logged in.
    std::unique_ptr<SDCOMConnection> connect() const
    {
        // The caller owns the open connection and must keep it for as long as a data module is
        // bound to it.
        auto con = std::make_unique<SDCOMConnection>();
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(fx.address());
        s.alias = QString::fromStdString(fx.alias());
        s.user = demo ? QStringLiteral("JPEREZ") : QStringLiteral("BENCH");
        s.password = QString::fromStdString(password);
        con->setSettings(s);
        con->open();
        return con;
    }

    // Another client renames a level: the tree's answer is new for server and clients alike.
    void changeTree(int run)
    {
        // Code 1 belongs to the root, which lies on the path of every generated node, so the
        // rename reaches whichever record is calculated next. The run number makes the new name
        // differ from the one before: run 3 gives 'Unidad 1 v3'.
        fx.exec("UPDATE GN_NIVEL SET NOM_NIVE = 'Unidad 1 v" + std::to_string(run)
                + "' WHERE COD_EMPR = 1 AND COD_ARBO = 3 AND COD_NIVE = 1");
    }
};

int indexOf(data::ClientDataSet &ds, const char *name)
{
    return ds.fieldByName(QLatin1String(name))->index();
}

// Called after the stopwatch has been read, so that a run which calculated nothing fails instead
// of giving a fine time. Level 1 is tested because every generated node has the root above it.
void checkNames(TDtmNmAdesi &dm, int row)
{
    if (dm.QryNmAdesi->rowText(row, indexOf(*dm.QryNmAdesi, "DtfNmbDesig")).isEmpty()
        || dm.QryNmAdesi->rowText(row, indexOf(*dm.QryNmAdesi, "DtfNmbNiv1")).isEmpty())
        throw std::runtime_error("el cálculo no dio nombres");
}

} // namespace

CalcFigures measureCalc(int nodes, bool postgres)
{
    CalcFigures f;
    f.nodes = nodes;
    f.postgres = postgres;
    Session s;
    // One assignment more than is timed: rows count from 0 and the loop below reads rows 1 to 200,
    // leaving out row 0, the current record after the open.
    s.start(benchTreeSql(nodes, kRecords + 1), postgres);
    // The tag carries the company number; printDemo sets it the same way before it opens each
    // company.
    ui::Application::instance().setTag(1);

    // A tree that did not change: every row read is one calculation of its own designation.
    {
        // Declared before the data module, so it is destroyed after the module that is bound to
        // it.
        auto con = s.connect();
        TDtmNmAdesi dm;
        dm.enlazarConexion(con.get());
        dm.QryNmAdesi->open();
        // Looked up once outside the timed loop, so the search by name is not part of the figure.
        const int field = indexOf(*dm.QryNmAdesi, "DtfNmbDesig");
        std::vector<double> times;
        for (int r = 1; r <= kRecords; ++r) {
            const bench::Stopwatch t;
            // The value is dropped: reading the field is what makes the row calculate.
            dm.QryNmAdesi->rowValue(r, field);
            times.push_back(t.us());
        }
        checkNames(dm, kRecords);
        f.unchangedUs = bench::median(times);
    }

    // The first record of a tree neither side has seen: a new client after another client
    // changed the tree.
    {
        std::unique_ptr<SDCOMConnection> con;
        std::unique_ptr<TDtmNmAdesi> dm;
        const std::vector<double> times = bench::coldRuns(
            kColdRuns,
            [&](int run) {
                // The old module goes before its connection is replaced, since it is still bound
                // to it.
                dm.reset();
                con = s.connect();
                dm = std::make_unique<TDtmNmAdesi>();
                dm->enlazarConexion(con.get());
                dm->QryNmAdesi->open();
                // The change follows the open, so whatever the open fetched is already out of date
                // when row 1 is timed.
                s.changeTree(run);
            },
            [&](int) {
                const int field = indexOf(*dm->QryNmAdesi, "DtfNmbDesig");
                const bench::Stopwatch t;
                dm->QryNmAdesi->rowValue(1, field);
                const double us = t.us();
                checkNames(*dm, 1);
                return us;
            });
        f.coldUs = bench::median(times);
    }

    // A grid's first screen: a new client opens the company after the tree changed and shows
    // 25 rows, every one calculated.
    {
        std::unique_ptr<SDCOMConnection> con;
        // Stands between the module and the connection: it refers to con and dm is bound to it,
        // hence the order of the three declarations, which are destroyed from the last to the
        // first.
        std::unique_ptr<CountingServer> counting;
        std::unique_ptr<TDtmNmAdesi> dm;
        std::vector<double> rowsMs;
        const std::vector<double> times = bench::coldRuns(
            kColdRuns,
            [&](int run) {
                dm.reset();
                con = s.connect();
                counting = std::make_unique<CountingServer>(*con);
                dm = std::make_unique<TDtmNmAdesi>();
                dm->enlazarConexion(counting.get());
                // Adding kColdRuns moves the version numbers past those of the block before, so a
                // rename does not repeat a name used there.
                s.changeTree(kColdRuns + run);
            },
            [&](int) {
                // The connection has already sent its login, so only the difference belongs to the
                // screen. The counting server is new in each run and needs no such start value.
                const quint64 before = con->callsSent();
                const bench::Stopwatch t;
                dm->QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);
                const int field = indexOf(*dm->QryNmAdesi, "DtfNmbDesig");
                // Only the address of this variable is used, as the mark of the grid that shows
                // the rows.
                const int grid = 0;
                const double opened = t.ms();
                // As the grid paints: the rows shown, then read while the paint lasts.
                dm->QryNmAdesi->setShownRows(&grid, 0, kShownRows);
                {
                    // The returned object must live through the loop, as it marks the paint in
                    // progress; the braces end it before the time is taken.
                    const auto paint = dm->QryNmAdesi->readingRows(0, kShownRows);
                    for (int r = 0; r < kShownRows; ++r)
                        dm->QryNmAdesi->rowValue(r, field);
                }
                const double ms = t.ms();
                // With the open done at 4 ms and the last row at 6 ms, the rows count for 2 ms.
                rowsMs.push_back(ms - opened);
                checkNames(*dm, kShownRows - 1);
                // Both counts are overwritten in each run, so the figures are those of the last
                // run, while the times are medians.
                f.gridCalls = counting->calls;
                f.gridTrips = int(con->callsSent() - before);
                return ms;
            });
        f.gridMs = bench::median(times);
        // A median of its own: subtracting it from gridMs need not give the median time of the
        // open.
        f.gridRowsMs = bench::median(rowsMs);
    }

    const double echo = floors::grpcEchoRoundTripUs(floors::Transport::Tcp);
    f.echo3Us = 3 * echo;
    f.tcp3Us = 3 * floors::tcpRoundTripUs();
    // The fixture must still be running here. Designation 2 is the one at row 1, the row of the
    // cold case, when the rows come in key order.
    f.sqlUs = floors::sqlStatementsUs(s.fx.databaseUrl(), calcStatements(2));
    std::vector<std::string> screen = calcStatements(2);
    screen.emplace_back("SELECT * FROM NM_ADESI WHERE COD_EMPR = 1");
    const double screenSqlUs = floors::sqlStatementsUs(s.fx.databaseUrl(), screen);
    // Both parts are in microseconds, hence the division: 600 of SQL and 4 calls of 150 each give
    // 1.2 ms.
    f.gridFloorMs = (screenSqlUs + f.gridCalls * echo) / 1000;
    f.gridTripsFloorMs = (screenSqlUs + f.gridTrips * echo) / 1000;
    return f;
}

void printDemo()
{
    Session s;
    s.start({}, false, true);
    auto con = s.connect();
    TDtmNmAdesi dm;
    dm.enlazarConexion(con.get());
    for (int company : {1, 2}) {
        ui::Application::instance().setTag(company);
        dm.QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), company);
        // The field objects read the current record, so the dataset itself has to move from row to
        // row.
        for (dm.QryNmAdesi->first(); !dm.QryNmAdesi->eof(); dm.QryNmAdesi->next()) {
            QString levels;
            for (int n = 1; n <= 7; ++n) {
                data::Field *cod = dm.QryNmAdesi->fieldByName(QStringLiteral("DtfCodNiv%1").arg(n));
                // A level without a code is left out, so a record of a shallow node prints fewer
                // than seven pairs. Code and name go in through one arg call, so a percent sign
                // within the code is not taken for a placeholder.
                if (!cod->isNull())
                    levels +=
                        QStringLiteral(" [%1] %2 %3")
                            .arg(n)
                            .arg(cod->asString(),
                                 dm.QryNmAdesi->fieldByName(QStringLiteral("DtfNmbNiv%1").arg(n))
                                     ->asString());
            }
            std::printf("%d/%s/%s nodo %s: %s | %s |%s\n", company,
                        qPrintable(dm.QryNmAdesiTIP_JEDE->asString()),
                        qPrintable(dm.QryNmAdesiCOD_JEDE->asString()),
                        qPrintable(dm.QryNmAdesiRMT_ANIV->asString()),
                        qPrintable(dm.QryNmAdesiDtfNmbDesig->asString()),
                        qPrintable(dm.QryNmAdesiDtfNmbArbol->asString()), qPrintable(levels));
        }
    }
}
