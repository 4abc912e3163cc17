#include "ColorGrilla.h"

#include <ui/HandlerGuard.h>

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

ColorGrilla::ColorGrilla(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ColorGrilla"));
    setWindowTitle(tr("Colores de la grilla"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto makeButton = [this](const char *name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        b->setMinimumWidth(120);
        b->setAutoDefault(false);
        return b;
    };
    m_btnFilaA = makeButton("BtnColorFilaA");
    m_btnFilaB = makeButton("BtnColorFilaB");
    m_btnFoco = makeButton("BtnColorFoco");
    auto *restore = new QPushButton(tr("&Restaurar"), this);
    restore->setObjectName(QStringLiteral("BtnRestaurar"));
    restore->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(tr("Filas &impares:"), m_btnFilaA);
    form->addRow(tr("Filas &pares:"), m_btnFilaB);
    form->addRow(tr("Fila con el &foco:"), m_btnFoco);
    form->addRow(QString(), restore);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Aceptar"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BitBtnAceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("&Cancelar"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("BitBtnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_btnFilaA, &QPushButton::clicked, this,
            [this] { ui::guard([&] { elegir(m_filaA, m_btnFilaA, tr("Filas impares")); }, this); });
    connect(m_btnFilaB, &QPushButton::clicked, this,
            [this] { ui::guard([&] { elegir(m_filaB, m_btnFilaB, tr("Filas pares")); }, this); });
    connect(m_btnFoco, &QPushButton::clicked, this, [this] {
        ui::guard([&] { elegir(m_foco, m_btnFoco, tr("Fila con el foco")); }, this);
    });
    connect(restore, &QPushButton::clicked, this,
            [this] { setColores(defaultFilaA(), defaultFilaB(), defaultFoco()); });
    pintar();
}

ColorGrilla::~ColorGrilla() = default;

void ColorGrilla::setColores(const QColor &filaA, const QColor &filaB, const QColor &foco)
{
    m_filaA = filaA;
    m_filaB = filaB;
    m_foco = foco;
    pintar();
}

bool ColorGrilla::ejecutar()
{
    return exec() == QDialog::Accepted;
}

void ColorGrilla::elegir(QColor &color, QPushButton *button, const QString &title)
{
    QColorDialog dialog(color, this);
    dialog.setObjectName(QStringLiteral("DlgColor"));
    dialog.setWindowTitle(title);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid()) {
        color = dialog.selectedColor();
        pintar();
    }
}

void ColorGrilla::pintar()
{
    auto paint = [](QPushButton *b, const QColor &c) {
        b->setText(c.name(QColor::HexRgb).toUpper());
        const QColor ink = c.lightness() < 128 ? Qt::white : Qt::black;
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }")
                             .arg(c.name(), ink.name()));
    };
    paint(m_btnFilaA, m_filaA);
    paint(m_btnFilaB, m_filaB);
    paint(m_btnFoco, m_foco);
}
