// bench_historial [rows]: the history of one company with N history rows (default 100,000) over
// 5,000 assignments, on the server's SQLite database. The first run is the cold one; the median of
// the further runs follows. The floor is the same number of rows read bare through the server.
#include <UNmAdesi/PanelHistorial.h>

#include <suite/connection/SDCOMConnection.h>

#include <data/ClientDataSet.h>

#include <QApplication>
#include <QElapsedTimer>

#include <BenchServer.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kAsignaciones = 5000;

// Assignments get codes 1 to 5,000. History row i is a change at i seconds past midnight on
// 2024-01-01, for designation 1 + i % 5000, moving it from node 1 + i % 50 to 1 + (i + 1) % 50.
// Row 76, for example, moves designation 77 from node 27 to 28 at 00:01:16. The A_ and N_ columns
// hold the two sides and differ only in the node.
std::string datos(int rows)
{
    const std::string n = std::to_string(rows), a = std::to_string(kAsignaciones);
    return "BEGIN;"
           "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
        + a
        + ") "
          "INSERT INTO NM_ADESI SELECT 'BENCH', '2024-01-01 00:00:00.000', 'M', 1, 'D', i, 2, "
          "'BI', "
          "1 + i % 50 FROM s;"
          "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
        + n
        + ") "
          "INSERT INTO NM_HADESI (COD_EMPR, TIP_JEDE, COD_JEDE, TIP_HIST, COD_USUA, HOR_HIST, "
          "A_ACT_USUA, A_ACT_HORA, A_ACT_ESTA, A_COD_EMPR, A_TIP_JEDE, A_COD_JEDE, A_COD_ARBO, "
          "A_IDE_ARBO, A_RMT_ANIV, N_ACT_USUA, N_ACT_HORA, N_ACT_ESTA, N_COD_EMPR, N_TIP_JEDE, "
          "N_COD_JEDE, N_COD_ARBO, N_IDE_ARBO, N_RMT_ANIV) "
          "SELECT 1, 'D', 1 + i % "
        + a
        + ", 'M', 'BENCH', "
          "strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', '+' || i || ' seconds'), "
          "'BENCH', '2024-01-01 00:00:00.000', 'M', 1, 'D', 1 + i % "
        + a
        + ", 2, 'BI', 1 + i % 50, "
          "'BENCH', '2024-01-01 00:00:00.000', 'M', 1, 'D', 1 + i % "
        + a
        + ", 2, 'BI', "
          "1 + (i + 1) % 50 FROM s;"
          "COMMIT;";
}

// Returns the number of rows received. The dataset is local, so a timing around this call covers
// the request, the unpacking of the rows and their release.
int abrir(SDCOMConnection &c, const QString &provider, const QString &sql,
          const QList<data::Param> &params = {})
{
    data::ClientDataSet ds;
    ds.setRemoteServer(&c);
    ds.setProviderName(provider);
    ds.setCommandText(sql);
    // Parameters are created and filled before open(), which sends the request.
    for (const data::Param &p : params)
        ds.createParam(p.name, p.type).value = p.value;
    ds.open();
    return ds.recordCount();
}

