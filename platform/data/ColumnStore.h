#pragma once

#include "DataPacket.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace data {

// The rows of a client dataset, kept column by column in the field's own type: a company's
// assignments run to hundreds of thousands of rows, and one QVariant per value would cost several
// times the memory. Short strings that repeat (type letters, user codes, tree identifiers) share
// one copy per column. Rows are addressed by a stable physical number; the dataset keeps the order.
//
// Copies share their rows until one of them changes (copy on write), so an answer held by the
// connection and the dataset that shows it are one copy of the data, and so are the search
// indexes made on it.
class ColumnStore
{
public:
    ColumnStore();

    void reset(const QList<FieldType> &types);
    int columnCount() const { return int(m_d->columns.size()); }
    int rowCount() const { return m_d->rows; }
    FieldType columnType(int column) const { return m_d->columns[column].type; }

    // Appends a row of Nulls and returns its number.
    int appendRow();
    // Appending a row value by value, column after column, then endRow(). tryPush takes a value
    // whose type already fits the column (or Null) without converting it and says whether it did;
    // push takes a value already converted to the column's type.
    bool tryPush(int column, const QVariant &value);
    void push(int column, const QVariant &value);
    int endRow() { return detached().rows++; }
    void reserve(int rows);

    // Filling column after column in the column's own type (a columnar answer), then
    // endRows(count) once every column holds count values. Integers go to integer and boolean
    // columns, numbers to float columns, milliseconds since the epoch to date-time columns.
    void pushNull(int column);
    void pushInteger(int column, qint64 value);
    void pushFloat(int column, double value);
    void pushMSecs(int column, qint64 msecs);
    void pushText(int column, const QString &text);
    void pushBlob(int column, const QByteArray &blob);
    void endRows(int count) { detached().rows = count; }
    // Takes a whole column of another store of the same type in place of what the column holds.
    void copyColumn(int column, const ColumnStore &from, int fromColumn);

    bool isNull(int row, int column) const { return m_d->columns[column].nulls[row]; }
    QVariant value(int row, int column) const;
    // Typed reads for searches, without making a QVariant per row; the value must not be Null.
    const QString &stringAt(int row, int column) const { return m_d->columns[column].strings[row]; }
    double numberAt(int row, int column) const;
    qint64 longAt(int row, int column) const { return m_d->columns[column].longs[row]; }

    // value must already be of the column's type (or Null).
    void setValue(int row, int column, const QVariant &value);
    // Frees what a row holds (its strings and blobs); the number stays taken.
    void clearRow(int row);

    // Whole-value search keys of the rows: for a column, a Null, a number (integer and float
    // columns) or a text (string columns). A key of several columns is the keys of each, in order.
    static bool keyable(FieldType type);
    static void appendNullKey(QString &key);
    static void appendNumberKey(QString &key, double number);
    static void appendTextKey(QString &key, const QString &text);
    // The first row whose key on columns is key, or -1, through an index of those columns kept
    // with the rows until they change; columns must be keyable. The index is made on the second
    // search of the same columns: for one search, a pass over the rows costs less. Until then
    // the answer is nothing, and the caller passes over the rows itself.
    std::optional<int> firstRowWithKey(const std::vector<int> &columns, const QString &key) const;

    // What the rows take in memory, roughly.
    qsizetype approximateBytes() const;

    // Whether two stores share their rows.
    bool sharesRowsWith(const ColumnStore &other) const { return m_d == other.m_d; }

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
        // A column whose texts do not repeat (names, descriptions) stops interning: the pool
        // would cost more than it saves.
        int poolTries = 0;
        int poolHits = 0;
        bool pooling = true;
    };
    struct Index
    {
        std::vector<int> columns;
        QHash<QString, int> firstRow;
    };
    struct Data
    {
        std::vector<Column> columns;
        int rows = 0;
        std::vector<std::unique_ptr<Index>> indexes; // made by searches, dropped on any change
        std::vector<std::vector<int>> searched;      // columns searched once without an index
    };

    // The rows to change, copied first when another store shares them; their indexes go.
    Data &detached();
    static QString intern(Column &column, const QString &text);
    static void pushNullTo(Column &column);
    void appendRowKey(QString &key, int row, int column) const;

    std::shared_ptr<Data> m_d;
};

} // namespace data
