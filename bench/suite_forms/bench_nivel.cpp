// bench_nivel [nodes]: the tree picker over a real server on a tree of N nodes (default 20,000) on
// seven levels. Prints the time of each step, the median of several runs.
#include <suite/components/LevelTree.h>
#include <suite/components/TQNivel.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/forms/TFrmNiveles.h>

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

} // namespace

// Each run repeats four steps, every one timed from its own restart of the same timer, and any
// failed check ends the benchmark with 1 before a figure is printed.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while the application object is built, so a default set after
    // that would have no effect.
    bench::useBuildDefaults();
    QApplication app(argc, argv);
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 20000;

    ServerFixture fx;
    ServerFixture::Options o = bench::benchOptions();
    o.sql = {"INSERT INTO GN_ARBOL VALUES (1, 2, 'BI', 'Grande', 'S')"};
    // Declared after the fixture and so destroyed before it, also on the early returns.
    SDCOMConnection connection;
    // Two inserts a node, 40,000 by default, share one commit.
    bench::startAndLogIn(fx, o, connection, "BEGIN;" + bench::treeSql(nodes) + "COMMIT;");

    std::vector<double> fetch, build, window, keystroke;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        data::ClientDataSet rows;
        rows.setRemoteServer(&connection);
        rows.setProviderName(QStringLiteral("DtsPTemporal"));
        rows.setCommandText(TQNivel::treeStatement(1, 2, QStringLiteral("BI")));
        rows.open();
        fetch.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        LevelTree arbol;
        arbol.load(rows);
        build.push_back(t.nsecsElapsed() / 1e6);
        // Checked between a reading and the next restart, so it costs no measured time; a partly
        // loaded tree would make the later steps look faster.
        if (arbol.count() != nodes) {
            std::fprintf(stderr, "expected %d nodes, got %d\n", nodes, arbol.count());
            return 1;
        }
        t.restart();
        TFrmNiveles dialog(arbol);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog)) {
            std::fprintf(stderr, "the tree picker was not shown\n");
            return 1;
        }
        // A repaint paints at once, where an update would only be queued and could fall outside
        // the reading.
        dialog.findChild<QTreeView *>()->viewport()->repaint();
        window.push_back(t.nsecsElapsed() / 1e6);
        auto *search = dialog.findChild<QLineEdit *>("edtBuscar");
        // The first eleven characters are typed before the restart, so only the last one is
        // measured.
        QTest::keyClicks(search, "Unidad 1999");
        t.restart();
        QTest::keyClick(search, '9'); // "Unidad 19999": a handful of hits deep in the tree
        // Work the keystroke left in the event queue, such as painting, belongs to its time.
        QCoreApplication::processEvents();
        keystroke.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("tree picker, %d nodes (median of %zu runs)\n", nodes, fetch.size());
    std::printf("  statement and rows through the server  %8.1f ms\n", bench::median(fetch));
    std::printf("  building the tree in memory            %8.1f ms\n", bench::median(build));
    std::printf("  window shown with the tree painted     %8.1f ms\n", bench::median(window));
    std::printf("  one search keystroke                   %8.1f ms\n", bench::median(keystroke));
    connection.close();
    return 0;
}
