// The assignments form while its server dies and comes back, driven from the keyboard: what the
// user is told, what stays of the edit, and how the form finds its feet again.
#include "FormaFixture.h"

#include <DNmAdesi/TDtmNmAdesi.h>
#include <UNmAdesi/TFrmNmAdesi.h>
#include <ZUvOzuri/UCrearPrograma.h>

#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQNivel.h>
#include <suite/components/TQsCmbCodigo.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/forms/Reconnector.h>

#include <data/ClientDataSet.h>
#include <ui/DBEdit.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <MessageCapture.h>

#include <optional>

namespace {

const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

} // namespace

class TstCaida : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void reintentoYaGrabado_data();
    void reintentoYaGrabado();
    void vueltaConLaEdicionPendiente_data();
    void vueltaConLaEdicionPendiente();
    void nodoElegidoAlCaerElServidor();
    void caidaYVuelta();

private:
    data::ClientDataSet &qry() { return *DtmNmAdesi->QryNmAdesi; }
    QWidget *foco() { return QApplication::focusWidget(); }
    void elegirNodo(const QString &nombre);
    // The grid's current row and the panel show the dataset's current record.
    void unSoloRegistro();
    void limpiar() { m_mensajes->clear(); }

    ServerFixture m_server;
    std::optional<MessageCapture> m_mensajes;
};

void TstCaida::initTestCase()
{
    try {
        ServerFixture::Options o = forma::opciones();
        o.sql.emplace_back(
            "INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', "
            "10, 2, 'BI', 300)");
        o.sql.emplace_back(
            "INSERT INTO NM_ADESI VALUES ('OTRO', '2024-01-02 10:00:00', 'A', 1, 'D', "
            "20, 2, 'BI', 100)");
        o.sql.emplace_back("INSERT INTO NM_JEDES VALUES (1, 'D', 40, 'Auxiliar de Nómina')");
        o.sql.emplace_back(
            "INSERT INTO NM_JEDES VALUES (1, 'D', 50, 'Técnico de Compensación y Beneficios')");
        m_server.start(o);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    m_mensajes.emplace(ui::mbOK);
    QVERIFY(QOpLoadDllW(0, w(QString::fromStdString(m_server.protocol())),
                        w(QString::fromStdString(m_server.alias())),
                        w(QString::fromStdString(m_server.address())),
                        w(QString::fromLatin1(forma::kUsuario)),
                        w(QString::fromLatin1(forma::kClave)), w(QStringLiteral("1")), w(QString()),
                        w(QStringLiteral("1.0;2024-05-06")))
            != 0);
    FrmNmAdesi->show();
    QVERIFY(QTest::qWaitForWindowExposed(FrmNmAdesi));
    // Keys go to the focus widget, which a window without a window manager only has once active.
    FrmNmAdesi->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmNmAdesi));
    QCOMPARE(qry().recordCount(), 2);
    FrmNmAdesi->reconnector()->setInterval(250);
}

void TstCaida::cleanupTestCase()
{
    QOpUnLoadDll();
    m_mensajes.reset();
}

void TstCaida::elegirNodo(const QString &nombre)
{
    forma::cuandoAbra([nombre](QWidget *dialog) {
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QVERIFY(search);
        QTest::keyClicks(search, nombre);
        QTest::keyClick(search, Qt::Key_Return);
    });
    // To the tree line by its label's letter, and its list with F4.
    QTest::keyClick(foco(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(foco(), FrmNmAdesi->DBEdit2);
    QTest::keyClick(foco(), Qt::Key_F4);
    // The picker gives the focus back to the form's window.
    FrmNmAdesi->activateWindow();
    QTRY_VERIFY(foco());
    if (!FrmNmAdesi->isAncestorOf(foco()))
        FrmNmAdesi->DBGFrm->setFocus();
}

void TstCaida::unSoloRegistro()
{
    QVERIFY(qry().active());
    TOrvaneDBgrid *grid = FrmNmAdesi->DBGFrm;
    QCOMPARE(grid->currentIndex().row(), qry().currentRow());
    int colJede = -1;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->dataModel()->fieldAt(c)->fieldName() == QLatin1String("COD_JEDE"))
            colJede = c;
    QVERIFY(colJede >= 0);
    const QString enGrilla =
        grid->model()->index(qry().currentRow(), colJede).data().toString().trimmed();
    QCOMPARE(enGrilla, qry().fieldByName("COD_JEDE")->asString());
    QCOMPARE(FrmNmAdesi->DBEdtCOD_JEDE->text().trimmed(), enGrilla);
    QCOMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), qry().fieldByName("DtfNmbDesig")->asString());
}

