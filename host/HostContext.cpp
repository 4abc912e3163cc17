/*
 * Builds the HostContext for a run from defaults, command line, environment and saved settings, in
 * that order of precedence reversed only where a field is still empty. parseHostContext() runs
 * first and touches no settings; main calls it twice, once to answer help and errors and again for
 * the context it uses. recallLastLogin() must come after it, because it fills the gaps the
 * arguments left. rememberLogin() belongs after a successful load, so that a refused login does
 * not replace a working one.
 */
#include "HostContext.h"

#include <ui/UserSettings.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>

namespace {

// Needs an existing application object, since applicationDirPath() depends on it. ProgramOpener
// looks for further modules in the folder of the path chosen here.
QString defaultModulePath()
{
    // Installed and built alike: the module lies in ../lib next to bin/task-host.
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../lib/libZUvOzuri.so"));
}

// Compares the part before the first "=", so "--password=x" is caught as well as "--password"
// followed by a separate value. Values are scanned like options: an argument that is exactly "-p"
// is refused wherever it stands.
bool mentionsPassword(const QStringList &arguments)
{
    for (const QString &a : arguments) {
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (name == QLatin1String("--password") || name == QLatin1String("--clave")
            || name == QLatin1String("-p") || name == QLatin1String("--pass"))
            return true;
    }
    return false;
}

} // namespace

// main appends this to an error on stderr or prints it alone for --help, and adds no newline of
// its own, so the text must end with one. The list is written by hand: change it together with the
// options in parseHostContext().
QString hostUsage()
{
    return QStringLiteral(
        "Uso: task-host [opciones]\n"
        "  --server HOST:PUERTO      servidor de aplicaciones (varios: A:P,B:P; en esta\n"
        "                            máquina también unix:RUTA)\n"
        "  --protocol tcp|tls        protocolo (tcp si se omite)\n"
        "  --alias ALIAS             base de datos del servidor\n"
        "  --user USUARIO            usuario\n"
        "  --company EMPRESA         empresa con la que se inicia\n"
        "  --params TEXTO            cadena de parámetros del módulo\n"
        "  --version-date V;FECHA    versión y fecha del cliente\n"
        "  --module RUTA             biblioteca del módulo (../lib/libZUvOzuri.so)\n"
        "  --login                   mostrar el diálogo de ingreso aunque no falte nada\n"
        "La contraseña se pide en el diálogo de ingreso o se toma de la variable ZUV_PASSWORD;\n"
        "nunca de la línea de órdenes, donde cualquier usuario del equipo puede leerla.\n");
}

// When this returns false, *error is set and the context may be partly filled, so it must not be
// used. When *help is true, the result is also true but the context is untouched.
bool parseHostContext(const QStringList &arguments, HostContext *context, QString *error,
                      bool *help)
{
    *help = false;
    // Checked before the parser runs, which would report these names merely as unknown options.
    // mid(1) skips the program name.
    if (mentionsPassword(arguments.mid(1))) {
        *error =
            QStringLiteral("La contraseña no se acepta en la línea de órdenes: use el diálogo de "
                           "ingreso o la variable ZUV_PASSWORD.");
        return false;
    }
    QCommandLineParser parser;
    const QCommandLineOption server(QStringLiteral("server"), QString(),
                                    QStringLiteral("host:port"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QString(),
                                      QStringLiteral("tcp|tls"));
    const QCommandLineOption alias(QStringLiteral("alias"), QString(), QStringLiteral("alias"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("user"));
    const QCommandLineOption company(QStringLiteral("company"), QString(),
                                     QStringLiteral("company"));
    const QCommandLineOption params(QStringLiteral("params"), QString(), QStringLiteral("text"));
    const QCommandLineOption versionDate(QStringLiteral("version-date"), QString(),
                                         QStringLiteral("v;date"));
    const QCommandLineOption module(QStringLiteral("module"), QString(), QStringLiteral("path"));
    const QCommandLineOption login(QStringLiteral("login"));
    const QCommandLineOption helpOption(QStringList {QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions(
        {server, protocol, alias, user, company, params, versionDate, module, login, helpOption});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    // Tested before positional arguments and the protocol, so a request for help is answered even
    // beside a stray word or a bad protocol.
    if (parser.isSet(helpOption)) {
        *help = true;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error =
            QStringLiteral("Argumento no reconocido: %1").arg(parser.positionalArguments().first());
        return false;
    }
    context->server = parser.value(server);
    // Without the option the context keeps its initial "tcp". Lower case lets "TLS" pass the check
    // below and match the entries of the dialog's combo box.
    if (parser.isSet(protocol))
        context->protocol = parser.value(protocol).toLower();
    if (context->protocol != QLatin1String("tcp") && context->protocol != QLatin1String("tls")) {
        *error = QStringLiteral("Protocolo desconocido: %1 (tcp o tls)").arg(context->protocol);
        return false;
    }
    context->alias = parser.value(alias);
    context->user = parser.value(user);
    context->company = parser.value(company);
    context->params = parser.value(params);
    // The default joins version and current day as "V;YYYY-MM-DD". It needs the application
    // version to be set beforehand, which main does in nameApplication().
    context->versionDate = parser.isSet(versionDate)
        ? parser.value(versionDate)
        : QStringLiteral("%1;%2").arg(QCoreApplication::applicationVersion(),
                                      QDate::currentDate().toString(Qt::ISODate));
    context->modulePath = parser.isSet(module) ? parser.value(module) : defaultModulePath();
    // Unset gives an empty string, which makes complete() false and so brings up the login dialog.
    // The variable is left in place here because main parses twice; main removes it after the
    // second call.
    context->password = qEnvironmentVariable("ZUV_PASSWORD");
    context->forceLogin = parser.isSet(login);
    return true;
}

// Without a settings object the context stays as parsed. The password is not among the recalled
// fields, so it must still come from the environment or the dialog.
void recallLastLogin(HostContext *context)
{
    const auto settings = ui::userSettings();
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("ingreso"));
    // Each field is decided on its own: with --user given and no --alias, the user stays and the
    // saved alias is taken. A key that was not saved yields an empty string, leaving the field for
    // the dialog to ask.
    const auto fill = [&](QString &field, const char *key) {
        if (field.isEmpty())
            field = settings->value(QLatin1String(key)).toString();
    };
    // The protocol goes with the server it was used for.
    if (context->server.isEmpty()) {
        // Must stay ahead of the fills: once the saved server is in the field, the test above
        // would fail and its protocol would be skipped. An absent or unknown value is ignored,
        // keeping the protocol already set.
        const QString protocol = settings->value(QStringLiteral("protocolo")).toString();
        if (protocol == QLatin1String("tcp") || protocol == QLatin1String("tls"))
            context->protocol = protocol;
    }
    fill(context->server, "servidor");
    fill(context->alias, "alias");
    fill(context->user, "usuario");
    fill(context->company, "empresa");
    settings->endGroup();
}

// The group and key names must match those in recallLastLogin(), or the values are not found on
// the next start. Leave the password out when adding fields.
void rememberLogin(const HostContext &context)
{
    const auto settings = ui::userSettings();
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("ingreso"));
    settings->setValue(QStringLiteral("servidor"), context.server);
    settings->setValue(QStringLiteral("protocolo"), context.protocol);
    settings->setValue(QStringLiteral("alias"), context.alias);
    settings->setValue(QStringLiteral("usuario"), context.user);
    settings->setValue(QStringLiteral("empresa"), context.company);
    settings->endGroup();
}
