/*
 * Runs the string helpers of rtl over tables of inputs: trimming, SQL quoting, case, search
 * folding, integer parsing and splitting. Valid and invalid integers have separate tables, because
 * each is checked through both the throwing and the non-throwing function, which have to agree.
 * The folding cases come from a file found through an environment variable, so that test needs
 * ZUV_SOURCE_DIR set; the other tables are written here.
 */
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>

#include <QFile>
#include <QTest>

class tst_Strings : public QObject
{
    Q_OBJECT
private slots:
    void trim_data();
    void trim();
    void quotedStr_data();
    void quotedStr();
    void upperCaseAscii();
    void foldForSearch_data();
    void foldForSearch();
    void strToInt_data();
    void strToInt();
    void strToIntError_data();
    void strToIntError();
    void splitLimit_data();
    void splitLimit();
};

void tst_Strings::trim_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("blanks only") << " \t\n"
                                 << ""
                                 << ""
                                 << "";
    // Codes 0 to 32 go, but only from the ends: the blank between a and b stays. The zero is added
    // as a QChar because inside a plain literal it would end the text.
    QTest::newRow("codes 0 to 32") << QString(QChar(0)) + "\x01 a b\x1f "
                                   << "a b"
                                   << "a b\x1f " << QString(QChar(0)) + "\x01 a b";
    // The limit is the code and not the Unicode class: 160, the no-break space, is above 32 and is
    // kept on both sides.
    QTest::newRow("127 and 160 stay")
        << QString(QChar(127)) + "a" + QChar(160) << QString(QChar(127)) + "a" + QChar(160)
        << QString(QChar(127)) + "a" + QChar(160) << QString(QChar(127)) + "a" + QChar(160);
}

void tst_Strings::trim()
{
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QCOMPARE(rtl::trim(text), trimmed);
    QCOMPARE(rtl::trimLeft(text), left);
    QCOMPARE(rtl::trimRight(text), right);
}

void tst_Strings::quotedStr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << "abc"
                           << "'abc'";
    QTest::newRow("inner quote") << "O'Brien"
                                 << "'O''Brien'";
    QTest::newRow("empty") << ""
                           << "''";
    // Two quotes are doubled to four, and the enclosing pair makes six.
    QTest::newRow("only quotes") << "''"
                                 << "''''''";
    QTest::newRow("injection attempt stays one literal") << "x' OR '1'='1"
                                                         << "'x'' OR ''1''=''1'";
}

void tst_Strings::quotedStr()
{
    QFETCH(QString, text);
    QFETCH(QString, quoted);
    QCOMPARE(rtl::quotedStr(text), quoted);
}

void tst_Strings::upperCaseAscii()
{
    // Only a to z change. The ñ stays in lower case, which a Unicode conversion would not give.
    QCOMPARE(rtl::upperCaseAscii(QStringLiteral("año and")), QStringLiteral("AñO AND"));
}

void tst_Strings::foldForSearch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QFile cases(qEnvironmentVariable("ZUV_SOURCE_DIR") + "/tests/fixture/fold-cases.tsv");
    // A table that can't be opened fails the test and names the path, instead of passing with no
    // rows. With the variable unset the path starts at the root folder.
    QVERIFY2(cases.open(QIODevice::ReadOnly), qPrintable(cases.fileName()));
    for (const QString &line : QString::fromUtf8(cases.readAll()).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        // Skips comment lines and lines without exactly one tab, such as the empty piece after the
        // last line break.
        if (line.startsWith(QLatin1Char('#')) || parts.size() != 2)
            continue;
        QTest::newRow(qPrintable(parts[0])) << parts[0] << parts[1];
    }
}

// The server's FOLD_TEXT reads the same table.
void tst_Strings::foldForSearch()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(rtl::foldForSearch(text), folded);
}

void tst_Strings::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "800" << 800;
    QTest::newRow("negative") << "-42" << -42;
    QTest::newRow("plus sign") << "+7" << 7;
    QTest::newRow("leading blanks") << "  \t12" << 12;
    QTest::newRow("max") << "2147483647" << 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit an int, so the negated literal would
    // have a wider type.
    QTest::newRow("min") << "-2147483648" << int(-2147483647 - 1);
    QTest::newRow("hex dollar") << "$FF" << 255;
    QTest::newRow("hex 0x") << "0x1a" << 26;
    QTest::newRow("hex 0X negative") << "-0X10" << -16;
    // Hex digits fill a 32-bit pattern, so eight F give -1 and not an overflow. A ninth digit, as
    // in "$100000000" of the error table, is refused.
    QTest::newRow("hex full pattern") << "$FFFFFFFF" << -1;
    QTest::newRow("leading zeros") << "007" << 7;
}

void tst_Strings::strToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(rtl::strToInt(text), value);
    int tried = 0;
    QVERIFY(rtl::tryStrToInt(text, &tried));
    QCOMPARE(tried, value);
}

void tst_Strings::strToIntError_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("letters") << "abc";
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    // Blanks are skipped before the number but not after it.
    QTest::newRow("trailing blank") << "12 ";
    QTest::newRow("sign only") << "-";
    QTest::newRow("separator") << "1.000";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("above max") << "2147483648";
    QTest::newRow("below min") << "-2147483649";
    // Longer than a 64-bit integer can hold, so a parser that wraps around or relies on a wider
    // type for its range check is caught.
    QTest::newRow("far beyond 64 bits") << "99999999999999999999999";
    QTest::newRow("hex beyond 32 bits") << "$100000000";
    QTest::newRow("hex prefix only") << "0x";
    QTest::newRow("dollar only") << "$";
    QTest::newRow("hex digit in decimal") << "12a";
}

void tst_Strings::strToIntError()
{
    QFETCH(QString, text);
    // A value that no row could produce by chance: a failed parse must leave the caller's variable
    // as it was.
    int tried = 12345;
    QVERIFY(!rtl::tryStrToInt(text, &tried));
    QCOMPARE(tried, 12345);
    try {
        rtl::strToInt(text);
        // Reached only when nothing was thrown; QFAIL records the failure and returns.
        QFAIL("no error raised");
    } catch (const rtl::ConversionError &e) {
        // The message quotes the text exactly as given, blanks included.
        QCOMPARE(e.message(), QStringLiteral("'%1' no es un valor entero válido").arg(text));
    }
}

void tst_Strings::splitLimit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("two parts") << "a;b" << 2 << QStringList {"a", "b"};
    // The limit counts parts and not cuts: 2 cuts once, at the first separator, and the last part
    // keeps the others.
    QTest::newRow("rest kept") << "1;2;3" << 2 << QStringList {"1", "2;3"};
    QTest::newRow("no separator") << "1.0" << 2 << QStringList {"1.0"};
    QTest::newRow("empty text") << "" << 2 << QStringList {""};
    QTest::newRow("trailing separator") << "7;" << 2 << QStringList {"7", ""};
    QTest::newRow("leading separator") << ";d" << 2 << QStringList {"", "d"};
    QTest::newRow("limit one") << "a;b" << 1 << QStringList {"a;b"};
    // Zero lifts the limit, and the empty part between two separators is kept.
    QTest::newRow("no limit") << "a;b;;c" << 0 << QStringList {"a", "b", "", "c"};
}

void tst_Strings::splitLimit()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QStringList, parts);
    QCOMPARE(rtl::splitLimit(text, QLatin1Char(';'), limit), parts);
}

QTEST_APPLESS_MAIN(tst_Strings)
#include "tst_strings.moc"
