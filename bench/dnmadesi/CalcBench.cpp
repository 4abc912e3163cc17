#include "CalcBench.h"

#include "TreeData.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <ui/Application.h>

#include <Floors.h>
#include <ServerFixture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Counts the calls the datasets make, by provider, on their way to the real connection.
class CountingServer : public data::RemoteServer
{
public:
    explicit CountingServer(data::RemoteServer &inner)
        : m_inner(inner)
    {
    }
    int assignment = 0, temporal = 0, other = 0;
    double callMs = 0; // time spent inside the connection's calls
    void reset()
    {
        assignment = temporal = other = 0;
        callMs = 0;
    }

    data::DataPacket getRecords(const QString &provider, const QString &commandText,
                                const QList<data::Param> &params) override
    {
        if (provider == QLatin1String("DtsPNmAdesi"))
            ++assignment;
        else if (provider == QLatin1String("DtsPTemporal"))
            ++temporal;
        else
            ++other;
        const auto t = Clock::now();
        data::DataPacket p = m_inner.getRecords(provider, commandText, params);
        callMs += msSince(t);
        return p;
    }
    data::ApplyResult applyUpdates(const QString &provider, const data::Delta &delta,
                                   int maxErrors) override
    {
        ++other;
        return m_inner.applyUpdates(provider, delta, maxErrors);
    }
    QVariant invoke(const QString &method, QVariantList &args) override
    {
        ++other;
        return m_inner.invoke(method, args);
    }

private:
    data::RemoteServer &m_inner;
};

struct Session
{
    ServerFixture fx;
    std::unique_ptr<SDCOMConnection> con;

    void start(const std::vector<std::string> &sql, bool demo = false)
    {
        ServerFixture::Options o;
        o.demo = demo;
        if (!demo) {
            o.companies = {{1, "BENCH", "Empresa de Medición"}};
            o.users = {{"BENCH", "clave-medicion", "A", {1}}};
        }
        o.sql = sql;
        o.logLevel = "warn"; // as in production: no line per statement
        fx.start(o);
        con = std::make_unique<SDCOMConnection>();
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(fx.address());
        s.alias = QString::fromStdString(fx.alias());
        s.user = demo ? QStringLiteral("JPEREZ") : QStringLiteral("BENCH");
        s.password =
            demo ? QString::fromStdString(o.demoPassword) : QStringLiteral("clave-medicion");
        con->setSettings(s);
        con->open();
    }
};

int indexOf(data::ClientDataSet &ds, const char *name)
{
    return ds.fieldByName(QLatin1String(name))->index();
}

} // namespace

CalcFigures measureCalc(int nodes, int records)
{
    CalcFigures f;
    f.nodes = nodes;
    f.records = records;
    Session s;
    s.start(benchTreeSql(nodes, records + 1));
    TDtmNmAdesi dm;
    CountingServer counting(*s.con);
    dm.enlazarConexion(&counting);
    ui::Application::instance().setTag(1);
    dm.QryNmAdesi->open();
    counting.reset();
    const int desig = indexOf(*dm.QryNmAdesi, "DtfNmbDesig");
    // Every row read is one calculation; the first was read by the open.
    std::vector<double> times;
    for (int r = 1; r <= records; ++r) {
        const auto t = Clock::now();
        dm.QryNmAdesi->rowValue(r, desig);
        times.push_back(msSince(t));
    }
    if (dm.QryNmAdesi->rowText(1, desig).isEmpty() || dm.QryNmAdesiDtfNmbNiv1->asString().isEmpty())
        throw std::runtime_error("el cálculo no dio nombres");
    f.endToEndMs = median(times);
    f.serverCallMs = counting.callMs / records;
    f.floorSqlMs = floors::sqliteStatementsUs(s.fx.sqlitePath(), calcStatements(2)) / 1000;
    f.floorRttMs = 3 * floors::tcpRoundTripUs() / 1000;
    f.floorGrpcMs = 3 * floors::grpcEchoRoundTripUs() / 1000;
    return f;
}

GridFigures measureGrid(int assignments, int shownRows)
{
    GridFigures g;
    g.assignments = assignments;
    g.shownRows = shownRows;
    Session s;
    s.start(benchTreeSql(100, assignments));
    CountingServer counting(*s.con);
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        TDtmNmAdesi dm;
        dm.enlazarConexion(&counting);
        counting.reset();
        const auto t = Clock::now();
        dm.QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);
        const int desig = indexOf(*dm.QryNmAdesi, "DtfNmbDesig");
        for (int r = 0; r < shownRows; ++r)
            dm.QryNmAdesi->rowValue(r, desig);
        times.push_back(msSince(t));
        if (dm.QryNmAdesi->recordCount() != assignments)
            throw std::runtime_error("no llegaron todas las asignaciones");
    }
    g.openAndShowMs = median(times);
    g.assignmentCalls = counting.assignment;
    g.temporalCalls = counting.temporal;
    g.otherCalls = counting.other;
    return g;
}

void printDemo()
{
    Session s;
    s.start({}, true);
    TDtmNmAdesi dm;
    dm.enlazarConexion(s.con.get());
    for (int company : {1, 2}) {
        ui::Application::instance().setTag(company);
        dm.QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), company);
        for (dm.QryNmAdesi->first(); !dm.QryNmAdesi->eof(); dm.QryNmAdesi->next()) {
            QString levels;
            for (int n = 1; n <= 7; ++n) {
                data::Field *cod = dm.QryNmAdesi->fieldByName(QStringLiteral("DtfCodNiv%1").arg(n));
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
