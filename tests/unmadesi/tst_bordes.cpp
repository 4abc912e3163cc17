// The assignments form's handlers at their edges, on a real server, with the module's units linked
// in so that the form's own members can be read.
#include "FormaFixture.h"

#include <DLLUFORM/TCaptura.h>
#include <DNmAdesi/LectorHoja.h>
#include <DNmAdesi/TDtmNmAdesi.h>
#include <UNmAdesi/PanelHistorial.h>
#include <UNmAdesi/TFrmALaFecha.h>
#include <UNmAdesi/TFrmEstructura.h>
#include <UNmAdesi/TFrmImportar.h>
#include <UNmAdesi/TFrmNmAdesi.h>
#include <ZUvOzuri/UCrearPrograma.h>

#include <suite/components/Exportar.h>
#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQDatasetLog.h>
#include <suite/components/TQInfoAyuda.h>
#include <suite/components/TQNivel.h>
#include <suite/components/TQPField.h>
#include <suite/components/TQsCmbCodigo.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/context/HostServices.h>
#include <suite/context/Ugnnorma.h>

#include <data/ClientDataSet.h>
#include <report/Report.h>
#include <ui/DBEdit.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <MessageCapture.h>

#include <optional>

namespace {

// Designation 10 in the Finance node (200) of the active tree of company 1.
const char *kJefeEnFinanzas = "('PRUEBA', '2024-01-02 10:00:00', 'A', 1, 'D', 10, 2, 'BI', 200)";

// Assignments of company 1 for one test: inserted now, and every assignment of the company
// deleted again at the test's end, whatever it left behind.
class Asignaciones
{
public:
    // Each row is a parenthesised list of values in the table's own column order, since the INSERT
    // names no columns. The rows go straight to the database, so a form that is already open
    // doesn't hold them until it reads again with openData() or nbRefresh.
    Asignaciones(ServerFixture &server, std::initializer_list<const char *> rows)
        : m_server(server)
    {
        for (const char *row : rows)
            m_server.exec(std::string("INSERT INTO NM_ADESI VALUES ") + row);
    }
    // The delete goes by company and not by the inserted keys, so rows that the test added through
    // the form or an import go as well. The server has to outlive this object, which holds only a
    // reference to it.
    ~Asignaciones() { m_server.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1"); }
    // A copy would run the delete a second time, and the first of the two would take the rows away
    // while the other object was still in use.
    Asignaciones(const Asignaciones &) = delete;
    Asignaciones &operator=(const Asignaciones &) = delete;

private:
    ServerFixture &m_server;
};

// The pointer leads into the string's own buffer, which ends in a null character. It is good only
// while that string lives unchanged: a temporary lasts until the end of the full call it is passed
// to, anything longer needs a named string.
const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// The connection as the form uses it, keeping every late-bound call's arguments as sent.
class ConexionQueAnota : public SDCOMConnection
{
public:
    QList<QPair<QString, QVariantList>> llamadas;
    // The arguments are noted before the call is passed on. The callee gets them by reference and
    // may write into them, while the noted list keeps the values as they were sent.
    QVariant invoke(const QString &method, QVariantList &args) override
    {
        llamadas.append({method, args});
        return SDCOMConnection::invoke(method, args);
    }
};

} // namespace

// One server serves the whole run, while the form's module is loaded in init() and unloaded in
// cleanup() around each test. Rows in the database therefore outlast a test: tests that need a
// known table either delete its rows first or hold an Asignaciones.
class TstBordes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void creacion();
    void cambioDeEmpresa();
    void arbol_data();
    void arbol();
    void consultaDeDesignaciones();
    void vistaPrevia();
    void cambiosPendientes_data();
    void cambiosPendientes();
    void estructuraEligeLaAsignacion();
    void historialDelRegistro();
    void listaALaFecha();
    void importacion_data();
    void importacion();
    void borradoNombraSuRegistro();
    void teclado();
    void herramientasEnElOrdenDeTab();
    void herramientasMuestranElFoco();

private:
    void elegirEmpresa(int codigo);
    // The global is read at each call because every test loads the module again. A reference taken
    // from here is good for the current test only.
    data::ClientDataSet &qry() { return *DtmNmAdesi->QryNmAdesi; }

    ServerFixture m_server;
    // Optional so that each test starts with an empty list of messages: init() builds a new
    // capture and cleanup() drops it.
    std::optional<MessageCapture> m_mensajes;
};

