#pragma once

#include "AdminCommands.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace srv {

// Everything the server is told at start, from the command line and an optional TOML file
// (the command line wins).
struct ServerConfig
{
    std::string listen = "127.0.0.1:7433";
    std::vector<std::pair<std::string, std::string>> databases; // alias, url; first = default
    std::string tlsCert;
    std::string tlsKey;
    std::string logLevel = "info";
    std::string logFormat = "text"; // text or json (one JSON object a line)
    std::string logFile;            // empty: stderr; reopened on SIGHUP
    std::string metricsListen;      // host:port of the Prometheus metrics, empty: none
    std::string healthCheck;        // client: ask the server at this address whether it serves
    int threads = 32;               // request workers, each with its own database connection
    int queueCapacity = 4096;       // requests waiting for a worker before any is refused
    int loginThreads = 4;           // password checks at once
    int statementsPerSession = 4;   // reads of one session at once
    int warmConnections = 4;        // PostgreSQL: connections opened and warmed at start
    int loginDelayMs = 250;         // first delay after the free failed logins, doubling
    int loginLockAfter = 10;        // failed logins of one name before its lock (an address: 5x)
    int statementTimeoutMs = 10000;
    int sessionHours = 12;
    long maxRows = 500000;
    int maxAnswerMb = 256;     // bytes of one answer, as the server holds it
    int batchAnswerKb = 65536; // answers of one call of several reads, together
    int sqliteHeapMb = 1024;   // memory of all SQLite connections of the process together

    bool initSchema = false;
    bool initDemo = false;
    std::string demoPassword; // option, ZUV_DEMO_PASSWORD, or [demo] password in the file
    bool noServe = false;
    std::string execSqlFile;               // admin: run the file's statements and exit
    std::string querySqlFile;              // admin: run the file's SELECT, print rows, exit
    std::string adminAlias;                // database of the admin commands (default: the first)
    std::optional<admin::Command> command; // an operator's subcommand (user-add, backup...)
};

// Parses argv (and the file named by --config). Returns the exit code when the program should
// stop at once (help, bad options), else nullopt.
std::optional<int> parseConfig(int argc, char **argv, ServerConfig &config);

} // namespace srv
