#pragma once

#include "HostContext.h"

#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The host's login: server, protocol, alias, user, password and company. The password is masked
// and never shown, kept or logged by the dialog beyond handing it to the context.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(const HostContext &context, QWidget *parent = nullptr);

    // The context with the values entered.
    HostContext context() const;
    // Shows why the last attempt failed above the fields.
    void setError(const QString &message);

private:
    void updateAccept();

    HostContext m_base;
    QLabel *m_error;
    QLineEdit *m_server;
    QComboBox *m_protocol;
    QLineEdit *m_alias;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_company;
    QDialogButtonBox *m_buttons;
};
