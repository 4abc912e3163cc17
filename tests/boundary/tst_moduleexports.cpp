// The module as a host sees it: libZUvOzuri.so opened with dlopen, every call through its exports,
// and the suite's globals (one libsuite in the process) read back to see what the load stored.
#include <suite/context/HostServices.h>
#include <suite/context/Ugnnorma.h>
#include <suite/forms/TfrmFormaMaestro.h>

#include <rtl/Bstr.h>
#include <rtl/CountedString.h>
#include <rtl/StringList.h>
#include <ui/Application.h>

#include <QPointer>
#include <QTest>

#include <ModuleLibrary.h>
#include <ServerFixture.h>

namespace {

// Arguments 2 to 9 of a load, in their order.
struct LoadTexts
{
    // Filled and read by position and by name alike: goodTexts() lists its values in this order,
    // and since the members are all QString, one moved to another place would put a text under the
    // wrong name without a compile error.
    QString protocol, alias, server, user, password, company, params, versionDate;
};

// A copy by value of what a load leaves in Ugnnorma, so that two loads can be compared after the
// module has been unloaded. The parameter list is held as its lines and not as a pointer, because
// two loads can leave different list objects with the same contents.
struct Globals
{
    WId handle;
    QString protocol, alias, server, user, password, company, hpv, guid, name, guidNet, nameNet,
        token, version, date;
    QStringList params;
    // Compares member by member. loadStoresTheContext() uses it to show that the two families of
    // exports store the same values.
    bool operator==(const Globals &) const = default;
};

// Fills Globals by position, so this list and the members of Globals have to change together. A
// null gSlParams reads as the single line <unset>, which keeps "no list" apart from an empty list.
Globals snapshot()
{
    using namespace Ugnnorma;
    return {gHandleTareas,
            gStProtocolo,
            gStAliasCnx,
            gStParSrv,
            gStParUsu,
            gStParPas,
            gStParEmp,
            gStParHpv,
            gStServerGUID,
            gStServerName,
            gStServerGUIDNet,
            gStServerNameNet,
            gStPublicKeyToken,
            gStVersionCliente,
            gStFechaCliente,
            gSlParams ? gSlParams->lines() : QStringList {QStringLiteral("<unset>")}};
}

// The pointer leads into the QString's own buffer, so it holds just as long as that string lives
// unchanged; the callers pass members of a LoadTexts that outlives the call. A null QString gives
// a pointer to an empty text, not a null pointer, which is why nullTextsAreEmpty() passes nullptr
// itself.
const char16_t *w(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

} // namespace

// One library stays open for the whole run, and cleanup() unloads after each test, so a test may
// end with its load still in place. The texts in Ugnnorma are not reset between tests: they keep
// what the last load stored.
class tst_ModuleExports : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    // Has to stay ahead of the slots that load. Qt Test runs the slots in the order of their
    // declaration, and this test needs gStServerNameNet to be still empty.
    void gettersBeforeAnyLoad_data();
    void gettersBeforeAnyLoad();
    void callsOutsideTheLoadedStateDoNothing();
    void loadStoresTheContext_data();
    void loadStoresTheContext();
    void nullTextsAreEmpty();
    void resizeReachesTheForm();
    void resizeTextThatIsNoNumber_data();
    void resizeTextThatIsNoNumber();
    void secondLoadReplacesTheSet();
    void refusedLoginReturnsNoWindow();
    void companyTheUserMayNotUseIsRefused_data();
    void companyTheUserMayNotUseIsRefused();

private:
    LoadTexts goodTexts() const;
    uint32_t loadW(const LoadTexts &t, zuv_handle host = 0);
    uint32_t loadBstr(const LoadTexts &t, zuv_handle host = 0);
    TfrmFormaMaestro *formOf(uint32_t id) const;

