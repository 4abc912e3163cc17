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
    connect(this, &QToolButton::clicked, this, [this] { ui::guard([&] { editar(); }, window()); });
}

TQNotas::~TQNotas() = default;

QString TQNotas::claveActual() const
{
    data::ClientDataSet *ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty())
        return {};
    QStringList parts;
    for (const auto &field : ds->fields())
        if (!field->isCalculated() && (field->providerFlags() & data::pfInKey))
            parts.append(field->asString());
    if (parts.isEmpty())
        parts.append(QString::number(ds->recNo()));
    return parts.join(QLatin1Char('|'));
}

void TQNotas::abrir(const QString &clave)
{
    if (!m_server)
        throw rtl::ConnectionError(tr("Las notas necesitan la conexión con el servidor"));
    if (!m_notas) {
        m_notas = std::make_unique<data::ClientDataSet>();
        m_notas->setObjectName(QStringLiteral("CdsNotas"));
        m_notas->setProviderName(QStringLiteral("DtsPNotas"));
        m_notas->createParam(QStringLiteral("PSM_COD_EMPR"), data::FieldType::SmallInt);
        m_notas->createParam(QStringLiteral("PSM_NOM_FORM"), data::FieldType::String);
        m_notas->createParam(QStringLiteral("PSM_CLA_REGI"), data::FieldType::String);
    }
    m_notas->setRemoteServer(m_server);
    m_notas->close();
    m_notas->paramByName(QStringLiteral("PSM_COD_EMPR")).value = ui::Application::instance().tag();
    m_notas->paramByName(QStringLiteral("PSM_NOM_FORM")).value = Forma;
    m_notas->paramByName(QStringLiteral("PSM_CLA_REGI")).value = clave;
    m_notas->open();
    // The author and the time are the server's to write.
    for (const char *stamp : {"COD_USUA", "ACT_HORA"})
        m_notas->fieldByName(QLatin1String(stamp))->setRequired(false);
    m_clave = clave;
}

TQNotas::Nota TQNotas::nota(const QString &clave)
{
    abrir(clave);
    if (m_notas->isEmpty())
        return {};
    return {m_notas->fieldByName(QStringLiteral("TXT_NOTA"))->asString(),
            m_notas->fieldByName(QStringLiteral("COD_USUA"))->asString().trimmed(),
            m_notas->fieldByName(QStringLiteral("ACT_HORA"))->value().toDateTime()};
}

void TQNotas::setNota(const QString &clave, const QString &text)
{
    // The note as read, so that the server can tell whether someone changed it since.
    if (!m_notas || !m_notas->active() || m_clave != clave)
        abrir(clave);
    const bool borrar = text.trimmed().isEmpty();
    if (m_notas->isEmpty()) {
        if (borrar)
            return;
        m_notas->append();
        m_notas->fieldByName(QStringLiteral("COD_EMPR"))
            ->setAsInteger(ui::Application::instance().tag());
        m_notas->fieldByName(QStringLiteral("NOM_FORM"))->setAsString(Forma);
        m_notas->fieldByName(QStringLiteral("CLA_REGI"))->setAsString(clave);
        m_notas->fieldByName(QStringLiteral("TXT_NOTA"))->setAsString(text);
        m_notas->post();
    } else if (borrar) {
        m_notas->deleteRecord();
    } else {
        m_notas->edit();
        m_notas->fieldByName(QStringLiteral("TXT_NOTA"))->setAsString(text);
        m_notas->post();
    }
    const bool aplicado = m_notas->applyUpdates(0) == 0;
    QString motivo;
    if (!aplicado)
        motivo = m_notas->rowError(m_notas->isEmpty() ? 0 : m_notas->currentRow());
    // Read again either way: after a refusal the user sees what the server holds now.
    m_notas->cancelUpdates();
    m_notas->close();
    if (!aplicado)
        throw rtl::Error(tr("No se grabó la nota: %1")
                             .arg(motivo.isEmpty() ? tr("el servidor no la aceptó") : motivo));
}

void TQNotas::editar()
{
    const QString clave = claveActual();
    if (clave.isEmpty()) {
        ui::showMessage(tr("No hay un registro actual para anotar."), window());
        return;
    }
    const Nota actual = nota(clave);
    QString texto = actual.texto;
    QString error;
    for (;;) {
        QDialog dialog(window());
        dialog.setObjectName(QStringLiteral("FrmNotas"));
        dialog.setWindowTitle(tr("Notas - %1").arg(TituloForma));
        dialog.resize(420, 260);
        auto *label = new QLabel(tr("Registro: %1").arg(clave), &dialog);
        auto *autor = new QLabel(&dialog);
        autor->setObjectName(QStringLiteral("LblAutor"));
        if (!actual.usuario.isEmpty())
            autor->setText(
                tr("Escrita por %1 el %2")
                    .arg(actual.usuario, QLocale().toString(actual.hora, QLocale::ShortFormat)));
        autor->setVisible(!autor->text().isEmpty());
        auto *aviso = new QLabel(error, &dialog);
        aviso->setObjectName(QStringLiteral("LblError"));
        aviso->setWordWrap(true);
        aviso->setStyleSheet(QStringLiteral("color: #a00000"));
        aviso->setVisible(!error.isEmpty());
        auto *edit = new QPlainTextEdit(texto, &dialog);
        edit->setObjectName(QStringLiteral("MemNota"));
        auto *buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        buttons->button(QDialogButtonBox::Ok)->setText(tr("&Aceptar"));
        buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancelar"));
        connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(label);
        layout->addWidget(autor);
        layout->addWidget(aviso);
        layout->addWidget(edit, 1);
        layout->addWidget(buttons);
        edit->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return;
        texto = edit->toPlainText();
        try {
            setNota(clave, texto);
            return;
        } catch (const rtl::Error &e) {
            // Nothing the user wrote is lost: the editor comes back with it and the reason.
            error = e.message();
        }
    }
}
