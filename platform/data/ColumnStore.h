#pragma once

#include "DataPacket.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace data {

// The rows of a client dataset, kept column by column in the field's own type: a company's
// assignments run to hundreds of thousands of rows, and one QVariant per value would cost several
// times the memory. The texts of a column sit end to end in one buffer (a large answer is then a
// few allocations to fill and to free, not one a value); short texts that repeat (type letters,
// user codes, tree identifiers) share one copy per column. Rows are addressed by a stable physical
// number; the dataset keeps the order.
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
    // columns, numbers to float columns, milliseconds since the epoch to date-time columns. An
    // integer a 16- or 32-bit column does not hold throws std::out_of_range: it is never cut to
    // another number (the answer's field must be widened first, see holds()).
    void pushNull(int column);
    void pushInteger(int column, qint64 value);
    void pushFloat(int column, double value);
    void pushMSecs(int column, qint64 msecs);
    void pushText(int column, QStringView text);
    // A text as UTF-8, as the server sends it.
    void pushUtf8(int column, const char *utf8, qsizetype size);
    void pushBlob(int column, const QByteArray &blob);
    // Whole columns of a columnar answer at once: count values as the answer holds them, and
    // which rows are Null (nulls may be null: none). Integers as for pushInteger (a value too
    // wide throws before any is taken), numbers as for pushFloat.
    void pushIntegers(int column, const std::int64_t *values, const bool *nulls, int count);
    void pushFloats(int column, const double *values, const bool *nulls, int count);
    // count texts as UTF-8 end to end in bytes, each sizes[i] bytes long (a Null's bytes are
    // skipped). Throws std::out_of_range when the sizes run past the bytes.
    void pushUtf8Texts(int column, const char *bytes, qsizetype byteCount,
                       const std::uint32_t *sizes, const bool *nulls, int count);
    void endRows(int count) { detached().rows = count; }
    // Whether a column of the type holds the integer as it is (SmallInt 16 bits, Integer 32).
    static bool holds(FieldType type, qint64 value);
    // The same for count integers, in one pass without a branch: a value of the column's range,
    // moved up by half of it, has no bit above the column's width, and neither has their union.
    static bool holdsAll(FieldType type, const std::int64_t *values, int count)
    {
        if (type != FieldType::SmallInt && type != FieldType::Integer)
            return true;
        const std::uint64_t half = type == FieldType::SmallInt ? 0x8000U : 0x80000000U;
        std::uint64_t bits = 0;
        for (int i = 0; i < count; ++i)
            bits |= std::uint64_t(values[i]) + half;
        return bits < 2 * half;
    }
    // Takes a whole column of another store of the same type in place of what the column holds.
    void copyColumn(int column, const ColumnStore &from, int fromColumn);

    bool isNull(int row, int column) const { return m_d->columns[column].nulls[row]; }
    QVariant value(int row, int column) const;
    // Typed reads for searches, without making a QVariant per row; the value must not be Null.
    QStringView stringAt(int row, int column) const
    {
        const Column &c = m_d->columns[std::size_t(column)];
        const Text t = c.texts[std::size_t(row)];
        return QStringView(c.chars.data() + t.at, t.size);
    }
    double numberAt(int row, int column) const;
    qint64 longAt(int row, int column) const { return m_d->columns[column].longs[row]; }

    // value must already be of the column's type (or Null).
    void setValue(int row, int column, const QVariant &value);
    // Empties a row (its blobs are freed; its texts stay in the column's buffer); the number
    // stays taken.
    void clearRow(int row);

    // Whole-value search keys of the rows: for a column, a Null, a number (integer and float
    // columns) or a text (string columns). A key of several columns is the keys of each, in order.
    static bool keyable(FieldType type);
    static void appendNullKey(QString &key);
    static void appendNumberKey(QString &key, double number);
    static void appendTextKey(QString &key, QStringView text);
    // The first row whose key on columns is key, or -1, through an index of those columns kept
    // with the rows until they change; columns must be keyable. The index is started on the
    // second search of the same columns: for one search, a pass over the rows costs less. Until
    // then the answer is nothing, and the caller passes over the rows itself.
    std::optional<int> firstRowWithKey(const std::vector<int> &columns, const QString &key) const;

    // What the rows take in memory, roughly.
    qsizetype approximateBytes() const;
    // Whether a string column still shares one copy of each repeated short text; a column whose
    // texts do not repeat gives that up early, since the pool would cost more than it saves.
    bool pooling(int column) const { return m_d->columns[std::size_t(column)].pooling; }

    // Whether two stores share their rows.
    bool sharesRowsWith(const ColumnStore &other) const { return m_d == other.m_d; }

