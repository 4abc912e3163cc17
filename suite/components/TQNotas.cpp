#include "TQNotas.h"

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QHash<QString, QString> &notas()
{
    static QHash<QString, QString> all;
    return all;
}
} // namespace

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

QString TQNotas::nota(const QString &clave) const
{
    return notas().value(Forma + QLatin1Char('/') + clave);
}

void TQNotas::setNota(const QString &clave, const QString &text)
{
    const QString key = Forma + QLatin1Char('/') + clave;
    if (text.trimmed().isEmpty())
        notas().remove(key);
    else
        notas().insert(key, text);
}

void TQNotas::editar()
{
    const QString clave = claveActual();
    if (clave.isEmpty()) {
        ui::showMessage(tr("No hay un registro actual para anotar."), window());
        return;
    }
    QDialog dialog(window());
    dialog.setObjectName(QStringLiteral("FrmNotas"));
    dialog.setWindowTitle(tr("Notas - %1").arg(TituloForma));
    dialog.resize(420, 260);
    auto *label = new QLabel(tr("Registro: %1").arg(clave), &dialog);
    auto *edit = new QPlainTextEdit(nota(clave), &dialog);
    edit->setObjectName(QStringLiteral("MemNota"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    layout->addWidget(buttons);
    edit->setFocus();
    if (dialog.exec() == QDialog::Accepted)
        setNota(clave, edit->toPlainText());
}
