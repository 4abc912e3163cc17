#pragma once

#include "DataPacket.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <vector>

namespace data {

// The rows of a client dataset, kept column by column in the field's own type: a company's
// assignments run to hundreds of thousands of rows, and one QVariant per value would cost several
// times the memory. Short strings that repeat (type letters, user codes, tree identifiers) share
// one copy per column. Rows are addressed by a stable physical number; the dataset keeps the order.
class ColumnStore
{
public:
    void reset(const QList<FieldType> &types);
    int columnCount() const { return int(m_columns.size()); }
    int rowCount() const { return m_rows; }

    // Appends a row of Nulls and returns its number.
    int appendRow();
    // Appending a row value by value, column after column, then endRow(). tryPush takes a value
    // whose type already fits the column (or Null) without converting it and says whether it did;
    // push takes a value already converted to the column's type.
    bool tryPush(int column, const QVariant &value);
    void push(int column, const QVariant &value);
    int endRow() { return m_rows++; }
    void reserve(int rows);

    bool isNull(int row, int column) const { return m_columns[column].nulls[row]; }
    QVariant value(int row, int column) const;
    // Typed reads for searches, without making a QVariant per row; the value must not be Null.
    const QString &stringAt(int row, int column) const { return m_columns[column].strings[row]; }
    double numberAt(int row, int column) const;
    qint64 longAt(int row, int column) const { return m_columns[column].longs[row]; }

    // value must already be of the column's type (or Null).
    void setValue(int row, int column, const QVariant &value);
    // Frees what a row holds (its strings and blobs); the number stays taken.
    void clearRow(int row);

private:
    struct Column
    {
        FieldType type = FieldType::Unknown;
        std::vector<bool> nulls;
        std::vector<qint32> ints;       // SmallInt, Integer, Boolean
        std::vector<qint64> longs;      // LargeInt, DateTime (ms since the epoch)
        std::vector<double> doubles;    // Float
        std::vector<QString> strings;   // String
        std::vector<QByteArray> blobs;  // Blob
        std::vector<QVariant> variants; // Unknown
        QHash<QString, QString> pool;   // shared copies of short strings
    };
    QString intern(Column &column, const QString &text);
    static void pushNull(Column &column);

    std::vector<Column> m_columns;
    int m_rows = 0;
};

} // namespace data