// Wall-clock time of one step in milliseconds, with the fraction kept. What the step yields comes
// out through variables its lambda captures.
double medir(const std::function<void()> &step)
{
    QElapsedTimer t;
    t.start();
    step();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::useBuildDefaults();
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;

    ServerFixture fx;
    SDCOMConnection connection;
    bench::startAndLogIn(fx, bench::benchOptions(), connection, datos(rows));

    const QDateTime desde(QDate(2024, 1, 1), QTime(0, 0));
    // With 100,000 rows this is 50,000 seconds in, 13:53:20, so half of the history lies after it.
    const QDateTime mitad = desde.addSecs(rows / 2);
    // The last history row is at desde plus rows seconds. One second more keeps it inside the span
    // whether or not the upper bound itself counts.
    const QDateTime hasta = desde.addSecs(rows + 1);
    // span and asOf go to the same provider, DtsPNmHadesi; the parameters alone make one request
    // the history between two moments and the other the list as it stood at one.
    const QList<data::Param> span {{QStringLiteral("COD_EMPR"), data::FieldType::SmallInt, 1},
                                   {QStringLiteral("DESDE"), data::FieldType::DateTime, desde},
                                   {QStringLiteral("HASTA"), data::FieldType::DateTime, hasta}};
    const QList<data::Param> asOf {
        {QStringLiteral("COD_EMPR"), data::FieldType::SmallInt, 1},
        {QStringLiteral("A_LA_FECHA"), data::FieldType::DateTime, mitad}};
    // One entry per run in each, in milliseconds, with the cold run first. Each of the three
    // measured requests has a floor of its own.
    std::vector<double> record, company, past, floorAll, floorRecord, floorPast;
    // The format has to match what strftime stored, down to the three decimals, because SQLite
    // compares these values as text and the order of the text is then the order in time. The
    // comparison is strict: the row at exactly mitad is not among the later ones.
    const QString later = QStringLiteral("SELECT A_ACT_USUA, A_ACT_HORA, A_ACT_ESTA, A_COD_EMPR, "
                                         "A_TIP_JEDE, A_COD_JEDE, A_COD_ARBO, "
                                         "A_IDE_ARBO, A_RMT_ANIV, N_COD_EMPR, N_TIP_JEDE, "
                                         "N_COD_JEDE FROM NM_HADESI WHERE COD_EMPR = "
                                         "1 AND HOR_HIST > '%1'")
                              .arg(mitad.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    int got = 0, gotRecord = 0, gotPast = 0;
    // Each run measures every request and its floor in turn, so a slow spell of the machine tends
    // to touch both sides of a ratio.
    for (int run = 0; run < 6; ++run) {
        record.push_back(medir([&] {
            // Designation 77 gets the rows with i % 5000 = 76, that is 76, 5,076 and so on up to
            // 95,076: 20 of the default 100,000.
            gotRecord = int(PanelHistorial::leer(connection, 1, QStringLiteral("D"), 77).size());
        }));
        // The same record's rows, selected by the same company, type and code but without the
        // panel's work on them.
        floorRecord.push_back(medir([&] {
            abrir(connection, QStringLiteral("DtsPTemporal"),
                  QStringLiteral("SELECT * FROM NM_HADESI WHERE COD_EMPR = 1 AND TIP_JEDE = 'D' "
                                 "AND COD_JEDE = 77"));
        }));
        company.push_back(
            medir([&] { got = abrir(connection, QStringLiteral("DtsPNmHadesi"), {}, span); }));
        past.push_back(
            medir([&] { gotPast = abrir(connection, QStringLiteral("DtsPNmHadesi"), {}, asOf); }));
        floorPast.push_back(
            medir([&] { abrir(connection, QStringLiteral("DtsPTemporal"), later); }));
        // No WHERE is needed, since datos writes history for company 1 only.
        floorAll.push_back(medir([&] {
            abrir(connection, QStringLiteral("DtsPTemporal"),
                  QStringLiteral("SELECT * FROM NM_HADESI"));
        }));
    }
    // The history only moves assignments between nodes, so the list at mitad must hold all 5,000
    // of them. The counts are those of the last run; gotRecord is printed but not checked.
    if (got != rows || gotPast != kAsignaciones) {
        std::fprintf(stderr, "expected %d history rows and %d assignments, got %d and %d\n", rows,
                     kAsignaciones, got, gotPast);
        return 1;
    }
    // Leaves out the cold run, so the median is over 5 of the 6 entries.
    auto rest = [](const std::vector<double> &v) {
        return bench::median(std::vector<double>(v.begin() + 1, v.end()));
    };
    std::printf("history of a company with %d history rows (cold run, then median of %zu)\n", rows,
                record.size() - 1);
    std::printf("  one record's history for the panel (%d lines)  %7.1f ms cold %7.1f ms  (floor: "
                "its rows bare %.1f ms)\n",
                gotRecord, record.front(), rest(record), rest(floorRecord));
    std::printf("  the company's history, all %d rows           %7.1f ms cold %7.1f ms  (floor: "
                "the same rows bare %.1f ms cold, %.1f ms)\n",
                rows, company.front(), rest(company), floorAll.front(), rest(floorAll));
    std::printf("  the list at a past moment (%d assignments)    %7.1f ms cold %7.1f ms  (floor: "
                "the later history rows it undoes, bare, %.1f ms)\n",
                kAsignaciones, past.front(), rest(past), rest(floorPast));
    // Closed while the server of fx is still up; fx was declared first and is therefore destroyed
    // last.
    connection.close();
    return 0;
}
