/*
 * Times a new client's open of all of company 1's assignments, with the SQL alone and a bare round
 * trip as floors. measureOpen fills the database and, before each timed open, writes to the table
 * and builds a new connection and data module, so that no kept answer serves the open. On SQLite,
 * measureServerPart then reads the same database file in this process and compares two ways of
 * writing the answer.
 */
#include "OpenBench.h"

#include "ProtoCodec.h"
#include "TreeData.h"
#include "db/Database.h"
#include "providers/DtsPNmAdesi.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <BenchServer.h>
#include <ColdRuns.h>
#include <Floors.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kNodes = 2000;
constexpr int kRuns = 5;
const char *kStatement = "SELECT * FROM NM_ADESI WHERE COD_EMPR = 1";

// The median time of DtsPNmAdesi writing and serializing the answer in-process, each way
// alternately; the packet's size.
void measureServerPart(const std::string &sqlitePath, OpenFigures &f)
{
    auto db = srv::openDatabase("sqlite:" + sqlitePath);
    srv::Settings settings;
    std::vector<double> straight, rowsFirst;
    // Even runs write straight from the statement and odd runs read the rows first, five of each;
    // taking turns spreads any drift of the machine over both.
    for (int run = 0; run < 2 * kRuns; ++run) {
        // Made anew in each run, so the 60 seconds of its deadline start again.
        srv::RequestContext ctx(*db, srv::Session {"BENCH", "A", std::vector<int> {1}},
                                std::chrono::steady_clock::now() + std::chrono::seconds(60),
                                settings);
        srv::DtsPNmAdesi provider;
        dazarova::v1::DataPacket packet;
        const bench::Stopwatch t;
        // The qualified call in the other branch skips DtsPNmAdesi's own writeRecords and runs the
        // base class's general one on the same object.
        if (run % 2 == 0)
            provider.writeRecords(ctx, kStatement, {}, &packet, true);
        else
            provider.Provider::writeRecords(ctx, kStatement, {}, &packet, true);
        // Serializing is inside the timed part, so both figures cover the work up to the finished
        // bytes.
        const std::string bytes = packet.SerializeAsString();
        (run % 2 == 0 ? straight : rowsFirst).push_back(t.ms());
        f.packetMiB = double(bytes.size()) / 1048576.0;
    }
    f.serverMs = bench::median(straight);
    f.rowsFirstMs = bench::median(rowsFirst);
}

} // namespace

OpenFigures measureOpen(int rows, bool postgres)
{
    OpenFigures f;
    f.rows = rows;
    f.postgres = postgres;
    ServerFixture fx;
    ServerFixture::Options o = bench::benchOptions();
    o.postgres = postgres;
    o.sql = benchAssignmentsSql(kNodes, rows);
    SDCOMConnection first;
    bench::startAndLogIn(fx, o, first);
    // The login of the first connection is reused by the new client of each run.
    SDCOMConnection::Settings settings = first.settings();

    std::unique_ptr<SDCOMConnection> con;
    std::unique_ptr<TDtmNmAdesi> dm;
    const std::vector<double> times = bench::coldRuns(
        kRuns,
        [&](int run) {
            // Another client's write: neither the server's kept answers nor the client's serve it.
            fx.exec(std::string("UPDATE NM_ADESI SET ACT_ESTA = '") + (run % 2 ? "A" : "M")
                    + "' WHERE COD_EMPR = 1 AND TIP_JEDE = 'D' AND COD_JEDE = 1");
            // The module goes before the connection it is bound to. The write above alternates
            // between 'A' and 'M', so each run really changes the row.
            dm.reset();
            con = std::make_unique<SDCOMConnection>();
            con->setSettings(settings);
            con->open();
            dm = std::make_unique<TDtmNmAdesi>();
            dm->enlazarConexion(con.get());
            // The rows alone: the first record's calculated fields are another figure.
            dm->QryNmAdesi->onCalcFields = nullptr;
        },
        [&](int) {
            const bench::Stopwatch t;
            dm->QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);
            const double ms = t.ms();
            // Checked once the time is taken; an incomplete open must not count as a quick one.
            if (dm->QryNmAdesi->recordCount() != rows)
                throw std::runtime_error("la apertura no trajo todas las asignaciones");
            return ms;
        });
    f.openMs = bench::median(times);
    f.echoMs = floors::grpcEchoRoundTripUs() / 1000;
    f.sqlMs = floors::sqlStatementsUs(fx.databaseUrl(), {kStatement}) / 1000;
    // It opens the database as an SQLite file, so with PostgreSQL serverMs, rowsFirstMs and
    // packetMiB stay 0.
    if (!postgres)
        measureServerPart(fx.sqlitePath(), f);
    return f;
}
