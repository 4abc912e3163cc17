// The assignments form as a user meets it: the module loaded through its exports, as the task
// host loads it, on a real server; every step done with the form's own widgets.
#include "FormaFixture.h"

#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQsCmbCodigo.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>
#include <suite/forms/TfrmFormaMaestro.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <ui/DBEdit.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <MessageCapture.h>
#include <ModuleLibrary.h>

#include <optional>

namespace {

const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

QString texto(const std::string &s)
{
    return QString::fromStdString(s);
}

} // namespace

class TstEdicion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void empiezaEnLaGrilla();
    void altaYModificacion();
    void grabacionRechazadaConservaLosValores();
    void tecladoAbreLasListas_data();
    void tecladoAbreLasListas();

private:
    void cargar(const QString &empresa);
    QWidget *hijo(const char *name) const;
    ui::DBEdit *edit(const char *name) const { return m_form->findChild<ui::DBEdit *>(name); }
    void boton(const char *name);
    void elegirEmpresa(int codigo);
    void insertarAsignacion(const QString &designacion, const QString &buscarNivel);
    data::ClientDataSet *ds() const { return m_form->dataSet(); }

    ServerFixture m_server;
    ModuleLibrary m_module;
    QWidget m_host;
    TfrmFormaMaestro *m_form = nullptr;
    std::optional<MessageCapture> m_mensajes;
};

void TstEdicion::initTestCase()
{
    try {
        m_server.start(forma::opciones());
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY2(m_module.open(qEnvironmentVariable("ZUV_MODULE_PATH")),
             qPrintable(m_module.errorString()));
    m_host.resize(900, 650);
    m_host.show();
}

void TstEdicion::init()
{
    m_mensajes.emplace(ui::mbYes);
    m_server.exec("DELETE FROM NM_ADESI");
}

void TstEdicion::cleanup()
{
    m_mensajes->answer = ui::mbNo; // leave without saving whatever a failed check left behind
    m_module.QOpUnLoadDll();
    m_form = nullptr;
    m_mensajes.reset();
}

void TstEdicion::cleanupTestCase()
{
    Ugnnorma::setParams(nullptr);
}

void TstEdicion::cargar(const QString &empresa)
{
    const QString protocol = texto(m_server.protocol()), alias = texto(m_server.alias()),
                  server = texto(m_server.address()), user = QString::fromLatin1(forma::kUsuario),
                  password = QString::fromLatin1(forma::kClave),
                  version = QStringLiteral("1.0;2024-05-06");
    const uint32_t id =
        m_module.QOpLoadDllW(zuv_handle(m_host.winId()), w(protocol), w(alias), w(server), w(user),
                             w(password), w(empresa), w(QString()), w(version));
    QVERIFY2(id != 0, "the load returned no window");
    m_form = qobject_cast<TfrmFormaMaestro *>(QWidget::find(WId(id)));
    QVERIFY(m_form);
    m_form->setParent(&m_host);
    m_form->CambiarTamano(m_host.width(), m_host.height());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    // Keys go to the focus widget, which a window without a window manager only has once active.
    m_host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_host));
}

QWidget *TstEdicion::hijo(const char *name) const
{
    return m_form->findChild<QWidget *>(QLatin1String(name));
}

void TstEdicion::boton(const char *name)
{
    auto *b = m_form->findChild<QToolButton *>(QLatin1String(name));
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

void TstEdicion::elegirEmpresa(int codigo)
{
    auto *cmb = m_form->findChild<TQsCmbCodigo *>("cmbEmpresa");
    QVERIFY(cmb);
    const int target = cmb->Codigos().indexOf(QString::number(codigo));
    QVERIFY(target >= 0);
    cmb->setFocus();
    // With the keyboard on the closed list, as a user changes it.
    while (cmb->currentIndex() != target)
        QTest::keyClick(cmb, cmb->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
}

void TstEdicion::insertarAsignacion(const QString &designacion, const QString &buscarNivel)
{
    boton("nbInsert");
    QCOMPARE(ds()->state(), data::DataSetState::Insert);

    // The designation through the lookup dialog: type the code, accept.
    forma::cuandoAbra([designacion](QWidget *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBusqueda");
        QVERIFY(search);
        QTest::keyClicks(search, designacion);
        QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtnAceptar"), Qt::LeftButton);
    });
    boton("QPFldCOD_JEDE");

    // The node through the tree picker: search it, Enter.
    forma::cuandoAbra([buscarNivel](QWidget *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QVERIFY(search);
        QTest::keyClicks(search, buscarNivel);
        QTest::keyClick(search, Qt::Key_Return);
    });
    boton("QNivel1");
}

// Opened by the host, the form has the focus in its grid, where the keys browse at once.
void TstEdicion::empiezaEnLaGrilla()
{
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 10, 2, "
                  "'BI', 300)");
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 20, 2, "
                  "'BI', 200)");
    cargar(QStringLiteral("1"));
    QWidget *grid = hijo("DBGFrm");
    QVERIFY(grid);
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(ds()->recNo(), 2);
}

