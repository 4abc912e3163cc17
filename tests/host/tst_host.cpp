/*
 * Checks the host from two sides: by running its program as a child process and by calling its
 * classes directly. The process cases judge exit codes and printed text for refused modules,
 * passwords among the arguments, help and unknown options. The direct cases cover argument
 * parsing, the remembered login, the login dialog, the search for a program's library and the
 * filter built for it. Cases with a _data method run once per row, and QFETCH picks up that row's
 * columns by name. Environment variables and application settings are shared by the whole test
 * process, so cases that change them put them back.
 */
#include <QDirIterator>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <HostContext.h>
#include <LoginDialog.h>
#include <ProgramOpener.h>

class tst_Host : public QObject
{
    Q_OBJECT
private slots:
    void refusedModule_data();
    void refusedModule();
    void passwordNeverFromTheCommandLine_data();
    void passwordNeverFromTheCommandLine();
    void contextFromCommandLineAndEnvironment();
    void helpAndBadCommandLineWithoutADisplay_data();
    void helpAndBadCommandLineWithoutADisplay();
    void lastLoginIsRememberedButNeverThePassword();
    void loginDialogMasksAndRequires();
    void programRequestStaysInTheModuleFolder_data();
    void programRequestStaysInTheModuleFolder();
    void programFilterIsQuoted();

private:
    QProcess *runHost(const QStringList &arguments);
};

// Runs the host program to its end, waiting up to 30 seconds, and hands back the process so the
// caller can read its exit code and output. The process is a child of the test object, which frees
// it, so callers must not delete it.
QProcess *tst_Host::runHost(const QStringList &arguments)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the host create windows on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A password is present in the environment of each run started here, so a run that fails does
    // so for another reason than a missing password.
    env.insert(QStringLiteral("ZUV_PASSWORD"), QStringLiteral("x"));
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(TASK_HOST_BIN), arguments);
    process->waitForFinished(30000);
    return process;
}

void tst_Host::refusedModule_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The build folder comes from the environment, because the second row needs a real shared
    // library that loads but is no module.
    const QString lib = qEnvironmentVariable("ZUV_BUILD_DIR") + QStringLiteral("/lib/");
    QTest::newRow("no such file") << "/nonexistent/libZUvOzuri.so" << 3
                                  << "No se encontró el módulo";
    // A real library that is not a module: every entry point is missing and named.
    QTest::newRow("library without the exports")
        << lib + "libplatform.so" << 3 << "no exporta QOpLoadDll, QOpLoadDllW";
}

void tst_Host::refusedModule()
{
    QFETCH(QString, module);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QProcess *host = runHost({"--server", "127.0.0.1:1", "--alias", "main", "--user", "JPEREZ",
                              "--company", "1", "--module", module});
    // A crash also yields an exit code, so the normal exit is checked first.
    QCOMPARE(host->exitStatus(), QProcess::NormalExit);
    QCOMPARE(host->exitCode(), exitCode);
    const QString err = QString::fromLocal8Bit(host->readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

void tst_Host::passwordNeverFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The three spellings cover the long option with a separate value, the long option with an
    // equals sign, and the short option.
    QTest::newRow("--password value") << QStringList {"--password", "secreto"};
    QTest::newRow("--password=value") << QStringList {"--password=secreto"};
    QTest::newRow("-p value") << QStringList {"-p", "secreto"};
}

void tst_Host::passwordNeverFromTheCommandLine()
{
    QFETCH(QStringList, arguments);
    // runHost already supplies a password through the environment, so exit code 2 shows that the
    // argument itself is refused and not merely overridden.
    QProcess *host = runHost(QStringList {"--user", "JPEREZ"} + arguments);
    QCOMPARE(host->exitCode(), 2);
    // Both streams are joined, so the password would be noticed whichever of them it was printed
    // to.
    const QString err =
        QString::fromLocal8Bit(host->readAllStandardError() + host->readAllStandardOutput());
    // The message has to point to the variable to use instead, and must not repeat the password
    // that was typed.
    QVERIFY2(err.contains(QStringLiteral("ZUV_PASSWORD")), qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("secreto")));
}

void tst_Host::helpAndBadCommandLineWithoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    // Asking for help is a success and ends with 0, while an unknown option ends with 2; both
    // print the usage text.
    QTest::newRow("--help") << QStringList {"--help"} << 0 << "Uso: task-host";
    QTest::newRow("unknown option") << QStringList {"--nada"} << 2 << "Uso: task-host";
}

