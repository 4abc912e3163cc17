/*
 * Walks a client dataset for a report and reads the current record's fields as text or bytes.
 * beginReport() notes the row and opens the forward walk, first(), next() and eof() drive the
 * cursor, and endReport() drops the walk and returns to the noted row. The dataset is asked for
 * afresh in each of these calls and may be missing or closed.
 */
#include "DataSetBinding.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>

namespace report {

DataSetBinding::DataSetBinding(QString userName, data::ClientDataSet *dataSet)
    : m_userName(std::move(userName))
    , m_dataSet([dataSet] { return dataSet; })
{
}

DataSetBinding::DataSetBinding(QString userName, std::function<data::ClientDataSet *()> dataSet)
    : m_userName(std::move(userName))
    , m_dataSet(std::move(dataSet))
{
}

void DataSetBinding::beginReport()
{
    data::ClientDataSet *ds = dataSet();
    // -1 stands for no row to go back to, which endReport() tests for.
    m_savedRow = (ds && ds->active()) ? ds->currentRow() : -1;
    m_walk = ds ? ds->walkingForward() : data::ClientDataSet::RowsAhead();
}

void DataSetBinding::endReport()
{
    // The walk is given up before the cursor moves back, so the return is not made as part of it.
    m_walk = {};
    data::ClientDataSet *ds = dataSet();
    // Only a dataset in browse state is moved back: an edit in progress is never touched.
    if (ds && ds->state() == data::DataSetState::Browse && m_savedRow >= 0
        && m_savedRow < ds->recordCount() && ds->currentRow() != m_savedRow)
        ds->setCurrentRow(m_savedRow);
}

void DataSetBinding::first()
{
    data::ClientDataSet *ds = dataSet();
    if (ds && ds->active())
        ds->first();
}

void DataSetBinding::next()
{
    data::ClientDataSet *ds = dataSet();
    if (ds && ds->active())
        ds->next();
}

bool DataSetBinding::eof() const
{
    data::ClientDataSet *ds = dataSet();
    // A missing, closed or empty dataset counts as at its end, so a loop on eof() does not start.
    return !ds || !ds->active() || ds->isEmpty() || ds->eof();
}

bool DataSetBinding::hasRecord() const
{
    data::ClientDataSet *ds = dataSet();
    return ds && ds->active() && !ds->isEmpty();
}

data::Field *DataSetBinding::field(data::ClientDataSet &ds, const QString &name) const
{
    // The index found before is checked against the dataset's fields as they are now, so a
    // dataset opened again with other fields is searched again rather than misread.
    const auto known = m_fieldIndex.constFind(name);
    // The bound is tested first because a reopened dataset may have fewer fields than the
    // remembered index needs.
    if (known != m_fieldIndex.constEnd() && *known < ds.fieldCount()) {
        data::Field *f = ds.field(*known);
        if (f->fieldName().size() == name.size()
            && f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    }
    data::Field *f = ds.fieldByName(name);
    m_fieldIndex.insert(name, f->index());
    return f;
}

QString DataSetBinding::fieldText(const QString &name) const
{
    data::ClientDataSet *ds = dataSet();
    if (!hasRecord())
        return {};
    return field(*ds, name)->asString();
}

QByteArray DataSetBinding::fieldBytes(const QString &name) const
{
    data::ClientDataSet *ds = dataSet();
    if (!hasRecord())
        return {};
    return field(*ds, name)->asBytes();
}

} // namespace report
