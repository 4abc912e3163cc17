#pragma once

#include <suite/components/QbeCondition.h>

#include <QPointer>
#include <QPushButton>

namespace data {
class ClientDataSet;
}

// The query-by-example button. Bound to a dataset (SetDataset), it takes the dataset's command
// text as its query, and runs that query again with a condition appended (Qquery). The query
// stays the one it took until somebody else sets the dataset's command text (a change of company,
// a new lookup), which then becomes the query. Its click opens the criteria entry over the
// dataset's fields and runs the query with the criteria appended: after " WHERE " when Tag() is 0,
// after " AND " when Tag() is 1 (the query already has its WHERE). The criteria become literals
// through QbeCondition, so nothing typed changes the statement's structure.
//
// Settings: FormatoFecha, the date format of the criteria; SQLUpperCase, text compared without
// regard to case (UPPER(field) against the upper-cased value); EnCaptura, the button serves a
// lookup's scratch dataset (outside a lookup it refuses to run over unapplied changes, which
// reopening the dataset would lose); PermiteFiltro, the criteria entry offers to narrow the result
// in force instead of starting anew; Refrescar, accepting the entry without criteria runs the
// query without a condition (all rows) instead of leaving the result as it is.
class TQSDBQbe : public QPushButton
{
    Q_OBJECT
public:
    explicit TQSDBQbe(QWidget *parent = nullptr);
    ~TQSDBQbe() override;

    void SetDataset(data::ClientDataSet *dataSet);
    data::ClientDataSet *Dataset() const { return m_dataSet; }
    // Forgets the criteria and takes the dataset's command text as the query; with runNow, runs
    // it at once without a condition.
    void Inicializar(bool runNow);
    // Closes the dataset, sets its command text to the query followed by condition, opens it.
    void Qquery(const QString &condition);
    // The click action: the criteria entry, then the query. Returns whether the query ran.
    bool Click();

    qint32 Tag() const { return m_tag; }
    void setTag(qint32 tag) { m_tag = tag; }

    QString FormatoFecha = QStringLiteral("dd/MM/yyyy");
    bool EnCaptura = false;
    bool SQLUpperCase = false;
    bool PermiteFiltro = false;
    bool Refrescar = true;

    // The query the condition is appended to, and the criteria and condition in force.
    const QString &baseQuery() const { return m_base; }
    const QList<QbeCriterion> &criteria() const { return m_criteria; }
    const QString &condition() const { return m_condition; }

private:
    void takeBaseQuery();

    QPointer<QObject> m_dataSetGuard;
    data::ClientDataSet *m_dataSet = nullptr;
    QString m_base;
    QString m_lastSent;
    QList<QbeCriterion> m_criteria;
    QString m_condition;
    qint32 m_tag = 0;
};
