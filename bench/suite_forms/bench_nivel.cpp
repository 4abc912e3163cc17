// bench_nivel [nodes]: the tree picker over a real server on a tree of N nodes (default 20,000) on
// seven levels. Prints the time of each step, the median of several runs.
#include <suite/components/NivelArbol.h>
#include <suite/components/TQNivel.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/forms/TFrmNiveles.h>

#include <data/ClientDataSet.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <ServerFixture.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ten children per node, level by level, until n nodes.
std::string arbolSql(int n)
{
    std::string sql = "BEGIN;";
    for (int id = 1; id <= n; ++id) {
        const int parent = id == 1 ? 0 : (id - 2) / 10 + 1;
        int level = 1;
        for (int p = parent; p > 0; p = p == 1 ? 0 : (p - 2) / 10 + 1)
            ++level;
        level = std::min(level, 7);
        sql += "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', " + std::to_string(id) + ", "
            + std::to_string(level) + ", 'Unidad " + std::to_string(id) + "', NULL);";
        sql += "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', " + std::to_string(id) + ", "
            + std::to_string(parent) + ", " + std::to_string(id) + ", " + std::to_string(level)
            + ");";
    }
    return sql + "COMMIT;";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZUV_SERVER_BIN"))
        qputenv("ZUV_SERVER_BIN", ZUV_DEFAULT_SERVER_BIN);
    QApplication app(argc, argv);
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 20000;

    ServerFixture fx;
    ServerFixture::Options o;
    o.companies = {{1, "ACME", "Acme"}};
    o.users = {{"BENCH", "clave-bench", "A", {1}}};
    o.logLevel = "warn";
    o.sql = {"INSERT INTO GN_ARBOL VALUES (1, 2, 'BI', 'Grande', 'S')"};
    fx.start(o);
    fx.exec(arbolSql(nodes));

    SDCOMConnection connection;
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(fx.address());
    s.alias = QString::fromStdString(fx.alias());
    s.user = QStringLiteral("BENCH");
    s.password = QStringLiteral("clave-bench");
    connection.setSettings(s);
    connection.open();

    std::vector<double> fetch, build, window, keystroke;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        data::ClientDataSet rows;
        rows.setRemoteServer(&connection);
        rows.setProviderName(QStringLiteral("DtsPTemporal"));
        rows.setCommandText(TQNivel::sentenciaArbol(1, 2, QStringLiteral("BI")));
        rows.open();
        fetch.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        NivelArbol arbol;
        arbol.cargar(rows);
        build.push_back(t.nsecsElapsed() / 1e6);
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
        dialog.findChild<QTreeView *>()->viewport()->repaint();
        window.push_back(t.nsecsElapsed() / 1e6);
        auto *search = dialog.findChild<QLineEdit *>("edtBuscar");
        QTest::keyClicks(search, "Unidad 1999");
        t.restart();
        QTest::keyClick(search, '9'); // "Unidad 19999": a handful of hits deep in the tree
        QCoreApplication::processEvents();
        keystroke.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("tree picker, %d nodes (median of %zu runs)\n", nodes, fetch.size());
    std::printf("  statement and rows through the server  %8.1f ms\n", median(fetch));
    std::printf("  building the tree in memory            %8.1f ms\n", median(build));
    std::printf("  window shown with the tree painted     %8.1f ms\n", median(window));
    std::printf("  one search keystroke                   %8.1f ms\n", median(keystroke));
    connection.close();
    return 0;
}