// No display at all: the window system is never opened for what needs none.
void tst_Host::helpAndBadCommandLineWithoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcess host;
    // runHost is not used here because it sets the offscreen platform, which would hide an attempt
    // to open a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(TASK_HOST_BIN), arguments);
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), exitCode);
    const QString all =
        QString::fromLocal8Bit(host.readAllStandardOutput() + host.readAllStandardError());
    QVERIFY2(all.contains(output), qPrintable(all));
}

void tst_Host::lastLoginIsRememberedButNeverThePassword()
{
    QTemporaryDir dir;
    // Sends the user's settings to a temporary folder, so the test neither reads nor changes the
    // real ones. It has to come before the settings are opened, since QSettings objects that
    // already exist keep their old path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    HostContext nothing;
    recallLastLogin(&nothing); // an application that keeps no settings reads none
    QVERIFY(nothing.server.isEmpty());
    // The name is set only after the first recall, which needed an application without one; from
    // here on settings have a place to be stored.
    QCoreApplication::setOrganizationName(QStringLiteral("zuvozuri-prueba"));
    HostContext used;
    used.server = QStringLiteral("nomina:50051");
    used.protocol = QStringLiteral("tls");
    used.alias = QStringLiteral("main");
    used.user = QStringLiteral("JPEREZ");
    used.password = QStringLiteral("secreto");
    used.company = QStringLiteral("2");
    rememberLogin(used);
    // Only the user is filled in beforehand, so the recall must supply server, protocol, alias and
    // company, yet leave MGOMEZ in place of the remembered JPEREZ.
    HostContext next;
    next.user = QStringLiteral("MGOMEZ"); // given on the command line: kept
    recallLastLogin(&next);
    // Cleared before the comparisons, because a failed QCOMPARE leaves the function at once and
    // the name would stay set for the cases that follow.
    QCoreApplication::setOrganizationName(QString());
    QCOMPARE(next.server, used.server);
    QCOMPARE(next.protocol, QStringLiteral("tls"));
    QCOMPARE(next.alias, used.alias);
    QCOMPARE(next.user, QStringLiteral("MGOMEZ"));
    QCOMPARE(next.company, used.company);
    QVERIFY(next.password.isEmpty());
    QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    // Without this check the loop below would pass on an empty folder, proving nothing about what
    // was stored.
    QVERIFY(files.hasNext());
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw bytes of each file are searched, so a password kept under an unexpected key
        // would be found too.
        QVERIFY(!f.readAll().contains("secreto"));
    }
}

void tst_Host::contextFromCommandLineAndEnvironment()
{
    // The arguments below hold no password, so the one found in the context can only have come
    // from this variable.
    qputenv("ZUV_PASSWORD", "de-entorno");
    HostContext context;
    QString error;
    bool help = false;
    QVERIFY(
        parseHostContext({"task-host", "--server", "10.0.0.1:5000", "--protocol", "TLS", "--alias",
                          "main", "--user", "JPEREZ", "--company", "2", "--params", "A \"AND B\"",
                          "--version-date", "1.2;2024-01-01", "--module", "/m/libZUvOzuri.so"},
                         &context, &error, &help));
    qunsetenv("ZUV_PASSWORD");
    QCOMPARE(context.server, QStringLiteral("10.0.0.1:5000"));
    // The protocol was given as TLS and is expected in lower case.
    QCOMPARE(context.protocol, QStringLiteral("tls"));
    QCOMPARE(context.password, QStringLiteral("de-entorno"));
    // The inner double quotes belong to the value and must come through parsing unchanged.
    QCOMPARE(context.params, QStringLiteral("A \"AND B\""));
    QCOMPARE(context.versionDate, QStringLiteral("1.2;2024-01-01"));
    QVERIFY(context.complete());
    QVERIFY(!context.forceLogin);

    // The error text has to name the rejected value, so that the user can see which argument was
    // wrong.
    QVERIFY(!parseHostContext({"task-host", "--protocol", "udp"}, &context, &error, &help));
    QVERIFY(error.contains(QStringLiteral("udp")));
}

