/*
 * Builds the server's configuration from the command line, a TOML file and one environment
 * variable. parseConfig() parses the command line first, because it names the file, but into a
 * second ServerConfig; readFile() then fills the caller's one, and the options actually given are
 * laid over it. A setting present in both places therefore takes the command line's value.
 * Databases are different: both sources add to one list. The result is an exit code when the
 * process should end, or no value when it may go on.
 */
#include "ServerConfig.h"

#include <CLI/CLI.hpp>
#include <proto/ServerIdentity.h>
#include <toml++/toml.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace srv {
namespace {

// Splits at the first '=' only, since a PostgreSQL connection string has its own: "main=host=db
// dbname=x" gives the alias main and the URL "host=db dbname=x". An empty alias is refused.
// ValidationError is a CLI::ParseError, so parseConfig() reports it like any other bad option.
void splitDatabase(const std::string &spec, ServerConfig &config)
{
    const auto eq = spec.find('=');
    if (eq == std::string::npos || eq == 0)
        throw CLI::ValidationError("--db",
                                   "se espera ALIAS=URL, por ejemplo main=sqlite:/ruta/datos.db");
    config.databases.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
}

// A key of the file that is unknown or of the wrong type; the message names it.
class ConfigKeyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Marked noreturn because the readers below dereference a value right after this check and depend
// on not coming back from here.
[[noreturn]] void badType(const std::string &key, const char *expected)
{
    throw ConfigKeyError("la clave '" + key + "' debe ser " + expected);
}

std::string text(const toml::node &n, const std::string &key)
{
    if (!n.is_string())
        badType(key, "un texto entre comillas");
    return *n.value<std::string>();
}

// There is no conversion: 5.0 and "5" are both refused, and the optional read below holds a value
// once the type check has passed.
long long integer(const toml::node &n, const std::string &key)
{
    if (!n.is_integer())
        badType(key, "un número entero");
    return *n.value<long long>();
}

// Both ends are allowed, 0 and 1000000000. The upper one is below the largest 32-bit int, so the
// cast cannot change the number.
int smallInteger(const toml::node &n, const std::string &key)
{
    const long long v = integer(n, key);
    if (v < 0 || v > 1000000000)
        throw ConfigKeyError("la clave '" + key + "' está fuera de rango");
    return int(v);
}

// The reference points into the parsed table, so it is good only while readFile() keeps that
// table.
const toml::table &section(const toml::node &n, const std::string &key)
{
    if (!n.is_table())
        badType(key, "una sección");
    return *n.as_table();
}

// Every key is known and of its type: a misspelt one would otherwise be ignored in silence.
void readFile(const std::string &path, ServerConfig &c)
{
    // Values are stored as they are met, so an exception part of the way leaves the configuration
    // half filled; parseConfig() then returns an exit code instead of going on.
    const toml::table t = toml::parse_file(path);
    for (auto &&[k, v] : t) {
        const std::string key(k.str());
        if (key == "listen")
            c.listen = text(v, key);
        else if (key == "log_level")
            c.logLevel = text(v, key);
        else if (key == "log_format")
            c.logFormat = text(v, key);
        else if (key == "log_file")
            c.logFile = text(v, key);
        else if (key == "metrics_listen")
            c.metricsListen = text(v, key);
        else if (key == "threads")
            c.threads = smallInteger(v, key);
        else if (key == "queue")
            c.queueCapacity = smallInteger(v, key);
        else if (key == "login_threads")
            c.loginThreads = smallInteger(v, key);
        else if (key == "statements_per_session")
            c.statementsPerSession = smallInteger(v, key);
        else if (key == "warm_connections")
            c.warmConnections = smallInteger(v, key);
        else if (key == "login_delay_ms")
            c.loginDelayMs = smallInteger(v, key);
        else if (key == "login_lock_after")
            c.loginLockAfter = smallInteger(v, key);
        else if (key == "statement_timeout_ms")
            c.statementTimeoutMs = smallInteger(v, key);
        else if (key == "session_hours")
            c.sessionHours = smallInteger(v, key);
        else if (key == "max_rows")
            c.maxRows = long(integer(v, key));
        else if (key == "max_answer_mb")
            c.maxAnswerMb = smallInteger(v, key);
        else if (key == "batch_answer_kb")
            c.batchAnswerKb = smallInteger(v, key);
        else if (key == "sqlite_heap_mb")
            c.sqliteHeapMb = smallInteger(v, key);
        else if (key == "tls") {
            for (auto &&[tk, tv] : section(v, key)) {
                // The section goes into the name, so a message says 'tls.cert' and not just
                // 'cert'.
                const std::string sub = key + "." + std::string(tk.str());
                if (tk.str() == "cert")
                    c.tlsCert = text(tv, sub);
                else if (tk.str() == "key")
                    c.tlsKey = text(tv, sub);
                else
                    throw ConfigKeyError("clave desconocida '" + sub + "'");
            }
        } else if (key == "demo") {
            for (auto &&[dk, dv] : section(v, key)) {
                const std::string sub = key + "." + std::string(dk.str());
                if (dk.str() == "password")
                    c.demoPassword = text(dv, sub);
                else
                    throw ConfigKeyError("clave desconocida '" + sub + "'");
            }
        } else if (key == "databases") {
            // The aliases are free names, so this section has no unknown keys; only the type of
            // each URL is checked. toml++ walks a table in key order, so these databases are added
            // sorted by alias, not as they stand in the file.
            for (auto &&[alias, url] : section(v, key))
                c.databases.emplace_back(std::string(alias.str()),
                                         text(url, key + "." + std::string(alias.str())));
        } else {
            throw ConfigKeyError("clave desconocida '" + key + "'");
        }
    }
}

} // namespace

