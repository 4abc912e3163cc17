/*
 * Checks the level tree and the picker window built on it, with no real server. Small lists of
 * rows go into LevelTree, by hand or through a dataset opened on a FakeServer, and the tests read
 * back roots, paths and search hits. The picker tests run the real modal window: the user's steps
 * are queued on a timer first, then the blocking call opens the window and its event loop plays
 * them. What the picker left in its public fields, and the SQL the fake server received, are
 * compared afterwards.
 */
#include <suite/components/LevelTree.h>
#include <suite/components/TQNivel.h>
#include <suite/forms/TFrmNiveles.h>

#include <data/ClientDataSet.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <FakeServer.h>
#include <MessageCapture.h>

#include <functional>

namespace {

// One row of the level tree. A padre of -1 stands for no parent, and the texts point to UTF-8
// literals, so nothing here is owned.
struct Fila
{
    int nodo;
    int padre;
    int nivel;
    const char *codigo;
    const char *nombre;
};

// Packs the rows as the answer a FakeServer hands to a dataset. The values of a row go in by
// position, so their order must stay that of the field list. A padre of -1 becomes a null value,
// so the top row {1, -1, ...} carries a null RMT_ANTE and not the number -1.
data::DataPacket paquete(const QList<Fila> &filas)
{
    data::DataPacket p;
    using data::FieldDef;
    using data::FieldType;
    p.fields = {FieldDef {QStringLiteral("RMT_ANIV"), FieldType::Integer},
                FieldDef {QStringLiteral("RMT_ANTE"), FieldType::Integer},
                FieldDef {QStringLiteral("NUM_NIVE"), FieldType::SmallInt},
                FieldDef {QStringLiteral("COD_NIVE"), FieldType::String, 10},
                FieldDef {QStringLiteral("NOM_NIVE"), FieldType::String, 60}};
    for (const Fila &f : filas)
        p.rows.append(data::Row {f.nodo, f.padre == -1 ? QVariant() : QVariant(f.padre), f.nivel,
                                 QString::fromUtf8(f.codigo), QString::fromUtf8(f.nombre)});
    return p;
}

// Gerencia (1) > Finanzas (10) > Contabilidad (100), Tesorería (101); Gerencia > Personal (11).
const QList<Fila> kEmpresa = {
    {1, -1, 1, "G1", "Gerencia General"}, {10, 1, 2, "F2", "Finanzas"},
    {11, 1, 2, "P3", "Personal"},         {100, 10, 3, "C4", "Contabilidad"},
    {101, 10, 3, "T5", "Tesorería"},
};

// Runs action on the picker's window once it is showing, as a user would.
void cuandoAbra(const std::function<void(TFrmNiveles *)> &action)
{
    // The timer can fire only once an event loop runs, and that is the loop of the modal window.
    // So this must be called before the call that opens the window, which does not return until
    // the window closes.
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<TFrmNiveles *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        action(dialog);
    });
}

} // namespace

class TstNivel : public QObject
{
    Q_OBJECT
private slots:
    void arbol_data();
    void arbol();
    void buscar();
    void picker_data();
    void picker();
    void soloHojas();
};

void TstNivel::arbol_data()
{
    QTest::addColumn<QList<QList<int>>>("filas"); // node, parent
    QTest::addColumn<QStringList>("caminos");     // path of each node, in row order
    QTest::addColumn<int>("raices");

    // No row has node 0, so a parent of 0 makes node 1 a root.
    QTest::newRow("cadena") << QList<QList<int>> {{1, 0}, {2, 1}, {3, 2}}
                            << QStringList {"1", "1/2", "1/2/3"} << 1;
    // Node 99 is not in the list, so 2 becomes a second root and keeps its child 3: two roots, and
    // the path of 3 is 2/3.
    QTest::newRow("padre desconocido a la cima")
        << QList<QList<int>> {{1, 0}, {2, 99}, {3, 2}} << QStringList {"1", "2", "2/3"} << 2;
    QTest::newRow("hijo antes que el padre")
        << QList<QList<int>> {{3, 2}, {2, 1}, {1, 0}} << QStringList {"1/2/3", "1/2", "1"} << 1;
    // A node that names itself as parent counts as a root, and its children hang from it as usual.
    QTest::newRow("se apunta a sí mismo")
        << QList<QList<int>> {{5, 5}, {6, 5}} << QStringList {"5", "5/6"} << 1;
    // 1 -> 2 -> 1 is a loop holding 3: the loop is cut once, every node stays reachable.
    QTest::newRow("ciclo") << QList<QList<int>> {{1, 2}, {2, 1}, {3, 1}}
                           << QStringList {"1", "1/2", "1/3"} << 1;
    QTest::newRow("nodo repetido: vale la primera fila")
        << QList<QList<int>> {{1, 0}, {2, 1}, {2, 0}} << QStringList {"1", "1/2", "1/2"} << 1;
}