void TstEdicion::altaYModificacion()
{
    cargar(QStringLiteral("3"));
    QCOMPARE(ui::Application::instance().tag(), 3);
    elegirEmpresa(1);
    QCOMPARE(ui::Application::instance().tag(), 1);
    QCOMPARE(Ugnnorma::gStCodiEmpr, QStringLiteral("1"));
    QCOMPARE(ds()->recordCount(), 0);

    insertarAsignacion(QStringLiteral("20"), QStringLiteral("Contab"));
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    QCOMPARE(ds()->state(), data::DataSetState::Insert);
    // The edit panel shows the record as it is being inserted, names and levels included.
    QCOMPARE(edit("DBEdtCOD_JEDE")->text(), QStringLiteral("20"));
    QCOMPARE(edit("DBEdtNomCOD_JEDE")->text(), QStringLiteral("Analista de Personal"));
    QCOMPARE(edit("DBEdit2")->text(), QStringLiteral("2"));
    QCOMPARE(edit("DBEdit3")->text(), QStringLiteral("BI"));
    QCOMPARE(edit("DBEdit1")->text(), QStringLiteral("Organigrama 2024"));
    QCOMPARE(edit("DBEdtNN1_RMT_ANIV")->text(), QStringLiteral("Gerencia General"));
    QCOMPARE(edit("DBEdtNN3_RMT_ANIV")->text(), QStringLiteral("Contabilidad"));
    QCOMPARE(edit("DBEdtCN3_RMT_ANIV")->text(), QStringLiteral("11"));
    QCOMPARE(edit("DBEdtNN4_RMT_ANIV")->text(), QString());
    QCOMPARE(edit("DBEUsuario")->text(), QString::fromLatin1(forma::kUsuario));

    boton("nbPost");
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    QCOMPARE(ds()->state(), data::DataSetState::Browse);
    QCOMPARE(ds()->changeCount(), 0);
    auto rows = m_server.query(
        "SELECT COD_EMPR, TIP_JEDE, COD_JEDE, COD_ARBO, IDE_ARBO, RMT_ANIV, ACT_USUA, "
        "ACT_ESTA, ACT_HORA FROM NM_ADESI");
    QCOMPARE(rows.size(), size_t(1));
    const std::vector<std::string> expected {"1", "D", "20", "2", "BI", "300", forma::kUsuario,
                                             "A"};
    QCOMPARE(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 8), expected);
    const QDateTime stamp = QDateTime::fromString(texto(rows[0][8]).left(19), Qt::ISODate);
    QVERIFY2(stamp.isValid() && qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 120,
             rows[0][8].c_str());
    // The grid shows the new row.
    QCOMPARE(m_form->findChild<TOrvaneDBgrid *>("DBGFrm")->model()->rowCount(), 1);

    // Editing it later stamps it "M".
    boton("nbEdit");
    QCOMPARE(ds()->fieldByName("ACT_ESTA")->asString(), QStringLiteral("M"));
    forma::cuandoAbra([](QWidget *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QTest::keyClicks(search, "Finanzas");
        QTest::keyClick(search, Qt::Key_Return);
    });
    boton("QNivel1");
    boton("nbPost");
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    QCOMPARE(m_server.scalar("SELECT ACT_ESTA || '/' || RMT_ANIV FROM NM_ADESI"),
             std::string("M/200"));
}

