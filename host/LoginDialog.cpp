/*
 * Lets the user complete or correct a HostContext and hands back an edited copy. main creates a
 * new dialog for each attempt, filled with the values of the previous one, and calls setError()
 * before exec() if that attempt failed. After acceptance it reads context(). The accept button
 * follows the text fields through updateAccept(), so an accepted dialog has no required field
 * empty.
 */
#include "LoginDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QLineEdit *lineEdit(const QString &name, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}
} // namespace

LoginDialog::LoginDialog(const HostContext &context, QWidget *parent)
    : QDialog(parent)
    , m_base(context)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Ingreso"));

    // Hidden, the label takes no room in the layout until setError() has something to show.
    // Wrapping keeps long module messages from widening the dialog.
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("lblError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_error->hide();

    m_server = lineEdit(QStringLiteral("edtServidor"), context.server, this);
    m_server->setPlaceholderText(QStringLiteral("equipo:puerto"));
    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("cmbProtocolo"));
    m_protocol->addItems({QStringLiteral("tcp"), QStringLiteral("tls")});
    // The box is not editable, so a text matching no entry would leave the first one, "tcp",
    // selected.
    m_protocol->setCurrentText(context.protocol);
    m_alias = lineEdit(QStringLiteral("edtAlias"), context.alias, this);
    m_user = lineEdit(QStringLiteral("edtUsuario"), context.user, this);
    // Also cuts a longer name already filled in: ten characters from the command line become the
    // first eight.
    m_user->setMaxLength(8);
    // Pre-filled only from the environment, masked; a refused login clears it.
    m_password = lineEdit(QStringLiteral("edtClave"), context.password, this);
    m_password->setEchoMode(QLineEdit::Password);
    // Asks input methods, such as on-screen keyboards, not to predict the password or store it in
    // their dictionaries.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText
                                    | Qt::ImhSensitiveData);
    m_company = lineEdit(QStringLiteral("edtEmpresa"), context.company, this);

    // The "&" letters become Alt shortcuts that move the focus to the field of their row.
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Servidor:"), m_server);
    form->addRow(QStringLiteral("&Protocolo:"), m_protocol);
    form->addRow(QStringLiteral("&Base de datos:"), m_alias);
    form->addRow(QStringLiteral("&Usuario:"), m_user);
    form->addRow(QStringLiteral("&Contraseña:"), m_password);
    form->addRow(QStringLiteral("&Empresa:"), m_company);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BitBtnAceptar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BitBtnCancelar"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_error);
    layout->addLayout(form);
    layout->addWidget(m_buttons);

    // The protocol is left out because its box has an entry selected from the start.
    for (QLineEdit *edit : {m_server, m_alias, m_user, m_password, m_company})
        connect(edit, &QLineEdit::textChanged, this, &LoginDialog::updateAccept);
    // The initial texts were set before the signals were connected, so the button's first state
    // has to be computed here.
    updateAccept();

    // Start where something is missing.
    for (QLineEdit *edit : {m_server, m_alias, m_user, m_password, m_company}) {
        // With everything filled, as can happen under --login, no focus is set here. A later
        // setError() moves it to the password.
        if (edit->text().isEmpty()) {
            edit->setFocus();
            break;
        }
    }
    setMinimumWidth(360);
}

// Starting from m_base carries over what has no field here: parameters, version and date, module
// path and the login flag. The password is not trimmed, since spaces may belong to it.
HostContext LoginDialog::context() const
{
    HostContext c = m_base;
    c.server = m_server->text().trimmed();
    c.protocol = m_protocol->currentText();
    c.alias = m_alias->text().trimmed();
    c.user = m_user->text().trimmed();
    c.password = m_password->text();
    c.company = m_company->text().trimmed();
    return c;
}

// Call it after construction, as it overrides the initial focus. Clearing a filled password fires
// textChanged, so the accept button is disabled until a new one is typed. An empty message hides
// the label but still clears the password.
void LoginDialog::setError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    m_password->clear();
    m_password->setFocus();
}

// Trims as context() does: a company of two blanks counts as empty, while a password of two blanks
// counts as filled. The five fields are the ones HostContext::complete() requires.
void LoginDialog::updateAccept()
{
    bool filled = true;
    for (QLineEdit *edit : {m_server, m_alias, m_user, m_password, m_company})
        filled = filled && !(edit == m_password ? edit->text() : edit->text().trimmed()).isEmpty();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(filled);
}