void TstNivel::arbol()
{
    QFETCH(QList<QList<int>>, filas);
    QFETCH(QStringList, caminos);
    QFETCH(int, raices);
    LevelTree a;
    for (const QList<int> &f : filas)
        a.add(f[0], f[1], 1, QString::number(f[0]), QString());
    // Linking waits until all rows are in, because a child may come before its parent, as in {3,
    // 2}, {2, 1}, {1, 0}.
    a.link();
    QCOMPARE(a.roots().size(), raices);
    for (int i = 0; i < filas.size(); ++i) {
        QStringList path;
        // path() and indexOf() work with positions inside the tree, not node numbers, hence the
        // step through node(k).node. Rows are looked up by number, so the repeated row {2, 0}
        // finds the first 2 and expects 1/2 again.
        for (int k : a.path(a.indexOf(filas[i][0])))
            path << QString::number(a.node(k).node);
        QCOMPARE(path.join('/'), caminos[i]);
    }
}

void TstNivel::buscar()
{
    FakeServer server;
    server.packet = paquete(kEmpresa);
    data::ClientDataSet rows;
    rows.setRemoteServer(&server);
    rows.setProviderName(QStringLiteral("DtsPTemporal"));
    rows.open();
    LevelTree a;
    a.load(rows);
    QCOMPARE(a.count(), 5);

    // Turns the hits, which are positions in the tree, into node numbers, so that the expected
    // lists can be read against kEmpresa.
    auto nodos = [&](const QString &text) {
        QList<int> out;
        for (int i : a.search(text))
            out << a.node(i).node;
        return out;
    };
    QCOMPARE(nodos(QStringLiteral("tesor")), QList<int> {101});
    QCOMPARE(nodos(QStringLiteral(" c4 ")), (QList<int> {100}));  // by code, blanks ignored
    QCOMPARE(nodos(QStringLiteral("NA")), (QList<int> {10, 11})); // letter case ignored, tree order
    // An empty text finds nothing; it does not list the whole tree.
    QCOMPARE(nodos(QString()), QList<int> {});
    QCOMPARE(a.pathText(a.indexOf(101)),
             QStringLiteral("G1 Gerencia General › F2 Finanzas › T5 Tesorería"));
}

// Each row is a script of steps split at "|", followed by the Seleccionado and NodoSeleccionado
// expected once the window has closed.
void TstNivel::picker_data()
{
    QTest::addColumn<QString>("acciones");
    QTest::addColumn<bool>("seleccionado");
    QTest::addColumn<int>("nodo");

    // "texto" types into the search box; keys are named; the picker opens on the top node.
    QTest::newRow("buscar y Enter toma el primer hallazgo") << "tesor|Enter" << true << 101;
    // The first Down goes from the search box to the first hit, Finanzas (10), and the second to
    // Personal (11).
    QTest::newRow("bajar a los hallazgos y elegir el segundo")
        << "na|Down|Down|Enter" << true << 11;
    QTest::newRow("Esc no elige nada") << "Escape" << false << 0;
    // Tab leads to the tree, on node 1. Down goes to 10, Right opens it, Down reaches its first
    // child 100 and Enter takes it.
    QTest::newRow("árbol con el teclado") << "Tab|Down|Right|Down|Enter" << true << 100;
    QTest::newRow("del buscador vacío al árbol con Down")
        << "Down|Down|Right|Down|Enter" << true << 100;
    // A search with no hits leaves the choice on the top node, so Aceptar returns 1.
    QTest::newRow("búsqueda sin hallazgos y Aceptar") << "qqq|Aceptar" << true << 1;
    QTest::newRow("Cancelar") << "P|Cancelar" << false << 0;
    QTest::newRow("Aceptar de entrada") << "Aceptar" << true << 1;
}

