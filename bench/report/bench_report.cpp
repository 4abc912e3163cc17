// bench_report [--count N] [--nodes M] [--runs R] [--pdf PATH] [--postgres]
//
// The assignments report of N assignments (10,000 by default) on a tree of M nodes (2,000) from
// the data module over a real server, prepared and written to a PDF file the way a user meets it:
// cold. Every run starts a fresh server process (no kept answers) and a fresh client (connection,
// data module, no held answers), opens the datasets, then times the preparation, which makes the
// server calls of the calculated fields for every record (counted), and the PDF written to a file.
// Medians of R runs (5), with the floors beside them and the client's peak resident memory.
#include "../dnmadesi/TreeData.h"

#include <DNmAdesi/TDtmNmAdesi.h>
#include <DNmAdesi/frxRNmAdesi.h>
#include <DNmAdesi/frxRNmAdesiTemplate.h>

#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>

#include <data/RemoteServer.h>
#include <report/DataBinding.h>
#include <report/PdfExport.h>
#include <report/ReportPreparer.h>
#include <ui/Application.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <BenchServer.h>
#include <ColdRuns.h>
#include <Floors.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Codes of one designation type stay below the 16-bit key: more assignments take more types.
constexpr int kCodesPerType = 30000;

std::vector<std::string> assignmentsSql(int count, int nodes)
{
    std::vector<std::string> sql = benchTreeOnlySql(nodes);
    sql.emplace_back("DELETE FROM NM_ADESI WHERE COD_EMPR = 1");
    sql.emplace_back("DELETE FROM NM_JEDES WHERE COD_EMPR = 1");
    // The calculated fields name every assignment by its code among the designations of its type:
    // every type the assignments take has the designations they name.
    for (int type = 0; type * kCodesPerType < count; ++type) {
        const int codes = std::min(count - type * kCodesPerType, kCodesPerType);
        for (int first = 1; first <= codes; first += 5000) {
            std::string jedes =
                "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES ";
            for (int c = first; c < first + 5000 && c <= codes; ++c)
                jedes += (c > first ? "," : "") + std::string("(1, '") + char('D' + type) + "', "
                    + std::to_string(c) + ", 'Designación de prueba " + std::to_string(c) + "')";
            sql.push_back(jedes);
        }
    }
    for (int first = 0; first < count; first += 5000) {
        std::string adesi = "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                            "TIP_JEDE, COD_JEDE, COD_ARBO, IDE_ARBO, RMT_ANIV) VALUES ";
        for (int i = first; i < first + 5000 && i < count; ++i) {
            const char type = char('D' + i / kCodesPerType);
            const int node = nodes - i % std::max(1, nodes / 2); // among the deepest nodes
            adesi += (i > first ? "," : "")
                + std::string("('JPEREZ', '2024-01-02 08:00:00', 'A', 1, '") + type + "', "
                + std::to_string(1 + i % kCodesPerType) + ", 3, 'BI', " + std::to_string(node)
                + ")";
        }
        sql.push_back(adesi);
    }
    return sql;
}

// The three statements of a record's calculated fields.
enum Statement { Designation, TreeName, Levels, Statements };

// Counts and times the reads of the calculated fields on their way to the connection.
class CountingServer : public data::RemoteServer
{
public:
    explicit CountingServer(data::RemoteServer &inner)
        : m_inner(inner)
    {
    }
    int temporalCalls = 0;
    double callMs[Statements] = {};
    double sendMs = 0; // putting each record's calls in flight
    data::DataPacket getRecords(const QString &provider, const QString &commandText,
                                const QList<data::Param> &params) override
    {
        if (provider != QLatin1String("DtsPTemporal"))
            return m_inner.getRecords(provider, commandText, params);
        ++temporalCalls;
        const bench::Stopwatch t;
        data::DataPacket packet = m_inner.getRecords(provider, commandText, params);
        const Statement s = commandText.contains(QLatin1String("FROM NM_JEDES")) ? Designation
            : commandText.contains(QLatin1String("FROM GN_ARBOL"))               ? TreeName
                                                                                 : Levels;
        callMs[s] += t.ms();
        return packet;
    }
    data::ApplyResult applyUpdates(const QString &provider, const data::Delta &delta,
                                   int maxErrors) override
    {
        return m_inner.applyUpdates(provider, delta, maxErrors);
    }
    QVariant invoke(const QString &method, QVariantList &args) override
    {
        return m_inner.invoke(method, args);
    }
    void sendAhead(const QList<data::Read> &reads) override
    {
        const bench::Stopwatch t;
        m_inner.sendAhead(reads);
        sendMs += t.ms();
    }
    void dropAhead() override { m_inner.dropAhead(); }
    void sendRowsAhead(const QList<data::Read> &reads) override
    {
        const bench::Stopwatch t;
        m_inner.sendRowsAhead(reads);
        sendMs += t.ms();
    }
    void dropRowsAhead() override { m_inner.dropRowsAhead(); }

private:
    data::RemoteServer &m_inner;
};

