// The calculated fields show what the database holds now: after a write by another client of the
// database or through another server instance, the next calculation of the record shows it.
// Built twice: on SQLite, and with ZUV_TEST_POSTGRES on the cluster of $ZUV_PG_DSN (skipped when
// there is none), each time with two server instances on one database.
#include "ModuleClient.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <data/DataSource.h>
#include <ui/Application.h>
#include <ui/DBGrid.h>

#include <QApplication>
#include <QtTest>

#include <ServerFixture.h>
#include <TestDatabase.h>

#include <memory>

namespace {

// A data module logged in on one server instance.
struct Client
{
    std::unique_ptr<SDCOMConnection> con;
    std::unique_ptr<TDtmNmAdesi> dm;

    explicit Client(const std::string &address)
    {
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(address);
        s.alias = QStringLiteral("main");
        s.deadlineMs = 10000;
        connectModule(s, con, dm);
    }

    // Reads the assignments again, which calculates the current record again.
    QString shown()
    {
        dm->QryNmAdesi->close();
        dm->QryNmAdesi->open();
        QStringList levels;
        for (int n = 1; n <= 7; ++n) {
            data::Field *nom = dm->QryNmAdesi->fieldByName(QStringLiteral("DtfNmbNiv%1").arg(n));
            if (!nom->isNull())
                levels << nom->asString();
        }
        return dm->QryNmAdesiDtfNmbDesig->asString() + QLatin1Char('/')
            + dm->QryNmAdesiDtfNmbArbol->asString() + QLatin1Char('/')
            + levels.join(QLatin1Char(','));
    }
};

} // namespace

class TstFreshCalc : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void nextCalculationShowsTheWrite_data();
    void nextCalculationShowsTheWrite();
    void rowScrolledBackIntoViewShowsTheWrite();
    void cleanupTestCase();

private:
    ServerFixture m_fx;
    std::unique_ptr<Client> m_first;  // reads through the first instance
    std::unique_ptr<Client> m_second; // writes through the second
};

void TstFreshCalc::initTestCase()
{
    ServerFixture::Options o;
    o.postgres = kPostgres;
    o.logLevel = "warn";
    o.companies = {{1, "PRUEBA", "Empresa de Prueba"}};
    o.users = {{"PRUEBA", "clave-prueba", "A", {1}}};
    o.sql = {
        "INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) "
        "VALUES (1, 3, 'BI', 'Arbol', 'S')",
        "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, 'D', 25, 'Jefe')",
        "INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, COD_NIVE, "
        "NUM_NIVE)"
        " VALUES (1, 3, 'BI', 1, NULL, 101, 1), (1, 3, 'BI', 2, 1, 102, 2),"
        " (1, 3, 'BI', 3, 2, 103, 3)",
        "INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, NOM_NIVE) "
        "VALUES (1, 3, 'BI', 101, 1, 'Uno'), (1, 3, 'BI', 102, 2, 'Dos'), "
        "(1, 3, 'BI', 103, 3, 'Tres')",
        "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, COD_JEDE, "
        "COD_ARBO, IDE_ARBO, RMT_ANIV) "
        "VALUES ('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', 25, 3, 'BI', 3)",
    };
    m_fx.start(o);
    const std::string second = m_fx.startSecondInstance();
    ui::Application::instance().setTag(1);
    m_first = std::make_unique<Client>(m_fx.address());
    m_second = std::make_unique<Client>(second);
    QCOMPARE(m_first->shown(), QStringLiteral("Jefe/Arbol/Uno,Dos,Tres"));
}

void TstFreshCalc::cleanupTestCase()
{
    m_first.reset();
    m_second.reset();
}

// Each row builds on the rows before it.
void TstFreshCalc::nextCalculationShowsTheWrite_data()
{
    QTest::addColumn<QString>("direct"); // SQL of another client of the database
    QTest::addColumn<int>("moveToNode"); // else: the second instance moves the record
    QTest::addColumn<QString>("expected");

    QTest::newRow("level renamed by another client")
        << "UPDATE GN_NIVEL SET NOM_NIVE = 'Dos bis' WHERE COD_NIVE = 102" << 0
        << "Jefe/Arbol/Uno,Dos bis,Tres";
    QTest::newRow("designation renamed by another client")
        << "UPDATE NM_JEDES SET NOM_JEDE = 'Jefa' WHERE COD_JEDE = 25" << 0
        << "Jefa/Arbol/Uno,Dos bis,Tres";
    QTest::newRow("tree renamed by another client")
        << "UPDATE GN_ARBOL SET NOM_ARBO = 'Arbol nuevo' WHERE COD_ARBO = 3" << 0
        << "Jefa/Arbol nuevo/Uno,Dos bis,Tres";
    QTest::newRow("node added above by another client")
        << "INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, COD_NIVE, "
           "NUM_NIVE) VALUES (1, 3, 'BI', 4, 3, 104, 4);"
           "INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, NOM_NIVE) "
           "VALUES (1, 3, 'BI', 104, 4, 'Cuatro')"
        << 0 << "Jefa/Arbol nuevo/Uno,Dos bis,Tres";
    QTest::newRow("record moved through the other instance")
        << QString() << 4 << "Jefa/Arbol nuevo/Uno,Dos bis,Tres,Cuatro";
    QTest::newRow("level removed by another client") << "DELETE FROM GN_NIVEL WHERE COD_NIVE = 101"
                                                     << 0 << "Jefa/Arbol nuevo/Dos bis,Tres,Cuatro";
    QTest::newRow("record moved back through the other instance")
        << QString() << 2 << "Jefa/Arbol nuevo/Dos bis";
}

