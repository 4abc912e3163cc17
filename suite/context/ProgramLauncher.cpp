/*
 * Hands a request to open another program to one process-wide handler, and shows a message when
 * nothing opens it. programName does not use the handler and works on the path text alone.
 */
#include "ProgramLauncher.h"

#include <ui/MessageBox.h>

#include <QRegularExpression>

namespace {
ProgramLauncher::Handler &handler()
{
    // Created on first use, so a handler can be installed even during static initialisation.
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
    // An empty std::function throws when called, so it is tested first.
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

QString ProgramLauncher::programName(const QString &path)
{
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    QString name = path.trimmed().section(separator, -1);
    // A shared library carries its program's name between "lib" and ".so".
    static const QRegularExpression library(QStringLiteral("^lib(.+)\\.(so(\\.[0-9]+)*|dylib)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = library.match(name);
    if (match.hasMatch())
        name = match.captured(1);
    // Cutting at the first dot also finishes library names: "libAbc.1.dylib" is captured as
    // "Abc.1" and ends as "Abc".
    const int dot = int(name.indexOf(QLatin1Char('.')));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}
