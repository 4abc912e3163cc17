// The one object a host installs: each service, once installed, is what the modules reach, and a
// service left empty keeps its default.
#include <suite/context/HostServices.h>

#include <QTemporaryFile>
#include <QTest>

#include <MessageCapture.h>
#include <unistd.h>

#include <cstdio>

namespace {

// What the process writes to stderr while call runs.
template<class Call>
QString stderrOf(Call &&call)
{
    // The descriptor itself is redirected, so output is caught whether it is written through stdio
    // or straight to descriptor 2. The real stderr comes back after call returns, so call must not
    // throw.
    QTemporaryFile file;
    if (!file.open())
        return QStringLiteral("<no temporary file>");
    // Text already buffered must leave before the switch, or it would end up in the file as if
    // call had written it.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    call();
    // Flushed while descriptor 2 still points at the file; later, the text would go to the real
    // stderr and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares its offset with the file, which now stands after the last
    // write, so reading has to go back to the start.
    file.seek(0);
    return QString::fromLocal8Bit(file.readAll());
}

} // namespace

class TstHostServices : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function and each data row. The installed lambdas hold references to a
    // test's local variables and the services are process-wide, so they must be cleared before
    // another test can reach them.
    void cleanup() { HostServices::install({}); }
    void everyServiceIsReached();
    void programTheHostDoesNotOpen_data();
    void programTheHostDoesNotOpen();
    void moduleErrorWithoutHandlerGoesToStderr();
    void installReturnsThePreviousServices();
    void messageCaptureAnswersAndGivesTheServicesBack();
};

void TstHostServices::everyServiceIsReached()
{
    // The text-like services append to one list, which checks their order as well as their
    // arguments. The two report services record addresses instead.
    QStringList calls;
    report::Report *seenShown = nullptr;
    report::Report *seenDesigned = nullptr;
    HostServices services;
    services.moduleError = [&](const QString &entryPoint, const QString &message) {
        calls << entryPoint + QLatin1Char('|') + message;
    };
    services.openProgram = [&](const HostServices::ProgramRequest &r) {
        calls << r.program + QLatin1Char('|') + r.keyField + QLatin1Char('=') + r.keyValue;
        return true;
    };
    // Answers No, which must come back unchanged as the result of messageDlg below.
    services.showMessage = [&](ui::MessageKind kind, const QString &text, unsigned buttons) {
        calls << QStringLiteral("%1|%2|%3").arg(int(kind)).arg(text).arg(buttons);
        return unsigned(ui::mbNo);
    };
    services.showReport = [&](report::Report &r) { seenShown = &r; };
    services.designReport = [&](report::Report &r) { seenDesigned = &r; };
    // The services are moved in, but their lambdas still refer to the locals above, so those must
    // outlive the calls that follow.
    HostServices::install(std::move(services));

    HostServices::moduleFailed(QStringLiteral("QOpLoadDllW"), QStringLiteral("sin servidor"));
    // The request's fields are program, path, key field and key value. The handler logs all but
    // the path, hence "ZNmJedes|COD_JEDE=25".
    QVERIFY(
        HostServices::launchProgram({QStringLiteral("ZNmJedes"), QStringLiteral("C:\\ZNmJedes.dll"),
                                     QStringLiteral("COD_JEDE"), QStringLiteral("25")}));
    QCOMPARE(ui::messageDlg(QStringLiteral("¿Grabar?"), ui::MessageKind::Confirmation,
                            ui::mbYes | ui::mbNo),
             unsigned(ui::mbNo));
    report::Report shown, designed;
    shown.showPreparedReport();
    designed.designReport();

    QCOMPARE(calls,
             (QStringList {QStringLiteral("QOpLoadDllW|sin servidor"),
                           QStringLiteral("ZNmJedes|COD_JEDE=25"),
                           QStringLiteral("%1|¿Grabar?|%2")
                               .arg(int(ui::MessageKind::Confirmation))
                               .arg(ui::mbYes | ui::mbNo)}));
    // Equal addresses mean that each service received the caller's own report and not a copy.
    QCOMPARE(seenShown, &shown);
    QCOMPARE(seenDesigned, &designed);
}

// No open service, or one that opens nothing: the user is told through the message service.
void TstHostServices::programTheHostDoesNotOpen_data()
{
    QTest::addColumn<bool>("withOpener");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("named"); // as the message names it
    QTest::newRow("no open service") << false << "ZNmJedes"
                                     << "ZNmJedes";
    QTest::newRow("host opens nothing") << true << "ZNmJedes"
                                        << "ZNmJedes";
    // With an empty program name the message falls back to the whole path, not to its last part.
    QTest::newRow("nameless link names the path") << true << ""
                                                  << "/opt/ZNmJedes";
}

void TstHostServices::programTheHostDoesNotOpen()
{
    QFETCH(bool, withOpener);
    QFETCH(QString, program);
    QFETCH(QString, named);
    int asked = 0;
    QStringList told;
    HostServices services;
    // Without an opener the service stays empty, which is a separate case from an opener that
    // returns false; both must end in the same message.
    if (withOpener)
        services.openProgram = [&](const HostServices::ProgramRequest &) {
            ++asked;
            return false;
        };
    services.showMessage = [&](ui::MessageKind, const QString &text, unsigned) {
        told << text;
        return unsigned(ui::mbOK);
    };
    HostServices::install(std::move(services));
    QVERIFY(!HostServices::launchProgram({program, QStringLiteral("/opt/ZNmJedes"), {}, {}}));
    // An opener that declines is asked once, with no second try.
    QCOMPARE(asked, withOpener ? 1 : 0);
    // Comparing the whole list also shows that the user is told exactly once.
    QCOMPARE(
        told,
        QStringList {
            QStringLiteral("El programa \"%1\" no está disponible en esta tarea.").arg(named)});
}

