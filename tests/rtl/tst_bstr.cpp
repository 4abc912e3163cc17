/*
 * Checks the length-prefixed UTF-16 strings of rtl through their functions and by reading the raw
 * memory around the pointer. Tests that watch for leaks take the live count first and compare
 * against it after freeing, so they don't depend on what was alive before. The counted strings get
 * a shorter check of their length, text, closing zero and handling of null.
 */
#include <rtl/Bstr.h>
#include <rtl/CountedString.h>

#include <QTest>

#include <cstring>

class tst_Bstr : public QObject
{
    Q_OBJECT
private slots:
    void allocLengthFree_data();
    void allocLengthFree();
    void nullIsEmpty();
    void embeddedZeroKept();
    void assignFreesTheOldValue();
    void countedString();
};

void tst_Bstr::allocLengthFree_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("ascii") << "DAzArovaBD.DAzArova";
    QTest::newRow("accents and astral") << QString::fromUtf8("Nómina 😀");
}

void tst_Bstr::allocLengthFree()
{
    QFETCH(QString, text);
    const auto live = rtl::bstrLiveCount();
    BSTR b = rtl::bstrAlloc(text);
    // An empty text must also give a real allocation: the "empty" row passes here and counts as
    // one live string.
    QVERIFY(b);
    QCOMPARE(rtl::bstrLiveCount(), live + 1);
    QCOMPARE(rtl::bstrLength(b), uint32_t(text.size()));
    QCOMPARE(rtl::bstrByteLength(b), uint32_t(text.size() * 2));
    std::uint32_t prefix = 0;
    // The byte count lies in the four bytes before the first character, and memcpy reads it
    // without aliasing trouble. "Nómina 😀" is 9 UTF-16 units, as the emoji takes two, so the
    // prefix is 18.
    std::memcpy(&prefix, reinterpret_cast<const char *>(b) - 4, 4);
    QCOMPARE(prefix, uint32_t(text.size() * 2));
    QCOMPARE(b[text.size()], u'\0');
    QCOMPARE(rtl::bstrToString(b), text);
    rtl::bstrFree(b);
    QCOMPARE(rtl::bstrLiveCount(), live);
}

void tst_Bstr::nullIsEmpty()
{
    const auto live = rtl::bstrLiveCount();
    QCOMPARE(rtl::bstrLength(nullptr), 0u);
    QCOMPARE(rtl::bstrByteLength(nullptr), 0u);
    QVERIFY(rtl::bstrToString(nullptr).isEmpty());
    rtl::bstrFree(nullptr);
    QCOMPARE(rtl::bstrLiveCount(), live);
}

void tst_Bstr::embeddedZeroKept()
{
    // The length comes from the prefix, not from a terminating zero.
    const char16_t chars[] = {u'a', u'\0', u'b'};
    BSTR b = rtl::bstrAlloc(chars, 3);
    QCOMPARE(rtl::bstrLength(b), 3u);
    QCOMPARE(rtl::bstrToString(b), QStringView(chars, 3).toString());
    rtl::bstrFree(b);
    // A null source with a length gives that many zero characters.
    BSTR zeros = rtl::bstrAlloc(nullptr, 2);
    QCOMPARE(rtl::bstrToString(zeros), QString(2, QChar(0)));
    rtl::bstrFree(zeros);
}

void tst_Bstr::assignFreesTheOldValue()
{
    const auto live = rtl::bstrLiveCount();
    BSTR variable = nullptr;
    rtl::bstrAssign(&variable, QStringLiteral("uno"));
    // This must free "uno"; otherwise the count below would be live + 2.
    rtl::bstrAssign(&variable, QStringLiteral("dos"));
    QCOMPARE(rtl::bstrToString(variable), QStringLiteral("dos"));
    QCOMPARE(rtl::bstrLiveCount(), live + 1);
    rtl::bstrFree(variable);
    QCOMPARE(rtl::bstrLiveCount(), live);
}

void tst_Bstr::countedString()
{
    const char16_t *s = rtl::counted::alloc(QStringLiteral("800"));
    QCOMPARE(rtl::counted::length(s), 3);
    QCOMPARE(rtl::counted::toString(s), QStringLiteral("800"));
    QCOMPARE(s[3], u'\0');
    rtl::counted::release(s);
    QCOMPARE(rtl::counted::length(nullptr), 0);
    QVERIFY(rtl::counted::toString(nullptr).isEmpty());
    rtl::counted::release(nullptr);
}

QTEST_APPLESS_MAIN(tst_Bstr)
#include "tst_bstr.moc"
