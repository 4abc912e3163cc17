#include "DataSource.h"

#include "ClientDataSet.h"

namespace data {

DataLink::~DataLink()
{
    if (m_linkedSource)
        m_linkedSource->removeLink(this);
}

DataSource *DataLink::linkedSource() const
{
    return m_linkedSource.data();
}

bool DataLink::linkTo(DataSource *source)
{
    if (m_linkedSource == source)
        return false;
    if (m_linkedSource)
        m_linkedSource->removeLink(this);
    m_linkedSource = source;
    if (source)
        source->addLink(this);
    return true;
}

DataSource::DataSource(QObject *parent)
    : QObject(parent)
{
}

DataSource::~DataSource()
{
    setDataSet(nullptr);
}

void DataSource::setDataSet(ClientDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachDataSource(this);
    const bool active = m_dataSet && m_dataSet->active();
    for (DataLink *link : std::as_const(m_links))
        link->activeChanged(active);
}

void DataSource::addLink(DataLink *link)
{
    if (!m_links.contains(link))
        m_links.append(link);
}

void DataSource::removeLink(DataLink *link)
{
    m_links.removeAll(link);
}

// Links may remove themselves while hearing a notification, so every walk uses a copy.

void DataSource::notifyActiveChanged(bool active)
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->activeChanged(active);
}

void DataSource::notifyDataSetChanged()
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->dataSetChanged();
    if (onDataChange)
        onDataChange(*this, nullptr);
}

void DataSource::notifyRecordChanged(Field *field)
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->recordChanged(field);
    if (onDataChange)
        onDataChange(*this, field);
}

void DataSource::notifyScrolled(int distance)
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->dataSetScrolled(distance);
    if (onDataChange)
        onDataChange(*this, nullptr);
}

void DataSource::notifyCalculatedChanged()
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->calculatedChanged();
}

void DataSource::notifyStateChanged()
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->stateChanged();
    if (onStateChange)
        onStateChange(*this);
}

void DataSource::notifyUpdateData()
{
    if (!m_enabled)
        return;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        link->updateData();
}

} // namespace data
