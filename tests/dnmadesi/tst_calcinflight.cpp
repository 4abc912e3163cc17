// The three calls of a calculation go out together, and each step still takes the answer of its
// own statement: the texts the server receives, the error raised by the step whose call failed,
// nothing left in flight after the calculation, and no hang when the server stops answering.
// Built twice: on SQLite, and with ZUV_TEST_POSTGRES on the cluster of $ZUV_PG_DSN (skipped when
// there is none).
#include "ModuleClient.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <rtl/Exceptions.h>
#include <ui/Application.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <ServerFixture.h>
#include <TestDatabase.h>

#include <csignal>
#include <memory>

namespace {

const std::vector<std::string> kData = {
    "INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) "
    "VALUES (1, 3, 'BI', 'Arbol', 'S'), (1, 4, 'B''', 'Arbol comilla', 'S')",
    "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) "
    "VALUES (1, 'D', 25, 'Jefe'), (1, 'D', 26, 'Subjefe'), (1, 'C', 27, 'Otro tipo')",
    "INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, COD_NIVE, NUM_NIVE)"
    " VALUES (1, 3, 'BI', 1, NULL, 101, 1), (1, 3, 'BI', 2, 1, 102, 2),"
    " (1, 4, 'B''', 7, 0, 107, 1)",
    "INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, NOM_NIVE) "
    "VALUES (1, 3, 'BI', 101, 1, 'Uno'), (1, 3, 'BI', 102, 2, 'Dos'), "
    "(1, 4, 'B''', 107, 1, 'Siete')",
    "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, COD_JEDE, "
    "COD_ARBO, IDE_ARBO, RMT_ANIV) VALUES "
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 25, 3, 'BI', 2), "
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 26, 4, 'B''', 7), "
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 27, 3, 'BI', 1)",
};

// The three statements of the calculation of one record.
QStringList statementsOf(int designation, int tree, const QString &ideArboQuoted)
{
    const QString company = QStringLiteral("COD_EMPR = 1");
    return {QStringLiteral("SELECT NOM_JEDE FROM NM_JEDES WHERE %1 AND COD_JEDE = %2 AND "
                           "TIP_JEDE = 'D'")
                .arg(company)
                .arg(designation),
            QStringLiteral("SELECT NOM_ARBO FROM GN_ARBOL WHERE %1 AND COD_ARBO = %2 AND "
                           "IDE_ARBO = %3")
                .arg(company)
                .arg(tree)
                .arg(ideArboQuoted),
            QStringLiteral("select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where "
                           "a.cod_empr = b.cod_empr and a.cod_arbo = b.cod_arbo and a.ide_arbo = "
                           "b.ide_arbo and a.cod_nive = b.cod_nive and a.num_nive = b.num_nive "
                           "and a.cod_empr = 1 and a.cod_arbo = %1 and a.ide_arbo = %2")
                .arg(tree)
                .arg(ideArboQuoted)};
}

struct Module
{
    ServerFixture fx;
    std::unique_ptr<SDCOMConnection> con;
    std::unique_ptr<TDtmNmAdesi> dm;

    void start(const std::vector<std::string> &extraSql = {}, int deadlineMs = 5000,
               std::vector<std::string> serverArgs = {})
    {
        ServerFixture::Options o;
        o.postgres = kPostgres;
        // Designation 27 has no row of type D.
        o.withoutReferences = true;
        o.companies = {{1, "PRUEBA", "Empresa de Prueba"}};
        o.users = {{"PRUEBA", "clave-prueba", "A", {1}}};
        o.sql = kData;
        o.sql.insert(o.sql.end(), extraSql.begin(), extraSql.end());
        o.extraArgs = std::move(serverArgs);
        fx.start(o);
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(fx.address());
        s.alias = QString::fromStdString(fx.alias());
        s.deadlineMs = deadlineMs;
        connectModule(s, con, dm);
        ui::Application::instance().setTag(1);
    }

    QStringList sent() const
    {
        QStringList out;
        for (const std::string &s : fx.statements("DtsPTemporal"))
            out << QString::fromStdString(s);
        return out;
    }

