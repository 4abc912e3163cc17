/*
 * Checks labels that work as links to another program, opened by a click or by F1 in the field
 * they belong to. TQInfoAyuda combines a label's candidate paths with the key of the current
 * record into a request, which travels through HostServices to the opener that Forma installs and
 * is logged in pedidos. What the user would be told is caught in mensajes. Forma sets process-wide
 * services in its constructor and clears them in its destructor, so two must not be alive at once.
 */
#include <suite/components/TQInfoAyuda.h>
#include <suite/context/HostServices.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <ui/MessageBox.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <FakeServer.h>
#include <MessageCapture.h>

#include <optional>

// A form with a data source named as the master form names it, a label and a dataset.
struct Forma
{
    FakeServer server;
    QWidget window;
    data::DataSource *dtsFrm = new data::DataSource(&window);
    data::ClientDataSet ds;
    QLabel *label = new QLabel(QString::fromUtf8("Designación"), &window);
    TQInfoAyuda info {&window};
    QList<HostServices::ProgramRequest> pedidos;
    // Optional so that its lifetime can be set by hand: it must start after the services are
    // installed and end before they are cleared.
    std::optional<MessageCapture> mensajes;
    // What the fake host answers. It is read at each request, so a test may change it after
    // construction.
    bool hostAbre = true;

    Forma()
    {
        // The link object is given just the window, never the data source, so the source has to be
        // a child of that window with a name to be found by.
        dtsFrm->setObjectName(QStringLiteral("dtsFrm"));
        server.packet = FakeServer::designations(
            {{25, QStringLiteral("Jefe")}, {30, QStringLiteral("Analista")}});
        ds.setRemoteServer(&server);
        ds.setProviderName(QStringLiteral("DtsPNmAdesi"));
        ds.open();
        dtsFrm->setDataSet(&ds);
        window.resize(200, 60);
        window.show();
        HostServices services;
        services.openProgram = [this](const HostServices::ProgramRequest &r) {
            pedidos << r;
            return hostAbre;
        };
        HostServices::install(std::move(services));
        // Created after install, which replaces the whole set and would otherwise discard the
        // capture's message handler.
        mensajes.emplace();
    }
    ~Forma()
    {
        // Undone in reverse order: the capture first gives back the message service it found, then
        // the set is cleared, because its opener holds a pointer to this object.
        mensajes.reset();
        HostServices::install({});
    }
    void click() { QTest::mouseClick(label, Qt::LeftButton); }
};

class TstInfoAyuda : public QObject
{
    Q_OBJECT
private slots:
    void etiquetaComoEnlace();
    void clic_data();
    void clic();
    void teclaEnElCampo_data();
    void teclaEnElCampo();
    void nombreDePrograma_data();
    void nombreDePrograma();
};

void TstInfoAyuda::etiquetaComoEnlace()
{
    Forma f;
    // Shows that the underline checked below comes from AsignarEventosMouseDown and not from the
    // label's default font.
    QVERIFY(!f.label->font().underline());
    f.info.AsignarEventosMouseDown({f.label},
                                   QVariantList {QStringLiteral("C:\\Orvane\\ZArAradu.exe")});
    QVERIFY(f.label->font().underline());
    QCOMPARE(f.label->cursor().shape(), Qt::PointingHandCursor);
    // Without CrearLlavesInformacion the link opens the program without a key value.
    f.click();
    QCOMPARE(f.pedidos.size(), 1);
    // The folder and the extension are cut from the Windows path, whatever platform the test runs
    // on.
    QCOMPARE(f.pedidos[0].program, QStringLiteral("ZArAradu"));
    QCOMPARE(f.pedidos[0].keyValue, QString());
}

void TstInfoAyuda::clic_data()
{
    QTest::addColumn<QVariantList>("rutas");
    QTest::addColumn<bool>("hostAbre");
    QTest::addColumn<int>("fila");
    QTest::addColumn<QString>("ruta"); // what the host is asked for; empty: nothing
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("mensaje"); // what the user is told; empty: nothing

    const QString host =
        QStringLiteral("El programa \"ZArAradu\" no está disponible en esta tarea.");
    // Row indexes start at 0, so row 1 is the record with code 30. Of two usable paths, the first
    // is requested.
    QTest::newRow("abre en la fila actual")
        << QVariantList {"/opt/orvane/ZArAradu", "C:\\x\\ZArAradu.exe"} << true << 1
        << "/opt/orvane/ZArAradu"
        << "30"
        << "";
    // An empty path is skipped and the next one is used.
    QTest::newRow("ruta vacía primero")
        << QVariantList {"", "C:\\Program Files\\Orvane\\ZArAradu.exe"} << true << 0
        << "C:\\Program Files\\Orvane\\ZArAradu.exe"
        << "25"
        << "";
    // The host is still asked once; its refusal is what produces the message.
    QTest::newRow("el host no tiene el programa")
        << QVariantList {"ZArAradu"} << false << 0 << "ZArAradu"
        << "25" << host;
    // The paths the demo server reports: the link names the program, not its library file.
    QTest::newRow("biblioteca del programa")
        << QVariantList {"/opt/suite/modulos/libZArAradu.so", "libZArAradu.so"} << false << 0
        << "/opt/suite/modulos/libZArAradu.so"
        << "25" << host;
    // With no path there is nothing to request, so the host isn't asked and the message names the
    // label's text instead of a program.
    QTest::newRow("sin rutas") << QVariantList {} << true << 0 << ""
                               << ""
                               << QString::fromUtf8(
                                      "No hay un programa de información para \"Designación\".");
}

