// The reads of the rows a grid is about to show go to the server together, and each calculation
// still makes its own three calls: the answers they take, what ends them, a read that fails and a
// server lost in the middle of a screen. Built twice: on SQLite, and with ZUV_TEST_POSTGRES on the
// cluster of $ZUV_PG_DSN (skipped when there is none).
#include "ModuleClient.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <ui/Application.h>

#include <QCoreApplication>
#include <QtTest>

#include <ServerFixture.h>
#include <TestDatabase.h>

#include <memory>

namespace {

// Six assignments over two trees; designation 27 has no row of type D, 28 none at all.
const std::vector<std::string> kData = {
    "INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) "
    "VALUES (1, 3, 'BI', 'Arbol', 'S'), (1, 4, 'B''', 'Arbol comilla', 'S')",
    "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) "
    "VALUES (1, 'D', 25, 'Jefe'), (1, 'D', 26, 'Subjefe'), (1, 'C', 27, 'Otro tipo'), "
    "(1, 'D', 29, 'Asesor'), (1, 'D', 30, 'Auxiliar'), (1, 'D', 31, 'Director')",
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
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 27, 3, 'BI', 1), "
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 29, 3, 'BI', 2), "
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 30, 4, 'B''', 7), "
    "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 31, 3, 'BI', 1)",
};

const QStringList kShown = {
    "Jefe/Arbol/101:Uno,102:Dos",   "Subjefe/Arbol comilla/107:Siete",  "/Arbol/101:Uno",
    "Asesor/Arbol/101:Uno,102:Dos", "Auxiliar/Arbol comilla/107:Siete", "Director/Arbol/101:Uno",
};

// What reaches the connection: every getRecords, by provider and text.
class Recording : public data::RemoteServer
{
public:
    explicit Recording(data::RemoteServer &inner)
        : m_inner(inner)
    {
    }
    QStringList reads;

    data::DataPacket getRecords(const QString &provider, const QString &commandText,
                                const QList<data::Param> &params) override
    {
        reads << provider + QLatin1Char('|') + commandText;
        return m_inner.getRecords(provider, commandText, params);
    }
    data::ApplyResult applyUpdates(const QString &provider, const data::Delta &delta,
                                   int maxErrors) override
    {
        return m_inner.applyUpdates(provider, delta, maxErrors);
    }
    QVariant invoke(const QString &method, QVariantList &args) override
    {
        return m_inner.invoke(method, args);
    }
    void sendAhead(const QList<data::Read> &r) override { m_inner.sendAhead(r); }
    void dropAhead() override { m_inner.dropAhead(); }
    void sendRowsAhead(const QList<data::Read> &r) override { m_inner.sendRowsAhead(r); }
    void dropRowsAhead() override { m_inner.dropRowsAhead(); }

private:
    data::RemoteServer &m_inner;
};

struct Module
{
    ServerFixture fx;
    std::unique_ptr<SDCOMConnection> con;
    std::unique_ptr<TDtmNmAdesi> dm;
    const int grid = 0;

    void start(const std::vector<std::string> &extraSql = {}, int deadlineMs = 5000,
               std::vector<int> companies = {1})
    {
        ServerFixture::Options o;
        o.postgres = kPostgres;
        o.withoutReferences = true;
        o.companies = {{1, "PRUEBA", "Empresa de Prueba"}, {2, "OTRA", "Otra Empresa"}};
        o.users = {{"PRUEBA", "clave-prueba", "A", companies}};
        o.sql = kData;
        o.sql.insert(o.sql.end(), extraSql.begin(), extraSql.end());
        o.logLevel = "info";
        fx.start(o);
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(fx.address());
        s.alias = QString::fromStdString(fx.alias());
        s.deadlineMs = deadlineMs;
        connectModule(s, con, dm);
        ui::Application::instance().setTag(1);
    }

    data::ClientDataSet &ds() const { return *dm->QryNmAdesi; }

    // The grid's screen: every row shown, the first one current.
    void open()
    {
        ds().open();
        ds().setShownRows(&grid, 0, int(kShown.size()));
    }