// The exception is turned into a QFAIL because Qt Test doesn't expect exceptions out of a slot. A
// failure here makes it skip the test functions, which would have no server to talk to.
void TstBordes::initTestCase()
{
    try {
        m_server.start(forma::opciones());
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TstBordes::init()
{
    // The capture is in place before the module loads, so a message during the load is answered
    // with No instead of waiting for a user.
    m_mensajes.emplace(ui::mbNo);
    // The globals the form's creation sets, seen from inside the master form's creation.
    Ugnnorma::gStNombProg.clear();
    // Cleared to values that differ from those creacion() expects (3 and not 0, for example), so
    // that what a former load left behind can't pass for the work of this one.
    Ugnnorma::gByParametro = 0;
    Ugnnorma::gStCampoLlave.clear();
    // These are named variables because w() hands out pointers into them, and they have to last
    // through the load call below.
    const QString protocol = QString::fromStdString(m_server.protocol()),
                  alias = QString::fromStdString(m_server.alias()),
                  server = QString::fromStdString(m_server.address()),
                  user = QString::fromLatin1(forma::kUsuario),
                  password = QString::fromLatin1(forma::kClave);
    // The load reports success with a number other than zero. It has to come before any use of
    // FrmNmAdesi or DtmNmAdesi.
    QVERIFY(QOpLoadDllW(0, w(protocol), w(alias), w(server), w(user), w(password),
                        w(QStringLiteral("1")), w(QString()), w(QStringLiteral("1.0;2024-05-06")))
            != 0);
    QVERIFY(FrmNmAdesi);
    FrmNmAdesi->show();
    QVERIFY(QTest::qWaitForWindowExposed(FrmNmAdesi));
}

// A failed check leaves its test at once, perhaps with Yes or Cancel still set as the answer, so
// No is set again here. The capture is dropped only after the unload, so that a question asked
// while the form goes away still gets its answer.
void TstBordes::cleanup()
{
    m_mensajes->answer = ui::mbNo;
    QOpUnLoadDll();
    m_mensajes.reset();
}

// Chooses the company with the arrow keys, one entry per key. With the list 1, 3, 4, going from 1
// to 4 takes two steps and passes through 3. It needs a form without unsaved changes: if the form
// put the old company back, the index would never reach the target and the loop would not end.
void TstBordes::elegirEmpresa(int codigo)
{
    TQsCmbCodigo *cmb = FrmNmAdesi->cmbEmpresa;
    // The position of a code in Codigos() is also its index in the combo box. An unknown code
    // gives -1 and fails the check, but that leaves only this helper, not the test that called it.
    const int target = cmb->Codigos().indexOf(QString::number(codigo));
    QVERIFY(target >= 0);
    cmb->setFocus();
    while (cmb->currentIndex() != target)
        QTest::keyClick(cmb, cmb->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

void TstBordes::creacion()
{
    QCOMPARE(Ugnnorma::gStNombProg, QStringLiteral("DAzArova"));
    QCOMPARE(int(Ugnnorma::gByParametro), 3);
    QCOMPARE(Ugnnorma::gStCampoLlave, QStringLiteral("COD_EMPR"));
    QCOMPARE(Ugnnorma::gStCodiUsua, QString::fromLatin1(forma::kUsuario));
    QCOMPARE(Ugnnorma::gStTipoUsuario, QStringLiteral("A"));
    QCOMPARE(Ugnnorma::gStPassUsua, QString::fromLatin1(forma::kClave));
    QCOMPARE(FrmNmAdesi->gStCodUsua, Ugnnorma::gStCodiUsua);
    // The application's tag carries the code of the current company. The other tests read it to
    // see whether a change of company took effect.
    QCOMPARE(ui::Application::instance().tag(), 1);
    QCOMPARE(FrmNmAdesi->cmbEmpresa->Codigos().lines(), (QStringList {"1", "3", "4"}));
    QCOMPARE(qry().commandText(), QStringLiteral("SELECT * FROM NM_ADESI WHERE COD_EMPR = 1"));
    // gStCodUsua stays as it was at creation; CodiUsua follows the global.
    Ugnnorma::gStCodiUsua = QStringLiteral("OTRO");
    QCOMPARE(FrmNmAdesi->CodiUsua(), QStringLiteral("OTRO"));
    QCOMPARE(FrmNmAdesi->gStCodUsua, QString::fromLatin1(forma::kUsuario));
    // The global is put back, so that the rest of the test and the unload see the user who logged
    // in.
    Ugnnorma::gStCodiUsua = QString::fromLatin1(forma::kUsuario);
    // The window as designed.
    QCOMPARE(FrmNmAdesi->windowTitle(),
             QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
    QCOMPARE(FrmNmAdesi->DBEdtCOD_JEDE->geometry(), QRect(159, 24, 65, 21));
    QCOMPARE(FrmNmAdesi->QNivel1->geometry(), QRect(481, 62, 23, 23));
    QCOMPARE(FrmNmAdesi->Label9->buddy(), FrmNmAdesi->DBEdtCOD_JEDE);
    // Tab order: designation name, the seven level codes, designation code, the seven names,
    // tree name, tree code, tree identifier.
    QStringList order;
    // The focus chain is walked from the designation's name, noting 19 widgets: 1 name, 7 codes, 1
    // code, 7 names and 3 tree fields. The chain also holds widgets that don't take the focus, so
    // one created or moved in between would break the comparison as well.
    QWidget *wgt = FrmNmAdesi->DBEdtNomCOD_JEDE;
    for (int i = 0; i < 19; ++i, wgt = wgt->nextInFocusChain())
        order << wgt->objectName();
    QCOMPARE(order,
             (QStringList {"DBEdtNomCOD_JEDE", "DBEdtCN1_RMT_ANIV", "DBEdtCN2_RMT_ANIV",
                           "DBEdtCN3_RMT_ANIV", "DBEdtCN4_RMT_ANIV", "DBEdtCN5_RMT_ANIV",
                           "DBEdtCN6_RMT_ANIV", "DBEdtCN8_RMT_ANIV", "DBEdtCOD_JEDE",
                           "DBEdtNN1_RMT_ANIV", "DBEdtNN2_RMT_ANIV", "DBEdtNN3_RMT_ANIV",
                           "DBEdtNN4_RMT_ANIV", "DBEdtNN5_RMT_ANIV", "DBEdtNN6_RMT_ANIV",
                           "DBEdtNN7_RMT_ANIV", "DBEdit1", "DBEdit2", "DBEdit3"}));
}

void TstBordes::cambioDeEmpresa()
{
    // The company header follows the company.
    QCOMPARE(DtmNmAdesi->QryGnEmpre->fieldByName("NOM_EMPR")->asString().trimmed(),
             QStringLiteral("Acme Servicios S.A."));
    TQInfoAyuda *info = FrmNmAdesi->QInfoAyuda1;
    // Three paths, the one with a blank inside whole and without its quotes.
    QCOMPARE(info->link(FrmNmAdesi->Label9).paths,
             (QStringList {"C:\\Orvane\\ZArAradu.exe", "C:\\Program Files\\Orvane\\ZArAradu.exe",
                           "/opt/orvane/ZArAradu"}));
    QCOMPARE(info->link(FrmNmAdesi->Label9).keyField, QStringLiteral("COD_JEDE"));
    QVERIFY(FrmNmAdesi->Label9->font().underline());

    // The late-bound call as the server receives it, through a connection that notes it down.
    ConexionQueAnota anota;
    // The noting connection takes its server and settings from the form's own one, so the calls
    // are answered by the same server and the form gets real results.
    anota.ServerGUID = FrmNmAdesi->DCOMCnction->ServerGUID;
    anota.ServerName = FrmNmAdesi->DCOMCnction->ServerName;
    anota.setSettings(FrmNmAdesi->DCOMCnction->settings());
    anota.open();
    // The form and the data module each have to be pointed at the connection, so both are switched
    // here and both are switched back after the change of company. The exchange keeps the form's
    // own pointer for that.
    SDCOMConnection *propia = std::exchange(FrmNmAdesi->DCOMCnction, &anota);
    DtmNmAdesi->enlazarConexion(&anota);
    elegirEmpresa(3);
    // The form's own connection goes back before the first check. A failed check returns from the
    // test and destroys the local one, and the form would be left with a pointer to it.
    FrmNmAdesi->DCOMCnction = propia;
    DtmNmAdesi->enlazarConexion(propia);

    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    QCOMPARE(ui::Application::instance().tag(), 3);
    QCOMPARE(DtmNmAdesi->QryGnEmpre->fieldByName("COD_EMPR")->asInteger(), 3);
    QCOMPARE(DtmNmAdesi->QryGnEmpre->fieldByName("NOM_EMPR")->asString().trimmed(),
             QStringLiteral("Industrias Tres Ltda."));
    // The type matters here besides the value: the company code has to be bound as a short.
    QCOMPARE(DtmNmAdesi->QryGnEmpre->paramByName("PSM_COD_EMPR").value.typeId(), QMetaType::Short);
    QList<QVariantList> buscar;
    // The connection may note other calls too, so only those of the method under test are kept.
    // Exactly one is expected for one change of company.
    for (const auto &c : anota.llamadas)
        if (c.first == "BuscarPathProgramaArreglo")
            buscar << c.second;
    QCOMPARE(buscar.size(), 1);
    const QVariantList &args = buscar[0];
    QCOMPARE(args.size(), 5);
    QCOMPARE(args[0].toList(), QVariantList {QStringLiteral("\"ZArAradu\"")});
    // The double quotes are part of the text sent: 8 letters and 2 quotes make 10 characters.
    QCOMPARE(args[0].toList()[0].toString().size(), 10);
    // The last word joins the company just chosen, 3, with the user type, A, without a blank
    // between them. A call made before the company changed would show a 1 there.
    QCOMPARE(args[1].toString(), QStringLiteral("PRUEBA clave-prueba 3A"));
    QCOMPARE(args[2].toString(), QStringLiteral("A"));
    QCOMPARE(args[3].toString(), QStringLiteral("PRUEBA"));
    // The last argument is sent as an invalid variant. The check can see this because the list was
    // noted before the server had a chance to fill it.
    QVERIFY(!args[4].isValid());
    QCOMPARE(info->link(FrmNmAdesi->Label9).paths.size(), 3);
}

void TstBordes::arbol_data()
{
    QTest::addColumn<int>("empresa");
    QTest::addColumn<bool>("insertar");
    QTest::addColumn<QString>("buscar"); // what the user types in the picker; empty: Esc
    QTest::addColumn<QString>("mensaje");
    // Null fields read as empty text, so three untouched fields give "//" and a chosen node gives,
    // for example, "2/BI/200".
    QTest::addColumn<QString>("valores"); // COD_ARBO/IDE_ARBO/RMT_ANIV after the click

    // The expected values are not looked at in this row, because the test returns early when
    // nothing is being inserted.
    QTest::newRow("consultando: nada") << 1 << false << ""
                                       << ""
                                       << "";
    QTest::newRow("insertando y eligiendo") << 1 << true << "Finanzas"
                                            << ""
                                            << "2/BI/200";
    QTest::newRow("picker cancelado")
        << 1 << true << "" << QString::fromUtf8("Código de Arbol no puede ser nulo!!!") << "//";
    // FIRST is a mark and not a value: arbol() works out the expected fields from the server's own
    // answer.
    QTest::newRow("más de un árbol activo: la primera fila") << 3 << true << "Direc"
                                                             << ""
                                                             << "FIRST";
    QTest::newRow("sin árbol activo") << 4 << true << ""
                                      << "No se encontro un arbol activo en la empresa"
                                      << "//";
}

void TstBordes::arbol()
{
    QFETCH(int, empresa);
    QFETCH(bool, insertar);
    QFETCH(QString, buscar);
    QFETCH(QString, mensaje);
    QFETCH(QString, valores);
    // The form opens on company 1, so only the other companies need the keyboard walk. It comes
    // before the insert, because a change of company with an insert open would bring up the
    // question about unsaved changes.
    if (empresa != 1)
        elegirEmpresa(empresa);
    if (insertar)
        QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbInsert"), Qt::LeftButton);
    // The state is taken after the optional insert and compared after the click: the tree button
    // must neither start an edit nor end one, whichever way the picker was left.
    const data::DataSetState state = qry().state();
    // Emptied right before the click, so that the statements read further down are those the click
    // itself caused.
    m_server.clearLog();
    bool opened = false;
    // Only a row that reaches the picker waits for its window.
    const bool abre = insertar && empresa != 4;
    // The handler is set up before the click because the click comes back only when the picker has
    // been closed. It writes to a local through a reference, so it has to run before this test
    // returns.
    forma::cuandoAbra(
        [&opened, buscar](QWidget *dialog) {
            opened = true;
            auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
            QVERIFY(search);
            if (buscar.isEmpty()) {
                QTest::keyClick(search, Qt::Key_Escape);
                return;
            }
            QTest::keyClicks(search, buscar);
            QTest::keyClick(search, Qt::Key_Return);
        },
        abre ? 500 : 0);
    QTest::mouseClick(FrmNmAdesi->QNivel1, Qt::LeftButton);
    QCOMPARE(m_mensajes->texts, mensaje.isEmpty() ? QStringList {} : QStringList {mensaje});
    QCOMPARE(qry().state(), state);
    QCOMPARE(opened, abre);
    if (!insertar) {
        // While browsing, the button must not even ask the server for the active tree, so the
        // absence of the statement is checked and not only the absence of a message.
        QCOMPARE(m_server.statements("DtsPTemporal").size(), size_t(0));
        return;
    }
    const QString shown = qry().fieldByName("COD_ARBO")->asString() + '/'
        + qry().fieldByName("IDE_ARBO")->asString() + '/'
        + qry().fieldByName("RMT_ANIV")->asString();
    // Company 3 has more than one active tree and the statement has no ORDER BY, so the order is
    // the server's choice. The test sends the same statement and takes its first row as the
    // expected tree.
    if (valores == "FIRST") {
        // The tree of the first row the server answers for the company's active trees.
        const std::string first =
            m_server.query("SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = 3 AND IDE_ARBO = 'BI' "
                           "AND CAP_FIJA = 'S'")[0][0];
        // The search text finds a node in either tree, and the tree decides which: tree 8 gives
        // "8/BI/800", the other one gives its code with "/BI/700".
        QCOMPARE(shown, QString::fromStdString(first) + (first == "8" ? "/BI/800" : "/BI/700"));
    } else {
        QCOMPARE(shown, valores);
    }
    const auto sent = m_server.statements("DtsPTemporal");
    QVERIFY(!sent.empty());
    // The tree is looked up for the current company: the company's code has to appear in the text
    // of the first statement sent.
    QCOMPARE(QString::fromStdString(sent[0]),
             QStringLiteral("SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = %1 AND IDE_ARBO = 'BI' "
                            "AND CAP_FIJA = 'S'")
                 .arg(empresa));
}

void TstBordes::consultaDeDesignaciones()
{
    // The company is changed first so that the lookup has to be built with 3. A text left over
    // from company 1 would show in the SQL compared below.
    elegirEmpresa(3);
    forma::cuandoAbra([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    QTest::mouseClick(FrmNmAdesi->QPFldCOD_JEDE, Qt::LeftButton);
    QCOMPARE(FrmNmAdesi->QPFldCOD_JEDE->SQL.lines(),
             (QStringList {"SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES", "WHERE COD_EMPR = 3",
                           "  AND TIP_JEDE = 'D'"}));
    QCOMPARE(FrmNmAdesi->QPFldCOD_JEDE->Titulo, QStringLiteral(" Lista de Designaciones"));
    QCOMPARE(FrmNmAdesi->QPFldCOD_JEDE->DataSet(), &qry());
}

void TstBordes::vistaPrevia()
{
    // The preview prepares the report anew from the rows the form holds at that moment.
    QStringList shown;
    // A copy of the installed services in which only the report display is replaced. The report is
    // read as text instead of being shown, and the other services keep working.
    HostServices services = HostServices::installed();
    services.showReport = [&](report::Report &r) {
        QString all;
        for (int p = 0; p < r.preparedReport().pageCount(); ++p)
            all += r.preparedReport().pageText(p);
        shown << all;
    };
    // install() hands back the services it replaces, which are needed to undo this at the end.
    HostServices previous = HostServices::install(std::move(services));
    m_server.exec("INSERT INTO NM_ADESI VALUES ('PRUEBA', '2024-01-02 10:00:00', 'A', 1, 'D', 10, "
                  "2, 'BI', 300)");
    // The row was written behind the form's back, so the form has to refresh before the preview
    // can print it.
    QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbRefresh"), Qt::LeftButton);
    QTest::mouseClick(FrmNmAdesi->spbPreview, Qt::LeftButton);
    m_server.exec("INSERT INTO NM_ADESI VALUES ('PRUEBA', '2024-01-02 10:00:00', 'A', 1, 'D', 20, "
                  "2, 'BI', 200)");
    QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbRefresh"), Qt::LeftButton);
    QTest::mouseClick(FrmNmAdesi->spbPreview, Qt::LeftButton);
    // The services go back before any check. The replacement refers to local variables, and a
    // failed check would return with it still installed.
    HostServices::install(std::move(previous));
    m_server.exec("DELETE FROM NM_ADESI");
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    QCOMPARE(shown.size(), 2);
    // The first print must lack the second designation and the next one must have both. The second
    // half alone would not show that each preview starts from the rows of its moment.
    QVERIFY2(shown[0].contains(QString::fromUtf8("Jefe de Nómina"))
                 && !shown[0].contains("Analista de Personal"),
             qPrintable(shown[0]));
    QVERIFY2(shown[1].contains(QString::fromUtf8("Jefe de Nómina"))
                 && shown[1].contains("Analista de Personal"),
             qPrintable(shown[1]));
}

void TstBordes::cambiosPendientes_data()
{
    QTest::addColumn<QString>("accion");
    QTest::addColumn<unsigned>("respuesta");
    QTest::addColumn<QString>(
        "enBase"); // ACT_ESTA/RMT_ANIV in the database afterwards; "-": no row
    QTest::addColumn<bool>("sigueEditando");
    QTest::addColumn<int>("empresa"); // the current company afterwards

    // The row starts as state A on node 300 and the edit moves it to node 200. "M/200" therefore
    // means that the edit was stored, and "A/300" that the database was left alone.
    QTest::newRow("cerrar y grabar") << "cerrar" << unsigned(ui::mbYes) << "M/200" << false << 1;
    QTest::newRow("cerrar y descartar") << "cerrar" << unsigned(ui::mbNo) << "A/300" << false << 1;
    QTest::newRow("cerrar y seguir") << "cerrar" << unsigned(ui::mbCancel) << "A/300" << true << 1;
    QTest::newRow("otra empresa y seguir")
        << "empresa" << unsigned(ui::mbCancel) << "A/300" << true << 1;
    QTest::newRow("otra empresa y descartar")
        << "empresa" << unsigned(ui::mbNo) << "A/300" << false << 3;
    QTest::newRow("borrar: no") << "borrar" << unsigned(ui::mbNo) << "A/300" << false << 1;
    QTest::newRow("borrar: sí") << "borrar" << unsigned(ui::mbYes) << "-" << false << 1;
}

void TstBordes::cambiosPendientes()
{
    QFETCH(QString, accion);
    QFETCH(unsigned, respuesta);
    QFETCH(QString, enBase);
    QFETCH(bool, sigueEditando);
    QFETCH(int, empresa);
    // The whole table is emptied, whatever the company, because the query at the end reads it
    // without a WHERE and counts on finding at most one row.
    m_server.exec("DELETE FROM NM_ADESI");
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 10, 2, "
                  "'BI', 300)");
    QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbRefresh"), Qt::LeftButton);
    QCOMPARE(qry().recordCount(), 1);
    // A delete is tried from browsing. The other actions need a real change first, as closing
    // after an edit that changed nothing asks no question.
    if (accion != "borrar") {
        QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbEdit"), Qt::LeftButton);
        forma::cuandoAbra([](QWidget *dialog) {
            auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
            QVERIFY2(search, dialog->metaObject()->className());
            QTest::keyClicks(search, "Finanzas");
            QTest::keyClick(search, Qt::Key_Return);
        });
        QTest::mouseClick(FrmNmAdesi->QNivel1, Qt::LeftButton);
        QCOMPARE(qry().fieldByName("RMT_ANIV")->asInteger(), 200);
    }
    // The answer is set only now, so that it goes to the question under test and not to something
    // asked while the edit was being prepared.
    m_mensajes->answer = respuesta;
    if (accion == "cerrar") {
        // Close() tells whether the form really closed: Yes and No let it go on, Cancel keeps it
        // open with the edit alive.
        QCOMPARE(FrmNmAdesi->Close(), respuesta != ui::mbCancel);
        QCOMPARE(m_mensajes->texts,
                 QStringList {QString::fromUtf8("Hay cambios sin grabar. ¿Desea grabarlos?")});
    } else if (accion == "empresa") {
        // One step down the closed list, from company 1 to company 3.
        FrmNmAdesi->cmbEmpresa->setFocus();
        // The key is sent directly and not through elegirEmpresa(), whose loop would never end
        // when the answer is Cancel and the form goes back to company 1.
        QTest::keyClick(FrmNmAdesi->cmbEmpresa, Qt::Key_Down);
        QCOMPARE(m_mensajes->texts,
                 QStringList {QString::fromUtf8("Hay cambios sin grabar. ¿Desea grabarlos?")});
        QCOMPARE(FrmNmAdesi->cmbEmpresa->currentCode(), QString::number(empresa));
    } else {
        QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbDelete"), Qt::LeftButton);
        QCOMPARE(m_mensajes->texts.size(), 1);
        QCOMPARE(qry().recordCount(), respuesta == ui::mbYes ? 0 : 1);
    }
    m_mensajes->answer = ui::mbNo;
    QCOMPARE(qry().state() == data::DataSetState::Edit, sigueEditando);
    QCOMPARE(ui::Application::instance().tag(), empresa);
    // State and node come back as one text such as "M/200". The second argument is what scalar()
    // gives when there is no row, which is how a completed delete shows.
    QCOMPARE(QString::fromStdString(
                 m_server.scalar("SELECT ACT_ESTA || '/' || RMT_ANIV FROM NM_ADESI", "-")),
             enBase);
    // No pending change may remain once the edit is over. The check is kept to the cases that stay
    // on company 1, where the data set still holds the rows of this test.
    if (!sigueEditando && empresa == 1)
        QCOMPARE(qry().changeCount(), 0);
}

// The confirmation and the session's log name the record deleted, not the one the cursor lands on.
void TstBordes::borradoNombraSuRegistro()
{
    m_server.exec("DELETE FROM NM_ADESI");
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 10, 2, "
                  "'BI', 300)");
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 20, 2, "
                  "'BI', 200)");
    QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbRefresh"), Qt::LeftButton);
    // The cursor is put on 10 so that the delete moves it to 20. Only then would a message or log
    // entry built from the current row name the wrong record.
    QVERIFY(qry().locate("COD_JEDE", 10));
    m_mensajes->answer = ui::mbYes;
    QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbDelete"), Qt::LeftButton);
    m_mensajes->answer = ui::mbNo;
    QCOMPARE(m_mensajes->texts,
             QStringList {QString::fromUtf8(
                 "¿Eliminar el registro Empresa 1, Tipo D, Código Designación 10?")});
    // The cursor now stands on 20, while the question above and the log entry below both have to
    // speak of 10.
    QCOMPARE(qry().fieldByName("COD_JEDE")->asInteger(), 20);
    const auto &log = FrmNmAdesi->QDtstLgFrm->entries();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.last().operation, QStringLiteral("Borrado"));
    QCOMPARE(log.last().key, QStringLiteral("COD_EMPR=1, TIP_JEDE=D, COD_JEDE=10"));
    QCOMPARE(log.last().result, QStringLiteral("Aplicado"));
    QCOMPARE(QString::fromStdString(m_server.scalar("SELECT COD_JEDE FROM NM_ADESI")),
             QStringLiteral("20"));
}

// A keyboard walk: Tab into the grid, out of it into the panel and back, Ctrl+Tab, a mnemonic,
// Esc cancelling an edit, and an edit left unchanged that a close drops without asking.
void TstBordes::teclado()
{
    m_server.exec("DELETE FROM NM_ADESI");
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 10, 2, "
                  "'BI', 300)");
    QTest::mouseClick(FrmNmAdesi->findChild<QToolButton *>("nbRefresh"), Qt::LeftButton);
    QWidget *grid = FrmNmAdesi->DBGFrm;
    // The focused widget is asked for at each step, because every key may have moved the focus.
    auto focus = [] { return QApplication::focusWidget(); };
    // Without an active window the application has no focus widget, and the keys below would have
    // no receiver.
    FrmNmAdesi->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmNmAdesi));
    FrmNmAdesi->cmbEmpresa->setFocus();
    QTest::keyClick(focus(), Qt::Key_Tab);
    QCOMPARE(focus(), grid);
    // Tab leaves the grid for the panel and doesn't go from cell to cell, so a single key is
    // enough in either direction.
    QTest::keyClick(grid, Qt::Key_Tab);
    QCOMPARE(focus(), static_cast<QWidget *>(FrmNmAdesi->DBEdtNomCOD_JEDE));
    QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focus(), grid);
    QTest::keyClick(grid, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(focus(), static_cast<QWidget *>(FrmNmAdesi->DBEdtNomCOD_JEDE));
    // Alt and the underlined letter of a label reach its edit.
    QTest::keyClick(focus(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(focus(), static_cast<QWidget *>(FrmNmAdesi->DBEdit2));
    QTest::keyClick(focus(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(focus(), static_cast<QWidget *>(FrmNmAdesi->DBEdtCOD_JEDE));

    // F2, then Esc: the edit is cancelled.
    QTest::keyClick(focus(), Qt::Key_F2);
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    QTest::keyClick(focus(), Qt::Key_Escape);
    QCOMPARE(qry().state(), data::DataSetState::Browse);
    // F2 and nothing changed: closing does not ask.
    QTest::keyClick(focus(), Qt::Key_F2);
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    // The capture would have noted a question and answered it with No, so a true result alone
    // proves little. The empty list of messages checked next shows that nothing was asked.
    QVERIFY(FrmNmAdesi->Close());
    QCOMPARE(m_mensajes->texts, QStringList());
    // A save stamps the row with the user who made it, as importacion() checks for its own rows.
    // The old name still being there shows that the close wrote nothing.
    QCOMPARE(QString::fromStdString(m_server.scalar("SELECT ACT_USUA FROM NM_ADESI")),
             QStringLiteral("OTRO"));
}

// The form's own tools sit in the tool bar after the preview; Tab and Shift+Tab reach them there,
// between the preview and the menu, as the bar is laid out.
void TstBordes::herramientasEnElOrdenDeTab()
{
    // Notes the starting widget and then the one that has the focus after each key, so 3 steps
    // give 4 names. Each key goes to whichever widget has the focus at that moment, and Shift goes
    // with Backtab as a keyboard sends it.
    auto walk = [](QWidget *from, Qt::Key key, int steps) {
        from->setFocus(Qt::OtherFocusReason);
        QStringList names {QApplication::focusWidget()->objectName()};
        for (int i = 0; i < steps; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key,
                            key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            names << QApplication::focusWidget()->objectName();
        }
        return names;
    };
    FrmNmAdesi->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmNmAdesi));
    const QStringList bar {"spbPreview", "spbEstructura", "spbHistorial", "MMnFrmButton"};
    QCOMPARE(walk(FrmNmAdesi->spbPreview, Qt::Key_Tab, 3), bar);
    // The same walk backwards has to visit the same tools in reverse. A chain that was right in
    // one direction only would fail here.
    QCOMPARE(walk(FrmNmAdesi->findChild<QToolButton *>("MMnFrmButton"), Qt::Key_Backtab, 3),
             (QStringList {"MMnFrmButton", "spbHistorial", "spbEstructura", "spbPreview"}));
}

// A keyboard user sees where Tab has put the focus on the tool bar: each tool is drawn otherwise
// while it has the focus.
void TstBordes::herramientasMuestranElFoco()
{
    FrmNmAdesi->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmNmAdesi));
    const QStringList bar {"QNvgdrFrm",     "DBQbe1",       "NotasOrvane", "spbPreview",
                           "spbEstructura", "spbHistorial", "MMnFrmButton"};
    // The panel's last control comes before the bar in the chain.
    FrmNmAdesi->QNivel1->setFocus(Qt::OtherFocusReason);
    // The tools that look the same with and without the focus are collected and compared once at
    // the end, so a failure names all of them and not just the first.
    QStringList ciegas;
    for (const QString &nombre : bar) {
        auto *tool = FrmNmAdesi->findChild<QWidget *>(nombre);
        QVERIFY2(tool, qPrintable(nombre));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tool);
        // The picture with the focus is taken first. The focus then goes to the company list, away
        // from the bar, and a second picture shows the tool without it.
        const QImage conFoco = tool->grab().toImage();
        FrmNmAdesi->cmbEmpresa->setFocus(Qt::OtherFocusReason);
        if (tool->grab().toImage() == conFoco)
            ciegas << nombre;
        // The focus comes back to the tool because the next round presses Tab from here and
        // expects to arrive at its neighbour.
        tool->setFocus(Qt::OtherFocusReason);
    }
    QCOMPARE(ciegas.join(QLatin1Char(' ')), QString());
}

