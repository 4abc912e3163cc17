#include "HostContext.h"
#include "HostWindow.h"
#include "LoginDialog.h"
#include "ModuleLibrary.h"
#include "ProgramOpener.h"

#include <suite/context/HostServices.h>

#include <ui/MessageBox.h>
#include <ui/Translations.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

namespace {

enum ExitCode { Ok = 0, LoginCancelled = 1, BadCommandLine = 2, ModuleMissing = 3, LoadFailed = 5 };

// On a display the user sees the error in a box as well; without one (offscreen, CI) stderr is all.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void reportError(const QString &message)
{
    std::fprintf(stderr, "task-host: %s\n", message.toLocal8Bit().constData());
    if (hasDisplay())
        ui::showError(message);
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("task-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZUV_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("zuvozuri"));
}

} // namespace

int main(int argc, char **argv)
{
    // Before any application object, which would need a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("task-host " ZUV_VERSION);
            return Ok;
        }
    }
    // Help and a bad command line need no display: answered before the window system is opened.
    {
        QCoreApplication plain(argc, argv);
        nameApplication();
        HostContext context;
        QString error;
        bool help = false;
        if (!parseHostContext(QCoreApplication::arguments(), &context, &error, &help)) {
            std::fprintf(stderr, "task-host: %s\n%s", error.toLocal8Bit().constData(),
                         hostUsage().toLocal8Bit().constData());
            return BadCommandLine;
        }
        if (help) {
            std::fputs(hostUsage().toLocal8Bit().constData(), stdout);
            return Ok;
        }
    }
    QApplication app(argc, argv);
    nameApplication();
    ui::installSpanish();

    HostContext context;
    QString error;
    bool help = false;
    parseHostContext(QApplication::arguments(), &context, &error, &help);
    // Read once; programs opened later get it explicitly, not by inheritance.
    qunsetenv("ZUV_PASSWORD");

    ModuleLibrary module;
    if (!module.open(context.modulePath)) {
        reportError(module.errorString());
        return ModuleMissing;
    }

    recallLastLogin(&context);
    HostWindow window(module);
    bool askLogin = context.forceLogin || !context.complete();
    for (;;) {
        if (askLogin) {
            LoginDialog login(context);
            if (!error.isEmpty())
                login.setError(error);
            if (login.exec() != QDialog::Accepted)
                return LoginCancelled;
            context = login.context();
        }
        if (window.loadModule(context, &error))
            break;
        if (!askLogin && !hasDisplay()) {
            reportError(error);
            return LoadFailed;
        }
        // A refused login or an unreachable server: the user corrects the values and tries again.
        std::fprintf(stderr, "task-host: %s\n", error.toLocal8Bit().constData());
        askLogin = true;
    }
    error.clear();
    rememberLogin(context);

    ProgramOpener opener(context);
    // What this host gives its module beside the C exports; the other services keep their defaults.
    HostServices services;
    services.openProgram = [&opener](const HostServices::ProgramRequest &request) {
        return opener.open(request);
    };
    HostServices::install(std::move(services));

    window.show();
    const int status = QApplication::exec();
    HostServices::install({});
    window.unloadModule();
    return status;
}
