#include "DataSetBinding.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>

namespace report {

DataSetBinding::DataSetBinding(QString userName, data::ClientDataSet *dataSet)
    : m_userName(std::move(userName))
    , m_dataSet(dataSet)
{
}

void DataSetBinding::beginReport()
{
    m_savedRow = (m_dataSet && m_dataSet->active()) ? m_dataSet->currentRow() : -1;
}

void DataSetBinding::endReport()
{
    // Only a dataset in browse state is moved back: an edit in progress is never touched.
    if (m_dataSet && m_dataSet->state() == data::DataSetState::Browse && m_savedRow >= 0
        && m_savedRow < m_dataSet->recordCount() && m_dataSet->currentRow() != m_savedRow)
        m_dataSet->setCurrentRow(m_savedRow);
}

void DataSetBinding::first()
{
    if (m_dataSet && m_dataSet->active())
        m_dataSet->first();
}

void DataSetBinding::next()
{
    if (m_dataSet && m_dataSet->active())
        m_dataSet->next();
}

bool DataSetBinding::eof() const
{
    return !m_dataSet || !m_dataSet->active() || m_dataSet->isEmpty() || m_dataSet->eof();
}

bool DataSetBinding::hasRecord() const
{
    return m_dataSet && m_dataSet->active() && !m_dataSet->isEmpty();
}

QString DataSetBinding::fieldText(const QString &field) const
{
    if (!hasRecord())
        return {};
    return m_dataSet->fieldByName(field)->asString();
}

QByteArray DataSetBinding::fieldBytes(const QString &field) const
{
    if (!hasRecord())
        return {};
    return m_dataSet->fieldByName(field)->asBytes();
}

} // namespace report