// Qt Test runs the slots in the order the class declares them, so the place of the definitions
// before or after this line has no effect on the run.
QTEST_MAIN(TstBordes)
void TstBordes::estructuraEligeLaAsignacion()
{
    // Two assignments on different nodes, 10 on node 200 and 20 on node 300. The form starts on
    // 10, so a move to 20 can only come from the choice in the tree.
    const Asignaciones asignaciones(
        m_server,
        {kJefeEnFinanzas, "('PRUEBA', '2024-01-02 10:00:00', 'A', 1, 'D', 20, 2, 'BI', 300)"});
    FrmNmAdesi->openData();
    QCOMPARE(qry().fieldByName(QStringLiteral("COD_JEDE"))->asInteger(), 10);

    FrmNmAdesi->spbEstructura->click();
    TFrmEstructura *view = FrmNmAdesi->estructura();
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QCOMPARE(view->estructura().cantidadAsignaciones(), 2);
    QTest::keyClicks(view->findChild<QLineEdit *>(QStringLiteral("edtBuscar")),
                     QStringLiteral("analista"));
    auto *tree = view->findChild<QTreeView *>(QStringLiteral("trvEstructura"));
    // The rectangle is in the coordinates of the viewport, which is why the mouse events go there
    // and not to the tree itself. The search has already made the matching row the current one.
    const QRect r = tree->visualRect(tree->currentIndex());
    // A plain click comes first because the view accepts a double click only on the index it last
    // saw pressed. Without it, the double click would count as a mere press.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(qry().fieldByName(QStringLiteral("COD_JEDE"))->asInteger(), 20);
    QVERIFY(m_mensajes->texts.isEmpty());

    // The menu entry brings the same window up again, read anew.
    m_server.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 10");
    FrmNmAdesi->spbEstructura->click();
    QCOMPARE(FrmNmAdesi->estructura(), view);
    // The count drops to 1 although the form's own list has not been read again yet, so the window
    // must have gone back to the server for its data.
    QCOMPARE(view->estructura().cantidadAsignaciones(), 1);
    // An assignment no longer in the form's list is named.
    FrmNmAdesi->openData();
    // The tree no longer offers 10, so the choice is made by a direct call. It stands for a window
    // that still shows an assignment the form has lost in the meantime.
    view->designacionElegida(10);
    QCOMPARE(m_mensajes->texts,
             QStringList {"La asignación de la designación 10 no está en la lista del formulario"});
}

