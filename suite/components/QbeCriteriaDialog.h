#pragma once

#include <suite/components/QbeCondition.h>

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace data {
class ClientDataSet;
}

// The criteria entry of the query-by-example button: one line per searchable field of the bound
// dataset with an operator (objectName "CmbOper_<FIELD>") and a value ("edtCrit_<FIELD>"), dates
// in the given format. Aceptar (default, Enter) checks every value against its field and keeps the
// dialog open on a value that does not fit; Cancelar (Esc) leaves everything as it was; Limpiar
// clears the criteria.
class QbeCriteriaDialog : public QDialog
{
    Q_OBJECT
public:
    QbeCriteriaDialog(const data::ClientDataSet &dataSet, const QList<QbeCriterion> &previous,
                      bool upperCase, const QString &dateFormat, bool offerFilter,
                      QWidget *parent = nullptr);
    ~QbeCriteriaDialog() override;

    QList<QbeCriterion> criteria() const;
    // The condition built from the criteria (empty when none is set); valid after Aceptar.
    const QString &condition() const { return m_condition; }
    // With offerFilter: whether the user asked to narrow the result in force.
    bool narrowCurrent() const;

    void accept() override;

private:
    struct Line
    {
        QString fieldName;
        QList<QbeCriterion::Operator> ops;
        QComboBox *op;
        QLineEdit *value;
    };

    const data::ClientDataSet &m_dataSet;
    bool m_upperCase;
    QString m_dateFormat;
    QList<Line> m_lines;
    QCheckBox *m_narrow = nullptr;
    QString m_condition;
};