    // Declared before m_module, so it is destroyed after it.
    ServerFixture m_server;
    ModuleLibrary m_module;
    // Filled by the moduleError handler as "entry point: message" and emptied by cleanup(), so a
    // test finds here just what its own calls reported.
    QStringList m_errors;
    // Supplies the window handle for loads whose test names no host.
    QWidget m_hostWindow;
};

void tst_ModuleExports::initTestCase()
{
    ServerFixture::Options options;
    // The loads log in with the demo password, which goodTexts() takes from the server's options.
    options.demo = true;
    // An exception must not leave a test slot, so a server that does not start becomes an ordinary
    // failure with its message. A failure in this slot keeps the tests themselves from running.
    try {
        m_server.start(options);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY2(m_module.open(qEnvironmentVariable("ZUV_MODULE_PATH")),
             qPrintable(m_module.errorString()));
    HostServices services;
    // The handler keeps a pointer to this object, so it has to be taken out again before the
    // object goes; cleanupTestCase() does that.
    services.moduleError = [this](const QString &entryPoint, const QString &message) {
        m_errors << entryPoint + QStringLiteral(": ") + message;
    };
    HostServices::install(std::move(services));
}

// Runs after each data row too, and also after a failed test. The unload comes first so that
// anything it reports is cleared with the rest and does not reach the next test.
void tst_ModuleExports::cleanup()
{
    m_module.QOpUnLoadDll();
    m_errors.clear();
}

void tst_ModuleExports::cleanupTestCase()
{
    // Comes first, so that nothing the steps below set off can call the handler that refers to
    // this object.
    HostServices::install({});
    // Sets left behind on purpose (a load while loaded) go with the application object.
    ui::Application::instance().destroyAll();
    // The globals still own the list of the last load; putting null in its place lets the suite
    // free it, as it does with a list it replaces.
    Ugnnorma::setParams(nullptr);
}

// The values stand in the order of LoadTexts. The empty seventh text means no parameters, and the
// last one splits at its semicolon into version 3.2.1 and date 2024-05-06. Tests change a member
// or two of the copy they get and keep the rest valid.
LoadTexts tst_ModuleExports::goodTexts() const
{
    const ServerFixture::Options &o = m_server.options();
    return {QString::fromStdString(m_server.protocol()),
            QString::fromStdString(m_server.alias()),
            QString::fromStdString(m_server.address()),
            QStringLiteral("JPEREZ"),
            QString::fromStdString(o.demoPassword),
            QStringLiteral("1"),
            QString(),
            QStringLiteral("3.2.1;2024-05-06")};
}

// A host of zero stands for the test's own window, so this helper cannot make a load with a zero
// handle; nullTextsAreEmpty() calls the exports directly for that.
uint32_t tst_ModuleExports::loadW(const LoadTexts &t, zuv_handle host)
{
    return m_module.QOpLoadDllW(host ? host : zuv_handle(m_hostWindow.winId()), w(t.protocol),
                                w(t.alias), w(t.server), w(t.user), w(t.password), w(t.company),
                                w(t.params), w(t.versionDate));
}

// The same load through the BSTR family. The strings are freed before the caller looks at the
// globals, so values that read back right afterwards must have been copied during the call.
uint32_t tst_ModuleExports::loadBstr(const LoadTexts &t, zuv_handle host)
{
    BSTR texts[] = {rtl::bstrAlloc(t.protocol), rtl::bstrAlloc(t.alias),
                    rtl::bstrAlloc(t.server),   rtl::bstrAlloc(t.user),
                    rtl::bstrAlloc(t.password), rtl::bstrAlloc(t.company),
                    rtl::bstrAlloc(t.params),   rtl::bstrAlloc(t.versionDate)};
    const uint32_t id =
        m_module.QOpLoadDll(host ? host : zuv_handle(m_hostWindow.winId()), texts[0], texts[1],
                            texts[2], texts[3], texts[4], texts[5], texts[6], texts[7]);
    // The module keeps nothing of the host's strings.
    for (BSTR b : texts)
        rtl::bstrFree(b);
    return id;
}

// QWidget::find() knows the widgets of this process, so the id resolves because module and test
// share one Qt. Null comes back for id 0, for an id of no known widget and for a widget of another
// class, so one check of the result covers the three cases.
TfrmFormaMaestro *tst_ModuleExports::formOf(uint32_t id) const
{
    return id ? qobject_cast<TfrmFormaMaestro *>(QWidget::find(WId(id))) : nullptr;
}

// The exports travel as void *, since a data column needs a type the meta-type system can store.
// The test casts them back before it calls them.
void tst_ModuleExports::gettersBeforeAnyLoad_data()
{
    QTest::addColumn<void *>("plain");
    QTest::addColumn<void *>("wide");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server guid") << reinterpret_cast<void *>(m_module.getServerGuidNet)
                                 << reinterpret_cast<void *>(m_module.getServerGuidNetW)
                                 << "{A3E17C40-2D6B-4F91-8C0E-5B2D94F7E613}";
    QTest::newRow("server name") << reinterpret_cast<void *>(m_module.getServerNameNet)
                                 << reinterpret_cast<void *>(m_module.getServerNameNetW)
                                 << "DAzArovaBD.DAzArova";
    QTest::newRow("public key token")
        << reinterpret_cast<void *>(m_module.getServerPublicT)
        << reinterpret_cast<void *>(m_module.getServerPublicTW) << "7c15d28a3f04b96e";
}

void tst_ModuleExports::gettersBeforeAnyLoad()
{
    QFETCH(void *, plain);
    QFETCH(void *, wide);
    QFETCH(QString, expected);
    QVERIFY(!Ugnnorma::gStServerNameNet.size()); // nothing loaded yet: the getters read no global
    // These casts must match the exported signatures exactly. The rows carry bare addresses, so a
    // mismatch would not be noticed by the compiler.
    auto getPlain = reinterpret_cast<void (*)(zuv_bstr *)>(plain);
    auto getWide = reinterpret_cast<const zuv_char16 *(*)(const zuv_char16 **)>(wide);

    const zuv_char16 *stored = nullptr;
    const zuv_char16 *returned = getWide(&stored);
    // Compares addresses, not texts: the variable and the return value must be the same pointer.
    QCOMPARE(returned, stored);
    QCOMPARE(QString::fromUtf16(returned), expected);
    QCOMPARE(getWide(nullptr), returned); // the same constant every time, also without a variable

    // The plain getter frees what the variable held and hands over a fresh copy.
    const auto live = rtl::bstrLiveCount();
    // One string is held from here to the free below. "anterior" goes as the copy arrives, so the
    // count is live + 1 after the first call, still live + 1 after the second, and live again at
    // the end.
    BSTR variable = rtl::bstrAlloc(QStringLiteral("anterior"));
    getPlain(&variable);
    QCOMPARE(rtl::bstrToString(variable), expected);
    // The length counts UTF-16 units, as QString::size() does, and not bytes.
    QCOMPARE(rtl::bstrLength(variable), uint32_t(expected.size()));
    QCOMPARE(rtl::bstrLiveCount(), live + 1);
    getPlain(&variable);
    QCOMPARE(rtl::bstrLiveCount(), live + 1);
    rtl::bstrFree(variable);
    QCOMPARE(rtl::bstrLiveCount(), live);
    // Without a variable there is nothing to free or to fill; the call just has to return.
    getPlain(nullptr);
}

void tst_ModuleExports::callsOutsideTheLoadedStateDoNothing()
{
    // The count is compared with its own earlier value and not with zero, so the test does not
    // depend on what the application object already owns.
    const int owned = ui::Application::instance().ownedCount();
    m_module.QOpUnLoadDll();
    m_module.QOpUnLoadDll();
    m_module.CambiarAltura(300);
    m_module.CambiarTamano(800, 600);
    // With a form loaded this text would be reported as no number, as resizeTextThatIsNoNumber()
    // shows. Here m_errors must stay empty, so the missing form counts before the bad text does.
    const char16_t *bad = rtl::counted::alloc(QStringLiteral("abc"));
    m_module.CambiarTamanoW(bad, bad);
    rtl::counted::release(bad);
    QCOMPARE(ui::Application::instance().ownedCount(), owned);
    QCOMPARE(m_errors, QStringList());
}

void tst_ModuleExports::loadStoresTheContext_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("versionDate");
    QTest::addColumn<QString>("hpv");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");

    // The test puts this list in place before each load. A row that expects it says that the load
    // left the earlier list alone, which is the case for empty and for blank parameters.
    const QStringList untouched {QStringLiteral("previa")};
    // The three blanks still arrive in gStParHpv as they are; it is the splitting that does not
    // take place.
    QTest::newRow("blank parameters are not parsed") << "   "
                                                     << "a;b"
                                                     << "   " << untouched << "a"
                                                     << "b";
    // The text splits into NM_ADESI, AND COD_EMPR = 1 and COD_JEDE. The entry that begins with AND
    // leaves the list and takes the place of the raw text in gStParHpv.
    QTest::newRow("parameters split, AND entry lifted")
        << "NM_ADESI \"AND COD_EMPR = 1\" COD_JEDE"
        << "a;b"
        << "AND COD_EMPR = 1" << QStringList {"NM_ADESI", "COD_JEDE"} << "a"
        << "b";
    // With no AND entry gStParHpv ends up empty; it does not keep the raw text once that has been
    // split.
    QTest::newRow("parameters without AND entry")
        << "COD_EMPR   COD_JEDE"
        << "1.0;2024-01-31"
        << "" << QStringList {"COD_EMPR", "COD_JEDE"} << "1.0"
        << "2024-01-31";
    QTest::newRow("version without date") << ""
                                          << "1.0"
                                          << "" << untouched << "1.0"
                                          << "";
    // The first semicolon splits and the later ones are plain text: "1;2;3" gives version 1 and
    // date "2;3".
    QTest::newRow("date keeps further semicolons") << ""
                                                   << "1;2;3"
                                                   << "" << untouched << "1"
                                                   << "2;3";
    // Texts cross as their code units: neither character is taken for a byte-order mark.
    const QString feff(QChar(0xFEFF)), fffe(QChar(0xFFFE));
    QTest::newRow("leading U+FEFF stays")
        << feff + "NM_ADESI COD_JEDE" << feff + "1.0;x"
        << "" << QStringList {feff + "NM_ADESI", "COD_JEDE"} << feff + "1.0"
        << "x";
    QTest::newRow("leading U+FFFE swaps nothing")
        << fffe + "NM_ADESI" << fffe + "1.0;x"
        << "" << QStringList {fffe + "NM_ADESI"} << fffe + "1.0"
        << "x";
    QTest::newRow("nothing after the semicolon") << ""
                                                 << "7;"
                                                 << "" << untouched << "7"
                                                 << "";
}

