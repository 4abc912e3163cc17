/*
 * Pins down how a string list turns into comma text and back, and how it splits and joins lines.
 * The reading and writing tables are separate because several texts give the same items, while a
 * list is written in one form only. The round trip then joins both directions on items that need
 * care.
 */
#include <rtl/StringList.h>

#include <QTest>

class tst_StringList : public QObject
{
    Q_OBJECT
private slots:
    void setCommaText_data();
    void setCommaText();
    void commaText_data();
    void commaText();
    void commaTextRoundTrip();
    void text();
};

void tst_StringList::setCommaText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("empty") << "" << QStringList {};
    QTest::newRow("blanks only") << " \t \r\n" << QStringList {};
    QTest::newRow("blank separates") << "a b" << QStringList {"a", "b"};
    QTest::newRow("blanks around comma") << "a , b" << QStringList {"a", "b"};
    QTest::newRow("empty between commas") << "a,,b" << QStringList {"a", "", "b"};
    QTest::newRow("leading comma") << ",a" << QStringList {"", "a"};
    QTest::newRow("trailing comma") << "a," << QStringList {"a", ""};
    // A comma adds a closing empty item only as the very last character. Here a blank follows it,
    // so the result is one item, against two for "a,".
    QTest::newRow("comma not last") << "a, " << QStringList {"a"};
    QTest::newRow("lone comma") << "," << QStringList {"", ""};
    QTest::newRow("quoted with blank") << "\"x y\",z" << QStringList {"x y", "z"};
    QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\"" << QStringList {"say \"hi\""};
    // A closing quote ends the item even with no separator after it, so the rest starts a new one.
    QTest::newRow("text after closing quote") << "\"ab\"cd" << QStringList {"ab", "cd"};
    // A quote opens a quoted item only at the item's start; later in a word it is an ordinary
    // character.
    QTest::newRow("quote inside a word") << "ab\"cd\"" << QStringList {"ab\"cd\""};
    QTest::newRow("unclosed quote") << "\"ab" << QStringList {"ab"};
    // The literal is split because a hex escape takes every hex digit that follows: "\x1fa" would
    // be read as one character.
    QTest::newRow("control characters before an item") << "\x01\x1f"
                                                          "a"
                                                       << QStringList {"a"};
    QTest::newRow("paths of a server answer")
        << "C:\\Prog\\A.exe,\"C:\\Program Files\\B.exe\",C:\\C.exe"
        << QStringList {"C:\\Prog\\A.exe", "C:\\Program Files\\B.exe", "C:\\C.exe"};
}

void tst_StringList::setCommaText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    // The list starts with an item so that a parse that appends instead of replacing fails, in the
    // rows expecting no items too.
    rtl::StringList list {QStringLiteral("previo")};
    list.setCommaText(text);
    QCOMPARE(list.lines(), items);
}

void tst_StringList::commaText_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty list") << QStringList {} << "";
    // A lone empty item needs the quotes, since an empty text reads back as no items.
    QTest::newRow("one empty item") << QStringList {""} << "\"\"";
    QTest::newRow("plain items") << QStringList {"a", "b"} << "a,b";
    QTest::newRow("blank quoted") << QStringList {"x y", "z"} << "\"x y\",z";
    QTest::newRow("quote doubled") << QStringList {"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("comma quoted") << QStringList {"a,b"} << "\"a,b\"";
    QTest::newRow("control character quoted") << QStringList {"a\tb"} << "\"a\tb\"";
    QTest::newRow("empty among others") << QStringList {"a", "", "b"} << "a,,b";
}

void tst_StringList::commaText()
{
    QFETCH(QStringList, items);
    QFETCH(QString, text);
    QCOMPARE(rtl::StringList(items).commaText(), text);
}

void tst_StringList::commaTextRoundTrip()
{
    const QStringList items {"", "a b", "\"", ",", "x", "\t", "ñandú"};
    rtl::StringList back;
    back.setCommaText(rtl::StringList(items).commaText());
    QCOMPARE(back.lines(), items);
}

void tst_StringList::text()
{
    rtl::StringList list;
    // CR LF, LF and CR each end a line, and the final break adds no fifth item. Writing uses CR LF
    // after each item, the last included.
    list.setText(QStringLiteral("a\r\nb\nc\rd\r\n"));
    QCOMPARE(list.lines(), QStringList({"a", "b", "c", "d"}));
    QCOMPARE(list.text(), QStringLiteral("a\r\nb\r\nc\r\nd\r\n"));
}

QTEST_APPLESS_MAIN(tst_StringList)
#include "tst_stringlist.moc"
