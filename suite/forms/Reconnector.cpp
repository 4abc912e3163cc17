#include "Reconnector.h"

#include <suite/connection/SDCOMConnection.h>

#include <QApplication>

Reconnector::Reconnector(SDCOMConnection *connection, std::function<void()> recover,
                         QObject *parent)
    : QObject(parent)
    , m_recover(std::move(recover))
{
    m_timer.setInterval(3000);
    connect(&m_timer, &QTimer::timeout, this, &Reconnector::tryAgain);
    setConnection(connection);
}

void Reconnector::setConnection(SDCOMConnection *connection)
{
    disconnect(m_watch);
    m_connection = connection;
    if (connection)
        m_watch =
            connect(connection, &SDCOMConnection::lostChanged, this, &Reconnector::lostChanged);
    lostChanged(connection && connection->lost());
}

void Reconnector::lostChanged(bool lost)
{
    // The server may come back through a call of the user's as well as through a try of ours;
    // either way the form recovers, but only once the call that found it out has ended.
    if (lost) {
        m_timer.start();
    } else if (m_timer.isActive()) {
        m_timer.stop();
        QTimer::singleShot(0, this, &Reconnector::recoverWhenFree);
    }
}

void Reconnector::recoverWhenFree()
{
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(200, this, &Reconnector::recoverWhenFree);
        return;
    }
    if (m_recover)
        m_recover();
}

void Reconnector::tryAgain()
{
    if (m_trying || !m_connection || QApplication::activeModalWidget())
        return;
    m_trying = true;
    m_connection->probe();
    m_trying = false;
}