// Without a handler, and with one that throws, the message still reaches stderr and nothing
// escapes into the host.
void TstHostServices::moduleErrorWithoutHandlerGoesToStderr()
{
    // The fallback line is the entry point, a colon and a space, the message and a line end.
    const QString expected = QStringLiteral("CambiarTamanoW: 'x' no es un número\n");
    // No handler is installed at this point, since cleanup leaves an empty set after each test.
    QCOMPARE(stderrOf([] {
                 HostServices::moduleFailed(QStringLiteral("CambiarTamanoW"),
                                            QStringLiteral("'x' no es un número"));
             }),
             expected);
    HostServices throwing;
    // The exception has to be stopped inside moduleFailed: if it got out, stderrOf would not reach
    // the lines that restore stderr. The expected text is the same as with no handler, so the
    // handler's own error text is not added.
    throwing.moduleError = [](const QString &, const QString &) {
        throw std::runtime_error("handler failed");
    };
    HostServices::install(std::move(throwing));
    QCOMPARE(stderrOf([] {
                 HostServices::moduleFailed(QStringLiteral("CambiarTamanoW"),
                                            QStringLiteral("'x' no es un número"));
             }),
             expected);
}

// A host that overrides one service for a while (the host window while it loads) gets the others
// untouched and puts everything back.
void TstHostServices::installReturnsThePreviousServices()
{
    QStringList told;
    HostServices first;
    first.showMessage = [&](ui::MessageKind, const QString &text, unsigned) {
        told << text;
        return unsigned(ui::mbOK);
    };
    // install returns the set it replaces. An empty showMessage there means that nothing was
    // installed before this test.
    QVERIFY(!HostServices::install(std::move(first)).showMessage);

    QStringList errors;
    // Starts from a copy of the current set, so overriding moduleError keeps the message handler
    // of first. Starting from an empty HostServices would drop it.
    HostServices loading = HostServices::installed();
    loading.moduleError = [&](const QString &, const QString &message) { errors << message; };
    // The returned set must be kept, as it is what puts the earlier services back below.
    HostServices previous = HostServices::install(std::move(loading));
    HostServices::moduleFailed(QStringLiteral("QOpLoadDll"), QStringLiteral("uno"));
    // Sent while the override is active, yet it reaches told through the copied handler.
    ui::showMessage(QStringLiteral("dos"));
    HostServices::install(std::move(previous));
    // first had no error handler, so restoring it must also remove the one added for loading.
    QVERIFY(!HostServices::installed().moduleError);
    ui::showMessage(QStringLiteral("tres"));

    // One error was raised, during the override. The messages "dos" and "tres" fall on either side
    // of the restore and both reach the same handler.
    QCOMPARE(errors, QStringList {QStringLiteral("uno")});
    QCOMPARE(told, (QStringList {QStringLiteral("dos"), QStringLiteral("tres")}));
}

// The tests' stand-in for the user: it answers every box, keeps what was asked in order, leaves
// the other services as they were and at its end gives the earlier message service back.
void TstHostServices::messageCaptureAnswersAndGivesTheServicesBack()
{
    QStringList earlier;
    QStringList errors;
    HostServices host;
    host.showMessage = [&](ui::MessageKind, const QString &text, unsigned) {
        earlier << text;
        return unsigned(ui::mbOK);
    };
    host.moduleError = [&](const QString &, const QString &message) { errors << message; };
    HostServices::install(std::move(host));
    {
        // Takes over the message service for this block and gives mbNo as its answer; leaving the
        // block ends the takeover.
        const MessageCapture capture(ui::mbNo);
        QCOMPARE(ui::messageDlg(QStringLiteral("¿Grabar?"), ui::MessageKind::Confirmation,
                                ui::mbYes | ui::mbNo),
                 unsigned(ui::mbNo));
        ui::showError(QStringLiteral("Falló"));
        // Goes to the host's own error handler, because the capture replaces the message service
        // alone.
        HostServices::moduleFailed(QStringLiteral("QOpLoadDll"), QStringLiteral("uno"));
        QCOMPARE(capture.texts,
                 (QStringList {QStringLiteral("¿Grabar?"), QStringLiteral("Falló")}));
        // kinds runs parallel to texts: entry 0 is the question and entry 1 the error.
        QCOMPARE(capture.kinds,
                 (QList<ui::MessageKind> {ui::MessageKind::Confirmation, ui::MessageKind::Error}));
    }
    ui::showMessage(QStringLiteral("después"));
    // Neither boxed text appears here, so the capture didn't pass them on, and the message sent
    // after the block shows that the host's handler is back.
    QCOMPARE(earlier, QStringList {QStringLiteral("después")});
    QCOMPARE(errors, QStringList {QStringLiteral("uno")});
}

QTEST_MAIN(TstHostServices)
#include "tst_hostservices.moc"