    // "designation/tree/level names" of a row, as the grid reads them (which calculates it).
    QString row(int r) const
    {
        auto text = [&](const QString &name) {
            return ds().rowText(r, ds().fieldByName(name)->index());
        };
        QStringList levels;
        for (int n = 1; n <= 7; ++n) {
            const QString nom = text(QStringLiteral("DtfNmbNiv%1").arg(n));
            if (!nom.isEmpty())
                levels << text(QStringLiteral("DtfCodNiv%1").arg(n)) + QLatin1Char(':') + nom;
        }
        return text(QStringLiteral("DtfNmbDesig")) + QLatin1Char('/')
            + text(QStringLiteral("DtfNmbArbol")) + QLatin1Char('/')
            + levels.join(QLatin1Char(','));
    }
};

// The three reads of a row's calculation, as the data module makes them.
QStringList readsOf(int designation, int tree, const QString &ide)
{
    return {QStringLiteral("DtsPTemporal|SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND "
                           "COD_JEDE = %1 AND TIP_JEDE = 'D'")
                .arg(designation),
            QStringLiteral("DtsPTemporal|SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND "
                           "COD_ARBO = %1 AND IDE_ARBO = %2")
                .arg(tree)
                .arg(ide),
            QStringLiteral("DtsPTemporal|select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, "
                           "gn_nivel b where a.cod_empr = b.cod_empr and a.cod_arbo = b.cod_arbo "
                           "and a.ide_arbo = b.ide_arbo and a.cod_nive = b.cod_nive and "
                           "a.num_nive = b.num_nive and a.cod_empr = 1 and a.cod_arbo = %1 and "
                           "a.ide_arbo = %2")
                .arg(tree)
                .arg(ide)};
}

} // namespace

class TstScreenAhead : public QObject
{
    Q_OBJECT
private slots:
    void aScreenIsOneCallAndEachCalculationMakesItsOwnReads();
    void whatEndsTheReadsAhead_data();
    void whatEndsTheReadsAhead();
    void aReadAheadThatFailsIsItsCalculationsError_data();
    void aReadAheadThatFailsIsItsCalculationsError();
    void aServerLostInTheMiddleOfAScreen();
    void rowsOfTwoCompaniesShowTheirOwnNames();
};

// The rows after the current one go out in one call, their shared reads once; each calculation
// still asks for its three reads, and shows what a calculation alone shows.
void TstScreenAhead::aScreenIsOneCallAndEachCalculationMakesItsOwnReads()
{
    Module m;
    m.start();
    Recording recording(*m.con);
    m.dm->enlazarConexion(&recording);
    m.open();
    QCOMPARE(m.row(0), kShown[0]);
    recording.reads.clear();
    const quint64 calls = m.con->callsSent();
    {
        const auto paint = m.ds().readingRows(0, int(kShown.size()));
        QCOMPARE(m.con->callsSent(), calls + 1);
        for (int r = 1; r < kShown.size(); ++r)
            QCOMPARE(m.row(r), kShown[r]);
    }
    QCOMPARE(m.con->callsSent(), calls + 1);
    QCOMPARE(m.con->readsAhead(), 0);
    const int designations[] = {25, 26, 27, 29, 30, 31};
    QStringList expected;
    for (int r = 1; r < kShown.size(); ++r)
        expected << readsOf(designations[r], r % 3 == 1 ? 4 : 3,
                            r % 3 == 1 ? QStringLiteral("'B'''") : QStringLiteral("'BI'"));
    QCOMPARE(recording.reads, expected);

    // Shown again, nothing is read; read again after a change, each row shows it.
    {
        const auto paint = m.ds().readingRows(0, int(kShown.size()));
        QCOMPARE(m.con->callsSent(), calls + 1);
    }
    m.fx.exec("UPDATE NM_JEDES SET NOM_JEDE = 'Asesor nuevo' WHERE COD_JEDE = 29");
    m.ds().setShownRows(&m.grid, 0, 0);
    m.ds().setShownRows(&m.grid, 0, int(kShown.size()));
    {
        const auto paint = m.ds().readingRows(0, int(kShown.size()));
        QCOMPARE(m.row(3), QStringLiteral("Asesor nuevo/Arbol/101:Uno,102:Dos"));
    }
}

