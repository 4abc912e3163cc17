#pragma once

#include <QString>
#include <QVariant>

namespace data {

class ColumnStore;
class Field;

// One field's value that locate() looks for, converted once to the field's type so that the rows
// are compared in the store's own types without a QVariant per row.
class LocateKey
{
public:
    // column: the field's column in the store, for a data field. Throws the field's conversion
    // error when value does not fit it.
    LocateKey(Field *field, int column, const QVariant &value);

    Field *field() const { return m_field; }
    // A stored (data) field's value in a row of the store.
    bool matchesStored(const ColumnStore &store, int row, unsigned options) const;
    // The key of the value as ColumnStore::firstRowWithKey takes it, for an exact search of a
    // keyable field; false when no key stands for it.
    bool appendStoreKey(QString &key) const;
    // A calculated field's value.
    bool matchesValue(const QVariant &value, unsigned options) const;

private:
    bool matchesText(QStringView text, unsigned options) const;

    Field *m_field;
    int m_column;
    bool m_null = false;
    QString m_text;
    QString m_folded; // m_text by the search rule, for case-insensitive searches
    double m_number = 0;
    qint64 m_msecs = 0;
    QVariant m_value;
};

} // namespace data
