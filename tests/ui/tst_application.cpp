/*
 * Checks what the application object promises about the forms it creates, its tag, the wait cursor
 * and the Spanish texts. The application is one instance shared by the tests, so init() resets the
 * probe's globals and cleanup() destroys what a test left owned. Probe records in those globals
 * what happened during its creation and how many probes died, which lets a test check an object
 * that no longer exists.
 */
#include <rtl/Exceptions.h>
#include <ui/Application.h>
#include <ui/BusyCursor.h>
#include <ui/Translations.h>

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace {

// Declared ahead because gProbe needs the type, while the body of Probe in turn uses gProbe.
struct Probe;
Probe *gProbe = nullptr;
bool gSawReference = false;
bool gFailCreate = false;
int gDestroyed = 0;

// A form that notes whether the caller's pointer was already set when its creation event ran, and
// that throws from that event when gFailCreate is set.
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
    // Runs after a failed test too, so a form left behind does not spoil the counts of the next
    // one.
    void cleanup() { ui::Application::instance().destroyAll(); }
    void createSetsTheReferenceBeforeTheCreationEvent();
    void failedCreationStaysOwned();
    void destroyAndRelease();
    void destroyAllNewestFirst();
    void tagObserversHearChangesOnly();
    void busyCursorUntilIdle();
    void spanishLocaleAndQtTexts();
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

// An error in the creation event reaches the caller, but the pointer is already set and the form
// is still owned. The caller can therefore destroy it, and it is freed exactly once.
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
    // The object is already freed here, so first serves only as an address to look up and must not
    // be dereferenced.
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
    // One for first and one for second; a third would mean that destroyAll() had freed second
    // again.
    QCOMPARE(gDestroyed, 2);
}

void tst_Application::destroyAllNewestFirst()
{
    ui::Application &app = ui::Application::instance();
    // createForm() overwrites gProbe on each round, so the three forms are kept here to be
    // watched.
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

void tst_Application::tagObserversHearChangesOnly()
{
    ui::Application &app = ui::Application::instance();
    // Starts from a known tag, so that 2 is a real change whatever was set before. The second 2 is
    // no change and 4 comes after the removal, which leaves 2 and 3.
    app.setTag(1);
    QList<qint32> heard;
    const int id = app.addTagObserver([&heard](qint32 tag) { heard << tag; });
    app.setTag(2);
    app.setTag(2);
    app.setTag(3);
    app.removeTagObserver(id);
    app.setTag(4);
    QCOMPARE(heard, (QList<qint32> {2, 3}));
}

// One wait cursor for a burst of calls, gone once the event loop turns.
void tst_Application::busyCursorUntilIdle()
{
    QVERIFY(!QGuiApplication::overrideCursor());
    ui::showBusyUntilIdle();
    ui::showBusyUntilIdle();
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Runs the event loop until the cursor is gone. Qt stacks override cursors, so if the two
    // calls had pushed two and only one were taken off, this would time out.
    QTRY_VERIFY(!QGuiApplication::overrideCursor());
}

// The default locale belongs to the whole process and is not put back here. Qt Test runs the slots
// in order of declaration, so the tests above do not see it.
void tst_Application::spanishLocaleAndQtTexts()
{
    QVERIFY2(ui::installSpanish(), "qtbase_es.qm not found: package qt6-translations-l10n");
    QCOMPARE(QLocale().language(), QLocale::Spanish);
    QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    // Qt may put an & in a button's text to mark its shortcut key, so it is removed before
    // comparing.
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
             QStringLiteral("Cancelar"));
    QCOMPARE(buttons.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')),
             QStringLiteral("Guardar"));
}

QTEST_MAIN(tst_Application)
#include "tst_application.moc"
