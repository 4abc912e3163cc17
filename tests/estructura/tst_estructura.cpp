// The structure view on a small company: a tree with a skipped level and a vacant branch, and an
// assignment whose node is not in the tree.
#include <DNmAdesi/EstructuraAsignaciones.h>
#include <DNmAdesi/ListadoReporte.h>
#include <DNmAdesi/TextoBusqueda.h>
#include <UNmAdesi/EstructuraModelo.h>
#include <UNmAdesi/TFrmEstructura.h>

#include <suite/connection/SDCOMConnection.h>
#include <suite/context/HostServices.h>

#include <report/Report.h>
#include <rtl/Exceptions.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <PdfReader.h>
#include <ServerFixture.h>
#include <TestDatabase.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Builds a small company on a database server fixture and checks the assignment tree on three
// levels: the loaded counts and search, the window driven by mouse and keys, and the PDF listing.
// opciones() supplies the rows, initTestCase opens one connection and loads company 1 into m_e,
// and the tests of counts and search only read that object. The window tests load their own copy
// over the same connection. Qt Test runs the slots in the order they are declared, and the
// statement count comes first, before another test loads anything.
std::string adesi(int jede, int nodo, int arbo = 2)
{
    // Only designation, tree and node vary. The tree defaults to 2, the active one, so a row for
    // another tree has to name it.
    return "INSERT INTO NM_ADESI VALUES ('PRUEBA', '2024-01-02 10:00:00', 'A', 1, 'D', "
        + std::to_string(jede) + ", " + std::to_string(arbo) + ", 'BI', " + std::to_string(nodo)
        + ")";
}

// 100 Gerencia General (1)
//   200 Finanzas (2): 10, 11
//     400 Tesorería (4, level 3 skipped): 12
//   300 Operaciones (2): vacant
//     500 Logística (3): vacant
// 13 hangs from node 999, which is not in the tree; 14 is in the inactive tree.
ServerFixture::Options opciones()
{
    ServerFixture::Options o;
    o.postgres = kPostgres;
    o.withoutReferences = true; // the assignment hanging from node 999
    // Company 4 has one tree, marked 'N', which is what sinArbolActivo needs.
    o.companies = {{1, "ACME", "Acme"}, {4, "CUATRO", "Sin árbol"}};
    // The user is listed for company 4 as well, so that its load fails for the tree and not for
    // the user. The name and password have to match those in initTestCase.
    o.users = {{"PRUEBA", "clave-prueba", "A", {1, 4}}};
    // A node's number and its code differ: node 200 has code 10, which GN_NIVEL names Finanzas.
    // The fourth to seventh values of a GN_ANIVE row are node, parent, code and level. Node 400 is
    // inserted last although it hangs from 200, so the expected tree order cannot come from the
    // order of insertion.
    o.sql = {
        "INSERT INTO NM_JEDES VALUES (1, 'D', 10, 'Jefe de Nómina')",
        "INSERT INTO NM_JEDES VALUES (1, 'D', 11, 'Analista de Personal')",
        "INSERT INTO NM_JEDES VALUES (1, 'D', 12, 'Cajero Principal')",
        "INSERT INTO NM_JEDES VALUES (1, 'D', 13, 'Auxiliar Sin Nodo')",
        "INSERT INTO NM_JEDES VALUES (1, 'D', 14, 'Del Árbol Anterior')",
        "INSERT INTO GN_ARBOL VALUES (1, 1, 'BI', 'Anterior', 'N')",
        "INSERT INTO GN_ARBOL VALUES (1, 2, 'BI', 'Organigrama', 'S')",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 1, 1, 'Gerencia General', NULL)",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 10, 2, 'Finanzas', NULL)",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 20, 2, 'Operaciones', NULL)",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 30, 3, 'Logística', NULL)",
        "INSERT INTO GN_NIVEL VALUES (1, 2, 'BI', 40, 4, 'Tesorería', NULL)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 100, 0, 1, 1)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 200, 100, 10, 2)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 300, 100, 20, 2)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 500, 300, 30, 3)",
        "INSERT INTO GN_ANIVE VALUES (1, 2, 'BI', 400, 200, 40, 4)",
        adesi(10, 200),
        adesi(11, 200),
        adesi(12, 400),
        adesi(13, 999),
        adesi(14, 100, 1),
        "INSERT INTO GN_ARBOL VALUES (4, 1, 'BI', 'Sin capa fija', 'N')",
    };
    return o;
}

} // namespace

