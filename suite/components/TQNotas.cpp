/*
 * Reads, edits and writes one note per record through a small dataset of its own, separate from
 * the form's dataset. A click builds the key of the current record, loads its note, and loops over
 * an editor dialog until the note is written or the user cancels. Reading leaves the dataset open
 * on that key, and writing starts from the row so loaded, which is what lets a change made by
 * somebody else be noticed. Each write closes the dataset again, whatever its outcome.
 */
#include "TQNotas.h"

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <rtl/Exceptions.h>
#include <ui/Application.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TQNotas::TQNotas(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setText(tr("Notas"));
    setToolTip(tr("Notas del registro actual"));
    // What edit() throws, such as the error for a missing connection, is left to the guard, since
    // a slot has no caller to report to.
    connect(this, &QToolButton::clicked, this, [this] { ui::guard([&] { edit(); }, window()); });
}

TQNotas::~TQNotas() = default;

QString TQNotas::currentKey() const
{
    // The source is held by a QPointer, so a destroyed data source reads as null and gives an
    // empty key.
    data::ClientDataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty())
        return {};
    QStringList parts;
    // Key parts follow the order of the dataset's fields, so changing that order changes the key
    // under which notes are looked up.
    for (const auto &field : ds->fields())
        if (!field->isCalculated() && (field->providerFlags() & data::pfInKey))
            parts.append(field->asString());
    // Without key fields the record number stands in, so the note then belongs to a position: the
    // record with recNo 7 gets the key "7".
    if (parts.isEmpty())
        parts.append(QString::number(ds->recNo()));
    return parts.join(QLatin1Char('|'));
}

void TQNotas::open(const QString &key)
{
    if (!m_server)
        throw rtl::ConnectionError(tr("Las notas necesitan la conexión con el servidor"));
    // Built on first use and kept; the parameters are created once, and later calls just give them
    // new values.
    if (!m_notes) {
        m_notes = std::make_unique<data::ClientDataSet>();
        m_notes->setObjectName(QStringLiteral("CdsNotas"));
        m_notes->setProviderName(QStringLiteral("DtsPNotas"));
        m_notes->createParam(QStringLiteral("PSM_COD_EMPR"), data::FieldType::SmallInt);
        m_notes->createParam(QStringLiteral("PSM_NOM_FORM"), data::FieldType::String);
        m_notes->createParam(QStringLiteral("PSM_CLA_REGI"), data::FieldType::String);
    }
    m_notes->setRemoteServer(m_server);
    // Closed before the parameters change, so that the open below fetches the row for the new key
    // instead of keeping the old one.
    m_notes->close();
    m_notes->paramByName(QStringLiteral("PSM_COD_EMPR")).value = ui::Application::instance().tag();
    m_notes->paramByName(QStringLiteral("PSM_NOM_FORM")).value = Forma;
    m_notes->paramByName(QStringLiteral("PSM_CLA_REGI")).value = key;
    m_notes->open();
    // The author and the time are the server's to write.
    for (const char *stamp : {"COD_USUA", "ACT_HORA"})
        m_notes->fieldByName(QLatin1String(stamp))->setRequired(false);
    // Set once the open has succeeded; setNote compares it to tell whether the loaded row belongs
    // to the key it is asked to write.
    m_key = key;
}

TQNotas::Note TQNotas::note(const QString &key)
{
    // Reads anew even when the same key is already loaded, and leaves the dataset open as the
    // starting point for setNote.
    open(key);
    if (m_notes->isEmpty())
        return {};
    return {m_notes->fieldByName(QStringLiteral("TXT_NOTA"))->asString(),
            m_notes->fieldByName(QStringLiteral("COD_USUA"))->asString().trimmed(),
            m_notes->fieldByName(QStringLiteral("ACT_HORA"))->value().toDateTime()};
}