void TstBordes::historialDelRegistro()
{
    const Asignaciones asignaciones(m_server, {kJefeEnFinanzas});
    FrmNmAdesi->openData();
    PanelHistorial *panel = FrmNmAdesi->PnlHistorial;
    QVERIFY(!panel->isVisible());
    FrmNmAdesi->spbHistorial->click();
    QVERIFY(panel->isVisible());
    auto *tabla = panel->findChild<QTableWidget *>(QStringLiteral("tblHistorial"));
    // The QTRY form keeps the event loop turning until the text arrives, so the panel may fill
    // itself after the click has returned.
    QTRY_COMPARE(panel->findChild<QLabel *>(QStringLiteral("lblHistorial"))->text(),
                 QStringLiteral("Historial de la designación 10"));
    // Earlier tests of this server may have left history of the same key.
    const int antes = tabla->rowCount();

    qry().edit();
    qry().fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(300);
    FrmNmAdesi->save();
    // One save adds two lines, because the move from node 200 to 300 also takes the state from A
    // to M. The count is relative to what was there before.
    QTRY_COMPARE(tabla->rowCount(), antes + 2);
    const QStringList esperado[] = {
        {"PRUEBA", "Modificación", "Nodo", "200 Finanzas", "300 Contabilidad"},
        {"PRUEBA", "Modificación", "Estado", "A", "M"}};
    for (int r = 0; r < 2; ++r) {
        QStringList fila;
        // Column 0 is left out, since it holds the time of the change and can't be known
        // beforehand. The time is only checked for being present, a few lines further down.
        for (int c = 1; c < tabla->columnCount(); ++c)
            fila << tabla->item(antes + r, c)->text();
        QCOMPARE(fila, esperado[r]);
    }
    QVERIFY(!panel->lineas().back().hora.isNull());

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("historial.csv"));
    panel->exportarA(csv);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The file is read as UTF-8, and the heading with an accent checked below would not match if
    // it had been written in another encoding.
    const QString texto = QString::fromUtf8(f.readAll());
    QVERIFY2(texto.contains(QStringLiteral("300 Contabilidad")), qPrintable(texto));
    QVERIFY(texto.contains(QStringLiteral("Después")));

    FrmNmAdesi->spbHistorial->click();
    QVERIFY(!panel->isVisible());
    QVERIFY(m_mensajes->texts.isEmpty());
}

