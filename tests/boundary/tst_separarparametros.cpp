/*
 * Checks how SepararParametros() splits a parameter text into words and quoted phrases, stores
 * them in Ugnnorma::gSlParams and writes the first entry that begins with AND back into the
 * variable it was given. Each data row holds an input, the list it must leave and the text it must
 * hand back, which is empty when there is no such entry. The list is global to the process, so
 * cleanup() drops it after each test and data row. The function needs no application object, and
 * the test runs without one.
 */
#include <ZUvOzuri/SepararParametros.h>

#include <suite/context/Ugnnorma.h>

#include <rtl/StringList.h>

#include <QTest>

class tst_SepararParametros : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { Ugnnorma::setParams(nullptr); }

    void split_data();
    void split();
    void replacesTheEarlierList();
    void longTextIsParsedWhole();
};

void tst_SepararParametros::split_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("text");

    const QString q = QStringLiteral("\"");
    QTest::newRow("runs of spaces give no empty entries")
        << "COD_EMPR   COD_JEDE" << QStringList {"COD_EMPR", "COD_JEDE"} << "";
    QTest::newRow("quoted AND condition lifted out")
        << "NM_ADESI " + q + "AND COD_EMPR = 1" + q + " COD_JEDE"
        << QStringList {"NM_ADESI", "COD_JEDE"} << "AND COD_EMPR = 1";
    QTest::newRow("unquoted AND is a word of its own")
        << "NM_ADESI AND COD_JEDE" << QStringList {"NM_ADESI", "COD_JEDE"} << "AND";
    // Both AND entries leave the list, but just the first is handed back, in the case it was
    // written in.
    QTest::newRow("first of two AND entries stays, case kept") << q + "and COD_EMPR = 1" + q + " "
            + q + "AND COD_JEDE = 2" + q << QStringList {} << "and COD_EMPR = 1";
    QTest::newRow("three AND entries, all leave the list") << "COD_EMPR " + q + "AND TIP_JEDE" + q
            + " " + q + "AND IDE_ARBO" + q + " " + q + "AND CAP_FIJA"
            + q << QStringList {"COD_EMPR"} << "AND TIP_JEDE";
    QTest::newRow("AND followed by letters qualifies") << "ANDREA" << QStringList {} << "ANDREA";
    QTest::newRow("mixed case aNd qualifies") << "X aNdY" << QStringList {"X"} << "aNdY";
    // A space at the very start closes an empty word, while further spaces in a run add nothing.
    QTest::newRow("leading space gives an empty entry")
        << " COD_EMPR" << QStringList {"", "COD_EMPR"} << "";
    // The lone quote yields an empty entry, and what follows it is split as plain words.
    QTest::newRow("opening quote without closing one")
        << q + "COD_EMPR COD_JEDE" << QStringList {"", "COD_EMPR", "COD_JEDE"} << "";
    QTest::newRow("empty quotes") << q + q + " COD_EMPR" << QStringList {"", "COD_EMPR"} << "";
    QTest::newRow("quoted text keeps inner spaces, trimmed at its ends")
        << "  " + q + "  COD_EMPR   COD_JEDE  " + q + "  "
        << QStringList {"", "COD_EMPR   COD_JEDE"} << "";
    QTest::newRow("tab does not separate words")
        << "COD_EMPR\tCOD_JEDE NM_ADESI" << QStringList {"COD_EMPR\tCOD_JEDE", "NM_ADESI"} << "";
    QTest::newRow("single quote character") << q << QStringList {""} << "";
    QTest::newRow("adjacent quotes close and reopen")
        << q + "a" + q + q + "b" + q << QStringList {"a", "b"} << "";
    // A quote opens a phrase at the start of a word; here it follows ab and is an ordinary
    // character.
    QTest::newRow("quote inside a word is literal")
        << "ab" + q + "cd ef" << QStringList {"ab" + q + "cd", "ef"} << "";
    QTest::newRow("leading tab trimmed from the first word")
        << "\tCOD_EMPR" << QStringList {"COD_EMPR"} << "";
    QTest::newRow("blanks only inside quotes give an empty entry")
        << q + "   " + q << QStringList {""} << "";
}

void tst_SepararParametros::split()
{
    QFETCH(QString, params);
    QFETCH(QStringList, list);
    QFETCH(QString, text);

    // A copy, because the call overwrites its argument with the AND text.
    QString variable = params;
    SepararParametros(variable);
    QVERIFY(Ugnnorma::gSlParams);
    QCOMPARE(Ugnnorma::gSlParams->lines(), list);
    QCOMPARE(variable, text);
}

void tst_SepararParametros::replacesTheEarlierList()
{
    // The suite frees the replaced list (the sanitizer build reports a leak otherwise).
    QString first = QStringLiteral("A B");
    SepararParametros(first);
    rtl::StringList *earlier = Ugnnorma::gSlParams;
    QString second = QStringLiteral("C");
    SepararParametros(second);
    // Different addresses prove a new list because it is created before the earlier one is freed;
    // otherwise the address could be used again.
    QVERIFY(Ugnnorma::gSlParams != earlier);
    QCOMPARE(Ugnnorma::gSlParams->lines(), QStringList {"C"});
}

void tst_SepararParametros::longTextIsParsedWhole()
{
    // Far beyond 32,767 characters: nothing is cut and nothing wraps around.
    QStringList words;
    for (int i = 0; i < 20000; ++i)
        words << QStringLiteral("W%1").arg(i);
    QString text = words.join(QLatin1Char(' ')) + QStringLiteral(" \"AND ULTIMO\"");
    // W0 to W19999 take 108,890 characters, the spaces between them 19,999 and the quoted ending
    // with its space 13, which makes 128,902.
    QVERIFY(text.size() > 100000);
    SepararParametros(text);
    QCOMPARE(Ugnnorma::gSlParams->count(), 20000);
    QCOMPARE(Ugnnorma::gSlParams->lines().last(), QStringLiteral("W19999"));
    QCOMPARE(text, QStringLiteral("AND ULTIMO"));
}

QTEST_APPLESS_MAIN(tst_SepararParametros)
#include "tst_separarparametros.moc"