void TstScreenAhead::whatEndsTheReadsAhead_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("ends"); // else the screen's answer, read before the change, shows

    QTest::newRow("nothing: the screen goes on") << "" << false;
    QTest::newRow("the screen is done") << "screen done" << true;
    QTest::newRow("a write of this client") << "write" << true;
    QTest::newRow("a method of the server") << "method" << true;
    QTest::newRow("a refresh") << "refresh" << true;
    QTest::newRow("the assignments closed and opened") << "reopen" << true;
    QTest::newRow("a new login") << "login" << true;
}

// Row 1 is read, so every answer of the screen is in; then another client renames row 3's
// designation, the event happens, and row 3 is calculated.
void TstScreenAhead::whatEndsTheReadsAhead()
{
    QFETCH(QString, event);
    QFETCH(bool, ends);
    Module m;
    m.start();
    m.open();
    data::ClientDataSet other;
    other.setRemoteServer(m.con.get());
    other.setProviderName(QStringLiteral("DtsPNmAdesi"));
    other.setCommandText(QStringLiteral("SELECT * FROM NM_ADESI WHERE COD_JEDE = 31"));
    other.open();
    auto paint =
        std::make_unique<data::ClientDataSet::RowsAhead>(m.ds().readingRows(0, int(kShown.size())));
    QCOMPARE(m.row(1), kShown[1]);
    QVERIFY(m.con->readsAhead() > 0);
    m.fx.exec("UPDATE NM_JEDES SET NOM_JEDE = 'Asesor nuevo' WHERE COD_JEDE = 29");
    if (event == "screen done") {
        paint.reset();
    } else if (event == "write") {
        other.edit();
        other.fieldByName(QStringLiteral("ACT_ESTA"))->setAsString(QStringLiteral("M"));
        other.post();
        QCOMPARE(other.applyUpdates(0), 0);
    } else if (event == "method") {
        QVariantList args;
        QVERIFY(m.con->invoke(QStringLiteral("BuscarFechaServidor"), args).isValid());
    } else if (event == "refresh") {
        m.ds().refresh();
    } else if (event == "reopen") {
        m.ds().close();
        m.open();
    } else if (event == "login") {
        m.con->close();
        m.con->open();
    }
    QCOMPARE(m.con->readsAhead() == 0, ends);
    QCOMPARE(m.row(3), ends ? QStringLiteral("Asesor nuevo/Arbol/101:Uno,102:Dos") : kShown[3]);
    paint.reset();
    QCOMPARE(m.con->readsAhead(), 0);
}

void TstScreenAhead::aReadAheadThatFailsIsItsCalculationsError_data()
{
    QTest::addColumn<QString>("break_"); // a column the statement of one step reads
    QTest::addColumn<QString>("shown");  // what row 1 shows: its values set before the failure

    QTest::newRow("designation") << "ALTER TABLE NM_JEDES RENAME COLUMN NOM_JEDE TO NOM_CARGO"
                                 << "//";
    QTest::newRow("tree name") << "ALTER TABLE GN_ARBOL RENAME COLUMN NOM_ARBO TO NOM_OTRO"
                               << "Subjefe//";
    QTest::newRow("level rows") << "ALTER TABLE GN_ANIVE RENAME COLUMN RMT_ANTE TO RMT_PADRE"
                                << "Subjefe/Arbol comilla/";
}

