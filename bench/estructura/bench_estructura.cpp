// bench_estructura [nodes] [assignments]: the structure view over a real server (default 20,000
// nodes on seven levels and 20,000 assignments). The first run is the cold one a user meets; the
// median of the further runs follows. The floor is the same three statements through the server
// with nothing built.
#include <UNmAdesi/TFrmEstructura.h>

#include <suite/components/TQNivel.h>
#include <suite/connection/SDCOMConnection.h>

#include <data/ClientDataSet.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <BenchServer.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The whole database load as one string of SQL: the nodes from bench::treeSql, then a designation
// and its assignment for each j from 1 up. BEGIN and COMMIT make it a single transaction, so the
// inserts are not committed one by one.
std::string datos(int nodes, int assignments)
{
    std::string sql = "BEGIN;" + bench::treeSql(nodes);
    // Every third node stays vacant.
    for (int j = 1; j <= assignments; ++j) {
        // The integer division passes over numbers: j = 1, 2, 3, 4 gives 1, 3, 4, 6, so the first
        // nodes taken are 2, 4, 5 and 7. The modulo keeps the result within 1 to nodes and starts
        // over once j * 3 / 2 reaches nodes; with 20,000 nodes, j = 13,334 lands on node 2 again.
        const int node = 1 + (j * 3 / 2) % nodes;
        sql += "INSERT INTO NM_JEDES VALUES (1, 'D', " + std::to_string(j) + ", 'Designación "
            + std::to_string(j) + "');";
        sql += "INSERT INTO NM_ADESI VALUES ('BENCH', '2024-01-02 10:00:00', 'A', 1, 'D', "
            + std::to_string(j) + ", 2, 'BI', " + std::to_string(node) + ");";
    }
    return sql + "COMMIT;";
}

// The caller owns the dataset, so its rows stay in memory until the caller's scope ends.
void abrir(data::ClientDataSet &ds, SDCOMConnection &c, const QString &sql)
{
    ds.setRemoteServer(&c);
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setCommandText(sql);
    ds.open();
}

} // namespace

int main(int argc, char **argv)
{
    bench::useBuildDefaults();
    QApplication app(argc, argv);
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 20000;
    // The count is also the highest COD_JEDE that datos writes, and 32767 is the largest signed
    // 16-bit value. A request for 40,000 runs with 32,767, and the check after loading compares
    // with that capped number.
    const int assignments = std::min(argc > 2 ? std::atoi(argv[2]) : 20000, 32767);

    ServerFixture fx;
    ServerFixture::Options o = bench::benchOptions();
    // Tree 2 of 'BI' is the one that the assignments in datos and the floor's statements refer to.
    o.sql = {"INSERT INTO GN_ARBOL VALUES (1, 2, 'BI', 'Grande', 'S')"};
    SDCOMConnection connection;
    bench::startAndLogIn(fx, o, connection, datos(nodes, assignments));

    // One entry per run in each, in milliseconds; index 0 is the cold run.
    std::vector<double> floor, open, keystroke;
    for (int run = 0; run < 8; ++run) {
        QElapsedTimer t;
        t.start();
        {
            data::ClientDataSet a, b, c;
            abrir(a, connection,
                  QStringLiteral("SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND IDE_ARBO = "
                                 "'BI' AND CAP_FIJA = 'S'"));
            // The text comes from TQNivel instead of being written out here, so a change to it
            // reaches the floor too.
            abrir(b, connection, TQNivel::treeStatement(1, 2, QStringLiteral("BI")));
            abrir(c, connection,
                  QStringLiteral("SELECT a.RMT_ANIV, a.COD_JEDE, j.NOM_JEDE FROM NM_ADESI a LEFT "
                                 "JOIN NM_JEDES j ON j.COD_EMPR = a.COD_EMPR AND j.TIP_JEDE = "
                                 "a.TIP_JEDE AND j.COD_JEDE = a.COD_JEDE WHERE a.COD_EMPR = 1 AND "
                                 "a.TIP_JEDE = 'D' AND a.COD_ARBO = 2 AND a.IDE_ARBO = 'BI' ORDER "
                                 "BY a.COD_JEDE"));
        }
        // Read after the block has closed, so releasing the three datasets counts as well.
        floor.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        TFrmEstructura w;
        w.cargar(connection, 1);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return 1;
        // repaint() paints at once, where update() would only queue it, so the open time includes
        // a finished paint of the tree.
        w.findChild<QTreeView *>()->viewport()->repaint();
        open.push_back(t.nsecsElapsed() / 1e6);
        // An incomplete load would give a flattering figure, so it ends the program. The time is
        // already stored and does not include this check.
        if (w.estructura().arbol().count() != nodes
            || w.estructura().cantidadAsignaciones() != assignments) {
            std::fprintf(stderr, "expected %d nodes and %d assignments\n", nodes, assignments);
            return 1;
        }
        auto *search = w.findChild<QLineEdit *>(QStringLiteral("edtBuscar"));
        // Typed before the clock restarts: only the last '9', which completes "designacion 19999",
        // is measured.
        QTest::keyClicks(search, QStringLiteral("designacion 1999"));
        t.restart();
        QTest::keyClick(search, '9'); // a handful of hits deep in the tree
        // Runs the events that the keystroke left in the queue, so that their work falls within
        // the measured time.
        QCoreApplication::processEvents();
        keystroke.push_back(t.nsecsElapsed() / 1e6);
    }
    // Drops the cold run: of the 8 entries, the median is taken over the last 7.
    auto rest = [](const std::vector<double> &v) {
        return bench::median(std::vector<double>(v.begin() + 1, v.end()));
    };
    std::printf("structure view, %d nodes, %d assignments (cold run, then median of %zu)\n", nodes,
                assignments, open.size() - 1);
    std::printf("  open: statements, build, window painted  %8.1f ms cold  %8.1f ms  (floor: the "
                "statements alone %.1f ms cold, %.1f ms)\n",
                open.front(), rest(open), floor.front(), rest(floor));
    std::printf("  one search keystroke                     %8.1f ms cold  %8.1f ms\n",
                keystroke.front(), rest(keystroke));
    connection.close();
    return 0;
}