void TstBordes::listaALaFecha()
{
    const Asignaciones asignaciones(m_server, {kJefeEnFinanzas});
    FrmNmAdesi->openData();
    // The stamps are to the millisecond: the moment lies strictly between the writes.
    QTest::qWait(5);
    // This moment lies after the inserted row, which is stamped 2024, and before both saves below.
    // The list as of now therefore has to show the row as it was inserted.
    const QDateTime antes = QDateTime::currentDateTime();
    QTest::qWait(5);
    qry().edit();
    qry().fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(300);
    FrmNmAdesi->save();
    // Company and type are not set here, yet the row appears in the company's list below, so the
    // form's side fills them in for a new record.
    qry().append();
    qry().fieldByName(QStringLiteral("COD_JEDE"))->setAsInteger(20);
    qry().fieldByName(QStringLiteral("COD_ARBO"))->setAsInteger(2);
    qry().fieldByName(QStringLiteral("IDE_ARBO"))->setAsString(QStringLiteral("BI"));
    qry().fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(100);
    FrmNmAdesi->save();
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));

    TFrmALaFecha *w = FrmNmAdesi->VerALaFecha();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Seen from before the writes there is one row, 10 on node 200 and in state A: the move to 300
    // and the new 20 must both be undone in this view.
    w->ver(antes);
    QCOMPARE(w->filas(), 1);
    QCOMPARE(w->fila(0).mid(0, 4), (QStringList {"10 Jefe de Nómina", "2", "BI", "200"}));
    QCOMPARE(w->fila(0).last(), QStringLiteral("A"));
    // One second ahead, so that the two saves just made surely fall before the moment asked for.
    w->ver(QDateTime::currentDateTime().addSecs(1));
    QCOMPARE(w->filas(), 2);
    QCOMPARE(w->fila(0).mid(0, 4), (QStringList {"10 Jefe de Nómina", "2", "BI", "300"}));
    QCOMPARE(w->fila(1).mid(0, 4), (QStringList {"20 Analista de Personal", "2", "BI", "100"}));

    // Starts at -1 so that a preview that never reached showReport can be told from a report with
    // no pages.
    int paginas = -1;
    HostServices services = HostServices::installed();
    services.showReport = [&](report::Report &r) {
        paginas = int(r.preparedReport().pages().size());
    };
    HostServices previous = HostServices::install(std::move(services));
    w->vistaPrevia();
    // Put back before the check, for the replacement writes to a local variable and must not stay
    // installed if the check fails.
    HostServices::install(std::move(previous));
    QCOMPARE(paginas, 1);
    w->close();
}

