#pragma once

#include "DataBinding.h"

#include <data/ClientDataSet.h>

#include <QHash>
#include <QString>

#include <functional>

namespace report {

// A report binding over a client dataset. The dataset stays open after the report (the binding
// never closes it), decimal fields print as they are, and the cursor is put back on the record
// the user was on, so printing does not move the form's grid.
class DataSetBinding : public DataBinding
{
public:
    DataSetBinding(QString userName, data::ClientDataSet *dataSet);
    // The dataset is looked up at every use: for an owner that makes its datasets after the
    // binding.
    DataSetBinding(QString userName, std::function<data::ClientDataSet *()> dataSet);

    QString userName() const override { return m_userName; }
    data::ClientDataSet *dataSet() const { return m_dataSet ? m_dataSet() : nullptr; }
    bool closeDataSource() const { return false; }
    bool bcdToCurrency() const { return false; }

    void beginReport() override;
    void endReport() override;
    void first() override;
    void next() override;
    bool eof() const override;
    bool hasRecord() const override;
    QString fieldText(const QString &field) const override;
    QByteArray fieldBytes(const QString &field) const override;

private:
    // The field of a name, looked up by name once: a report reads the same fields of every record.
    data::Field *field(data::ClientDataSet &ds, const QString &name) const;

    QString m_userName;
    std::function<data::ClientDataSet *()> m_dataSet;
    int m_savedRow = -1;
    data::ClientDataSet::RowsAhead m_walk; // the records ahead announced as the report reaches them
    mutable QHash<QString, int> m_fieldIndex;
};

} // namespace report