void TstCaida::reintentoYaGrabado_data()
{
    QTest::addColumn<bool>("alta");        // a new record, else an edit of designation 20
    QTest::addColumn<bool>("otroUsuario"); // what the server holds is someone else's change
    QTest::newRow("edit stored before the server died") << false << false;
    QTest::newRow("insert stored before the server died") << true << false;
    QTest::newRow("edit changed by another user meanwhile") << false << true;
}

void TstCaida::reintentoYaGrabado()
{
    QFETCH(bool, alta);
    QFETCH(bool, otroUsuario);
    const int jede = alta ? 40 : 20;
    FrmNmAdesi->DBGFrm->setFocus();
    if (alta) {
        QTest::keyClick(foco(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(qry().state(), data::DataSetState::Insert);
        forma::cuandoAbra([](QWidget *dialog) {
            auto *search = dialog->findChild<QLineEdit *>("edtBusqueda");
            QVERIFY(search);
            QTest::keyClicks(search, "40");
            QTest::keyClick(search, Qt::Key_Return);
        });
        QTest::keyClick(foco(), Qt::Key_D, Qt::AltModifier);
        QCOMPARE(foco(), FrmNmAdesi->DBEdtCOD_JEDE);
        QTest::keyClick(foco(), Qt::Key_F4);
        FrmNmAdesi->activateWindow();
        QTRY_VERIFY(foco());
        QCOMPARE(qry().fieldByName("COD_JEDE")->asInteger(), 40);
    } else {
        QVERIFY(qry().locate("COD_JEDE", jede));
        QTest::keyClick(foco(), Qt::Key_F2);
    }
    elegirNodo(QStringLiteral("Contabilidad"));
    QCOMPARE(qry().fieldByName("RMT_ANIV")->asInteger(), 300);

    // The save gets no answer; meanwhile the database holds the row as this form sent it (the
    // server wrote it and died before replying), or as another user left it.
    m_server.kill();
    m_mensajes->answer = ui::mbOK;
    limpiar();
    QTest::keyClick(foco(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_mensajes->texts.size(), 1);
    const std::string usuario =
        otroUsuario ? "OTRO3" : qry().fieldByName("ACT_USUA")->asString().toStdString();
    const std::string hora = otroUsuario ? "2024-03-01 09:00:00.000"
                                         : qry()
                                               .fieldByName("ACT_HORA")
                                               ->asDateTime()
                                               .toString("yyyy-MM-dd HH:mm:ss.zzz")
                                               .toStdString();
    const std::string esta = qry().fieldByName("ACT_ESTA")->asString().toStdString();
    m_server.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = " + std::to_string(jede));
    m_server.exec("INSERT INTO NM_ADESI VALUES ('" + usuario + "', '" + hora + "', '" + esta
                  + "', 1, 'D', " + std::to_string(jede) + ", 2, 'BI', "
                  + (otroUsuario ? "200" : "300") + ")");

    // Back, the form offers the save again and the user takes it.
    limpiar();
    m_mensajes->answer = ui::mbYes;
    m_server.restart();
    QTRY_COMPARE(m_mensajes->texts.size(), 2);
    QCOMPARE(m_mensajes->kinds[0], ui::MessageKind::Confirmation);
    const QString &dicho = m_mensajes->texts[1];
    const std::string guardado = m_server.scalar(
        "SELECT ACT_USUA || '/' || RMT_ANIV FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = "
        + std::to_string(jede));
    if (otroUsuario) {
        // A real conflict is still one: the user keeps the edit and is told why.
        QVERIFY2(dicho.contains("otro usuario"), qPrintable(dicho));
        QCOMPARE(qry().state(), data::DataSetState::Edit);
        QCOMPARE(guardado, std::string("OTRO3/200"));
        QTest::keyClick(foco(), Qt::Key_Escape);
        QCOMPARE(qry().state(), data::DataSetState::Browse);
        QCOMPARE(qry().changeCount(), 0);
        return;
    }
    QCOMPARE(m_mensajes->kinds[1], ui::MessageKind::Information);
    QVERIFY2(dicho.contains("ya estaban grabados"), qPrintable(dicho));
    QCOMPARE(qry().state(), data::DataSetState::Browse);
    QCOMPARE(qry().changeCount(), 0);
    QCOMPARE(guardado, usuario + "/300");
    QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = "
                             + std::to_string(jede)),
             std::string("1"));
    unSoloRegistro();
    // The names of the record, which could not be read while the server was away, are back.
    QCOMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(),
             QString::fromUtf8(alta ? "Auxiliar de Nómina" : "Analista de Personal"));
    QCOMPARE(FrmNmAdesi->DBEdtNN3_RMT_ANIV->text(), QStringLiteral("Contabilidad"));
    // Nothing is left to offer: a later save has nothing to send.
    limpiar();
    QTest::keyClick(foco(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
}

void TstCaida::vueltaConLaEdicionPendiente_data()
{
    QTest::addColumn<bool>("grabar"); // the user tried to save while the server was away
    QTest::newRow("save refused, then declined when offered again") << true;
    QTest::newRow("code typed while the server was away") << false;
}

void TstCaida::vueltaConLaEdicionPendiente()
{
    QFETCH(bool, grabar);
    const QString nombre = QString::fromUtf8("Técnico de Compensación y Beneficios");
    FrmNmAdesi->DBGFrm->setFocus();
    QVERIFY(qry().locate("COD_JEDE", 20));
    QTest::keyClick(foco(), Qt::Key_F2);
    const auto escribirCodigo = [this](const char *codigo, bool salir) {
        QTest::keyClick(foco(), Qt::Key_D, Qt::AltModifier);
        QCOMPARE(foco(), FrmNmAdesi->DBEdtCOD_JEDE);
        QTest::keyClick(foco(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(foco(), codigo);
        if (salir)
            QTest::keyClick(foco(), Qt::Key_Tab);
    };
    if (grabar)
        escribirCodigo("50", true);
    m_server.kill();
    m_mensajes->answer = ui::mbOK;
    limpiar();
    if (grabar)
        QTest::keyClick(foco(), Qt::Key_S, Qt::ControlModifier);
    else
        escribirCodigo("50", true);
    QCOMPARE(m_mensajes->texts.size(), 1);
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    QCOMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), QString());
    QCOMPARE(FrmNmAdesi->DBEdtNN1_RMT_ANIV->text(), QString());
    // A code being typed when the server comes back, not yet taken by the field.
    escribirCodigo("5", false);

    limpiar();
    m_mensajes->answer = ui::mbNo;
    m_server.restart();
    // Back, the record's names are read again, before the user is asked about the edit.
    QTRY_COMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), nombre);
    QCOMPARE(FrmNmAdesi->DBEdtNN1_RMT_ANIV->text(), QStringLiteral("Gerencia General"));
    QCOMPARE(FrmNmAdesi->DBEdit1->text(), QStringLiteral("Organigrama 2024"));
    TOrvaneDBgrid *grid = FrmNmAdesi->DBGFrm;
    const QModelIndex nombreEnGrilla = grid->model()->index(qry().currentRow(), 1);
    QCOMPARE(grid->dataModel()->fieldAt(1)->fieldName(), QStringLiteral("DtfNmbDesig"));
    QCOMPARE(nombreEnGrilla.data().toString(), nombre);
    QTest::qWait(300);
    QCOMPARE(m_mensajes->texts.size(), grabar ? 1 : 0);
    if (grabar)
        QCOMPARE(m_mensajes->kinds[0], ui::MessageKind::Confirmation);
    // Nothing the user typed is lost: the edit, and the text still in the box.
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    QCOMPARE(qry().fieldByName("COD_JEDE")->asInteger(), 50);
    QCOMPARE(foco(), FrmNmAdesi->DBEdtCOD_JEDE);
    QCOMPARE(FrmNmAdesi->DBEdtCOD_JEDE->text(), QStringLiteral("5"));

    QTest::keyClick(foco(), Qt::Key_Escape);
    QTest::keyClick(foco(), Qt::Key_Escape);
    QCOMPARE(qry().state(), data::DataSetState::Browse);
    QCOMPARE(qry().fieldByName("COD_JEDE")->asInteger(), 20);
    QCOMPARE(m_server.scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 50"),
             std::string("0"));
}

