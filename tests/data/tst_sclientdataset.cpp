// The suite's dataset builds the company statement the master form opens the main dataset with.
#include <suite/connection/SClientDataSet.h>

#include <rtl/Exceptions.h>

#include <QtTest>

class TstSClientDataSet : public QObject
{
    Q_OBJECT
private slots:
    void companyStatement_data();
    void companyStatement();
};

// Each row gives the table, statement lines, key and company that go in, and the exact text that
// must come out.
void TstSClientDataSet::companyStatement_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("from the main table") << "NM_ADESI" << QStringList {} << "COD_EMPR" << 1
                                         << "SELECT * FROM NM_ADESI WHERE COD_EMPR = 1";
    QTest::newRow("from the statement lines")
        << "NM_ADESI" << QStringList {"SELECT * FROM NM_ADESI"} << "COD_EMPR" << 12
        << "SELECT * FROM NM_ADESI WHERE COD_EMPR = 12";
    // The two lines are joined by one space, and the lower-case where counts as a WHERE: the
    // company condition follows with AND, and the given text keeps its case.
    QTest::newRow("statement with its WHERE")
        << "" << QStringList {"SELECT * FROM NM_ADESI", "where TIP_JEDE = 'D'"} << "COD_EMPR" << 2
        << "SELECT * FROM NM_ADESI where TIP_JEDE = 'D' AND COD_EMPR = 2";
    // NOWHERES holds the letters WHERE; taking them for the clause would append AND COD_EMPR = 3
    // to a statement without a WHERE.
    QTest::newRow("WHERE inside a longer word is no WHERE")
        << "" << QStringList {"SELECT * FROM NOWHERES"} << "COD_EMPR" << 3
        << "SELECT * FROM NOWHERES WHERE COD_EMPR = 3";
    QTest::newRow("negative company")
        << "T" << QStringList {} << "K" << -4 << "SELECT * FROM T WHERE K = -4";
    // The key becomes part of the statement unquoted: this one would read WHERE COD_EMPR = 1 OR 1
    // = 1 and select the rows of every company.
    QTest::newRow("key that is no identifier")
        << "NM_ADESI" << QStringList {} << "COD_EMPR = 1 OR 1" << 1 << "";
    QTest::newRow("table that is no identifier")
        << "NM_ADESI; DROP" << QStringList {} << "COD_EMPR" << 1 << "";
}

void TstSClientDataSet::companyStatement()
{
    QFETCH(QString, table);
    QFETCH(QStringList, sql);
    QFETCH(QString, key);
    QFETCH(int, company);
    QFETCH(QString, expected);
    SClientDataSet ds;
    ds.SMainTable = table;
    ds.SQL.setLines(sql);
    // A refusal is an exception, not an empty result, so these rows end here without a text to
    // compare.
    if (expected.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, ds.companyStatement(key, company));
        return;
    }
    QCOMPARE(ds.companyStatement(key, company), expected);
}

QTEST_GUILESS_MAIN(TstSClientDataSet)
#include "tst_sclientdataset.moc"