// Resident memory of this process in MiB: "VmRSS" now, "VmHWM" the peak since resetPeak().
double statusMiB(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024;
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The values the report prints, made up in memory: the engine's share of the preparation, without
// datasets, calculation or server. Level names repeat as they do in a tree.
class HeldValues : public report::DataBinding
{
public:
    HeldValues(QString name, int rows)
        : m_name(std::move(name))
        , m_rows(rows)
    {
        QImage logo(150, 90, QImage::Format_RGB32);
        logo.fill(QColor(0x1f, 0x4e, 0x8c));
        QBuffer buffer(&m_logo);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
    }
    QString userName() const override { return m_name; }
    void first() override { m_row = 0; }
    void next() override { ++m_row; }
    bool eof() const override { return m_row >= m_rows; }
    bool hasRecord() const override { return m_row < m_rows; }
    QString fieldText(const QString &field) const override
    {
        const int n = m_row + 1;
        if (field == QLatin1String("DtfNmbDesig"))
            return QStringLiteral("Designación de prueba %1").arg(n);
        if (field.startsWith(QLatin1String("DtfCodNiv"))
            || field.startsWith(QLatin1String("DtfNmbNiv"))) {
            const int level = field.right(1).toInt();
            const int unit = 1 + (n % 2000) / (1 << (2 * (7 - level)));
            return field.startsWith(QLatin1String("DtfCod"))
                ? QString::number(unit)
                : QStringLiteral("Unidad %1").arg(unit);
        }
        if (field == QLatin1String("DtfNmbArbol"))
            return QStringLiteral("Estructura de prueba");
        return field == QLatin1String("COD_JEDE") ? QString::number(n) : field;
    }
    QByteArray fieldBytes(const QString &) const override { return m_logo; }

private:
    QString m_name;
    int m_rows;
    int m_row = 0;
    QByteArray m_logo;
};

// The engine alone: the report's template prepared over held values and written to PDF.
std::pair<double, double> engineAloneMs(int count, const QString &pdfPath)
{
    HeldValues company(QStringLiteral("QryGnEmpre"), 1),
        assignments(QStringLiteral("QryNmAdesi"), count);
    const QHash<QString, report::DataBinding *> bindings {{company.userName(), &company},
                                                          {assignments.userName(), &assignments}};
    const report::ReportTemplate t = frxRNmAdesiTemplate();
    bench::Stopwatch timer;
    const report::PreparedReport prepared =
        report::ReportPreparer(t, bindings, [](const QString &, QVariant &v) {
            v = QStringLiteral("JPEREZ");
        }).prepare();
    const double prepareMs = timer.ms();
    timer.restart();
    report::PdfExport::toFile(prepared, pdfPath, {});
    return {prepareMs, timer.ms()};
}

struct RunFigures
{
    double openMs = 0;
    double prepareMs = 0;
    double callMs[Statements] = {}; // of the preparation, each statement's calls together
    double sendMs = 0;              // sending the calls of every record
    quint64 trips = 0;              // round trips of the preparation: the calls sent
    double clientMs = 0;            // the preparation less its calls
    double pdfMs = 0;
    int calls = 0;
    int pages = 0;
    qint64 pdfBytes = 0;
    double rssBeforeMiB = 0;
    double peakPrepareMiB = 0;
    double peakPdfMiB = 0;
    double pagesInMemoryMiB = 0;
    double pagesSpilledMiB = 0;
};

RunFigures coldRun(const ServerFixture &fx, const QString &pdfPath, int count)
{
    RunFigures f;
    SDCOMConnection connection;
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(fx.address());
    s.alias = QString::fromStdString(fx.alias());
    s.user = QStringLiteral("JPEREZ");
    s.password = QString::fromStdString(fx.options().demoPassword);
    connection.setSettings(s);
    connection.open();
    CountingServer counting(connection);
    auto module = std::make_unique<TDtmNmAdesi>();
    module->enlazarConexion(&counting);
    report::Report &report = module->frxRNmAdesi.frxRNmAdesi;

    bench::Stopwatch t;
    module->QryGnEmpre->paramByName(QStringLiteral("PSM_COD_EMPR")).value = 1;
    module->QryGnEmpre->open();
    module->QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);
    f.openMs = t.ms();
    if (module->QryNmAdesi->recordCount() != count)
        throw std::runtime_error("el conjunto no tiene todas las asignaciones");

    f.rssBeforeMiB = statusMiB("VmRSS");
    counting.temporalCalls = 0;
    const quint64 callsBefore = connection.callsSent();
    resetPeak();
    t.restart();
    report.prepareReport(true);
    f.prepareMs = t.ms();
    f.trips = connection.callsSent() - callsBefore;
    f.peakPrepareMiB = statusMiB("VmHWM");
    f.calls = counting.temporalCalls;
    std::copy(std::begin(counting.callMs), std::end(counting.callMs), std::begin(f.callMs));
    f.sendMs = counting.sendMs;
    f.clientMs =
        f.prepareMs - f.sendMs - f.callMs[Designation] - f.callMs[TreeName] - f.callMs[Levels];
    f.pages = report.preparedReport().pageCount();
    f.pagesInMemoryMiB = report.preparedReport().pageBytesInMemory() / 1048576.0;
    f.pagesSpilledMiB = report.preparedReport().pageBytesSpilled() / 1048576.0;
    const QString last = report.preparedReport().pageText(f.pages - 1);
    if (!last.contains(QStringLiteral("Designación de prueba"))
        || !last.contains(QStringLiteral("Unidad")))
        throw std::runtime_error("la última página no tiene los nombres calculados");

    resetPeak();
    t.restart();
    report.exportToPdf(pdfPath);
    f.pdfMs = t.ms();
    f.peakPdfMiB = statusMiB("VmHWM");
    f.pdfBytes = QFile(pdfPath).size();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    bench::useBuildDefaults();
    QApplication app(argc, argv);
    int count = 10000;
    int nodes = 2000;
    int runs = 5;
    bool postgres = false;
    QString pdfPath;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool value = i + 1 < args.size();
        if (args[i] == QLatin1String("--count") && value)
            count = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--nodes") && value)
            nodes = std::max(2, args[++i].toInt());
        else if (args[i] == QLatin1String("--runs") && value)
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--pdf") && value)
            pdfPath = args[++i];
        else if (args[i] == QLatin1String("--postgres"))
            postgres = true;
    }
    if (postgres && !ServerFixture::postgresAvailable()) {
        std::fprintf(stderr, "--postgres needs ZUV_PG_DSN\n");
        return 77;
    }
    try {
        ServerFixture fx;
        ServerFixture::Options o;
        o.demo = true;
        o.postgres = postgres;
        o.logLevel = "warn"; // as in production: no line per statement
        o.sql = assignmentsSql(count, nodes);
        fx.start(o);
        Ugnnorma::gStCodiUsua = QStringLiteral("JPEREZ");
        ui::Application::instance().setTag(1);
        QTemporaryDir out;
        const QString target =
            pdfPath.isEmpty() ? out.filePath(QStringLiteral("report.pdf")) : pdfPath;

        // A fresh server process a run: nothing kept from the run before.
        const std::vector<RunFigures> figures = bench::coldRuns(
            runs,
            [&](int run) {
                if (run > 0) {
                    fx.stop();
                    fx.restart();
                }
            },
            [&](int) { return coldRun(fx, target, count); });
        auto med = [&](double RunFigures::*field) { return bench::medianOf(figures, field); };
        auto medCall = [&](Statement s) {
            std::vector<double> v;
            for (const RunFigures &f : figures)
                v.push_back(f.callMs[s]);
            return bench::median(v);
        };
        auto peak = [&](double RunFigures::*field) {
            double m = 0;
            for (const RunFigures &f : figures)
                m = std::max(m, f.*field);
            return m;
        };
        const RunFigures &first = figures.front();
        const double prepare = med(&RunFigures::prepareMs);
        const double pdf = med(&RunFigures::pdfMs);
        std::printf("report of %d assignments on a tree of %d nodes, %s, %d pages; medians of %d "
                    "cold runs\n",
                    count, nodes, postgres ? "PostgreSQL" : "SQLite", first.pages, runs);
        std::printf("  open the datasets                    %10.1f ms\n", med(&RunFigures::openMs));
        std::printf("  preparation, cold                    %10.1f ms (%.3f ms a record; %d "
                    "calculation calls, %.2f a record)\n",
                    prepare, prepare / count, first.calls, double(first.calls) / count);
        std::printf("    round trips: %llu, %.3f a record (reads sent ahead ride in one call)\n",
                    static_cast<unsigned long long>(first.trips), double(first.trips) / count);
        // Where a record's time goes: each statement's calls (the connection's round trip, the
        // server's work) and what is left, the client's own (datasets, calculation, engine).
        // The three calls of a record are in flight together: sending them is one figure, and
        // a statement's figure is the wait of its step for an answer already on its way.
        std::printf("    a record: sending %.3f ms, designation %.3f ms, tree name %.3f ms, level "
                    "rows %.3f ms, client %.3f ms\n",
                    med(&RunFigures::sendMs) / count, medCall(Designation) / count,
                    medCall(TreeName) / count, medCall(Levels) / count,
                    med(&RunFigures::clientMs) / count);
        std::printf("  PDF written to a file                %10.1f ms (%.0f pages/s, %.2f MiB)\n",
                    pdf, first.pages / (pdf / 1000), first.pdfBytes / 1048576.0);
        std::printf("  preparation + PDF                    %10.1f ms (goal: under 15,000 ms for "
                    "10,000 at 2,000 nodes)\n",
                    prepare + pdf);
        // The floors: the three statements of every record run in process, and three round
        // trips a record of a minimal gRPC echo and of bare TCP.
        // A preparation is a sum of calls: its echo floor is the echo's mean (the median beside).
        const floors::RoundTrips echo = floors::grpcEchoRoundTrips();
        const double echoMs = echo.meanUs / 1000 * 3 * count;
        const double tcpMs = floors::tcpRoundTripUs() / 1000 * 3 * count;
        floors::printHeader("ms");
        // On PostgreSQL the statements run on the server's database as the reader login, each
        // prepared once: the SQL a record costs at the least on either back-end.
        const double sqlMs =
            floors::sqlStatementsUs(fx.databaseUrl(), calcStatements(1)) / 1000 * count;
        floors::printRow("preparation / SQL of every record", prepare, sqlMs);
        floors::printRow("preparation / SQL + 3 gRPC echoes a record", prepare, sqlMs + echoMs);
        floors::printRow("preparation / 3 gRPC echoes a record (mean)", prepare, echoMs);
        floors::printRow("preparation / 3 gRPC echoes a record (median)", prepare,
                         echo.medianUs / 1000 * 3 * count);
        floors::printRow("preparation / 3 TCP round trips a record", prepare, tcpMs);
        // What the client now does: the same SQL, and an echo for each round trip it made.
        floors::printRow("preparation / SQL + an echo a round trip made", prepare,
                         sqlMs + echo.meanUs / 1000 * double(first.trips));
        const auto [engineMs, enginePdfMs] = engineAloneMs(count, target);
        floors::printRow("preparation / the engine over held values", prepare, engineMs);
        floors::printRow("PDF / the same pages made from held values", pdf, enginePdfMs);
        std::printf("client memory: %.0f MiB before the preparation, peak %.0f MiB while "
                    "preparing, %.0f MiB while writing the PDF (goal: under 500 MiB for 100,000)\n",
                    med(&RunFigures::rssBeforeMiB), peak(&RunFigures::peakPrepareMiB),
                    peak(&RunFigures::peakPdfMiB));
        std::printf("prepared pages: %.1f MiB in memory, %.1f MiB spilled to the private file\n",
                    first.pagesInMemoryMiB, first.pagesSpilledMiB);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_report: %s\n", e.what());
        return 1;
    }
    return 0;
}
