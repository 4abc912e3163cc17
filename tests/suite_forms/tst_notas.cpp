// Notes on records, kept by the application server: per company, form and record key, with the
// user and the server's time, across restarts of client and server. Built twice: on SQLite, and
// with ZUV_TEST_POSTGRES on the cluster of $ZUV_PG_DSN.
#include <suite/components/TQNotas.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/context/HostServices.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <rtl/Exceptions.h>
#include <ui/Application.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <FakeServer.h>
#include <ServerFixture.h>
#include <TestDatabase.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const char *kClave = "clave-notas";

// Runs action on the next modal window once it is up (the editor opens after a server call).
void cuandoAbra(const std::function<void(QDialog *)> &action, int intentos = 1000)
{
    QTimer::singleShot(10, [action, intentos] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (intentos > 0)
                cuandoAbra(action, intentos - 1);
            return;
        }
        action(dialog);
        if (QApplication::activeModalWidget() == dialog)
            dialog->reject();
    });
}

// Answers the next note editor as a user does; reports what it showed.
void escribir(const QString &text, bool aceptar, QString *autor = nullptr)
{
    cuandoAbra([=](QDialog *dialog) {
        if (autor)
            *autor = dialog->findChild<QLabel *>("LblAutor")->text();
        const QString error = dialog->findChild<QLabel *>("LblError")->text();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        auto *memo = dialog->findChild<QPlainTextEdit *>("MemNota");
        memo->selectAll();
        QTest::keyClicks(memo, text);
        aceptar ? dialog->accept() : dialog->reject();
    });
}

// A form's records (through a stand-in server) and the notes of the real one.
struct Forma
{
    FakeServer datos;
    data::ClientDataSet ds;
    data::DataSource source;
    QWidget window;
    SDCOMConnection conexion;
    TQNotas notas {&window};

    Forma(const ServerFixture &fx, const QString &usuario, const QString &forma = "FrmPrueba")
    {
        datos.packet = FakeServer::designations(
            {{25, QStringLiteral("Jefe")}, {30, QStringLiteral("Analista")}});
        ds.setRemoteServer(&datos);
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.addField(QStringLiteral("COD_JEDE"), data::FieldType::Integer)
            ->setProviderFlags(data::pfInKey | data::pfInWhere);
        ds.addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60);
        ds.open();
        source.setDataSet(&ds);
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(fx.address());
        s.protocol = QString::fromStdString(fx.protocol());
        s.alias = QString::fromStdString(fx.alias());
        s.user = usuario;
        s.password = QString::fromLatin1(kClave);
        s.deadlineMs = 10000;
        conexion.setSettings(s);
        notas.Forma = forma;
        notas.TituloForma = QStringLiteral("Prueba");
        notas.setDataSource(&source);
        notas.setConexion(&conexion);
        window.show();
    }
};

} // namespace

class TstNotas : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void notaPorRegistroYForma();
    void seConservaEntreReiniciosYLaVeLaEmpresa();
    void unCambioAjenoNoSeSobrescribe();

private:
    std::unique_ptr<ServerFixture> m_fx;
};