void TstFreshCalc::nextCalculationShowsTheWrite()
{
    QFETCH(QString, direct);
    QFETCH(int, moveToNode);
    QFETCH(QString, expected);
    // Asked once more before the write, so that the first instance holds the answers.
    m_first->shown();
    if (moveToNode) {
        TDtmNmAdesi &dm = *m_second->dm;
        dm.QryNmAdesi->close();
        dm.QryNmAdesi->open();
        dm.QryNmAdesi->edit();
        dm.QryNmAdesiRMT_ANIV->setAsInteger(moveToNode);
        dm.QryNmAdesi->post();
        QCOMPARE(dm.QryNmAdesi->applyUpdates(0), 0);
    } else {
        m_fx.exec(direct.toStdString());
    }
    QCOMPARE(m_first->shown(), expected);
}

// A grid keeps the values of the rows it shows; a row that left the view and comes back is read
// again, and shows what the server holds by then.
void TstFreshCalc::rowScrolledBackIntoViewShowsTheWrite()
{
    std::string jedes = "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES ";
    std::string adesi = "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, "
                        "COD_JEDE, COD_ARBO, IDE_ARBO, RMT_ANIV) VALUES ";
    for (int j = 100; j < 160; ++j) {
        const std::string sep = j > 100 ? "," : "";
        jedes += sep + "(1, 'D', " + std::to_string(j) + ", 'Cargo " + std::to_string(j) + "')";
        adesi += sep + "('PRUEBA', '2024-01-02 08:00:00', 'A', 1, 'D', " + std::to_string(j)
            + ", 3, 'BI', 2)";
    }
    m_fx.exec(jedes + ";" + adesi);

    TDtmNmAdesi &dm = *m_first->dm;
    dm.QryNmAdesi->close();
    dm.QryNmAdesi->open();
    QCOMPARE(dm.QryNmAdesi->recordCount(), 61);
    data::DataSource source;
    source.setDataSet(dm.QryNmAdesi);
    ui::DBGrid grid;
    grid.setDataSource(&source);
    grid.resize(600, 300);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const int column = grid.dataModel()->columnOfField(QStringLiteral("DtfNmbDesig"));
    QVERIFY(column >= 0);
    // Not the current record: that one is a buffer of its own.
    int row = 0;
    while (dm.QryNmAdesi->rowValue(row, dm.QryNmAdesiCOD_JEDE->index()).toInt() != 100)
        ++row;
    QVERIFY(row != dm.QryNmAdesi->currentRow());
    const auto shownName = [&] {
        grid.grab(); // paints the rows in view, reading those not held
        return grid.dataModel()->data(grid.dataModel()->index(row, column)).toString();
    };
    QCOMPARE(shownName(), QStringLiteral("Cargo 100"));
    QVERIFY(grid.rowAt(grid.viewport()->height() - 1) > row);
    QVERIFY(grid.rowAt(grid.viewport()->height() - 1) < 50);

    // Repainting the rows in view calculates nothing again.
    const quint64 calculated = dm.QryNmAdesi->calculationCount();
    QCOMPARE(shownName(), QStringLiteral("Cargo 100"));
    QCOMPARE(dm.QryNmAdesi->calculationCount(), calculated);

    grid.scrollToBottom();
    grid.grab();
    QVERIFY(grid.rowAt(0) > row);
    m_fx.exec("UPDATE NM_JEDES SET NOM_JEDE = 'Cargo cien' WHERE COD_JEDE = 100");
    grid.scrollToTop();
    QCOMPARE(shownName(), QStringLiteral("Cargo cien"));
    source.setDataSet(nullptr);
}

ZUV_TEST_MAIN(QApplication, TstFreshCalc)
#include "tst_freshcalc.moc"
