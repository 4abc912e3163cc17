#include "ProgramLauncher.h"

#include <ui/MessageBox.h>

namespace {
ProgramLauncher::Handler &handler()
{
    static ProgramLauncher::Handler h;
    return h;
}
} // namespace

ProgramLauncher::Handler ProgramLauncher::setHandler(Handler h)
{
    Handler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

bool ProgramLauncher::open(const Request &request, QWidget *parent)
{
    if (handler() && handler()(request))
        return true;
    ui::showMessage(noSuchProgramText(request), parent);
    return false;
}

QString ProgramLauncher::noSuchProgramText(const Request &request)
{
    const QString name = request.program.isEmpty() ? request.path : request.program;
    return QStringLiteral("El programa \"%1\" no está disponible en esta tarea.").arg(name);
}
