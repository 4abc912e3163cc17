#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace data {
class RemoteServer;
}

// The late-bound application-server object of a connection: methods called by name with
// positional variant arguments; the arguments come back as the server left them (by reference).
// A null object (no connection) raises rtl::ConnectionError on use.
class AppServerDispatch
{
public:
    AppServerDispatch() = default;
    explicit AppServerDispatch(data::RemoteServer *server)
        : m_server(server)
    {
    }

    QVariant Invoke(const QString &method, QVariantList &args) const;
    QVariant Invoke(const QString &method) const;
    QVariant operator()(const QString &method, QVariantList &args) const
    {
        return Invoke(method, args);
    }
    bool isNull() const { return m_server == nullptr; }

private:
    data::RemoteServer *m_server = nullptr;
};
