#include "Reconexion.h"

#include <suite/connection/SDCOMConnection.h>

#include <QApplication>

Reconexion::Reconexion(SDCOMConnection *connection, std::function<void()> recover, QObject *parent)
    : QObject(parent)
    , m_recover(std::move(recover))
{
    m_timer.setInterval(3000);
    connect(&m_timer, &QTimer::timeout, this, &Reconexion::tryAgain);
    setConnection(connection);
}

void Reconexion::setConnection(SDCOMConnection *connection)
{
    disconnect(m_watch);
    m_connection = connection;
    if (connection)
        m_watch =
            connect(connection, &SDCOMConnection::lostChanged, this, &Reconexion::lostChanged);
    lostChanged(connection && connection->lost());
}

void Reconexion::lostChanged(bool lost)
{
    // The server may come back through a call of the user's as well as through a try of ours;
    // either way the form recovers, but only once the call that found it out has ended.
    if (lost) {
        m_timer.start();
    } else if (m_timer.isActive()) {
        m_timer.stop();
        QTimer::singleShot(0, this, &Reconexion::recoverWhenFree);
    }
}

void Reconexion::recoverWhenFree()
{
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, &Reconexion::recoverWhenFree);
        return;
    }
    if (m_recover)
        m_recover();
}

void Reconexion::tryAgain()
{
    if (m_trying || !m_connection || QApplication::activeModalWidget())
        return;
    m_trying = true;
    m_connection->probe();
    m_trying = false;
}
