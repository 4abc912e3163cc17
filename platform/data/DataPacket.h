#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace data {

enum class FieldType {
    Unknown,
    String,
    SmallInt,
    Integer,
    LargeInt,
    Float,
    DateTime,
    Blob,
    Boolean
};

// Provider flags of a field: written in updates, used to find the row, part of the key.
enum ProviderFlag : unsigned {
    pfInUpdate = 1,
    pfInWhere = 2,
    pfInKey = 4,
    pfHidden = 8,
};
constexpr unsigned kDefaultProviderFlags = pfInUpdate | pfInWhere;

struct FieldDef
{
    QString name;
    FieldType type = FieldType::Unknown;
    int size = 0;       // characters for strings
    bool fixed = false; // fixed-length character column
    bool required = false;
    unsigned providerFlags = kDefaultProviderFlags;
};

// Values in rows and parameters: the invalid QVariant is Null; integers are int (16/32-bit) or
// qlonglong, floats double, strings QString, blobs QByteArray, date-times QDateTime (local time),
// booleans bool.
using Row = QVariantList;

class ColumnStore;

// The rows come either as variant rows or, from a columnar answer, already in the fields' own
// types (columns, one column per field): then rows is empty, and a dataset opened on the packet
// shares those columns instead of copying them.
struct DataPacket
{
    QList<FieldDef> fields;
    QList<Row> rows;
    std::shared_ptr<const ColumnStore> columns;

    int rowCount() const;
    Row row(int index) const; // the values of one row, whichever form the packet has
};

struct Param
{
    QString name;
    FieldType type = FieldType::Unknown;
    QVariant value;
};

struct DeltaRow
{
    enum class Kind { Insert, Modify, Delete };
    Kind kind = Kind::Insert;
    qint64 clientId = 0;
    Row original;        // Modify, Delete: the values as read
    Row current;         // Insert, Modify: the values to write
    QList<bool> changed; // Modify: per field, assigned since read
};

struct Delta
{
    QList<FieldDef> fields;
    QList<DeltaRow> rows;
};

struct RowError
{
    qint64 clientId = 0;
    QString message;
};

struct ApplyResult
{
    int applied = 0;
    QList<RowError> errors;
};

} // namespace data
