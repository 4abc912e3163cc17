#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class SDCOMConnection;

// Waits for a form's server while it is away: once a call has found the connection lost, it
// tries a login every few seconds, and when the server answers again it lets the form recover.
// It waits while a modal window is open, so that the user is never asked two things at once.
class Reconnector : public QObject
{
    Q_OBJECT
public:
    Reconnector(SDCOMConnection *connection, std::function<void()> recover,
                QObject *parent = nullptr);

    // The time between two tries, in milliseconds.
    void setInterval(int milliseconds) { m_timer.setInterval(milliseconds); }
    int interval() const { return m_timer.interval(); }
    // Waiting for the server.
    bool waiting() const { return m_timer.isActive(); }
    // Follows another connection (the form may be given one after creation).
    void setConnection(SDCOMConnection *connection);

private:
    void lostChanged(bool lost);
    void tryAgain();
    void recoverWhenFree();

    QPointer<SDCOMConnection> m_connection;
    std::function<void()> m_recover;
    QTimer m_timer;
    QMetaObject::Connection m_watch;
    bool m_trying = false;
};