private:
    // Where a text of a string column sits in its buffer: eight bytes a row, the buffer of one
    // column holding up to 4 Gi characters.
    struct Text
    {
        quint32 at = 0;
        qint32 size = 0;
    };
    struct Column
    {
        FieldType type = FieldType::Unknown;
        std::vector<bool> nulls;
        std::vector<qint32> ints;       // SmallInt, Integer, Boolean
        std::vector<qint64> longs;      // LargeInt, DateTime (ms since the epoch)
        std::vector<double> doubles;    // Float
        std::vector<Text> texts;        // String, into chars
        std::vector<char16_t> chars;    // String: the texts end to end; only ever appended to
        std::vector<QByteArray> blobs;  // Blob
        std::vector<QVariant> variants; // Unknown
        // Shared copies of short texts: an open-addressing table of texts in chars (size -1:
        // free), a power of two long.
        std::vector<Text> pool;
        int pooled = 0;
        int poolTries = 0;
        int poolHits = 0;
        bool pooling = true;
    };
    // The first row of each key: an open-addressing table (row -1: free), a power of two long,
    // made without an allocation per row. A slot keeps the high half of its key's hash (the low
    // bits are its place): eight bytes, so that the table of a large answer is half as large.
    // It holds the rows before `rows` and grows as far as a search needs: one that finds its key
    // early has hashed only the rows up to it.
    struct Index
    {
        struct Slot
        {
            quint32 check = 0;
            qint32 row = -1;
        };
        static quint32 checkOf(size_t hash) { return quint32(quint64(hash) >> 32); }
        std::vector<int> columns;
        std::vector<Slot> table;
        int rows = 0;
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
    // Stores a text (empty: Null) as the next value of a string column.
    static void appendText(Column &column, QStringView text);
    // Where a text of size characters appended to the column's buffer now will sit; throws
    // std::length_error past what a Text can address.
    static Text nextText(const Column &column, qsizetype size);
    // The same for a text that will sit at `at`.
    static Text textAt(std::size_t at, qsizetype size);
    static void appendUtf8(Column &column, const char *utf8, qsizetype size);
    // The same for a text known to be plain ASCII.
    static void appendAscii(Column &column, const unsigned char *ascii, qsizetype size);
    // The text of the column's last row, when ascii is that text again (and pooling is on).
    static std::optional<Text> repeatsLast(Column &column, const unsigned char *ascii,
                                           qsizetype size);
    // A plain ASCII text, not empty, widened at end of chars (already that long) or found
    // pooled; end moves past it unless pooled. The marks are the caller's.
    static Text asciiText(Column &column, const unsigned char *ascii, qsizetype size,
                          std::size_t &end);
    // The text just appended at the end of chars, or a pooled copy of it (chars then shrink back).
    static Text intern(Column &column, Text appended);
    // The same without giving the room back: the pooled copy, or appended itself.
    static Text pooled(Column &column, Text appended);
    static void pushNullTo(Column &column);
    static void appendNulls(Column &column, const bool *nulls, int count);
    // One column's part of a search key, decoded: what the key of a row is compared with.
    struct KeyPart
    {
        enum class Kind { Null, Number, Text } kind = Kind::Null;
        quint64 bits = 0; // a number's
        QStringView text;
        static bool same(const KeyPart &a, const KeyPart &b)
        {
            return a.kind == b.kind && a.bits == b.bits && a.text == b.text;
        }
    };
    static bool decodeKey(const QString &key, size_t parts, std::vector<KeyPart> &out);
    // A key's hash, part after part, the same from a row as from the key searched.
    static size_t hashOf(size_t h, const KeyPart &part);
    // The searched columns themselves, looked up once for all the rows.
    std::vector<const Column *> columnsOf(const std::vector<int> &columns) const;
    static KeyPart partOf(const Column &column, std::size_t row);
    static size_t rowHash(std::size_t row, const std::vector<const Column *> &columns);
    // rowHash() of the rows from up to to, into out.
    static void rowHashes(std::size_t from, std::size_t to,
                          const std::vector<const Column *> &columns, size_t *out);
    static bool rowHasKey(std::size_t row, const std::vector<const Column *> &columns,
                          const std::vector<KeyPart> &key);
    static bool sameKeys(std::size_t row, std::size_t other,
                         const std::vector<const Column *> &columns);

    std::shared_ptr<Data> m_d;
};

} // namespace data
