/*
 * Reruns a dataset's query with a condition appended. The text given by the caller is kept apart
 * from the text last sent, so conditions replace one another instead of piling up. A click goes
 * from the criteria dialog to a condition, and from there to closing and reopening the dataset;
 * the criteria and condition in force change together when the run succeeds.
 */
#include "TQSDBQbe.h"

#include <suite/components/QbeCriteriaDialog.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <ui/HandlerGuard.h>

#include <QPainter>

#include <utility>

namespace {
// A magnifying glass over a page: the usual sign of "search by example".
QIcon qbeGlyph()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 1.5));
    p.setBrush(QColor(255, 255, 224));
    p.drawEllipse(QRectF(2, 2, 8, 8));
    p.setPen(QPen(QColor(0, 0, 128), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    return QIcon(pm);
}
} // namespace

TQSDBQbe::TQSDBQbe(QWidget *parent)
    : QPushButton(parent)
{
    setText(QStringLiteral("Query     "));
    setToolTip(QStringLiteral("Query By Example"));
    setIcon(qbeGlyph());
    connect(this, &QPushButton::clicked, this, [this] { ui::guard([this] { Click(); }, this); });
}

TQSDBQbe::~TQSDBQbe() = default;

void TQSDBQbe::SetDataset(data::ClientDataSet *dataSet)
{
    m_dataSet = dataSet;
    m_dataSetGuard = dataSet;
    m_criteria.clear();
    m_condition.clear();
    // Forgetting the last text sent makes the next line accept the new dataset's command text,
    // even if it equals what was sent before.
    m_lastSent.clear();
    takeBaseQuery();
}

void TQSDBQbe::takeBaseQuery()
{
    // The guard turns null when the dataset is destroyed; the plain pointer does not, so it is
    // dropped here.
    if (!m_dataSetGuard)
        m_dataSet = nullptr;
    // Once we have run a query, the dataset's command text is ours; the query stays the one
    // the caller gave.
    if (m_dataSet && (m_lastSent.isEmpty() || m_dataSet->commandText() != m_lastSent))
        m_base = m_dataSet->commandText();
}

void TQSDBQbe::Inicializar(bool runNow)
{
    takeBaseQuery();
    m_criteria.clear();
    m_condition.clear();
    if (runNow)
        Qquery(QString());
}

void TQSDBQbe::Qquery(const QString &condition)
{
    if (!m_dataSetGuard || !m_dataSet)
        throw rtl::Error(
            QStringLiteral("El botón de consulta [%1] no tiene un conjunto de datos asignado")
                .arg(objectName()));
    // A lookup's scratch dataset skips this test. Elsewhere it has to precede close(), while there
    // are still changes to count.
    if (!EnCaptura) {
        m_dataSet->checkBrowseMode();
        if (m_dataSet->active() && m_dataSet->changeCount() > 0)
            throw rtl::Error(QStringLiteral(
                "Existen cambios sin aplicar; guárdelos o cancélelos antes de consultar"));
    }
    takeBaseQuery();
    m_dataSet->close();
    // Built from the base, not from the present command text: after " WHERE A=1", a run with "
    // WHERE B=2" sends the base with B=2 alone. Remembering the result is how takeBaseQuery
    // recognises it later.
    m_lastSent = m_base + condition;
    m_dataSet->setCommandText(m_lastSent);
    m_dataSet->open();
}

bool TQSDBQbe::Click()
{
    if (!m_dataSetGuard || !m_dataSet)
        throw rtl::Error(
            QStringLiteral("El botón de consulta [%1] no tiene un conjunto de datos asignado")
                .arg(objectName()));
    takeBaseQuery();
    // The criteria entry lists the query's columns: a closed dataset learns them from an empty run.
    if (!m_dataSet->active() && m_dataSet->fieldCount() == 0)
        Qquery(m_tag == 1 ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));

    QbeCriteriaDialog dialog(*m_dataSet, m_criteria, SQLUpperCase, FormatoFecha, PermiteFiltro,
                             window());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QString condition = dialog.condition();
    // Narrowing joins the two: with "A=1" in force and "B=2" entered, the query gets "A=1 AND
    // B=2".
    if (dialog.narrowCurrent() && !m_condition.isEmpty() && !condition.isEmpty())
        condition = m_condition + QStringLiteral(" AND ") + condition;
    // Returning here leaves the rows, the criteria and the condition in force as they were.
    if (condition.isEmpty() && !Refrescar)
        return false;
    // Known before the dataset opens, so that whatever follows the opening sees the filter.
    const QString before = std::exchange(m_condition, condition);
    try {
        Qquery(condition.isEmpty()
                   ? QString()
                   : (m_tag == 1 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE "))
                       + condition);
    } catch (...) {
        // A failed run puts the earlier condition back; the criteria have not been touched yet, so
        // the two still match.
        m_condition = before;
        throw;
    }
    m_criteria = dialog.criteria();
    return true;
}