void TstInfoAyuda::clic()
{
    QFETCH(QVariantList, rutas);
    QFETCH(bool, hostAbre);
    QFETCH(int, fila);
    QFETCH(QString, ruta);
    QFETCH(QString, valor);
    QFETCH(QString, mensaje);
    Forma f;
    f.hostAbre = hostAbre;
    f.info.AsignarEventosMouseDown({f.label}, rutas);
    f.info.CrearLlavesInformacion(QStringLiteral("COD_JEDE"), QStringLiteral("COD_JEDE"), f.label);
    // The record is changed after the link is set up, so the key value has to be read at the
    // moment of the click.
    f.ds.setCurrentRow(fila);
    f.click();
    if (ruta.isEmpty()) {
        QCOMPARE(f.pedidos.size(), 0);
    } else {
        QCOMPARE(f.pedidos.size(), 1);
        // The host receives the path unaltered; the short program name travels beside it in its
        // own field.
        QCOMPARE(f.pedidos[0].path, ruta);
        QCOMPARE(f.pedidos[0].keyField, QStringLiteral("COD_JEDE"));
        QCOMPARE(f.pedidos[0].keyValue, valor);
        QCOMPARE(f.pedidos[0].program, QStringLiteral("ZArAradu"));
        // The label has no buddy here, so the tooltip doesn't mention F1.
        QCOMPARE(f.label->toolTip(), QString::fromUtf8("Ver información en ZArAradu"));
    }
    // Compares the whole list, so an unexpected extra message fails as well.
    QCOMPARE(f.mensajes->texts, mensaje.isEmpty() ? QStringList {} : QStringList {mensaje});
}

// Without the mouse: F1 in the control the label names opens the link on the current record.
void TstInfoAyuda::teclaEnElCampo_data()
{
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("modificadores");
    QTest::addColumn<bool>("enElCampo"); // else in another control of the form
    QTest::addColumn<bool>("abre");
    const int none = int(Qt::NoModifier);
    // One case opens the link; the other three change a single condition each: the modifier, the
    // key or the focused field.
    QTest::newRow("F1 en el campo") << int(Qt::Key_F1) << none << true << true;
    QTest::newRow("Mayús+F1 no") << int(Qt::Key_F1) << int(Qt::ShiftModifier) << true << false;
    QTest::newRow("otra tecla no") << int(Qt::Key_F2) << none << true << false;
    QTest::newRow("F1 en otro campo no") << int(Qt::Key_F1) << none << false << false;
}

void TstInfoAyuda::teclaEnElCampo()
{
    QFETCH(int, tecla);
    QFETCH(int, modificadores);
    QFETCH(bool, enElCampo);
    QFETCH(bool, abre);
    Forma f;
    auto *campo = new QLineEdit(&f.window);
    auto *otro = new QLineEdit(&f.window);
    // The ampersand marks the label's mnemonic, and the tooltip must show the text without it. The
    // buddy is set before the link is assigned, and it is the field in which F1 works.
    f.label->setText(QString::fromUtf8("&Designación"));
    f.label->setBuddy(campo);
    f.info.AsignarEventosMouseDown({f.label},
                                   QVariantList {QStringLiteral("C:\\Orvane\\ZArAradu.exe")});
    f.info.CrearLlavesInformacion(QStringLiteral("COD_JEDE"), QStringLiteral("COD_JEDE"), f.label);
    QCOMPARE(f.label->toolTip(),
             QString::fromUtf8("Ver información en ZArAradu (F1 en Designación)"));
    f.ds.setCurrentRow(1);
    // The key is sent straight to the chosen field, so nothing depends on which one has the focus.
    QTest::keyClick(enElCampo ? campo : otro, Qt::Key(tecla), Qt::KeyboardModifiers(modificadores));
    QCOMPARE(f.pedidos.size(), abre ? 1 : 0);
    if (abre)
        QCOMPARE(f.pedidos[0].keyValue, QStringLiteral("30"));
    QVERIFY(f.mensajes->texts.isEmpty());
}

void TstInfoAyuda::nombreDePrograma_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("programa");
    QTest::newRow("windows") << "C:\\Program Files\\Orvane\\ZArAradu.exe"
                             << "ZArAradu";
    QTest::newRow("unix, sin extensión") << "/opt/orvane/ZArAradu"
                                         << "ZArAradu";
    // Surrounding spaces are trimmed, then the folder, the "lib" prefix and ".so" are removed.
    QTest::newRow("biblioteca") << " /opt/suite/modulos/libZArAradu.so "
                                << "ZArAradu";
    // A version after ".so" goes too: "libZArAradu.so.2" gives "ZArAradu".
    QTest::newRow("biblioteca con versión") << "libZArAradu.so.2"
                                            << "ZArAradu";
    // "lib" is dropped just for library files. This one ends in ".exe", so its name stays
    // "libreta" and doesn't become "reta".
    QTest::newRow("lib sin ser biblioteca") << "C:\\Orvane\\libreta.exe"
                                            << "libreta";
    // Nothing follows the last slash, so the name is empty.
    QTest::newRow("solo la carpeta") << "/opt/orvane/"
                                     << "";
}

void TstInfoAyuda::nombreDePrograma()
{
    QFETCH(QString, ruta);
    QFETCH(QString, programa);
    // A static function that works on the text alone, so no Forma and no installed services are
    // needed.
    QCOMPARE(HostServices::programName(ruta), programa);
}

QTEST_MAIN(TstInfoAyuda)
#include "tst_infoayuda.moc"