void tst_ModuleExports::loadStoresTheContext()
{
    QFETCH(QString, params);
    QFETCH(QString, versionDate);
    QFETCH(QString, hpv);
    QFETCH(QStringList, list);
    QFETCH(QString, version);
    QFETCH(QString, date);

    LoadTexts texts = goodTexts();
    texts.params = params;
    texts.versionDate = versionDate;
    const zuv_handle host = zuv_handle(m_hostWindow.winId());

    // The same nine values through both families leave identical globals.
    Globals after[2];
    for (int family = 0; family < 2; ++family) {
        // Set again for each pass, so the second does not start from the list the first one left.
        // The globals take the list over, so the test does not free it.
        Ugnnorma::setParams(new rtl::StringList {QStringLiteral("previa")});
        const uint32_t id = family == 0 ? loadBstr(texts, host) : loadW(texts, host);
        QVERIFY2(id != 0, qPrintable(m_errors.join('\n')));
        TfrmFormaMaestro *form = formOf(id);
        QVERIFY(form);
        QCOMPARE(form->objectName(), QStringLiteral("FrmNmAdesi"));
        QCOMPARE(form->windowTitle(),
                 QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
        QCOMPARE(ui::Application::instance().handle(), WId(host));
        // Taken while the form is still loaded, so that whatever the unload does has no part in
        // the comparison.
        after[family] = snapshot();
        // A QPointer turns null when its object is destroyed, so the form can be asked about after
        // the unload without touching freed memory.
        QPointer<TfrmFormaMaestro> alive(form);
        m_module.QOpUnLoadDll();
        QVERIFY(!alive); // the unload frees the form
    }
    // Once the two snapshots are equal, checking one of them below speaks for both families.
    QCOMPARE(after[0], after[1]);

    const Globals &g = after[1];
    QCOMPARE(g.handle, WId(host));
    QCOMPARE(g.protocol, texts.protocol);
    QCOMPARE(g.alias, texts.alias);
    QCOMPARE(g.server, texts.server);
    QCOMPARE(g.user, texts.user);
    QCOMPARE(g.password, texts.password);
    QCOMPARE(g.company, texts.company);
    QCOMPARE(g.hpv, hpv);
    QCOMPARE(g.params, list);
    QCOMPARE(g.guid, QStringLiteral("{5D0C7E21-9A4B-4C6F-B2D8-71E3A09F4C55}"));
    QCOMPARE(g.name, QStringLiteral("DAzArova.DAzArovaDmr"));
    QCOMPARE(g.guidNet, QStringLiteral("{A3E17C40-2D6B-4F91-8C0E-5B2D94F7E613}"));
    QCOMPARE(g.nameNet, QStringLiteral("DAzArovaBD.DAzArova"));
    QCOMPARE(g.token, QStringLiteral("7c15d28a3f04b96e"));
    QCOMPARE(g.version, version);
    QCOMPARE(g.date, date);
}

void tst_ModuleExports::nullTextsAreEmpty()
{
    // Null for the texts a load can do without: the parameter string and version;date.
    const LoadTexts t = goodTexts();
    // A list of the test's own, so that there is something the load could wrongly replace.
    Ugnnorma::setParams(new rtl::StringList {QStringLiteral("previa")});
    const rtl::StringList *before = Ugnnorma::gSlParams;
    const uint32_t id =
        m_module.QOpLoadDllW(zuv_handle(m_hostWindow.winId()), w(t.protocol), w(t.alias),
                             w(t.server), w(t.user), w(t.password), w(t.company), nullptr, nullptr);
    QVERIFY2(formOf(id), qPrintable(m_errors.join('\n')));
    // QString treats a null and an empty string as equal, so these comparisons accept either.
    QCOMPARE(Ugnnorma::gStParHpv, QString());
    // Compares the pointers: a null parameter string must leave the very same list object in
    // place, not a copy with equal lines.
    QCOMPARE(Ugnnorma::gSlParams, before);
    QCOMPARE(Ugnnorma::gStVersionCliente, QString());
    QCOMPARE(Ugnnorma::gStFechaCliente, QString());
    m_module.QOpUnLoadDll();

    // All null: every text stored is empty, through both families alike.
    const Globals untouchedIdentities = snapshot();
    // With a zero handle and null texts the load may return a window or not; the test accepts
    // both. What it fixes are the stored globals, and that a zero id comes with an error.
    for (int family = 0; family < 2; ++family) {
        const uint32_t none = family == 0
            ? m_module.QOpLoadDll(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr)
            : m_module.QOpLoadDllW(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
        if (!none)
            QVERIFY(!m_errors.isEmpty()); // no window only ever comes with the reason
        // Runs in both cases and before the globals are read, so the checks below also show that
        // an unload leaves the stored values standing.
        m_module.QOpUnLoadDll();
        const Globals g = snapshot();
        QCOMPARE(g.handle, WId(0));
        for (const QString *text : {&g.protocol, &g.alias, &g.server, &g.user, &g.password,
                                    &g.company, &g.hpv, &g.version, &g.date})
            QCOMPARE(*text, QString());
        QCOMPARE(g.params, untouchedIdentities.params);
        // This name does not come from the host, so it has its value even when the host passes
        // nothing.
        QCOMPARE(g.nameNet, QStringLiteral("DAzArovaBD.DAzArova"));
        // Left in place, the first family's error would satisfy the check for the second family.
        m_errors.clear();
    }
}

void tst_ModuleExports::resizeReachesTheForm()
{
    TfrmFormaMaestro *form = formOf(loadW(goodTexts()));
    QVERIFY2(form, qPrintable(m_errors.join('\n')));

    // What the numbers mean is the master form's business: the export must give the same result
    // as the master form's own call with the same numbers in the same order.
    form->CambiarTamano(800, 600);
    const QSize wanted = form->size();
    // Moves the form away from the wanted size. Otherwise an export that did nothing would pass
    // the comparison below.
    form->CambiarTamano(320, 240);
    const QSize other = form->size();
    // If the form gave both pairs of numbers the same size, the comparisons below would hold
    // whatever the exports did.
    QVERIFY(wanted != other);

    const char16_t *a = rtl::counted::alloc(QStringLiteral("800"));
    const char16_t *b = rtl::counted::alloc(QStringLiteral("600"));
    m_module.CambiarTamanoW(a, b);
    rtl::counted::release(a);
    rtl::counted::release(b);
    QCOMPARE(form->size(), wanted);

    // The integer export goes to the other size and back, so each of the two calls has something
    // to change.
    m_module.CambiarTamano(320, 240);
    QCOMPARE(form->size(), other);
    m_module.CambiarTamano(800, 600);
    QCOMPARE(form->size(), wanted);

    form->CambiarAltura(500);
    const QSize tall = form->size();
    // Back to the size from which the direct call started, so that the export's result depends on
    // the height alone.
    form->CambiarTamano(800, 600);
    m_module.CambiarAltura(500);
    QCOMPARE(form->size(), tall);
    QCOMPARE(m_errors, QStringList());
}

// Columns a and b are the two texts handed to CambiarTamanoW; named is the one the error message
// has to quote.
void tst_ModuleExports::resizeTextThatIsNoNumber_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("named");
    QTest::newRow("first") << "abc"
                           << "600"
                           << "abc";
    QTest::newRow("second") << "800"
                            << "abc"
                            << "abc";
    QTest::newRow("both: the first fails, the second is not read") << "abc"
                                                                   << "xyz"
                                                                   << "abc";
    QTest::newRow("empty") << ""
                           << "600"
                           << "";
    QTest::newRow("leading U+FEFF is no blank") << QString(QChar(0xFEFF)) + "800"
                                                << "600" << QString(QChar(0xFEFF)) + "800";
    // 4294967296 is 2 to the power of 32. A conversion that kept the low 32 bits would read it as
    // 0 and accept it.
    QTest::newRow("beyond 32 bits") << "4294967296"
                                    << "600"
                                    << "4294967296";
}

void tst_ModuleExports::resizeTextThatIsNoNumber()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, named);
    TfrmFormaMaestro *form = formOf(loadW(goodTexts()));
    QVERIFY2(form, qPrintable(m_errors.join('\n')));
    // Gives the form a known size, which the failing call must leave untouched even when one of
    // its two texts is a good number.
    m_module.CambiarTamano(320, 240);
    const QSize before = form->size();

    const char16_t *first = rtl::counted::alloc(a);
    const char16_t *second = rtl::counted::alloc(b);
    m_module.CambiarTamanoW(first, second);
    rtl::counted::release(first);
    rtl::counted::release(second);

    QCOMPARE(form->size(), before);
    // One entry is expected even for the row with two bad texts, because the conversion stops at
    // the first failure.
    QCOMPARE(m_errors,
             QStringList {
                 QStringLiteral("CambiarTamanoW: '%1' no es un valor entero válido").arg(named)});
}

