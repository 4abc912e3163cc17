#include "ProgramOpener.h"

#include <rtl/Strings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

ProgramOpener::ProgramOpener(HostContext context)
    : m_context(std::move(context))
{
}

QString ProgramOpener::libraryFor(const HostServices::ProgramRequest &request) const
{
    // Paths come from the server and may be written for another system: only the base name counts,
    // and only a plain name, so that a reported path can never reach outside the module folder.
    const QString name =
        HostServices::programName(request.path.isEmpty() ? request.program : request.path);
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(name).hasMatch())
        return QString();
    const QDir folder = QFileInfo(m_context.modulePath).absoluteDir();
    const QString library = folder.absoluteFilePath(QStringLiteral("lib%1.so").arg(name));
    return QFileInfo::exists(library) ? library : QString();
}

QString ProgramOpener::filterFor(const HostServices::ProgramRequest &request)
{
    if (request.keyField.isEmpty())
        return QString();
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(request.keyField).hasMatch())
        return QString();
    // The parameter parser knows no escape for a double quote inside a quoted entry.
    if (request.keyValue.contains(QLatin1Char('"')))
        return QString();
    bool number = false;
    request.keyValue.toLongLong(&number);
    const QString value = number ? request.keyValue.trimmed() : rtl::quotedStr(request.keyValue);
    // Quoted, so that the parameter parser keeps the whole condition as its AND entry.
    return QStringLiteral("\"AND %1 = %2\"").arg(request.keyField, value);
}

bool ProgramOpener::open(const HostServices::ProgramRequest &request) const
{
    const QString library = libraryFor(request);
    if (library.isEmpty())
        return false;
    const QString filter = filterFor(request);
    if (filter.isEmpty() && !request.keyField.isEmpty())
        return false;
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({QStringLiteral("--server"), m_context.server,
                          QStringLiteral("--protocol"), m_context.protocol,
                          QStringLiteral("--alias"), m_context.alias, QStringLiteral("--user"),
                          m_context.user, QStringLiteral("--company"), m_context.company,
                          QStringLiteral("--params"), filter, QStringLiteral("--version-date"),
                          m_context.versionDate, QStringLiteral("--module"), library});
    // The password goes to the child's own environment, which only this user can read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZUV_PASSWORD"), m_context.password);
    process.setProcessEnvironment(environment);
    return process.startDetached();
}