    // "designation/tree/level names" of the current record.
    QString shown() const
    {
        QStringList levels;
        for (int n = 1; n <= 7; ++n) {
            const data::Field *nom =
                dm->QryNmAdesi->fieldByName(QStringLiteral("DtfNmbNiv%1").arg(n));
            if (!nom->isNull())
                levels << QStringLiteral("%1:%2").arg(
                    dm->QryNmAdesi->fieldByName(QStringLiteral("DtfCodNiv%1").arg(n))->asString(),
                    nom->asString());
        }
        return dm->QryNmAdesiDtfNmbDesig->asString() + QLatin1Char('/')
            + dm->QryNmAdesiDtfNmbArbol->asString() + QLatin1Char('/')
            + levels.join(QLatin1Char(','));
    }

    // Opens the assignments, which calculates the first record; the error it raised, if any.
    QString openAssignments()
    {
        try {
            dm->QryNmAdesi->open();
        } catch (const rtl::Error &e) {
            return e.message();
        }
        return {};
    }
};

// SIGSTOP, and back once the kernel has stopped every thread of the server (kill() only queues
// the signal).
bool pause(int pid)
{
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
    for (int i = 0; i < 1000; ++i) {
        QFile f(stat);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray line = f.readAll();
            const qsizetype end = line.lastIndexOf(')');
            if (end > 0 && line.mid(end + 2, 1) == "T")
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TstCalcInFlight : public QObject
{
    Q_OBJECT
private slots:
    void eachRecordSendsItsOwnStatements();
    void failedCallEndsTheCalculationAtItsStep_data();
    void failedCallEndsTheCalculationAtItsStep();
    void answerOfAFailedCalculationIsNotUsedLater();
    void sessionLimitOfTheServer();
    void serverThatStopsAnswering_data();
    void serverThatStopsAnswering();
};

// The calls of a calculation reach the server together, so their order within it is the
// server's; the calculations themselves come one after another.
void TstCalcInFlight::eachRecordSendsItsOwnStatements()
{
    Module m;
    m.start();
    const QList<QStringList> expected = {statementsOf(25, 3, QStringLiteral("'BI'")),
                                         statementsOf(26, 4, QStringLiteral("'B'''")),
                                         statementsOf(27, 3, QStringLiteral("'BI'"))};
    const QStringList shown = {QStringLiteral("Jefe/Arbol/101:Uno,102:Dos"),
                               QStringLiteral("Subjefe/Arbol comilla/107:Siete"),
                               QStringLiteral("/Arbol/101:Uno")};
    m.fx.clearLog();
    QCOMPARE(m.openAssignments(), QString());
    for (int r = 0; r < 3; ++r) {
        if (r > 0)
            m.dm->QryNmAdesi->next();
        QCOMPARE(m.dm->QryNmAdesi->currentRow(), r);
        QCOMPARE(m.shown(), shown[r]);
        QCOMPARE(m.con->readsAhead(), 0);
        const QStringList sent = m.sent();
        QCOMPARE(sent.size(), 3 * (r + 1));
        QCOMPARE(sorted(sent.mid(3 * r, 3)), sorted(expected[r]));
    }
    // Held answers are named again, and what is shown is still what the server holds.
    m.fx.exec("UPDATE GN_ARBOL SET NOM_ARBO = 'Arbol nuevo' WHERE COD_ARBO = 3");
    m.dm->QryNmAdesi->first();
    QCOMPARE(m.shown(), QStringLiteral("Jefe/Arbol nuevo/101:Uno,102:Dos"));
    QCOMPARE(sorted(m.sent().mid(9)), sorted(expected[0]));
}

void TstCalcInFlight::failedCallEndsTheCalculationAtItsStep_data()
{
    QTest::addColumn<QString>("break_"); // a column the statement of one step reads
    QTest::addColumn<QString>("shown");  // what the calculation had set when its step failed

    QTest::newRow("designation") << "ALTER TABLE NM_JEDES RENAME COLUMN NOM_JEDE TO NOM_CARGO"
                                 << "//";
    QTest::newRow("tree name") << "ALTER TABLE GN_ARBOL RENAME COLUMN NOM_ARBO TO NOM_OTRO"
                               << "Jefe//";
    QTest::newRow("level rows") << "ALTER TABLE GN_ANIVE RENAME COLUMN RMT_ANTE TO RMT_PADRE"
                                << "Jefe/Arbol/";
}

void TstCalcInFlight::failedCallEndsTheCalculationAtItsStep()
{
    QFETCH(QString, break_);
    QFETCH(QString, shown);
    Module m;
    m.start({break_.toStdString()});
    const QString error = m.openAssignments();
    QVERIFY2(!error.isEmpty(), "the failing statement raised nothing");
    QCOMPARE(m.shown(), shown);
    QCOMPARE(m.con->readsAhead(), 0);
    QVERIFY(!m.con->lost());
}

// The tree's answer came while the designation failed; after the designation is mended and the
// tree renamed, the next calculation shows the new name, not the answer left over.
void TstCalcInFlight::answerOfAFailedCalculationIsNotUsedLater()
{
    Module m;
    m.start({"ALTER TABLE NM_JEDES RENAME COLUMN NOM_JEDE TO NOM_CARGO"});
    QVERIFY(!m.openAssignments().isEmpty());
    QCOMPARE(m.shown(), QStringLiteral("//"));
    m.fx.exec("ALTER TABLE NM_JEDES RENAME COLUMN NOM_CARGO TO NOM_JEDE");
    m.fx.exec("UPDATE GN_ARBOL SET NOM_ARBO = 'Arbol nuevo' WHERE COD_ARBO = 3");
    m.fx.exec("UPDATE GN_NIVEL SET NOM_NIVE = 'Dos bis' WHERE COD_NIVE = 102");
    m.dm->QryNmAdesi->close();
    QCOMPARE(m.openAssignments(), QString());
    QCOMPARE(m.shown(), QStringLiteral("Jefe/Arbol nuevo/101:Uno,102:Dos bis"));
}

// A server that runs one read of a session at a time refuses the calls beyond it; the steps then
// ask for theirs again, and the user sees the names, not the refusal.
void TstCalcInFlight::sessionLimitOfTheServer()
{
    Module m;
    m.start({}, 5000, {"--statements-per-session", "1"});
    QCOMPARE(m.openAssignments(), QString());
    QCOMPARE(m.shown(), QStringLiteral("Jefe/Arbol/101:Uno,102:Dos"));
    for (int pass = 0; pass < 5; ++pass) {
        m.dm->QryNmAdesi->next();
        m.dm->QryNmAdesi->next();
        QCOMPARE(m.shown(), QStringLiteral("/Arbol/101:Uno"));
        m.dm->QryNmAdesi->first();
        QCOMPARE(m.shown(), QStringLiteral("Jefe/Arbol/101:Uno,102:Dos"));
    }
    QCOMPARE(m.con->readsAhead(), 0);
}

void TstCalcInFlight::serverThatStopsAnswering_data()
{
    QTest::addColumn<bool>("paused"); // else stopped
    QTest::newRow("stopped") << false;
    QTest::newRow("paused until the deadline") << true;
}

// The calls in flight end with the server (refused, or at their deadline), the first step raises
// the connection's error, and the next calculation once the server is back shows the names.
void TstCalcInFlight::serverThatStopsAnswering()
{
    QFETCH(bool, paused);
    Module m;
    m.start({}, 1500);
    QCOMPARE(m.openAssignments(), QString());
    if (paused)
        QVERIFY(pause(m.fx.pid()));
    else
        m.fx.stop();
    QVERIFY_THROWS_EXCEPTION(rtl::ConnectionError, m.dm->QryNmAdesi->next());
    QCOMPARE(m.con->readsAhead(), 0);
    QVERIFY(m.con->lost());
    SDCOMConnection::Settings s = m.con->settings();
    if (paused) {
        QCOMPARE(::kill(m.fx.pid(), SIGCONT), 0);
    } else {
        m.fx.restart();
        s.server = QString::fromStdString(m.fx.address());
    }
    s.deadlineMs = 5000;
    m.con->setSettings(s);
    m.dm->QryNmAdesi->close();
    QCOMPARE(m.openAssignments(), QString());
    QCOMPARE(m.shown(), QStringLiteral("Jefe/Arbol/101:Uno,102:Dos"));
}

ZUV_TEST_MAIN(QCoreApplication, TstCalcInFlight)
#include "tst_calcinflight.moc"
