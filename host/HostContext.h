#pragma once

#include <QString>
#include <QStringList>

// What the task host hands a module: the connection and login of the user, the company to start
// on, the free parameter string and the client's version and date.
struct HostContext
{
    QString server; // host:port of the application server
    QString protocol = QStringLiteral("tcp");
    QString alias;
    QString user;
    QString password; // never from the command line; never written anywhere
    QString company;
    QString params;
    QString versionDate; // "version;date"
    QString modulePath;
    bool forceLogin = false; // --login: ask even when the command line and environment gave all

    // What the login dialog must still ask for.
    bool complete() const
    {
        return !server.isEmpty() && !alias.isEmpty() && !user.isEmpty() && !password.isEmpty()
            && !company.isEmpty();
    }
};

// Reads the context from the command line and the password from $ZUV_PASSWORD. Returns false with
// a message for a command line it cannot use (an unknown option, or a password given on it).
bool parseHostContext(const QStringList &arguments, HostContext *context, QString *error,
                      bool *help);
QString hostUsage();

// The last login that opened the module (server, protocol, alias, user, company; never the
// password), kept in the user's settings: recall fills only what the command line left empty.
void recallLastLogin(HostContext *context);
void rememberLogin(const HostContext &context);