void TstCaida::nodoElegidoAlCaerElServidor()
{
    FrmNmAdesi->DBGFrm->setFocus();
    QVERIFY(qry().locate("COD_JEDE", 10));
    QTest::keyClick(foco(), Qt::Key_F2);
    QVERIFY(qry().fieldByName("RMT_ANIV")->asInteger() != 100);
    // The picker has read the tree when the server dies; the user picks a node all the same.
    forma::cuandoAbra([this](QWidget *dialog) {
        m_server.kill();
        auto *search = dialog->findChild<QLineEdit *>("edtBuscar");
        QVERIFY(search);
        QTest::keyClicks(search, "Gerencia General");
        QTest::keyClick(search, Qt::Key_Return);
    });
    m_mensajes->answer = ui::mbOK;
    limpiar();
    QTest::keyClick(foco(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(foco(), FrmNmAdesi->DBEdit2);
    QTest::keyClick(foco(), Qt::Key_F4);
    FrmNmAdesi->activateWindow();
    QTRY_VERIFY(foco());
    // One message, and the record holds the whole pick: tree and node together.
    QCOMPARE(m_mensajes->texts.size(), 1);
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    QCOMPARE(qry().fieldByName("COD_ARBO")->asInteger(), 2);
    QCOMPARE(qry().fieldByName("IDE_ARBO")->asString(), QStringLiteral("BI"));
    QCOMPARE(qry().fieldByName("RMT_ANIV")->asInteger(), 100);
    QCOMPARE(FrmNmAdesi->DBEdtNN2_RMT_ANIV->text(), QString());

    // Back, the levels shown are those of the node picked.
    limpiar();
    m_server.restart();
    QTRY_COMPARE(FrmNmAdesi->DBEdtNN1_RMT_ANIV->text(), QStringLiteral("Gerencia General"));
    QCOMPARE(FrmNmAdesi->DBEdtNN2_RMT_ANIV->text(), QString());
    QVERIFY2(m_mensajes->texts.isEmpty(), qPrintable(m_mensajes->texts.join('\n')));
    FrmNmAdesi->DBGFrm->setFocus();
    QTest::keyClick(foco(), Qt::Key_Escape);
    QCOMPARE(qry().state(), data::DataSetState::Browse);
}

void TstCaida::caidaYVuelta()
{
    FrmNmAdesi->DBGFrm->setFocus();
    QVERIFY(qry().locate("COD_JEDE", 10));

    // An edit the server never receives: one message, and the edit stays as the user left it.
    QTest::keyClick(foco(), Qt::Key_F2);
    elegirNodo(QStringLiteral("Finanzas"));
    QCOMPARE(qry().fieldByName("RMT_ANIV")->asInteger(), 200);
    m_server.kill();
    limpiar();
    QTest::keyClick(foco(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_mensajes->texts.size(), 1);
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    QCOMPARE(qry().fieldByName("RMT_ANIV")->asInteger(), 200);

    // Back: the form offers to send it again by itself.
    limpiar();
    m_mensajes->answer = ui::mbYes;
    m_server.restart();
    QTRY_COMPARE(m_mensajes->texts.size(), 1);
    QCOMPARE(m_mensajes->kinds[0], ui::MessageKind::Confirmation);
    QTRY_COMPARE(m_server.scalar("SELECT RMT_ANIV FROM NM_ADESI WHERE COD_JEDE = 10"),
                 std::string("200"));
    QCOMPARE(qry().state(), data::DataSetState::Browse);
    QCOMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), QString::fromUtf8("Jefe de Nómina"));
    unSoloRegistro();

    // Cancelar while the server is away: one message; grid and panel on the same record.
    QTest::keyClick(foco(), Qt::Key_F2);
    elegirNodo(QStringLiteral("Contabilidad"));
    m_server.kill();
    m_mensajes->answer = ui::mbOK;
    QTest::keyClick(foco(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(FrmNmAdesi->LblMessage->text().startsWith(QString::fromUtf8("Sin conexión")));
    limpiar();
    QTest::keyClick(foco(), Qt::Key_Escape);
    // Also what the grid paints afterwards adds no box of its own.
    QTest::qWait(200);
    QCOMPARE(m_mensajes->texts.size(), 1);
    QVERIFY2(m_mensajes->texts[0].contains("No se pudo comunicar con el servidor"),
             qPrintable(m_mensajes->texts[0]));
    QCOMPARE(qry().state(), data::DataSetState::Browse);
    QCOMPARE(qry().fieldByName("RMT_ANIV")->asInteger(), 200);
    unSoloRegistro();
    // Back, the record's names are read again without a key pressed.
    m_server.restart();
    QTRY_COMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), QString::fromUtf8("Jefe de Nómina"));
    QVERIFY(FrmNmAdesi->LblMessage->text().isEmpty());
    unSoloRegistro();

    // A code typed while the server is away: it is taken, its names cannot be read (one
    // message), the status still says the record is being edited, and leaving the box again
    // asks nothing more.
    FrmNmAdesi->DBGFrm->setFocus();
    QTest::keyClick(foco(), Qt::Key_F2);
    QCOMPARE(qry().state(), data::DataSetState::Edit);
    m_server.kill();
    limpiar();
    QTest::keyClick(foco(), Qt::Key_D, Qt::AltModifier);
    QCOMPARE(foco(), FrmNmAdesi->DBEdtCOD_JEDE);
    QTest::keyClick(foco(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(foco(), "40");
    QTest::keyClick(foco(), Qt::Key_Tab);
    QCOMPARE(m_mensajes->texts.size(), 1);
    QCOMPARE(qry().fieldByName("COD_JEDE")->asInteger(), 40);
    QCOMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), QString());
    QTRY_COMPARE(FrmNmAdesi->LblState->text(), QStringLiteral("Modificando"));
    QTest::keyClick(foco(), Qt::Key_Tab);
    QCOMPARE(m_mensajes->texts.size(), 1);
    QTest::keyClick(foco(), Qt::Key_Escape);
    QCOMPARE(qry().state(), data::DataSetState::Browse);
    QCOMPARE(qry().fieldByName("COD_JEDE")->asInteger(), 10);

    // Moving to a record whose names cannot be read: one message for the move, and the grid and
    // the panel on the record moved to, with its codes and without its names.
    FrmNmAdesi->DBGFrm->setFocus();
    for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_End}) {
        limpiar();
        QTest::keyClick(foco(), key, Qt::ControlModifier);
        QCOMPARE(m_mensajes->texts.size(), 1);
        unSoloRegistro();
        QCOMPARE(FrmNmAdesi->DBEdtNomCOD_JEDE->text(), QString());
        QCOMPARE(FrmNmAdesi->LblRecord->text(),
                 QStringLiteral("Registro %1 de %2").arg(qry().recNo()).arg(qry().recordCount()));
    }

    // A company change that fails, then F5: the company is opened again, never "closed dataset".
    limpiar();
    FrmNmAdesi->cmbEmpresa->setFocus();
    QTest::keyClick(foco(), Qt::Key_Down);
    QCOMPARE(m_mensajes->texts.size(), 1);
    limpiar();
    FrmNmAdesi->DBGFrm->setFocus();
    QTest::keyClick(foco(), Qt::Key_F5);
    QCOMPARE(m_mensajes->texts.size(), 1);
    QVERIFY2(!m_mensajes->texts[0].contains("cerrado"), qPrintable(m_mensajes->texts[0]));
    m_server.restart();
    limpiar();
    QTest::keyClick(foco(), Qt::Key_F5);
    QVERIFY(m_mensajes->texts.isEmpty());
    QVERIFY(qry().active());
    QCOMPARE(ui::Application::instance().tag(), 3);
    QCOMPARE(DtmNmAdesi->QryGnEmpre->fieldByName("COD_EMPR")->asInteger(), 3);
}

QTEST_MAIN(TstCaida)
#include "tst_caida.moc"
