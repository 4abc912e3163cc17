#include <rtl/DateTime.h>

#include <QTest>

class tst_DateTime : public QObject
{
    Q_OBJECT
private slots:
    void number_data();
    void number();
    void format_data();
    void format();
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

QTEST_APPLESS_MAIN(tst_DateTime)
#include "tst_datetime.moc"
