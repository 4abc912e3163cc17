#include <rtl/Exceptions.h>
#include <ui/Application.h>

#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

struct Probe;
Probe *gProbe = nullptr;
bool gSawReference = false;
bool gFailCreate = false;
int gDestroyed = 0;

struct Probe : QWidget, ui::Creatable
{
    ~Probe() override { ++gDestroyed; }
    // The creation event finds the caller's reference already set, as form handlers expect.
    void doCreate() override
    {
        gSawReference = gProbe == this;
        if (gFailCreate)
            throw rtl::Error(QStringLiteral("falló la creación"));
    }
};

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { ui::Application::instance().destroyAll(); }
    void createSetsTheReferenceBeforeTheCreationEvent();
    void failedCreationStaysOwned();
    void destroyAndRelease();
    void destroyAllNewestFirst();
};

void tst_Application::init()
{
    gProbe = nullptr;
    gSawReference = false;
    gFailCreate = false;
    gDestroyed = 0;
}

void tst_Application::createSetsTheReferenceBeforeTheCreationEvent()
{
    ui::Application &app = ui::Application::instance();
    const int before = app.ownedCount();
    app.createForm(gProbe);
    QVERIFY(gProbe);
    QVERIFY(gSawReference);
    QVERIFY(app.owns(gProbe));
    QCOMPARE(app.ownedCount(), before + 1);
}

void tst_Application::failedCreationStaysOwned()
{
    ui::Application &app = ui::Application::instance();
    gFailCreate = true;
    QVERIFY_THROWS_EXCEPTION(rtl::Error, app.createForm(gProbe));
    QVERIFY(gProbe);
    QVERIFY(app.owns(gProbe));
    app.destroy(gProbe);
    QCOMPARE(gDestroyed, 1);
}

void tst_Application::destroyAndRelease()
{
    ui::Application &app = ui::Application::instance();
    app.createForm(gProbe);
    Probe *first = gProbe;
    app.destroy(first);
    QCOMPARE(gDestroyed, 1);
    QVERIFY(!app.owns(first));
    app.destroy(first); // not owned any more: nothing happens
    QCOMPARE(gDestroyed, 1);

    // An object freed some other way is only forgotten, never freed twice.
    app.createForm(gProbe);
    Probe *second = gProbe;
    delete second;
    app.release(second);
    QVERIFY(!app.owns(second));
    app.destroyAll();
    QCOMPARE(gDestroyed, 2);
}

void tst_Application::destroyAllNewestFirst()
{
    ui::Application &app = ui::Application::instance();
    QList<QPointer<QWidget>> made;
    for (int i = 0; i < 3; ++i) {
        app.createForm(gProbe);
        made << QPointer<QWidget>(gProbe);
    }
    // The newest may still hold on to the older ones; it goes first.
    QList<int> order;
    for (int i = 0; i < 3; ++i)
        QObject::connect(made[i], &QObject::destroyed, [&order, i] { order << i; });
    app.destroyAll();
    QCOMPARE(order, QList<int>({2, 1, 0}));
    QCOMPARE(app.ownedCount(), 0);
}

QTEST_MAIN(tst_Application)
#include "tst_application.moc"
