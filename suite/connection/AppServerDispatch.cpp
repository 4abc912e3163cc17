/*
 * The short form goes through the full one with an empty list, so both share the null check and
 * whatever the server writes back there is discarded.
 */
#include "AppServerDispatch.h"

#include <data/RemoteServer.h>
#include <rtl/Exceptions.h>

#include <QCoreApplication>

QVariant AppServerDispatch::Invoke(const QString &method, QVariantList &args) const
{
    if (!m_server)
        throw rtl::ConnectionError(QCoreApplication::translate(
            "SDCOMConnection", "No hay conexión con el servidor de aplicaciones"));
    return m_server->invoke(method, args);
}

QVariant AppServerDispatch::Invoke(const QString &method) const
{
    QVariantList none;
    return Invoke(method, none);
}
