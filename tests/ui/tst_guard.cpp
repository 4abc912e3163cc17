/*
 * Checks that ui::guard() runs a handler, stops every kind of exception the tests throw and
 * reports it at most once. A message sink takes the place of the message box and stores what would
 * have been shown in m_shown. Each test raises an error inside a guard, then compares its result
 * and the stored messages.
 */
#include <rtl/Exceptions.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace {
struct Shown
{
    ui::MessageKind kind;
    QString text;
};
} // namespace

class tst_Guard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void outcome_data();
    void outcome();
    void clickHandlerErrorNeverReachesTheEventLoop();
    void failingMessageSinkIsSwallowed();

private:
    QList<Shown> m_shown;
};

// The sink answers OK at once, so no box waits for a user. It captures this, and cleanup() takes
// it out again after each test.
void tst_Guard::init()
{
    m_shown.clear();
    ui::setMessageSink([this](ui::MessageKind kind, const QString &text, unsigned) {
        m_shown.append({kind, text});
        return unsigned(ui::mbOK);
    });
}

void tst_Guard::cleanup()
{
    ui::setMessageSink({});
}

void tst_Guard::outcome_data()
{
    // Selects the exception in the switch of outcome(). 0 matches no case, so the body runs to its
    // end.
    QTest::addColumn<int>("raise");
    QTest::addColumn<bool>("ranToEnd");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no error") << 0 << true << QString();
    QTest::newRow("platform error shows its message")
        << 1 << false << "Código de Arbol no puede ser nulo!!!";
    // An abort still makes guard() return false, but no message is shown.
    QTest::newRow("silent abort shows nothing") << 2 << false << QString();
    QTest::newRow("conversion error") << 3 << false << "'abc' no es un valor entero válido";
    QTest::newRow("standard exception") << 4 << false << "fallo del sistema";
    QTest::newRow("anything else") << 5 << false << "Error inesperado";
}

void tst_Guard::outcome()
{
    QFETCH(int, raise);
    QFETCH(bool, ranToEnd);
    QFETCH(QString, shown);
    bool reachedEnd = false;
    const bool result = ui::guard([&] {
        switch (raise) {
        case 1:
            throw rtl::Error(QStringLiteral("Código de Arbol no puede ser nulo!!!"));
        case 2:
            throw rtl::Abort();
        case 3:
            throw rtl::ConversionError(QStringLiteral("'abc' no es un valor entero válido"));
        case 4:
            throw std::runtime_error("fallo del sistema");
        case 5:
            // An int does not derive from std::exception, so only a catch-all handler can stop it;
            // the user then gets a general text.
            throw 42;
        }
        reachedEnd = true;
    });
    QCOMPARE(result, ranToEnd);
    QCOMPARE(reachedEnd, ranToEnd);
    if (shown.isEmpty()) {
        QCOMPARE(m_shown.size(), 0);
    } else {
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().kind, ui::MessageKind::Error);
        QCOMPARE(m_shown.first().text, shown);
    }
}

// Qt does not support exceptions thrown from a slot through its event loop, so the guard sits
// inside the slot. The second click shows that the button still works after the first error: two
// clicks, two messages.
void tst_Guard::clickHandlerErrorNeverReachesTheEventLoop()
{
    QPushButton button(QStringLiteral("Aceptar"));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, [&] {
        ui::guard(
            [&] {
                ++clicks;
                throw rtl::DatabaseError(QStringLiteral("El campo 'COD_JEDE' debe tener un valor"));
            },
            &button);
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(m_shown.size(), 2);
    QCOMPARE(m_shown.last().text, QStringLiteral("El campo 'COD_JEDE' debe tener un valor"));
}

void tst_Guard::failingMessageSinkIsSwallowed()
{
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the sink.
    ui::setMessageSink([](ui::MessageKind, const QString &, unsigned) -> unsigned {
        throw std::runtime_error("sin pantalla");
    });
    // The error raised while reporting must not escape either; guard() just returns false.
    QVERIFY(!ui::guard([] { throw rtl::Error(QStringLiteral("x")); }));
}

QTEST_MAIN(tst_Guard)
#include "tst_guard.moc"