class TstEstructura : public QObject
{
    Q_OBJECT
    ServerFixture m_server;
    std::unique_ptr<SDCOMConnection> m_conexion;
    // Loaded once in initTestCase. A test that changed it would alter what the later ones see.
    EstructuraAsignaciones m_e;

private slots:
    void initTestCase()
    {
        // The server has to run first, since its address and alias are read from it below.
        m_server.start(opciones());
        m_conexion = std::make_unique<SDCOMConnection>();
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(m_server.address());
        s.alias = QString::fromStdString(m_server.alias());
        s.user = QStringLiteral("PRUEBA");
        s.password = QStringLiteral("clave-prueba");
        m_conexion->setSettings(s);
        m_conexion->open();
        // Cleared between opening and loading, so that the first test counts the statements of the
        // load alone and not those of the login.
        m_server.clearLog();
        m_e.cargar(*m_conexion, 1);
    }

    // Drops the connection while the server, a member of the same object, is still up.
    void cleanupTestCase() { m_conexion.reset(); }

    void unaSentenciaParaElArbolYOtraParaLasAsignaciones()
    {
        // The active tree's code, the tree, the assignments.
        QCOMPARE(m_server.statements("DtsPTemporal").size(), size_t(3));
        QCOMPARE(m_e.arbol().count(), 5);
        // 10, 11, 12 and 13. The one outside the tree is counted, while 14, in tree 1, is not.
        QCOMPARE(m_e.cantidadAsignaciones(), 4);
        QCOMPARE(m_e.sinNodo().size(), 1);
        // sinNodo holds positions for asignacion(), not designation codes.
        QCOMPARE(m_e.asignacion(m_e.sinNodo().front()).designacion, 13);
    }

    void conteos_data()
    {
        QTest::addColumn<int>("nodo");
        QTest::addColumn<int>("aqui");
        QTest::addColumn<int>("conDebajo");
        QTest::addColumn<int>("vacantesDebajo");
        QTest::addColumn<int>("profundidad");
        // Nobody sits on node 100 itself. Below it are 10, 11 and 12, which gives 3, and the
        // vacant nodes 300 and 500, which gives 2.
        QTest::newRow("top, vacant itself") << 100 << 0 << 3 << 2 << 0;
        QTest::newRow("two here, one below") << 200 << 2 << 3 << 0 << 1;
        // Depth counts steps from the top, not levels: 400 is on level 4 but two steps down, by
        // way of 200.
        QTest::newRow("below a skipped level") << 400 << 1 << 1 << 0 << 2;
        // The 1 is node 500. A vacant node does not count itself among the vacancies below it.
        QTest::newRow("vacant branch") << 300 << 0 << 0 << 1 << 1;
        QTest::newRow("vacant leaf") << 500 << 0 << 0 << 0 << 2;
    }
    void conteos()
    {
        QFETCH(int, nodo);
        // The counts are asked for by position in the tree, so the node number is translated
        // first.
        const int i = m_e.arbol().indexOf(nodo);
        QVERIFY(i >= 0);
        QTEST(m_e.conteo(i).aqui, "aqui");
        QTEST(m_e.conteo(i).conDebajo, "conDebajo");
        QTEST(m_e.conteo(i).vacantesDebajo, "vacantesDebajo");
        QTEST(m_e.profundidad(i), "profundidad");
        // Vacant refers to the node alone: 100 is vacant even with three assignments below it.
        QCOMPARE(m_e.vacante(i), m_e.conteo(i).aqui == 0);
    }

