/*
 * Shows modal message boxes with Spanish captions, or passes each message to an installed sink.
 * showMessage and showError are fixed calls of messageDlg, which asks the sink first and builds a
 * QMessageBox only when there is none. The sink is one for the whole process.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {
// Built on first use, so a sink can be installed even while other files' statics are being set up.
MessageSink &sink()
{
    static MessageSink s;
    return s;
}

const QString &title()
{
    static const QString t = QStringLiteral("GESTION ADMON. REC. HUMANOS");
    return t;
}
} // namespace

MessageSink setMessageSink(MessageSink s)
{
    MessageSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

unsigned messageDlg(const QString &text, MessageKind kind, unsigned buttons, QWidget *parent)
{
    // The sink gets buttons as the caller passed them, 0 included, and its answer is returned
    // unchecked.
    if (sink())
        return sink()(kind, text, buttons);
    QMessageBox box(parent ? parent : QApplication::activeWindow());
    box.setWindowTitle(title());
    box.setText(text);
    switch (kind) {
    case MessageKind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MessageKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    }
    struct Map
    {
        unsigned ours;
        QMessageBox::StandardButton qt;
        const char *text;
    };
    const Map map[] = {{mbOK, QMessageBox::Ok, "Aceptar"},
                       {mbYes, QMessageBox::Yes, "Sí"},
                       {mbNo, QMessageBox::No, "No"},
                       {mbCancel, QMessageBox::Cancel, "Cancelar"}};
    if (buttons == 0)
        buttons = mbOK;
    for (const Map &m : map) {
        if (buttons & m.ours)
            box.addButton(m.qt)->setText(QString::fromUtf8(m.text));
    }
    // Escape and the close button answer Cancel if it is offered, else No: with mbYes | mbNo,
    // Escape gives mbNo.
    if (buttons & mbCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & mbNo)
        box.setEscapeButton(QMessageBox::No);
    box.exec();
    const auto pressed = box.standardButton(box.clickedButton());
    for (const Map &m : map) {
        if (pressed == m.qt)
            return m.ours;
    }
    // Reached when the pressed button matches no row of map, as when none was clicked; the answer
    // is the most cautious button offered.
    return (buttons & mbCancel) ? unsigned(mbCancel)
        : (buttons & mbNo)      ? unsigned(mbNo)
                                : unsigned(mbOK);
}

void showMessage(const QString &text, QWidget *parent)
{
    messageDlg(text, MessageKind::Plain, mbOK, parent);
}

void showError(const QString &text, QWidget *parent)
{
    messageDlg(text, MessageKind::Error, mbOK, parent);
}

} // namespace ui
