#pragma once

#include <suite/connection/AppServerDispatch.h>

#include <data/RemoteServer.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The suite's connection to the module's application server, a gRPC channel standing in for the
// DCOM connection. It logs in with the host context, checks that the server is the one its
// ServerGUID and ServerName name, serves the client datasets as their remote server and gives the
// late-bound application-server object (AppServer()).
//
// Every call is synchronous, has a deadline and throws rtl::ConnectionError with a Spanish message
// when it fails. After a failure of the transport the next call reopens the connection with a
// fresh login. A read (getRecords) that found the connection lost is sent once more on the new
// one; a call that may have written (applyUpdates, invoke) is never sent again on its own.
// Reads known in advance may be sent ahead together (sendAhead()), as one call, so that they
// leave in one write instead of each waking the server while the next is still being sent; each
// is still taken by its own getRecords, in the caller's order. A server that does not take reads
// together gets them one by one.
//
// The server may be a list of addresses ("a:7433,b:7433"), or a name with several addresses:
// each connection starts on one picked at random, so that sessions spread over the servers, and
// when its server stops answering it logs in on the next one.
class SDCOMConnection : public QObject, public data::RemoteServer
{
    Q_OBJECT
    Q_PROPERTY(QString ServerGUID MEMBER ServerGUID)
    Q_PROPERTY(QString ServerName MEMBER ServerName)
public:
    explicit SDCOMConnection(QObject *parent = nullptr);
    ~SDCOMConnection() override;

    // The server this connection accepts (empty: any). Compared without regard to case.
    QString ServerGUID;
    QString ServerName;

    struct Settings
    {
        QString server; // "host:port" or "unix:PATH", or several separated by commas
        QString protocol = QStringLiteral("tcp"); // "tcp" or "tls"
        QString alias;                            // the database the server serves under that name
        QString user;
        QString password;
        QString caFile;         // tls: the certificate to trust (empty: the system's)
        int deadlineMs = 30000; // of every call
    };
    void setSettings(const Settings &settings);
    const Settings &settings() const;
    // Server, protocol, alias, user and password from the host-context globals (Ugnnorma); the CA
    // file from ZUV_TLS_CA_FILE when set.
    void loadHostContext();
    void setDeadline(int milliseconds);

    struct Company
    {
        int code = 0;
        QString initials;
        QString name;
    };
    // What the server answered at login.
    struct LoginInfo
    {
        QString userCode;
        QString userType;
        QList<Company> companies;
        QString serverGuid;
        QString serverName;
    };

    // Connects and logs in; throws rtl::ConnectionError (wrong login, unknown server, wrong
    // server identity, no answer).
    void open();
    // Ends the session (best effort) and drops the channel.
    void close();
    bool connected() const;
    void setConnected(bool on);
    const LoginInfo &loginInfo() const;
    // The address of the server this connection's session is on (empty when closed).
    QString currentServer() const;
    // The server stopped answering (a call or a login failed in transport) and no exchange has
    // reached it since.
    bool lost() const;
    // While lost, tries a fresh login, which writes nothing; true when the server answers.
    bool probe();

    // The application server's late-bound object, taken anew at every use.
    AppServerDispatch AppServer();

    // data::RemoteServer
    data::DataPacket getRecords(const QString &provider, const QString &commandText,
                                const QList<data::Param> &params) override;
    data::ApplyResult applyUpdates(const QString &provider, const data::Delta &delta,
                                   int maxErrors) override;
    QVariant invoke(const QString &method, QVariantList &args) override;
    // The reads go out together on this session, each with the tag of the answer held for it.
    // An answer refused because the session has as many reads at once as the server allows is
    // asked for again when it is taken, as if it had not been sent ahead. Sent only while the
    // session answers: after a failure the next call logs in again as always, and a new login
    // drops what was in flight on the old one.
    void sendAhead(const QList<data::Read> &reads) override;
    void dropAhead() override;
    // As many reads as one call may carry; any beyond are asked as they come. applyUpdates,
    // invoke, open and close drop them first.
    void sendRowsAhead(const QList<data::Read> &reads) override;
    void dropRowsAhead() override;
    // Reads sent ahead that were neither taken nor dropped yet (a row's read stays until dropped).
    int readsAhead() const;
    // The calls sent to the server so far, logins apart: a read sent ahead rides in its call.
    quint64 callsSent() const;

    class Private; // opaque, of SDCOMConnection.cpp

signals:
    // lost() changed: emitted inside the call that found it out.
    void lostChanged(bool lost);

private:
    std::unique_ptr<Private> d;
};