void TQNotas::setNote(const QString &key, const QString &text)
{
    // The note as read, so that the server can tell whether someone changed it since.
    if (!m_notes || !m_notes->active() || m_key != key)
        open(key);
    const bool blank = text.trimmed().isEmpty();
    // No row yet: a blank text has nothing to delete and returns without a call to apply; other
    // text becomes a new row. With a row present, blank text deletes it and other text replaces
    // it, spaces at the ends included.
    if (m_notes->isEmpty()) {
        if (blank)
            return;
        m_notes->append();
        m_notes->fieldByName(QStringLiteral("COD_EMPR"))
            ->setAsInteger(ui::Application::instance().tag());
        m_notes->fieldByName(QStringLiteral("NOM_FORM"))->setAsString(Forma);
        m_notes->fieldByName(QStringLiteral("CLA_REGI"))->setAsString(key);
        m_notes->fieldByName(QStringLiteral("TXT_NOTA"))->setAsString(text);
        m_notes->post();
    } else if (blank) {
        m_notes->deleteRecord();
    } else {
        m_notes->edit();
        m_notes->fieldByName(QStringLiteral("TXT_NOTA"))->setAsString(text);
        m_notes->post();
    }
    // No errors are tolerated, and a result of 0 means the one pending change went through.
    const bool applied = m_notes->applyUpdates(0) == 0;
    QString reason;
    // After a refused delete the dataset has no current row, so row 0 is asked for. The reason has
    // to be fetched before the updates are cancelled.
    if (!applied)
        reason = m_notes->rowError(m_notes->isEmpty() ? 0 : m_notes->currentRow());
    // Read again either way: after a refusal the user sees what the server holds now.
    m_notes->cancelUpdates();
    // The closed dataset makes the next setNote open the key again, since its test for an active
    // dataset fails.
    m_notes->close();
    if (!applied)
        throw rtl::Error(tr("No se grabó la nota: %1")
                             .arg(reason.isEmpty() ? tr("el servidor no la aceptó") : reason));
}

void TQNotas::edit()
{
    const QString key = currentKey();
    if (key.isEmpty()) {
        ui::showMessage(tr("No hay un registro actual para anotar."), window());
        return;
    }
    // Read once, before the loop; later passes keep the author line of this reading and change
    // just the text and the error.
    const Note current = note(key);
    QString text = current.text;
    QString error;
    for (;;) {
        // Each pass builds a new dialog, which takes its child widgets with it at the end of the
        // pass. What must survive a refusal is kept in text and error outside the loop.
        QDialog dialog(window());
        dialog.setObjectName(QStringLiteral("FrmNotas"));
        dialog.setWindowTitle(tr("Notas - %1").arg(TituloForma));
        dialog.resize(420, 260);
        auto *label = new QLabel(tr("Registro: %1").arg(key), &dialog);
        auto *author = new QLabel(&dialog);
        author->setObjectName(QStringLiteral("LblAutor"));
        if (!current.user.isEmpty())
            author->setText(
                tr("Escrita por %1 el %2")
                    .arg(current.user, QLocale().toString(current.time, QLocale::ShortFormat)));
        author->setVisible(!author->text().isEmpty());
        auto *warning = new QLabel(error, &dialog);
        warning->setObjectName(QStringLiteral("LblError"));
        warning->setWordWrap(true);
        warning->setStyleSheet(QStringLiteral("color: #a00000"));
        warning->setVisible(!error.isEmpty());
        auto *edit = new QPlainTextEdit(text, &dialog);
        edit->setObjectName(QStringLiteral("MemNota"));
        auto *buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(tr("&Aceptar"));
        buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancelar"));
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(label);
        layout->addWidget(author);
        layout->addWidget(warning);
        layout->addWidget(edit, 1);
        layout->addWidget(buttons);
        edit->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return;
        text = edit->toPlainText();
        try {
            setNote(key, text);
            return;
        } catch (const rtl::Error &e) {
            // Nothing the user wrote is lost: the editor comes back with it and the reason.
            error = e.message();
        }
    }
}