void TstEdicion::grabacionRechazadaConservaLosValores()
{
    m_server.exec("INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', 10, 2, "
                  "'BI', 100)");
    cargar(QStringLiteral("1"));
    QCOMPARE(ds()->recordCount(), 1);

    // Another user changes the row after this form read it: the post is refused, not overwritten.
    boton("nbEdit");
    m_server.exec("UPDATE NM_ADESI SET RMT_ANIV = 200, ACT_USUA = 'OTRO2'");
    forma::cuandoAbra([](QWidget *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QTest::keyClicks(search, "Contab");
        QTest::keyClick(search, Qt::Key_Return);
    });
    boton("QNivel1");
    boton("nbPost");
    QCOMPARE(m_mensajes->texts.size(), 1);
    QVERIFY2(m_mensajes->texts[0].startsWith("No se grabaron los cambios: "),
             qPrintable(m_mensajes->texts[0]));
    QVERIFY2(m_mensajes->texts[0].contains("otro usuario"), qPrintable(m_mensajes->texts[0]));
    QCOMPARE(ds()->state(), data::DataSetState::Edit);
    QCOMPARE(ds()->fieldByName("RMT_ANIV")->asInteger(), 300);
    QCOMPARE(edit("DBEdtNN3_RMT_ANIV")->text(), QStringLiteral("Contabilidad"));
    QCOMPARE(m_server.scalar("SELECT ACT_USUA || '/' || RMT_ANIV FROM NM_ADESI"),
             std::string("OTRO2/200"));

    // Cancel gives the stored values back; the server is stopped while the user edits again.
    m_mensajes->texts.clear();
    boton("nbCancel");
    QCOMPARE(ds()->changeCount(), 0);
    boton("nbRefresh");
    QCOMPARE(ds()->fieldByName("RMT_ANIV")->asInteger(), 200);
    boton("nbEdit");
    forma::cuandoAbra([](QWidget *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QTest::keyClicks(search, "Contab");
        QTest::keyClick(search, Qt::Key_Return);
    });
    boton("QNivel1");
    QCOMPARE(m_server.stop(), 0);
    boton("nbPost");
    QCOMPARE(m_mensajes->texts.size(), 1);
    QVERIFY2(m_mensajes->texts[0].startsWith("No se grabaron los cambios: "),
             qPrintable(m_mensajes->texts[0]));
    QCOMPARE(ds()->state(), data::DataSetState::Edit);
    QCOMPARE(ds()->fieldByName("RMT_ANIV")->asInteger(), 300);

    // The server comes back: the same post, with the user's values, goes through.
    m_server.restart();
    auto *connection = m_form->findChild<SDCOMConnection *>("DCOMCnction");
    QVERIFY(connection);
    if (connection->settings().server != texto(m_server.address())) {
        SDCOMConnection::Settings s = connection->settings();
        s.server = texto(m_server.address());
        connection->setSettings(s);
    }
    m_mensajes->texts.clear();
    boton("nbPost");
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    QCOMPARE(ds()->state(), data::DataSetState::Browse);
    QCOMPARE(m_server.scalar("SELECT ACT_ESTA || '/' || RMT_ANIV || '/' || ACT_USUA FROM NM_ADESI"),
             std::string("M/300/") + forma::kUsuario);
}

void TstEdicion::tecladoAbreLasListas_data()
{
    QTest::addColumn<QString>("desde"); // the widget with the focus
    QTest::addColumn<int>("tecla");
    QTest::addColumn<int>("modificadores");
    QTest::addColumn<QString>("ventana"); // the window that opens, "" none
    const int alt = int(Qt::AltModifier), none = int(Qt::NoModifier);
    QTest::newRow("designation code, F4")
        << "DBEdtCOD_JEDE" << int(Qt::Key_F4) << none << "Captura";
    QTest::newRow("designation name, Alt+Down")
        << "DBEdtNomCOD_JEDE" << int(Qt::Key_Down) << alt << "Captura";
    QTest::newRow("tree code, F4") << "DBEdit2" << int(Qt::Key_F4) << none << "FrmNiveles";
    QTest::newRow("tree identifier, Alt+Down")
        << "DBEdit3" << int(Qt::Key_Down) << alt << "FrmNiveles";
    QTest::newRow("tree name, F4") << "DBEdit1" << int(Qt::Key_F4) << none << "FrmNiveles";
    QTest::newRow("Alt+F4 is left to the window") << "DBEdit2" << int(Qt::Key_F4) << alt << "";
    QTest::newRow("a level line has no list")
        << "DBEdtNN1_RMT_ANIV" << int(Qt::Key_F4) << none << "";
    // The buttons themselves, reached with Tab after the last edit of the panel.
    QTest::newRow("lookup button, Space")
        << "QPFldCOD_JEDE" << int(Qt::Key_Space) << none << "Captura";
    QTest::newRow("tree button, Space") << "QNivel1" << int(Qt::Key_Space) << none << "FrmNiveles";
}

void TstEdicion::tecladoAbreLasListas()
{
    QFETCH(QString, desde);
    QFETCH(int, tecla);
    QFETCH(int, modificadores);
    QFETCH(QString, ventana);
    cargar(QStringLiteral("1"));
    boton("nbInsert");
    QCOMPARE(ds()->state(), data::DataSetState::Insert);

    QWidget *start = hijo(desde.toLatin1().constData());
    QVERIFY(start);
    if (qobject_cast<QToolButton *>(start)) {
        edit("DBEdit3")->setFocus();
        for (int i = 0; i < 2 && QApplication::focusWidget() != start; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    } else {
        start->setFocus();
    }
    QTRY_COMPARE(QApplication::focusWidget(), start);

    // Whatever opens is named and left with Esc, as a user who changed their mind.
    QString abierta;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&abierta] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Until it is active, the keys a user types still go to the form behind it: there Esc
        // would cancel the new record. A slow build may get here before the activation.
        if (!modal->isActiveWindow()) {
            modal->activateWindow();
            return;
        }
        abierta = modal->objectName();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    watch.start();
    QTest::keyClick(start, Qt::Key(tecla), Qt::KeyboardModifiers(modificadores));
    watch.stop();
    QCOMPARE(abierta, ventana);
    QCOMPARE(ds()->state(), data::DataSetState::Insert);
    // Back in the window (the offscreen platform does not activate it by itself), the keyboard is
    // where the user left it.
    m_host.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), start);
}

QTEST_MAIN(TstEdicion)
#include "tst_edicion.moc"