void TstNotas::initTestCase()
{
    ServerFixture::Options o;
    o.postgres = kPostgres;
    o.companies = {{1, "UNO", "Empresa Uno"}, {2, "DOS", "Empresa Dos"}};
    o.users = {{"ANA", kClave, "A", {1}}, {"BETO", kClave, "A", {1}}, {"CARLA", kClave, "A", {2}}};
    m_fx = std::make_unique<ServerFixture>();
    try {
        m_fx->start(o);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TstNotas::init()
{
    // A message box would wait for a user: the test records it instead and fails on it.
    HostServices::install({.showMessage = [](ui::MessageKind, const QString &text, unsigned) {
        qWarning("mensaje: %s", qPrintable(text));
        return unsigned(ui::mbOK);
    }});
    m_fx->exec("DELETE FROM ZU_NOTAS");
    ui::Application::instance().setTag(1);
}

// Each record keeps its own note; a cancelled editor keeps nothing; another form's are its own.
void TstNotas::notaPorRegistroYForma()
{
    Forma f(*m_fx, "ANA");
    escribir(QStringLiteral("revisar sueldo"), true);
    QTest::mouseClick(&f.notas, Qt::LeftButton);
    f.ds.next();
    escribir(QStringLiteral("no se guarda"), false);
    QTest::mouseClick(&f.notas, Qt::LeftButton);
    QCOMPARE(f.notas.currentKey(), QStringLiteral("30"));
    QCOMPARE(f.notas.note(QStringLiteral("30")).text, QString());
    QCOMPARE(f.notas.note(QStringLiteral("25")).text, QStringLiteral("revisar sueldo"));
    Forma otra(*m_fx, "ANA", "FrmOtra");
    QCOMPARE(otra.notas.note(QStringLiteral("25")).text, QString());
    // A blank note deletes it.
    f.notas.setNote(QStringLiteral("25"), QStringLiteral("  "));
    QCOMPARE(QString::fromStdString(m_fx->scalar("SELECT COUNT(*) FROM ZU_NOTAS")),
             QStringLiteral("0"));
}

void TstNotas::seConservaEntreReiniciosYLaVeLaEmpresa()
{
    {
        Forma f(*m_fx, "ANA");
        escribir(QStringLiteral("contrato a plazo fijo"), true);
        QTest::mouseClick(&f.notas, Qt::LeftButton);
    }
    m_fx->stop();
    m_fx->restart();
    // Another user of the company, in a new client, sees it with its author and time.
    Forma beto(*m_fx, "BETO");
    const TQNotas::Note n = beto.notas.note(QStringLiteral("25"));
    QCOMPARE(n.text, QStringLiteral("contrato a plazo fijo"));
    QCOMPARE(n.user, QStringLiteral("ANA"));
    QVERIFY(n.time.isValid());
    QVERIFY(qAbs(n.time.secsTo(QDateTime::currentDateTime())) < 600);
    QString autor;
    escribir(QStringLiteral("contrato indefinido"), true, &autor);
    QTest::mouseClick(&beto.notas, Qt::LeftButton);
    QVERIFY2(autor.startsWith(QStringLiteral("Escrita por ANA el ")), qPrintable(autor));
    QCOMPARE(QString::fromStdString(m_fx->scalar("SELECT COD_USUA FROM ZU_NOTAS")),
             QStringLiteral("BETO"));
    // A user of another company neither sees it nor writes into that company.
    ui::Application::instance().setTag(1);
    Forma carla(*m_fx, "CARLA");
    QCOMPARE(carla.notas.note(QStringLiteral("25")).text, QString());
    QVERIFY_THROWS_EXCEPTION(rtl::Error,
                             carla.notas.setNote(QStringLiteral("30"), QStringLiteral("ajena")));
    QCOMPARE(QString::fromStdString(m_fx->scalar("SELECT COUNT(*) FROM ZU_NOTAS")),
             QStringLiteral("1"));
}

// Two users edit the same note: the second is refused and keeps the text in the editor.
void TstNotas::unCambioAjenoNoSeSobrescribe()
{
    Forma ana(*m_fx, "ANA");
    Forma beto(*m_fx, "BETO");
    ana.notas.setNote(QStringLiteral("25"), QStringLiteral("primera"));
    QString vuelta, error;
    // Beto's editor is open on "primera" while Ana changes it.
    cuandoAbra([&](QDialog *dialog) {
        auto *memo = dialog->findChild<QPlainTextEdit *>("MemNota");
        QCOMPARE(memo->toPlainText(), QStringLiteral("primera"));
        ana.notas.setNote(QStringLiteral("25"), QStringLiteral("de Ana"));
        memo->selectAll();
        QTest::keyClicks(memo, QStringLiteral("de Beto"));
        // The editor comes back with Beto's text and the reason; he gives up.
        cuandoAbra([&](QDialog *again) {
            vuelta = again->findChild<QPlainTextEdit *>("MemNota")->toPlainText();
            error = again->findChild<QLabel *>("LblError")->text();
        });
        dialog->accept();
    });
    QTest::mouseClick(&beto.notas, Qt::LeftButton);
    QCOMPARE(vuelta, QStringLiteral("de Beto"));
    QVERIFY2(error.startsWith(QStringLiteral("No se grabó la nota: ")), qPrintable(error));
    QCOMPARE(QString::fromStdString(m_fx->scalar("SELECT TXT_NOTA FROM ZU_NOTAS")),
             QStringLiteral("de Ana"));
}

ZUV_TEST_MAIN(QApplication, TstNotas)
#include "tst_notas.moc"
