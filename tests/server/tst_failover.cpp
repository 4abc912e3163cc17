// Several servers on one PostgreSQL database, the client given the list: sessions spread over
// them, and when the server of a session dies the connection goes on with another, with no write
// lost or sent twice.
#include <suite/connection/SDCOMConnection.h>

#include <data/DataPacket.h>
#include <rtl/Exceptions.h>

#include <QSet>
#include <QtTest>

#include <AdesiDelta.h>
#include <ServerFixture.h>
#include <TestDatabase.h>

#include <cstdio>

namespace {

const QString kPassword = QStringLiteral("clave-de-prueba");
constexpr int kFirstJede = 1000;

} // namespace

class TstFailover : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        ServerFixture::Options o;
        o.demo = true;
        o.demoPassword = kPassword.toStdString();
        o.postgres = true;
        for (int j = kFirstJede; j < kFirstJede + 20; ++j)
            o.sql.push_back("INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES "
                            "(1, 'D', "
                            + std::to_string(j) + ", 'Cargo de prueba')");
        fx = std::make_unique<ServerFixture>();
        fx->start(o);
        fx->startSecondInstance();
        servers = QString::fromStdString(fx->instanceAddress(0) + "," + fx->instanceAddress(1));
    }
    void cleanup() { fx.reset(); }

    void sessionsSpreadOverTheServers()
    {
        QSet<QString> used;
        for (int i = 0; i < 24 && used.size() < 2; ++i) {
            SDCOMConnection c;
            c.setSettings(settings());
            c.open();
            used.insert(c.currentServer());
        }
        QCOMPARE(used.size(), 2);
    }

    void theSessionGoesOnWithTheOtherServer()
    {
        SDCOMConnection c;
        c.setSettings(settings());
        c.open();
        const QString first = c.currentServer();
        QList<int> answered;
        for (int j = kFirstJede; j < kFirstJede + 5; ++j) {
            QCOMPARE(c.applyUpdates("DtsPNmAdesi", adesiInsert(j, j), 0).applied, 1);
            answered.append(j);
        }
        fx->killInstance(first == QString::fromStdString(fx->instanceAddress(0)) ? 0 : 1);

        // The write that finds its server dead is refused, not sent again elsewhere.
        const int lost = kFirstJede + 5;
        bool refused = false;
        try {
            c.applyUpdates("DtsPNmAdesi", adesiInsert(lost, lost), 0);
        } catch (const rtl::ConnectionError &) {
            refused = true;
        }
        QVERIFY(refused);
        // A read moves the session to the other server with a fresh login.
        QCOMPARE(c.getRecords("DtsPTemporal", "SELECT COD_EMPR FROM GN_EMPRE", {}).rowCount(), 2);
        QVERIFY(!c.currentServer().isEmpty());
        QVERIFY(c.currentServer() != first);
        QCOMPARE(
            fx->scalar("SELECT COUNT(*) FROM NM_ADESI WHERE COD_JEDE = " + std::to_string(lost)),
            std::string("0"));
        for (int j = lost; j < kFirstJede + 10; ++j) {
            QCOMPARE(c.applyUpdates("DtsPNmAdesi", adesiInsert(j, j), 0).applied, 1);
            answered.append(j);
        }

        // Every answered write is there once, with its one history row; nothing else is.
        auto column = [&](const std::string &sql) {
            QList<int> out;
            for (const auto &row : fx->query(sql))
                out.append(std::stoi(row[0]));
            return out;
        };
        const std::string range = " WHERE COD_EMPR = 1 AND COD_JEDE >= "
            + std::to_string(kFirstJede) + " ORDER BY COD_JEDE";
        QCOMPARE(column("SELECT COD_JEDE FROM NM_ADESI" + range), answered);
        QCOMPARE(column("SELECT COD_JEDE FROM NM_HADESI" + range), answered);
    }

private:
    SDCOMConnection::Settings settings() const
    {
        SDCOMConnection::Settings s;
        s.server = servers;
        s.protocol = QStringLiteral("tcp");
        s.alias = QStringLiteral("main");
        s.user = QStringLiteral("JPEREZ");
        s.password = kPassword;
        return s;
    }

    std::unique_ptr<ServerFixture> fx;
    QString servers;
};

ZUV_TEST_MAIN(QCoreApplication, TstFailover)

#include "tst_failover.moc"