void tst_ModuleExports::secondLoadReplacesTheSet()
{
    LoadTexts texts = goodTexts();
    texts.params = QStringLiteral("PRIMERA");
    TfrmFormaMaestro *first = formOf(loadW(texts));
    QVERIFY2(first, qPrintable(m_errors.join('\n')));
    const int ownedAfterFirst = ui::Application::instance().ownedCount();

    texts.params = QStringLiteral("SEGUNDA");
    // Held as a QPointer because the unload below destroys this form and the test asks for it
    // afterwards.
    QPointer<TfrmFormaMaestro> second = formOf(loadW(texts));
    QVERIFY2(second, qPrintable(m_errors.join('\n')));
    QVERIFY(second != first);
    QCOMPARE(Ugnnorma::gSlParams->lines(), QStringList {"SEGUNDA"});
    // The second load adds a set of its own and frees nothing of the first. The factor of two also
    // needs the count to be zero before the first load, so sets left by an earlier test would
    // upset it.
    QCOMPARE(ui::Application::instance().ownedCount(), 2 * ownedAfterFirst);

    // Resizes go to the new set.
    m_module.CambiarTamano(640, 480);
    // Has to be made while the form still exists; a QPointer built from a dangling pointer could
    // tell nothing.
    QPointer<TfrmFormaMaestro> earlier(first);
    m_module.QOpUnLoadDll();
    QVERIFY(!second);
    QVERIFY(earlier); // the earlier set stays with the application object
    QCOMPARE(ui::Application::instance().ownedCount(), ownedAfterFirst);

    // A second unload, and resizes after it, touch nothing.
    m_module.QOpUnLoadDll();
    m_module.CambiarTamano(100, 100);
    // The unload does not fall back to the earlier set once the newer one is gone, so the form is
    // still there and the owned count stays the same.
    QVERIFY(earlier);
    QCOMPARE(ui::Application::instance().ownedCount(), ownedAfterFirst);
    QCOMPARE(m_errors, QStringList());
}

