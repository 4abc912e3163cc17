#include <rtl/DateTime.h>

#include <QTest>

#include <ctime>
#include <optional>
#include <vector>

class tst_DateTime : public QObject
{
    Q_OBJECT
private slots:
    void number_data();
    void number();
    void format_data();
    void format();
    void localMSecs_data();
    void localMSecs();
};

void tst_DateTime::number_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::newRow("day zero") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("1900-01-01 18:00") << 2.75 << QDateTime(QDate(1900, 1, 1), QTime(18, 0));
    QTest::newRow("2000-01-01 03:00") << 36526.125 << QDateTime(QDate(2000, 1, 1), QTime(3, 0));
    QTest::newRow("noon") << 45000.5 << QDateTime(QDate(2023, 3, 15), QTime(12, 0));
}

void tst_DateTime::number()
{
    QFETCH(double, number);
    QFETCH(QDateTime, dateTime);
    QCOMPARE(rtl::fromDateTimeNumber(number), dateTime);
    QCOMPARE(rtl::toDateTimeNumber(dateTime), number);
}

void tst_DateTime::format_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");
    QTest::newRow("letters ignore case") << "DD-mm-YYYY"
                                         << "05-03-2024";
    QTest::newRow("two-digit year") << "yy"
                                    << "24";
    QTest::newRow("quoted text copied") << "'Año' yyyy"
                                        << "Año 2024";
}

void tst_DateTime::format()
{
    QFETCH(QString, format);
    QFETCH(QString, text);
    QCOMPARE(rtl::formatDateTime(format, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), text);
}

void tst_DateTime::localMSecs_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("julyOffset"); // seconds east of UTC on 2024-07-01
    // Spring forward at 02:00 and back at 03:00; a change at midnight (the day starts at 01:00);
    // no changes at all.
    QTest::newRow("Madrid") << QByteArray("Europe/Madrid") << 7200;
    QTest::newRow("Santiago") << QByteArray("America/Santiago") << -14400;
    QTest::newRow("UTC") << QByteArray("UTC") << 0;
}

// The offset asked once a day gives every value what asking for each one gives, on the days the
// clocks change too, and before the epoch.
void tst_DateTime::localMSecs()
{
    QFETCH(QByteArray, zone);
    const QByteArray was = qgetenv("TZ");
    QFETCH(int, julyOffset);
    qputenv("TZ", zone);
    tzset();
    QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc(), julyOffset);
    std::vector<double> numbers = {0.0, -1.25, 2.75, 36526.125, 45000.5, -693593.0, 2958465.999};
    // Every quarter of an hour over the days around the changes of 2024 in both zones.
    for (const QDate day :
         {QDate(2024, 3, 31), QDate(2024, 10, 27), QDate(2024, 4, 7), QDate(2024, 9, 8)})
        for (int q = -96; q < 2 * 96; ++q)
            numbers.push_back(rtl::toDateTimeNumber(day.startOfDay()) + q / 96.0);
    rtl::LocalMSecs msecsOf;
    for (int pass = 0; pass < 2; ++pass) // the second one from the days already seen
        for (const double n : numbers) {
            const QDateTime t = rtl::fromDateTimeNumber(n);
            const std::optional<qint64> ms = msecsOf(n);
            QVERIFY2(ms.has_value() == t.isValid(), qPrintable(QString::number(n, 'f', 6)));
            if (ms)
                QVERIFY2(*ms == t.toMSecsSinceEpoch(), qPrintable(QString::number(n, 'f', 6)));
        }
    if (was.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", was);
    tzset();
}

QTEST_APPLESS_MAIN(tst_DateTime)
#include "tst_datetime.moc"