    void busqueda_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QStringList>("caminos");
        const QString fin = QStringLiteral("1 Gerencia General › 10 Finanzas");
        QTest::newRow("accents and case folded")
            << QStringLiteral("NOMINA") << QStringList {fin + " › 10 Jefe de Nómina"};
        QTest::newRow("accent in the text, none in the search")
            << QStringLiteral("logistica")
            << QStringList {"1 Gerencia General › 20 Operaciones › 30 Logística"};
        // Gerencia General is no hit although its node number, 100, contains "10": the search
        // looks at the code shown, which is 1.
        QTest::newRow("code of a node and of a designation, in tree order")
            << QStringLiteral("10") << QStringList {fin, fin + " › 10 Jefe de Nómina"};
        QTest::newRow("assignment outside the tree")
            << QStringLiteral("sin nodo") << QStringList {"(sin nodo) › 13 Auxiliar Sin Nodo"};
        // "10" and "Finanzas" run together would contain "0F", so this fails if the two are joined
        // without a break.
        QTest::newRow("not across code and name") << QStringLiteral("0F") << QStringList {};
        QTest::newRow("blank finds nothing") << QStringLiteral("   ") << QStringList {};
        // Both the name of tree 1 and that of designation 14 contain this word.
        QTest::newRow("the inactive tree is not shown")
            << QStringLiteral("anterior") << QStringList {};
    }
    void busqueda()
    {
        QFETCH(QString, texto);
        QStringList caminos;
        for (const auto &h : m_e.buscar(texto))
            caminos << m_e.camino(h);
        // Whole lists are compared, so a hit too many or in another order fails too.
        QTEST(caminos, "caminos");
    }

    void pliegue_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("acute") << QStringLiteral("JOSÉ") << QStringLiteral("jose");
        QTest::newRow("tilde") << QStringLiteral("Año") << QStringLiteral("ANO");
        QTest::newRow("diaeresis") << QStringLiteral("Güemes") << QStringLiteral("GUEMES");
    }
    void pliegue()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        // Only the equality of both folded texts is checked, not what the folded form looks like.
        QCOMPARE(textoBusqueda(a), textoBusqueda(b));
    }

    void sinArbolActivo()
    {
        // A local object, so that the failed load leaves m_e as the other tests expect it.
        EstructuraAsignaciones e;
        try {
            e.cargar(*m_conexion, 4);
            QFAIL("no error");
        } catch (const rtl::Error &err) {
            QCOMPARE(err.message(), QStringLiteral("No se encontro un arbol activo en la empresa"));
        }
    }

    void ventanaBuscaYEligeComoUnUsuario()
    {
        TFrmEstructura w;
        w.cargar(*m_conexion, 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto *tree = w.findChild<QTreeView *>(QStringLiteral("trvEstructura"));
        auto *lista = w.findChild<QListWidget *>(QStringLiteral("lstHallazgos"));
        auto *buscar = w.findChild<QLineEdit *>(QStringLiteral("edtBuscar"));
        // findChild gives null when the object name or the type does not match, so a renamed
        // widget stops the test here instead of crashing it below.
        QVERIFY(tree && lista && buscar);
        // The top row: the node with its counts and marked vacant.
        const QModelIndex top = tree->model()->index(0, 0);
        QCOMPARE(top.data().toString(), QStringLiteral("1 Gerencia General  (vacante)"));
        QCOMPARE(tree->model()->index(0, EstructuraModelo::ColConDebajo).data().toInt(), 3);
        QCOMPARE(tree->model()->index(0, EstructuraModelo::ColVacantes).data().toInt(), 2);
        QCOMPARE(tree->model()->rowCount(), 2); // the top node and the assignment outside

        QTest::keyClicks(buscar, QStringLiteral("cajero"));
        // The list has to be filled by typing alone, as no Enter is sent.
        QCOMPARE(lista->count(), 1);
        QCOMPARE(lista->item(0)->text(),
                 QStringLiteral("1 Gerencia General › 10 Finanzas › 40 Tesorería › 12 Cajero "
                                "Principal"));
        // The tree has already moved to the hit without a click on the list.
        const QModelIndex hit = tree->currentIndex();
        QCOMPARE(hit.data(EstructuraModelo::DesignacionRole).toInt(), 12);
        // Tesorería and Finanzas both have to be open, or the row of the hit has no place on
        // screen to click.
        QVERIFY(tree->isExpanded(hit.parent()));
        QVERIFY(tree->isExpanded(hit.parent().parent()));

        QSignalSpy elegida(&w, &TFrmEstructura::designacionElegida);
        // visualRect is relative to the viewport, so the row is scrolled into view before its
        // rectangle is taken.
        tree->scrollTo(hit);
        const QRect r = tree->visualRect(hit);
        // A double click arrives after the press of its first click.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(elegida.size(), 1);
        QCOMPARE(elegida.front().front().toInt(), 12);
        // A double click on a node chooses nothing.
        const QRect rn = tree->visualRect(hit.parent());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rn.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rn.center());
        // Still the one choice from before.
        QCOMPARE(elegida.size(), 1);
    }

    // The same without the mouse: Down from the search box to its hits (or to the tree while
    // there are none), Enter on a hit to the tree, Enter on a designation chooses it.
    void ventanaConElTeclado()
    {
        TFrmEstructura w;
        w.cargar(*m_conexion, 1);
        w.show();
        w.activateWindow();
        // focusWidget() reports nothing while the application has no active window, so the focus
        // checks have to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto *tree = w.findChild<QTreeView *>(QStringLiteral("trvEstructura"));
        auto *lista = w.findChild<QListWidget *>(QStringLiteral("lstHallazgos"));
        auto *buscar = w.findChild<QLineEdit *>(QStringLiteral("edtBuscar"));
        QVERIFY(tree && lista && buscar);
        QSignalSpy elegida(&w, &TFrmEstructura::designacionElegida);
        // A function and not a value, because the focus changes between the checks.
        auto foco = [] { return QApplication::focusWidget(); };

        buscar->setFocus();
        // The search box is empty and there are no hits, so Down goes to the tree.
        QTest::keyClick(buscar, Qt::Key_Down);
        QCOMPARE(foco(), static_cast<QWidget *>(tree));
        // Enter on a node chooses nothing.
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(elegida.size(), 0);

        buscar->setFocus();
        QTest::keyClicks(buscar, QStringLiteral("cajero"));
        QTest::keyClick(buscar, Qt::Key_Down);
        QCOMPARE(foco(), static_cast<QWidget *>(lista));
        // Down also selects the first hit, which gives the Return below something to act on.
        QCOMPARE(lista->currentRow(), 0);
        QTest::keyClick(lista, Qt::Key_Return);
        QCOMPARE(foco(), static_cast<QWidget *>(tree));
        QCOMPARE(tree->currentIndex().data(EstructuraModelo::DesignacionRole).toInt(), 12);
        // The first Return only moves to the tree. The choice takes the second one.
        QCOMPARE(elegida.size(), 0);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(elegida.size(), 1);
        QCOMPARE(elegida.front().front().toInt(), 12);
    }

    void listadoEnPdf()
    {
        TFrmEstructura w;
        w.cargar(*m_conexion, 1);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("estructura.pdf"));
        w.exportarPdf(path);
        PdfReader pdf(path);
        QCOMPARE(pdf.pageCount(), 1);
        // The page's lines from top to bottom, each line's words from left to right.
        QMap<int, QList<PdfWord>> porLinea;
        // The key is the word's middle height in half units, rounded: 100.1 and 100.2 both give
        // 200, 100.5 gives 201. QMap then walks the keys in ascending order.
        for (const PdfWord &word : pdf.words())
            porLinea[qRound(word.box.center().y() * 2)].append(word);
        QString text;
        for (auto &line : porLinea) {
            std::sort(line.begin(), line.end(), [](const PdfWord &a, const PdfWord &b) {
                return a.box.left() < b.box.left();
            });
            for (const PdfWord &word : line)
                text += word.text + QLatin1Char(' ');
            // The bar marks the end of a line, so that an expected line has to match from its
            // first word to its last.
            text += QLatin1Char('|');
        }
        // Level by level, each node with its counts, the designations under their node.
        const QStringList enOrden = {"|1 Gerencia General (vacante) 1 0 3 2 |",
                                     "|10 Finanzas 2 2 3 0 |",
                                     "|D 10 Jefe de Nómina |",
                                     "|D 11 Analista de Personal |",
                                     "|40 Tesorería 4 1 1 0 |",
                                     "|D 12 Cajero Principal |",
                                     "|20 Operaciones (vacante) 2 0 0 1 |",
                                     "|30 Logística (vacante) 3 0 0 0 |",
                                     "|Fuera del árbol activo 1 |",
                                     "|D 13 Auxiliar Sin Nodo |"};
        qsizetype at = 0;
        // The four numbers after a node are its level, the assignments here, those including the
        // nodes below, and the vacancies below: Tesorería reads 4 1 1 0.
        for (const QString &line : enOrden) {
            const qsizetype found = text.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line + QStringLiteral(" in: ") + text));
            // Steps back onto the closing bar, which is also the opening bar of the next line. The
            // search goes forward only, so the order is checked, though other lines may stand
            // between.
            at = found + line.size() - 1;
        }
        // Indented by depth: a deeper node starts further right.
        const double top = pdf.find(QStringLiteral("Gerencia")).box.left();
        const double second = pdf.find(QStringLiteral("Finanzas")).box.left();
        const double third = pdf.find(QStringLiteral("Tesorería")).box.left();
        QVERIFY(top < second && second < third);
        QVERIFY(text.contains(QStringLiteral("Página 1")));
    }

    void vistaPreviaDelListado()
    {
        TFrmEstructura w;
        w.cargar(*m_conexion, 1);
        // Stays at -1 if the report is not shown at all, which tells that case from a report
        // without pages.
        int paginas = -1;
        HostServices::install({.showReport = [&](report::Report &r) {
            paginas = int(r.preparedReport().pages().size());
        }});
        w.vistaPrevia();
        // The handler holds a reference to the local paginas, so it is removed before the function
        // ends. It goes before the comparison because a failed QCOMPARE returns at once.
        HostServices::install({});
        QCOMPARE(paginas, 1);
    }
};

// The window tests create widgets, which need a QApplication.
ZUV_TEST_MAIN(QApplication, TstEstructura)
#include "tst_estructura.moc"
