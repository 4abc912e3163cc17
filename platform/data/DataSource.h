#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace data {

class ClientDataSet;
class DataSource;
class Field;

// What a data-aware control hears from its data source. Called synchronously from inside the
// dataset operation; an implementation must not throw (controls run their own work through the
// handler guard of the ui layer).
class DataLink
{
public:
    // Leaves the data source it is linked to.
    virtual ~DataLink();

    // The data source this link listens to; null when unlinked or when the source is gone.
    DataSource *linkedSource() const;
    virtual void activeChanged(bool active) { }
    // open, insert, post, cancel, delete, first, last, refresh, resync
    virtual void dataSetChanged() { }
    // field == nullptr: the whole record (edit, a calculated record)
    virtual void recordChanged(Field *field) { }
    virtual void dataSetScrolled(int distance) { }
    // The calculated values of the records in the buffers were worked out again (recalculate);
    // the data values and a pending edit are as they were.
    virtual void calculatedChanged() { }
    virtual void stateChanged() { }
    // Before post: a control writes its pending edit into its field. May throw (conversion errors)
    // and the post is then refused.
    virtual void updateData() { }

protected:
    // Listens to source instead of the current one. Returns false when source is already the one.
    bool linkTo(DataSource *source);

private:
    QPointer<DataSource> m_linkedSource;
};

// Binds data-aware controls to a dataset.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    ClientDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(ClientDataSet *dataSet);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    void addLink(DataLink *link);
    void removeLink(DataLink *link);

    // The data-change event of the form descriptions: every data change, including a move to
    // another row; field is set when one field changed. May throw: the error reaches the dataset
    // operation that caused it.
    std::function<void(DataSource &, Field *)> onDataChange;
    std::function<void(DataSource &)> onStateChange;

    // Called by the dataset.
    void notifyActiveChanged(bool active);
    void notifyDataSetChanged();
    void notifyRecordChanged(Field *field);
    void notifyScrolled(int distance);
    void notifyCalculatedChanged();
    void notifyStateChanged();
    void notifyUpdateData();

private:
    // Every link hears it, unless the source is disabled; false then.
    template<class Hear>
    bool tellLinks(const Hear &hear);

    ClientDataSet *m_dataSet = nullptr;
    QList<DataLink *> m_links;
    bool m_enabled = true;
};

} // namespace data
