/*
 * Builds a form from the paper, orientation and margins of a page and hands the edited values back
 * on request. The constructor only reads the page; choosing a paper fills in the size boxes, and
 * accepting just closes the dialog, so the values reach a page only through apply().
 */
#include "PageSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>

namespace report {
namespace {

// The decimals and the range come before the value, because the box rounds and clamps what it is
// given: with a maximum of 2000, a width of 3000 shows as 2000, and 10.26 shows as 10.3.
QDoubleSpinBox *millimetres(QWidget *parent, const QString &name, double value, double max)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(1);
    box->setRange(0, max);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

} // namespace

PageSetupDialog::PageSetupDialog(const ReportPage &page, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PageSetupDialog"));
    setWindowTitle(QStringLiteral("Configurar página"));
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("cmbPapel"));
    // The custom entry must stay last: the constructor falls back on the last entry for a code it
    // does not find.
    const std::pair<int, const char *> papers[] = {
        {1, "Carta"}, {5, "Oficio"}, {8, "A3"}, {9, "A4"}, {11, "A5"}, {256, "Personalizado"}};
    for (const auto &[code, name] : papers)
        m_paper->addItem(QString::fromUtf8(name), code);
    m_width = millimetres(this, QStringLiteral("spnAncho"), page.paperSize.width(), 2000);
    m_height = millimetres(this, QStringLiteral("spnAlto"), page.paperSize.height(), 2000);
    // Both buttons share the dialog as parent, which makes them exclude each other without a
    // button group.
    m_portrait = new QRadioButton(QStringLiteral("Vertical"), this);
    m_portrait->setObjectName(QStringLiteral("rbVertical"));
    m_landscape = new QRadioButton(QStringLiteral("Horizontal"), this);
    m_landscape->setObjectName(QStringLiteral("rbHorizontal"));
    (page.landscape ? m_landscape : m_portrait)->setChecked(true);
    m_left = millimetres(this, QStringLiteral("spnIzquierdo"), page.margins.left(), 500);
    m_top = millimetres(this, QStringLiteral("spnSuperior"), page.margins.top(), 500);
    m_right = millimetres(this, QStringLiteral("spnDerecho"), page.margins.right(), 500);
    m_bottom = millimetres(this, QStringLiteral("spnInferior"), page.margins.bottom(), 500);
    const int index = m_paper->findData(page.paperSizeCode);
    m_paper->setCurrentIndex(index >= 0 ? index : m_paper->count() - 1);
    // Connected only after the first selection, so that opening the dialog does not replace the
    // page's own width and height with those of the paper code.
    connect(m_paper, &QComboBox::currentIndexChanged, this, &PageSetupDialog::paperChosen);

    auto *orientation = new QHBoxLayout;
    orientation->addWidget(m_portrait);
    orientation->addWidget(m_landscape);
    auto *form = new QFormLayout(this);
    form->addRow(QStringLiteral("Papel:"), m_paper);
    form->addRow(QStringLiteral("Ancho:"), m_width);
    form->addRow(QStringLiteral("Alto:"), m_height);
    form->addRow(QStringLiteral("Orientación:"), orientation);
    form->addRow(QStringLiteral("Margen izquierdo:"), m_left);
    form->addRow(QStringLiteral("Margen superior:"), m_top);
    form->addRow(QStringLiteral("Margen derecho:"), m_right);
    form->addRow(QStringLiteral("Margen inferior:"), m_bottom);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void PageSetupDialog::paperChosen()
{
    const QSizeF size = ReportPage::sizeOfPaperCode(m_paper->currentData().toInt());
    // A code without a size of its own leaves the boxes as they are, to be edited from there.
    if (size.isEmpty())
        return;
    m_width->setValue(size.width());
    m_height->setValue(size.height());
}

void PageSetupDialog::apply(ReportPage &page) const
{
    page.paperSizeCode = m_paper->currentData().toInt();
    // Width and height are stored as the boxes show them, to a tenth of a millimetre, and are not
    // swapped for landscape; the orientation travels as a separate flag.
    page.paperSize = QSizeF(m_width->value(), m_height->value());
    page.landscape = m_landscape->isChecked();
    page.margins = QMarginsF(m_left->value(), m_top->value(), m_right->value(), m_bottom->value());
}

} // namespace report