void tst_ModuleExports::companyTheUserMayNotUseIsRefused_data()
{
    // Company 99 is a number without access for this user, while "uno" is no number at all. Both
    // must end in the same message.
    QTest::addColumn<QString>("company");
    QTest::newRow("company 99") << "99";
    QTest::newRow("no number") << "uno";
}

// The load fails with the reason (the host asks again); it never falls back to another company.
void tst_ModuleExports::companyTheUserMayNotUseIsRefused()
{
    QFETCH(QString, company);
    LoadTexts texts = goodTexts();
    texts.company = company;
    QCOMPARE(loadW(texts), 0u);
    QCOMPARE(m_errors.size(), 1);
    // Compares the end of the text because the handler puts the name of the entry point in front
    // of the message.
    QVERIFY2(m_errors.first().endsWith(
                 QStringLiteral("El usuario JPEREZ no tiene acceso a la empresa %1").arg(company)),
             qPrintable(m_errors.first()));
}

void tst_ModuleExports::refusedLoginReturnsNoWindow()
{
    LoadTexts texts = goodTexts();
    texts.password = QStringLiteral("no-es-la-clave");
    // Something to split, so the last check can tell that the list was stored although the login
    // was refused afterwards.
    texts.params = QStringLiteral("A B");
    const uint32_t id = loadW(texts);
    QCOMPARE(id, uint32_t(0));
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(QStringLiteral("QOpLoadDllW: ")),
             qPrintable(m_errors.first()));
    // The secret never appears in what is reported.
    QVERIFY(!m_errors.first().contains(texts.password));
    // What was stored before the error stays.
    QCOMPARE(Ugnnorma::gStParPas, texts.password);
    QCOMPARE(Ugnnorma::gSlParams->lines(), QStringList({"A", "B"}));
}

// The tests create widgets and look forms up by window id, so they need a full application object
// with a GUI.
QTEST_MAIN(tst_ModuleExports)
#include "tst_moduleexports.moc"