// Every row's calculation raises the error its read raised, the one the current record's
// calculation, which read alone, raised too.
void TstScreenAhead::aReadAheadThatFailsIsItsCalculationsError()
{
    QFETCH(QString, break_);
    QFETCH(QString, shown);
    Module m;
    m.start({break_.toStdString()});
    QString alone;
    try {
        m.open();
    } catch (const rtl::Error &e) {
        alone = e.message();
    }
    QVERIFY(!alone.isEmpty());
    m.ds().setShownRows(&m.grid, 0, int(kShown.size()));
    const quint64 calls = m.con->callsSent();
    {
        const auto paint = m.ds().readingRows(0, int(kShown.size()));
        for (int r = 1; r < kShown.size(); ++r) {
            QString error;
            try {
                m.ds().rowValue(r, m.dm->QryNmAdesiDtfNmbDesig->index());
            } catch (const rtl::Error &e) {
                error = e.message();
            }
            QCOMPARE(error, alone);
        }
        QCOMPARE(m.con->callsSent(), calls + 1);
        QCOMPARE(m.row(1), shown);
    }
    QCOMPARE(m.con->readsAhead(), 0);
    QVERIFY(!m.con->lost());
}

// The reads ahead are lost with the server: each calculation then reads on its own and raises the
// connection's message, and once the server is back the rows show their names.
void TstScreenAhead::aServerLostInTheMiddleOfAScreen()
{
    Module m;
    m.start({}, 1500);
    m.open();
    QCOMPARE(m.row(0), kShown[0]);
    m.fx.stop();
    {
        const auto paint = m.ds().readingRows(0, int(kShown.size()));
        for (int r : {1, 2}) {
            try {
                m.ds().rowValue(r, m.dm->QryNmAdesiDtfNmbDesig->index());
                QFAIL("a calculation without a server raised nothing");
            } catch (const rtl::ConnectionError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("No se pudo comunicar")),
                         qPrintable(e.message()));
            }
            QVERIFY(m.con->lost());
        }
    }
    QCOMPARE(m.con->readsAhead(), 0);
    m.fx.restart();
    SDCOMConnection::Settings s = m.con->settings();
    s.server = QString::fromStdString(m.fx.address());
    m.con->setSettings(s);
    m.ds().recalculate();
    {
        const auto paint = m.ds().readingRows(0, int(kShown.size()));
        for (int r = 0; r < kShown.size(); ++r)
            QCOMPARE(m.row(r), kShown[r]);
    }
}

// The same codes in another company: one screen, and each row reads its own company's names.
void TstScreenAhead::rowsOfTwoCompaniesShowTheirOwnNames()
{
    Module m;
    m.start({"INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) "
             "VALUES (2, 3, 'BI', 'Arbol dos', 'S')",
             "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) "
             "VALUES (2, 'D', 25, 'Jefe dos'), (2, 'D', 26, 'Subjefe dos')",
             "INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, COD_NIVE, "
             "NUM_NIVE) VALUES (2, 3, 'BI', 1, NULL, 201, 1)",
             "INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, NOM_NIVE) "
             "VALUES (2, 3, 'BI', 201, 1, 'Uno dos')",
             "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, COD_JEDE, "
             "COD_ARBO, IDE_ARBO, RMT_ANIV) VALUES "
             "('PRUEBA', '2024-01-02 08:00:00', 'A', 2, 'D', 25, 3, 'BI', 1), "
             "('PRUEBA', '2024-01-02 08:00:00', 'A', 2, 'D', 26, 3, 'BI', 1)"},
            5000, {1, 2});
    m.dm->QryNmAdesi->setCommandText(
        QStringLiteral("SELECT * FROM NM_ADESI WHERE COD_JEDE IN (25, 26) ORDER BY COD_JEDE, "
                       "COD_EMPR"));
    m.ds().open();
    m.ds().setShownRows(&m.grid, 0, 4);
    QCOMPARE(m.ds().recordCount(), 4);
    const quint64 calls = m.con->callsSent();
    QStringList shown;
    {
        const auto paint = m.ds().readingRows(0, 4);
        for (int r = 0; r < 4; ++r)
            shown << m.row(r);
    }
    QCOMPARE(m.con->callsSent(), calls + 1);
    QCOMPARE(shown,
             (QStringList {kShown[0], "Jefe dos/Arbol dos/201:Uno dos", kShown[1],
                           "Subjefe dos/Arbol dos/201:Uno dos"}));
}

ZUV_TEST_MAIN(QCoreApplication, TstScreenAhead)
#include "tst_screenahead.moc"
