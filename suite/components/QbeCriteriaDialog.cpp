/*
 * Lays out one row per field that QbeCondition accepts as searchable, then turns what the user
 * enters into a list of criteria and, on acceptance, into a condition string. The constructor
 * fills m_lines, and criteria() reads those rows back, matching each combo box index with the
 * row's own operator list. accept() builds the condition inside ui::guard and closes the dialog
 * only if that succeeds. The dataset is held by reference and read again at that point, so it has
 * to outlive the dialog.
 */
#include "QbeCriteriaDialog.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <ui/HandlerGuard.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QbeCriteriaDialog::QbeCriteriaDialog(const data::ClientDataSet &dataSet,
                                     const QList<QbeCriterion> &previous, bool upperCase,
                                     const QString &dateFormat, bool offerFilter, QWidget *parent)
    : QDialog(parent)
    , m_dataSet(dataSet)
    , m_upperCase(upperCase)
    , m_dateFormat(dateFormat)
{
    setObjectName(QStringLiteral("QbeCriterios"));
    setWindowTitle(QStringLiteral("Query By Example"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    grid->addWidget(new QLabel(QStringLiteral("Campo")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Operador")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Valor")), 0, 2);
    QWidget *lastFocus = nullptr;
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const data::Field &f = *dataSet.field(i);
        if (!QbeCondition::isSearchable(f))
            continue;
        Line line {f.fieldName(), QbeCondition::operatorsFor(f), new QComboBox, new QLineEdit};
        line.op->setObjectName(QStringLiteral("CmbOper_") + f.fieldName());
        line.value->setObjectName(QStringLiteral("edtCrit_") + f.fieldName());
        // Items are added in the order of line.ops, so combo index i stands for ops.at(i);
        // criteria() depends on this and the combo must not be sorted or filtered.
        for (QbeCriterion::Operator op : line.ops)
            line.op->addItem(QbeCondition::operatorText(op));
        if (f.dataType() == data::FieldType::DateTime)
            line.value->setPlaceholderText(QbeCondition::qtDateFormat(dateFormat));
        // The loop does not stop at a match, so if two earlier criteria name the same field, the
        // last one is what the row shows.
        for (const QbeCriterion &p : previous) {
            if (p.fieldName.compare(f.fieldName(), Qt::CaseInsensitive) == 0) {
                // indexOf() gives -1 for an operator this field does not offer; max() turns that
                // into the first entry instead of leaving the combo without a selection.
                line.op->setCurrentIndex(std::max(0, int(line.ops.indexOf(p.op))));
                line.value->setText(p.value);
            }
        }
        auto *label = new QLabel(f.displayLabel());
        label->setBuddy(line.value);
        // Row 0 holds the headings. Counting m_lines instead of i leaves no gap for skipped
        // fields: if field 1 is not searchable, field 2 still lands in row 2.
        const int row = int(m_lines.size()) + 1;
        grid->addWidget(label, row, 0);
        grid->addWidget(line.op, row, 1);
        grid->addWidget(line.value, row, 2);
        // setTabOrder() needs both widgets in the same window, so it comes after addWidget() has
        // made them children of inner.
        if (lastFocus)
            setTabOrder(lastFocus, line.op);
        setTabOrder(line.op, line.value);
        lastFocus = line.value;
        m_lines.append(line);
    }
    grid->setColumnStretch(2, 1);
    // The empty row after the last field takes the spare height, which keeps a short list packed
    // at the top.
    grid->setRowStretch(int(m_lines.size()) + 1, 1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(inner);
    scroll->setFocusPolicy(Qt::NoFocus);

    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(QStringLiteral("Aceptar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BtnAceptar"));
    ok->setDefault(true);
    QPushButton *cancel =
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("BtnCancelar"));
    QPushButton *clear = buttons->addButton(QStringLiteral("Limpiar"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("BtnLimpiar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A ResetRole button emits neither accepted nor rejected, so the dialog stays open. The filter
    // check box keeps its state.
    connect(clear, &QPushButton::clicked, this, [this] {
        for (Line &l : m_lines) {
            l.op->setCurrentIndex(0);
            l.value->clear();
        }
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    // Without the offer m_narrow stays null, and narrowCurrent() then answers false.
    if (offerFilter) {
        m_narrow = new QCheckBox(QStringLiteral("Filtrar sobre el resultado actual"));
        m_narrow->setObjectName(QStringLiteral("ChkFiltrar"));
        layout->addWidget(m_narrow);
    }
    layout->addWidget(buttons);
    // The height grows by 30 per row up to a limit: 5 rows give 270, while 15 rows would give 570
    // and are held at 560, with the scroll area taking over.
    resize(520, std::min(560, 120 + 30 * int(m_lines.size())));
    if (!m_lines.isEmpty())
        m_lines.first().value->setFocus();
}

QbeCriteriaDialog::~QbeCriteriaDialog() = default;

QList<QbeCriterion> QbeCriteriaDialog::criteria() const
{
    QList<QbeCriterion> out;
    for (const Line &l : m_lines) {
        const int i = l.op->currentIndex();
        const QbeCriterion::Operator op =
            i >= 0 && i < l.ops.size() ? l.ops.at(i) : QbeCriterion::Operator::None;
        // A row is left out only when it has neither operator nor value. A value without an
        // operator, or an operator without a value, is passed on for QbeCondition::build() to
        // judge. Trimming serves this test alone; the text is handed over as typed.
        if (op == QbeCriterion::Operator::None && l.value->text().trimmed().isEmpty())
            continue;
        out.append(QbeCriterion {l.fieldName, op, l.value->text()});
    }
    return out;
}

bool QbeCriteriaDialog::narrowCurrent() const
{
    return m_narrow && m_narrow->isChecked();
}

void QbeCriteriaDialog::accept()
{
    QString condition;
    // The result goes into a local first, so a failed build leaves m_condition untouched and the
    // dialog open for correction.
    const bool ok = ui::guard(
        [&] { condition = QbeCondition::build(m_dataSet, criteria(), m_upperCase, m_dateFormat); },
        this);
    if (!ok)
        return;
    m_condition = condition;
    QDialog::accept();
}
