#pragma once

#include <suite/context/HostServices.h>

#include <ui/MessageBox.h>

#include <QList>
#include <QStringList>

// Answers the message boxes of a test in place of a user: while it lives it is the host's message
// service (the other services stay as they were), it keeps the text and kind of every message in
// the order asked, and answers each with `answer`. Its end gives back the services installed
// before it.
class MessageCapture
{
public:
    explicit MessageCapture(unsigned answer = ui::mbOK);
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    void clear()
    {
        texts.clear();
        kinds.clear();
    }

    unsigned answer;
    QStringList texts;
    QList<ui::MessageKind> kinds;

private:
    HostServices m_before;
};
