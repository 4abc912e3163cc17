#include "HostServices.h"

#include <QRegularExpression>

#include <cstdio>

namespace {
HostServices &current()
{
    static HostServices services;
    return services;
}
} // namespace

HostServices HostServices::install(HostServices services)
{
    // Message boxes and report windows belong to the platform; it is told what the host gives.
    ui::setMessageSink(services.showMessage);
    report::Report::setPreviewSink(services.showReport);
    report::Report::setDesignerSink(services.designReport);
    HostServices previous = std::move(current());
    current() = std::move(services);
    return previous;
}

const HostServices &HostServices::installed()
{
    return current();
}

void HostServices::moduleFailed(const QString &entryPoint, const QString &message) noexcept
{
    try {
        if (current().moduleError) {
            current().moduleError(entryPoint, message);
            return;
        }
    } catch (...) {
        // A failing handler must not turn one reported error into a crash of the host.
    }
    std::fprintf(stderr, "%s: %s\n", entryPoint.toLocal8Bit().constData(),
                 message.toLocal8Bit().constData());
}

bool HostServices::launchProgram(const ProgramRequest &request, QWidget *parent)
{
    if (current().openProgram && current().openProgram(request))
        return true;
    ui::showMessage(noSuchProgramText(request), parent);
    return false;
}

QString HostServices::noSuchProgramText(const ProgramRequest &request)
{
    const QString name = request.program.isEmpty() ? request.path : request.program;
    return QStringLiteral("El programa \"%1\" no está disponible en esta tarea.").arg(name);
}

QString HostServices::programName(const QString &path)
{
    static const QRegularExpression separator(QStringLiteral("[/\\\\]"));
    QString name = path.trimmed().section(separator, -1);
    // A shared library carries its program's name between "lib" and ".so".
    static const QRegularExpression library(QStringLiteral("^lib(.+)\\.(so(\\.[0-9]+)*|dylib)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = library.match(name);
    if (match.hasMatch())
        name = match.captured(1);
    const int dot = int(name.indexOf(QLatin1Char('.')));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}