void tst_Host::loginDialogMasksAndRequires()
{
    HostContext context;
    context.server = QStringLiteral("127.0.0.1:5000");
    context.alias = QStringLiteral("main");
    context.user = QStringLiteral("JPEREZ");
    LoginDialog dialog(context);
    dialog.show();
    // The widgets are found by object name, so renaming one in the dialog makes findChild return
    // null; the check below stops the test before a null pointer is used.
    auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("edtClave"));
    auto *company = dialog.findChild<QLineEdit *>(QStringLiteral("edtEmpresa"));
    auto *accept = dialog.findChild<QPushButton *>(QStringLiteral("BitBtnAceptar"));
    QVERIFY(password && company && accept);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // Server, alias and user are already given, but password and company are still empty, so the
    // dialog must not be accepted yet.
    QVERIFY(!accept->isEnabled());

    QTest::keyClicks(password, QStringLiteral("clave con espacios "));
    QVERIFY(!accept->isEnabled()); // the company is still missing
    QTest::keyClicks(company, QStringLiteral("1"));
    QVERIFY(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const HostContext entered = dialog.context();
    // The blank at the end is part of the password: trimming the field would make this comparison
    // fail.
    QCOMPARE(entered.password, QStringLiteral("clave con espacios "));
    QCOMPARE(entered.company, QStringLiteral("1"));
    QCOMPARE(entered.server, context.server);

    // A refused login asks for the password again.
    dialog.setError(QStringLiteral("Usuario o clave incorrectos"));
    QVERIFY(password->text().isEmpty());
    QVERIFY(!accept->isEnabled());
}

// The rows describe how a requested path becomes a library: folder, extension and a leading lib
// are dropped, and the remaining name is looked for beside the module. For example,
// C:\Suite\Nomina\ZPrueba.dll leads to libZPrueba.so in the module's folder.
void tst_Host::programRequestStaysInTheModuleFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("found");
    QTest::newRow("windows path of a module here") << "C:\\Suite\\Nomina\\ZPrueba.dll" << true;
    QTest::newRow("plain name") << "ZPrueba" << true;
    QTest::newRow("library file name") << "/opt/otra/libZPrueba.so" << true;
    // The name is well formed, but the test creates no libZOtro.so in the folder, so nothing is
    // found.
    QTest::newRow("not installed") << "C:\\Suite\\ZOtro.dll" << false;
    QTest::newRow("climbing out") << "..\\..\\etc\\passwd" << false;
    QTest::newRow("odd characters") << "Z Prueba;rm" << false;
}

void tst_Host::programRequestStaysInTheModuleFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, found);
    QTemporaryDir dir;
    QFile library(dir.filePath(QStringLiteral("libZPrueba.so")));
    // An empty file will do, since the test asks only for the library's path and does not load it.
    QVERIFY(library.open(QIODevice::WriteOnly));
    library.close();
    HostContext context;
    // This file is not created; its path just tells the opener which folder to search.
    context.modulePath = dir.filePath(QStringLiteral("libZUvOzuri.so"));
    ProgramOpener opener(context);
    HostServices::ProgramRequest request {QStringLiteral("Designaciones"), path,
                                          QStringLiteral("COD_JEDE"), QStringLiteral("5")};
    // An empty path is the answer for a program that is not found, whether it is absent or its
    // name is unacceptable.
    QCOMPARE(opener.libraryFor(request).isEmpty(), !found);
    if (found)
        QCOMPARE(opener.libraryFor(request), library.fileName());
}

void tst_Host::programFilterIsQuoted()
{
    HostServices::ProgramRequest request {QString(), QString(), QStringLiteral("COD_JEDE"),
                                          QStringLiteral("5")};
    // A numeric value goes in bare, while text is put in apostrophes with inner ones doubled, so
    // O'Brien becomes 'O''Brien'. The whole filter stands in double quotes.
    QCOMPARE(ProgramOpener::filterFor(request), QStringLiteral("\"AND COD_JEDE = 5\""));
    request.keyValue = QStringLiteral("O'Brien");
    QCOMPARE(ProgramOpener::filterFor(request), QStringLiteral("\"AND COD_JEDE = 'O''Brien'\""));
    // A double quote in the value would end the quoted filter early, so no filter is built at all.
    request.keyValue = QStringLiteral("a\"b");
    QVERIFY(ProgramOpener::filterFor(request).isEmpty());
    request.keyField = QStringLiteral("X; DROP");
    // The value is a plain number again, so only the field name can be the cause of the refusal.
    request.keyValue = QStringLiteral("1");
    QVERIFY(ProgramOpener::filterFor(request).isEmpty());
}

// With Qt Widgets in use this macro creates a QApplication, which the login dialog needs before it
// can be built.
QTEST_MAIN(tst_Host)
#include "tst_host.moc"
