/*
 * Lets the user edit three colours held as members, where each button both opens the picker and
 * serves as the swatch of its colour. Choosing or restoring changes the members and then repaints
 * through showColors, so buttons and members agree. Callers seed the dialog with setColors, call
 * run, and take the colours from the getters only when it returns true, because Cancelar does not
 * put the earlier ones back.
 */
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
        // Push buttons in a dialog are auto-default, so without this Enter on a colour button
        // would open the picker instead of accepting the dialog.
        b->setAutoDefault(false);
        return b;
    };
    m_btnRowA = makeButton("BtnColorFilaA");
    m_btnRowB = makeButton("BtnColorFilaB");
    m_btnFocus = makeButton("BtnColorFoco");
    auto *restore = new QPushButton(tr("&Restaurar"), this);
    restore->setObjectName(QStringLiteral("BtnRestaurar"));
    restore->setAutoDefault(false);

    auto *form = new QFormLayout;
    form->addRow(tr("Filas &impares:"), m_btnRowA);
    form->addRow(tr("Filas &pares:"), m_btnRowB);
    form->addRow(tr("Fila con el &foco:"), m_btnFocus);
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

    connect(m_btnRowA, &QPushButton::clicked, this,
            [this] { ui::guard([&] { choose(m_rowA, m_btnRowA, tr("Filas impares")); }, this); });
    connect(m_btnRowB, &QPushButton::clicked, this,
            [this] { ui::guard([&] { choose(m_rowB, m_btnRowB, tr("Filas pares")); }, this); });
    connect(m_btnFocus, &QPushButton::clicked, this, [this] {
        ui::guard([&] { choose(m_focus, m_btnFocus, tr("Fila con el foco")); }, this);
    });
    // Restoring changes only this dialog's members; the user still has to accept.
    connect(restore, &QPushButton::clicked, this,
            [this] { setColors(defaultFilaA(), defaultFilaB(), defaultFoco()); });
    showColors();
}

ColorGrilla::~ColorGrilla() = default;

void ColorGrilla::setColors(const QColor &rowA, const QColor &rowB, const QColor &focus)
{
    m_rowA = rowA;
    m_rowB = rowB;
    m_focus = focus;
    showColors();
}

bool ColorGrilla::run()
{
    return exec() == QDialog::Accepted;
}

void ColorGrilla::choose(QColor &color, QPushButton *button, const QString &title)
{
    // The colour parameter refers to one of the members, so the assignment below is what the
    // getters return. A cancelled picker leaves it as it was.
    QColorDialog dialog(color, this);
    dialog.setObjectName(QStringLiteral("DlgColor"));
    dialog.setWindowTitle(title);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && dialog.selectedColor().isValid()) {
        color = dialog.selectedColor();
        showColors();
    }
}

void ColorGrilla::showColors()
{
    auto paint = [](QPushButton *b, const QColor &c) {
        b->setText(c.name(QColor::HexRgb).toUpper());
        // Lightness runs from 0 to 255, and dark backgrounds get white ink. The default focus
        // colour C5DBF5 has (245 + 197) / 2 = 221, so its text is black.
        const QColor ink = c.lightness() < 128 ? Qt::white : Qt::black;
        b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }")
                             .arg(c.name(), ink.name()));
    };
    paint(m_btnRowA, m_rowA);
    paint(m_btnRowB, m_rowB);
    paint(m_btnFocus, m_focus);
}
