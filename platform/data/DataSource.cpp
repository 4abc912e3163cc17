/*
 * Links data-aware controls to a dataset and passes the dataset's notifications on to them. A
 * DataLink and its DataSource refer to each other, so linkTo and both destructors keep the two
 * ends in step. The notify methods go through tellLinks, which does nothing while the source is
 * disabled. The source's own event handlers run after the links have heard.
 */
#include "DataSource.h"

#include "ClientDataSet.h"

namespace data {

DataLink::~DataLink()
{
    // The QPointer is null once the source is destroyed, so a link may outlive its source.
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
    // The old source must drop this link first, or it would go on notifying it.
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
    // Detaches from the dataset, which would otherwise keep a pointer to this source, and tells
    // the links it is inactive.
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
    // A dataset that is already open sends no new opening notice, so the links are told its state
    // here.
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

// Links may remove themselves while hearing a notification, so the walk uses a copy.
template<class Hear>
bool DataSource::tellLinks(const Hear &hear)
{
    if (!m_enabled)
        return false;
    const QList<DataLink *> links = m_links;
    for (DataLink *link : links)
        hear(*link);
    return true;
}

void DataSource::notifyActiveChanged(bool active)
{
    tellLinks([&](DataLink &link) { link.activeChanged(active); });
}

void DataSource::notifyDataSetChanged()
{
    // The handler runs only when the source is enabled, and after the controls have taken in the
    // change.
    if (tellLinks([](DataLink &link) { link.dataSetChanged(); }) && onDataChange)
        onDataChange(*this, nullptr);
}

void DataSource::notifyRecordChanged(Field *field)
{
    if (tellLinks([&](DataLink &link) { link.recordChanged(field); }) && onDataChange)
        onDataChange(*this, field);
}

void DataSource::notifyScrolled(int distance)
{
    if (tellLinks([&](DataLink &link) { link.dataSetScrolled(distance); }) && onDataChange)
        onDataChange(*this, nullptr);
}

void DataSource::notifyCalculatedChanged()
{
    tellLinks([](DataLink &link) { link.calculatedChanged(); });
}

void DataSource::notifyStateChanged()
{
    if (tellLinks([](DataLink &link) { link.stateChanged(); }) && onStateChange)
        onStateChange(*this);
}

void DataSource::notifyUpdateData()
{
    // An exception from a link ends the walk and reaches the dataset, which lets a control refuse
    // the post.
    tellLinks([](DataLink &link) { link.updateData(); });
}

} // namespace data