std::optional<int> parseConfig(int argc, char **argv, ServerConfig &config)
{
    CLI::App app {std::string(serverIdentity::program)
                  + ": servidor de aplicaciones del módulo de asignaciones"};
    std::string configFile;
    std::vector<std::string> dbs;
    // Takes the command line's values apart from the configuration. Bound directly, an option
    // would be overwritten by the file, which is read after the parse.
    ServerConfig cli;
    app.add_option("--config", configFile, "archivo de configuración TOML");
    // The option pointers are kept for those settings that a file can also give: their count()
    // tells later whether the user wrote the option.
    auto *listen = app.add_option("--listen", cli.listen,
                                  "dirección de escucha, host:puerto (puerto 0: uno libre) o "
                                  "unix:RUTA; varias separadas por comas");
    // A list option would otherwise take each plain word after it. In "user-add --db
    // main=sqlite:/d.db ANA" that would swallow ANA; now each --db takes one value, and the option
    // is repeated for more databases.
    app.add_option(
           "--db", dbs,
           "base de datos por alias: ALIAS=sqlite:RUTA o ALIAS=<cadena de conexión PostgreSQL>")
        ->allow_extra_args(false);
    auto *cert = app.add_option("--tls-cert", cli.tlsCert, "certificado TLS (PEM)");
    auto *key = app.add_option("--tls-key", cli.tlsKey, "clave privada TLS (PEM)");
    app.set_version_flag("--version",
                         std::string(serverIdentity::program) + " " + serverIdentity::version);
    auto *level = app.add_option("--log-level", cli.logLevel, "trace, debug, info, warn, error");
    auto *format =
        app.add_option("--log-format", cli.logFormat, "text o json (una línea JSON por evento)")
            ->check(CLI::IsMember({"text", "json"}));
    auto *logFile = app.add_option("--log-file", cli.logFile,
                                   "registro en este archivo en vez de stderr (SIGHUP lo reabre)");
    auto *metrics = app.add_option("--metrics-listen", cli.metricsListen,
                                   "métricas Prometheus por HTTP en host:puerto (/metrics)");
    // Bound straight to the result, which works because the file has no key that could overwrite
    // it.
    app.add_option("--health-check", config.healthCheck,
                   "preguntar al servidor de HOST:PUERTO si atiende (salida 0: sí)");
    auto *threads = app.add_option("--threads", cli.threads, "hilos de trabajo como máximo");
    auto *queue = app.add_option("--queue", cli.queueCapacity,
                                 "solicitudes en espera de un hilo antes de rechazar alguna");
    auto *loginThreads =
        app.add_option("--login-threads", cli.loginThreads, "comprobaciones de clave a la vez");
    auto *loginDelay = app.add_option("--login-delay-ms", cli.loginDelayMs,
                                      "primera espera tras inicios de sesión fallidos");
    auto *loginLock =
        app.add_option("--login-lock-after", cli.loginLockAfter,
                       "inicios de sesión fallidos de un usuario antes de bloquearlo");
    auto *perSession = app.add_option("--statements-per-session", cli.statementsPerSession,
                                      "consultas de una sesión a la vez");
    auto *warm = app.add_option("--warm-connections", cli.warmConnections,
                                "conexiones de PostgreSQL abiertas y preparadas al arrancar");
    auto *timeout = app.add_option("--statement-timeout-ms", cli.statementTimeoutMs,
                                   "tiempo máximo de una consulta de un cliente");
    auto *hours = app.add_option("--session-hours", cli.sessionHours, "duración de una sesión");
    auto *rows = app.add_option("--max-rows", cli.maxRows, "filas como máximo de una consulta");
    auto *answerMb =
        app.add_option("--max-answer-mb", cli.maxAnswerMb, "MB como máximo de una respuesta");
    auto *batchKb = app.add_option("--batch-answer-kb", cli.batchAnswerKb,
                                   "KB como máximo de las respuestas de una llamada de varias "
                                   "lecturas");
    auto *heapMb = app.add_option("--sqlite-heap-mb", cli.sqliteHeapMb,
                                  "MB como máximo de memoria de SQLite en todo el proceso");
    app.add_flag("--init-schema", cli.initSchema, "crear o actualizar el esquema");
    app.add_flag("--init-demo", cli.initDemo,
                 "crear el esquema y cargar los datos de demostración");
    auto *demoPw = app.add_option("--demo-password", cli.demoPassword,
                                  "clave de los usuarios de demostración (o ZUV_DEMO_PASSWORD)");
    app.add_flag("--no-serve", cli.noServe, "terminar después de preparar la base de datos");
    app.add_option("--exec-sql-file", cli.execSqlFile,
                   "ejecutar las sentencias del archivo y terminar");
    app.add_option("--query-sql-file", cli.querySqlFile,
                   "ejecutar la consulta del archivo, mostrar las filas y terminar");
    app.add_option("--alias", cli.adminAlias, "alias de las órdenes de administración");

    // Subcommands of the operator; options of the server may stand before or after them.
    app.fallthrough();
    admin::Command command;
    // Must be used after fallthrough() above, since CLI11 passes that setting on when a subcommand
    // is created. All subcommands share one Command, which is enough because at most one may be
    // given. The callback runs inside app.parse() and keeps just the pointer to the name, so names
    // have to be string literals or live as long.
    auto sub = [&](const char *name, const char *help, const char *args) {
        CLI::App *s = app.add_subcommand(name, help);
        if (args)
            s->add_option("args", command.args, args)->required();
        s->callback([&command, name] { command.name = name; });
        return s;
    };
    auto *add = sub("user-add", "crear un usuario (la contraseña se lee del terminal o de stdin)",
                    "USUARIO");
    add->add_option("--type", command.userType, "tipo de usuario, una letra (U)");
    add->add_option("--name", command.userName, "nombre del usuario");
    sub("user-disable", "desactivar un usuario y terminar sus sesiones", "USUARIO");
    sub("user-enable", "volver a activar un usuario", "USUARIO");
    sub("user-password", "cambiar la contraseña (terminal o stdin, nunca un argumento)", "USUARIO");
    sub("user-list", "usuarios: código, tipo, estado, empresas, nombre", nullptr);
    sub("grant", "dar empresas a un usuario", "USUARIO EMPRESA...");
    sub("revoke", "quitar empresas a un usuario", "USUARIO EMPRESA...");
    sub("session-list", "sesiones vigentes: id, usuario, inicio, vencimiento (UTC)", nullptr);
    // The ID is declared by hand and not through the helper, which would make it required: --user
    // can stand in for it.
    auto *end =
        sub("session-end", "terminar una sesión (ID de session-list) o las de --user", nullptr);
    end->add_option("id", command.args, "ID");
    end->add_option("--user", command.sessionUser, "terminar todas las sesiones del usuario");
    sub("admin-sql", "sentencias de PostgreSQL que un superusuario ejecuta una vez (límites)",
        nullptr);
    sub("backup", "copia de seguridad en línea de una base SQLite", "ARCHIVO");
    sub("restore", "restaurar una base SQLite desde una copia (con el servidor detenido)",
        "ARCHIVO");
    // No subcommand is the normal case, running as a server; two in one call are an error.
    app.require_subcommand(0, 1);
    try {
        // The order matters: the file's path is known only after the parse, and the --db entries
        // come after the file's own in the list. All three steps stand in one try block, as each
        // can fail on what the user wrote.
        app.parse(argc, argv);
        if (!configFile.empty())
            readFile(configFile, config);
        for (const auto &d : dbs)
            splitDatabase(d, config);
    } catch (const CLI::ParseError &e) {
        // --help and --version arrive here too, as CLI11 reports them by exception; exit() prints
        // the text and returns 0 for them, and an error code for real mistakes.
        return app.exit(e);
    } catch (const toml::parse_error &e) {
        // A file that cannot be opened ends here as well as one with bad syntax, because toml++
        // reports both as a parse_error.
        std::cerr << serverIdentity::program << ": " << configFile << ": " << e.description()
                  << "\n";
        return 2;
    } catch (const ConfigKeyError &e) {
        std::cerr << serverIdentity::program << ": " << configFile << ": " << e.what() << "\n";
        return 2;
    }
    // From here on an option counts only if it was given. With threads = 8 in the file and no
    // --threads, the 8 stays and the default in cli is ignored; with --threads 4 the result is 4.
    // Comparing values could not tell a given default from an absent option. A new setting with a
    // file key needs its own test here.
    if (listen->count())
        config.listen = cli.listen;
    if (cert->count())
        config.tlsCert = cli.tlsCert;
    if (key->count())
        config.tlsKey = cli.tlsKey;
    if (level->count())
        config.logLevel = cli.logLevel;
    if (format->count())
        config.logFormat = cli.logFormat;
    if (logFile->count())
        config.logFile = cli.logFile;
    if (metrics->count())
        config.metricsListen = cli.metricsListen;
    if (threads->count())
        config.threads = cli.threads;
    if (queue->count())
        config.queueCapacity = cli.queueCapacity;
    if (loginThreads->count())
        config.loginThreads = cli.loginThreads;
    if (perSession->count())
        config.statementsPerSession = cli.statementsPerSession;
    if (warm->count())
        config.warmConnections = cli.warmConnections;
    if (loginDelay->count())
        config.loginDelayMs = cli.loginDelayMs;
    if (loginLock->count())
        config.loginLockAfter = cli.loginLockAfter;
    if (timeout->count())
        config.statementTimeoutMs = cli.statementTimeoutMs;
    if (hours->count())
        config.sessionHours = cli.sessionHours;
    if (rows->count())
        config.maxRows = cli.maxRows;
    if (answerMb->count())
        config.maxAnswerMb = cli.maxAnswerMb;
    if (batchKb->count())
        config.batchAnswerKb = cli.batchAnswerKb;
    if (heapMb->count())
        config.sqliteHeapMb = cli.sqliteHeapMb;
    // The option wins even over a set variable, and the variable wins over the file's
    // demo.password. An empty variable counts as not set.
    if (demoPw->count()) {
        config.demoPassword = cli.demoPassword;
    } else if (const char *env = std::getenv("ZUV_DEMO_PASSWORD"); env && *env) {
        config.demoPassword = env;
    }
    // These have no key in the file, so they are copied without asking whether they were given.
    config.initSchema = cli.initSchema;
    config.initDemo = cli.initDemo;
    config.noServe = cli.noServe;
    config.execSqlFile = cli.execSqlFile;
    config.querySqlFile = cli.querySqlFile;
    config.adminAlias = cli.adminAlias;
    // The name is set only by a subcommand's callback, so an empty one means none was given and
    // config.command stays as it was.
    if (!command.name.empty())
        config.command = command;
    // Asking another server needs no database or certificate here, so this leaves before those
    // checks.
    if (!config.healthCheck.empty())
        return std::nullopt;
    if (config.databases.empty()) {
        std::cerr << serverIdentity::program
                  << ": falta --db ALIAS=URL (o [databases] en el archivo de "
                     "configuración)\n";
        return 2;
    }
    // True when exactly one of the two is missing. It runs on the merged result, so the
    // certificate may come from the file and the key from the command line; with neither, the
    // check passes.
    if (config.tlsCert.empty() != config.tlsKey.empty()) {
        std::cerr << serverIdentity::program << ": TLS necesita el certificado y la clave\n";
        return 2;
    }
    return std::nullopt;
}

} // namespace srv
