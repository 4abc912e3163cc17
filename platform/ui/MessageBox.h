#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ui {

enum class MessageKind { Plain, Information, Warning, Error, Confirmation };

enum MessageButton : unsigned {
    mbOK = 1,
    mbCancel = 2,
    mbYes = 4,
    mbNo = 8,
};

// The platform's message boxes. They are modal; a test answers them as a user would (find the
// active modal widget and click), or installs a sink that records each message and gives the
// answer, without a modal loop.
void showMessage(const QString &text, QWidget *parent = nullptr); // plain, OK
void showError(const QString &text, QWidget *parent = nullptr);   // error icon, OK
// Returns the button pressed (one of MessageButton).
unsigned messageDlg(const QString &text, MessageKind kind, unsigned buttons,
                    QWidget *parent = nullptr);

using MessageSink =
    std::function<unsigned(MessageKind kind, const QString &text, unsigned buttons)>;
// Installs a sink (an empty function restores the real boxes); returns the previous one. The
// platform's own seam: a host gives its sink as the suite's host services, which install it here.
MessageSink setMessageSink(MessageSink sink);

} // namespace ui