void TstNivel::picker()
{
    QFETCH(QString, acciones);
    QFETCH(bool, seleccionado);
    QFETCH(int, nodo);

    FakeServer server;
    server.packet = paquete(kEmpresa);
    TQNivel picker;
    picker.DataBaseName = &server;
    picker.Proveedor = QStringLiteral("DtsPTemporal");
    // Both fields start with values that no row expects together, so a cancelled window passes
    // only if the call itself resets them to false and 0.
    picker.Seleccionado = true;
    picker.NodoSeleccionado = 77;

    cuandoAbra([acciones](TFrmNiveles *dialog) {
        for (const QString &a : acciones.split('|')) {
            // The focus is read again at each step because Tab and Down move it from the search
            // box to the hits or the tree.
            QWidget *focus = QApplication::focusWidget();
            if (a == "Enter")
                QTest::keyClick(focus, Qt::Key_Return);
            else if (a == "Escape")
                QTest::keyClick(focus, Qt::Key_Escape);
            else if (a == "Down")
                QTest::keyClick(focus, Qt::Key_Down);
            else if (a == "Right")
                QTest::keyClick(focus, Qt::Key_Right);
            else if (a == "Tab")
                QTest::keyClick(focus, Qt::Key_Tab);
            else if (a == "Aceptar") {
                QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtnAceptar"),
                                  Qt::LeftButton);
            } else if (a == "Cancelar")
                QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtnCancelar"),
                                  Qt::LeftButton);
            else
                QTest::keyClicks(dialog->findChild<QLineEdit *>("edtBuscar"), a);
        }
        if (dialog->isVisible())
            dialog->reject(); // a failing step must not leave the test in the modal loop
    });
    // Blocks until the window closes. The three arguments end up in cod_empr, cod_arbo and
    // ide_arbo of the statement checked below.
    picker.EjecutarFrmNiveles(5, 2, QStringLiteral("B'I"));

    QCOMPARE(picker.Seleccionado, seleccionado);
    QCOMPARE(picker.NodoSeleccionado, nodo);
    // One statement for the whole tree, the identifier quoted.
    QCOMPARE(server.commands.size(), 1);
    QVERIFY2(
        server.commands[0].contains("a.cod_empr = 5 and a.cod_arbo = 2 and a.ide_arbo = 'B''I'"),
        qPrintable(server.commands[0]));
}

// With Modo at 2 only a node without children can be taken. Finanzas (10) has 100 and 101 below
// it, so Enter is refused with a message and the window stays; Contabilidad (100) is a leaf and
// closes it.
void TstNivel::soloHojas()
{
    FakeServer server;
    server.packet = paquete(kEmpresa);
    TQNivel picker;
    picker.DataBaseName = &server;
    picker.Proveedor = QStringLiteral("DtsPTemporal");
    picker.Modo = 2;
    // Has to exist before the window opens, since it collects the refusal text that is compared at
    // the end.
    const MessageCapture mensajes;
    cuandoAbra([](TFrmNiveles *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QTest::keyClicks(search, "Finanzas");
        QTest::keyClick(search, Qt::Key_Return); // a node with children: refused, stays open
        QVERIFY(dialog->isVisible());
        search->clear();
        QTest::keyClicks(search, "Contab");
        QTest::keyClick(search, Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    picker.EjecutarFrmNiveles(1, 1, QStringLiteral("BI"));
    QCOMPARE(mensajes.texts, QStringList {"Solo puede seleccionar un nivel sin dependencias."});
    QVERIFY(picker.Seleccionado);
    QCOMPARE(picker.NodoSeleccionado, 100);
}

QTEST_MAIN(TstNivel)
#include "tst_nivel.moc"
