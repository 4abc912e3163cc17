#pragma once

#include <QByteArray>
#include <QString>

namespace report {

// What the engine reads of a dataset: a cursor from the first record to the last and the values
// of the current record by field name. Errors of the dataset (a failing calculated field, an
// unknown field) propagate as the dataset throws them and end the preparation.
class DataBinding
{
public:
    virtual ~DataBinding() = default;

    // The name the template's expressions use: [UserName."FIELD"].
    virtual QString userName() const = 0;

    // Called once before the report walks the binding and once after it, also when it failed.
    virtual void beginReport() { }
    virtual void endReport() { }

    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // False when there is no current record to read (closed or empty); its fields read as empty.
    virtual bool hasRecord() const = 0;

    virtual QString fieldText(const QString &field) const = 0;
    virtual QByteArray fieldBytes(const QString &field) const = 0;
};

} // namespace report