void TstBordes::importacion_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("csv") << QStringLiteral("csv");
    QTest::newRow("xlsx") << QStringLiteral("xlsx");
}

// Export the grid, edit it, import it back: bad rows are refused and named, the rest written in
// one ApplyUpdates, all or nothing at the user's choice.
void TstBordes::importacion()
{
    QFETCH(QString, extension);
    // The designation the import renames gets its name back once the assignments are gone.
    struct Limpieza
    {
        ServerFixture &s;
        // The delete comes first so that the insert works whether or not the test had already put
        // the designation back. The object is declared before the assignments and so is destroyed
        // after them, when their rows are gone.
        ~Limpieza()
        {
            s.exec("DELETE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 20");
            s.exec("INSERT INTO NM_JEDES VALUES (1, 'D', 20, 'Analista de Personal')");
        }
    } limpieza {m_server};
    const Asignaciones asignaciones(m_server, {kJefeEnFinanzas});
    FrmNmAdesi->openData();
    QTemporaryDir dir;
    const QString exportado = dir.filePath(QStringLiteral("exportado.csv"));
    QVERIFY(FrmNmAdesi->Exportar->run(FrmNmAdesi->DBGFrm, exportado, ::Exportar::Format::Csv));
    QFile f(exportado);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Two lines are expected: the titles and the one assignment. Starting from a real export also
    // proves that the import understands the form's own titles.
    QList<QStringList> hoja = leerCsv(f.readAll());
    QCOMPARE(hoja.size(), 2);
    const QStringList titulos = hoja.front();
    // The columns are found by their titles, so the test doesn't depend on the order of the grid.
    // A missing title gives -1.
    const int cJede = int(titulos.indexOf(QStringLiteral("Código Designación")));
    const int cNivel3 = int(titulos.indexOf(QStringLiteral("Código Nivel 3")));
    const int cNivel2 = int(titulos.indexOf(QStringLiteral("Código Nivel 2")));
    QVERIFY(cJede >= 0 && cNivel3 >= 0);
    QCOMPARE(hoja[1][cJede], QStringLiteral("10"));
    QCOMPARE(hoja[1][cNivel2], QStringLiteral("10"));
    // The user's edits: 10 moves one level down; 20 is new; then rows that cannot go in.
    hoja[1][cNivel3] = QStringLiteral("11");
    // Adds a copy of the first row with another designation and nothing at level 3, so the node is
    // decided by level 2. Code 10 there means node 200, while the first row, with 11 at level 3,
    // means node 300.
    auto otra = [&](const QString &jede, const QString &nivel2) {
        QStringList r = hoja[1];
        r[cJede] = jede;
        r[cNivel2] = nivel2;
        r[cNivel3].clear();
        hoja.append(r);
    };
    otra(QStringLiteral("20"), QStringLiteral("10"));
    otra(QStringLiteral("99"), QStringLiteral("10"));
    otra(QStringLiteral("20"), QStringLiteral("10"));
    otra(QStringLiteral("30"), QStringLiteral("10"));
    otra(QStringLiteral("10x"), QStringLiteral("10"));
    // A copy of the row for 20 turned into a second 10 with the level code 77. It breaks two rules
    // at once, and the expected reason shows that the duplicate key is the one reported.
    hoja.append(hoja[2]);
    hoja.last()[cJede] = QStringLiteral("10");
    hoja.last()[cNivel2] = QStringLiteral("77");
    const QString path = dir.filePath(QStringLiteral("editado.") + extension);
    ::Exportar writer;
    // The writer takes the titles, the number of rows without them, and a function that gives the
    // values of row r. Row 0 is therefore hoja[1], as hoja[0] holds the titles.
    QVERIFY(writer.run(
        titulos, int(hoja.size()) - 1,
        [&](int r) {
            QVariantList v;
            for (const QString &t : hoja[r + 1])
                v << t;
            return v;
        },
        path,
        extension == QLatin1String("csv") ? ::Exportar::Format::Csv : ::Exportar::Format::Xlsx));

    // The caller owns the import window, and the unique_ptr deletes it when a failed check leaves
    // the test early.
    std::unique_ptr<TFrmImportar> w(FrmNmAdesi->Importar());
    w->abrirArchivo(path);
    QStringList motivos;
    for (const auto &fila : w->importacion().filas())
        motivos << QStringLiteral("%1 %2").arg(fila.linea).arg(fila.motivo);
    QCOMPARE(motivos,
             (QStringList {"2 ", "3 ", "4 Designación desconocida: 99",
                           "5 Clave duplicada: la designación 20 ya está en otra fila",
                           "6 Designación desconocida: 30",
                           "7 Valor no válido en Código Designación: '10x'",
                           "8 Clave duplicada: la designación 10 ya está en otra fila"}));
    // The row for 10 already exists in the table and becomes an update, while 20 becomes an
    // insert.
    QVERIFY(!w->importacion().filas()[0].nueva);
    QVERIFY(w->importacion().filas()[1].nueva);

    // All or nothing: the server refuses 20 (its designation is gone), so nothing is written.
    m_server.exec("DELETE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 20");
    QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("chkTodoONada"))->isChecked());
    // importar() returns how many rows were written. The file passed its own checks before the
    // designation was deleted, so the refusal comes from the server, and the good row is held back
    // and told why.
    QCOMPARE(w->importar(), 0);
    QVERIFY(!w->importacion().filas()[1].error.isEmpty());
    QCOMPARE(w->importacion().filas()[0].error,
             QStringLiteral("No se escribió: otra fila fue rechazada"));
    QCOMPARE(m_server.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 10"),
             std::string("200"));

    // Row by row the good one goes in, the refused one is named.
    w->findChild<QCheckBox *>(QStringLiteral("chkTodoONada"))->setChecked(false);
    // Of the two acceptable rows only the move of 10 is written. 20 is still refused, because its
    // designation has not come back yet.
    QCOMPARE(w->importar(), 1);
    QVERIFY(!w->importacion().filas()[1].error.isEmpty());
    QCOMPARE(m_server.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 10"),
             std::string("300"));
    QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 20"),
             std::string("0"));
    // With the designation back, the same file brings 20 in; 10 is now unchanged.
    m_server.exec("INSERT INTO NM_JEDES VALUES (1, 'D', 20, 'Analista de Personal')");
    // Opening the file again checks it against the data of this moment. Row 10 is already on node
    // 300, so it is left out as unchanged and the count below is 1, for 20 alone.
    w->abrirArchivo(path);
    QCOMPARE(w->importacion().filas()[0].motivo, QStringLiteral("Sin cambios"));
    QCOMPARE(w->importar(), 1);
    QCOMPARE(m_server.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 20"),
             std::string("200"));
    QCOMPARE(m_server.scalar("SELECT ACT_USUA FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 20"),
             std::string("PRUEBA"));
    // The form reads its list anew after an import.
    QTRY_COMPARE(qry().recordCount(), 2);
    QVERIFY(m_mensajes->texts.isEmpty());
}

#include "tst_bordes.moc"
