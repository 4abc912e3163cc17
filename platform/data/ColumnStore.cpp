/*
 * Keeps a table by column: each column has one vector of null marks and one vector of values
 * chosen by its type, and a row number indexes both. Texts lie one after another in a character
 * buffer of the column, and a row holds only a position and a length, so short repeated texts can
 * share one copy through a hash pool. Stores may share their rows; a write goes through
 * detached(), which copies shared rows first and drops the search indexes. Search keys are strings
 * of tagged parts, which firstRowWithKey() decodes and compares with the columns through a hash
 * table that it fills only as far as a search needs.
 */
#include "ColumnStore.h"

#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace data {

namespace {
// Longer texts rarely repeat; a pool that only grows would then cost more than it saves.
constexpr qsizetype kPoolMaxLength = 16;
// At this size the pool still answers for the texts it holds but takes no new ones. Its table then
// has 8192 slots, the most it grows to.
constexpr qsizetype kPoolMaxEntries = 4096;
// After this many texts, a column where fewer than half were found in the pool stops pooling.
constexpr int kPoolTrial = 1024;
} // namespace

// The store starts with empty data rather than a null pointer, so the methods can use m_d without
// a check.
ColumnStore::ColumnStore()
    : m_d(std::make_shared<Data>())
{
}

void ColumnStore::reset(const QList<FieldType> &types)
{
    // Other stores sharing the rows keep them.
    m_d = std::make_shared<Data>();
    m_d->columns.resize(std::size_t(types.size()));
    for (qsizetype i = 0; i < types.size(); ++i)
        m_d->columns[std::size_t(i)].type = types[i];
}

// Every write gets its data here. Once it returns, this store is the only owner, so a second call
// within the same operation makes no copy and a Column reference from the first stays good; push()
// followed by setValue() relies on that.
ColumnStore::Data &ColumnStore::detached()
{
    if (m_d.use_count() > 1) {
        // The indexes are not copied: they would be cleared just below, and the other stores keep
        // theirs with the old data.
        auto copy = std::make_shared<Data>();
        copy->columns = m_d->columns;
        copy->rows = m_d->rows;
        m_d = std::move(copy);
    }
    // An index holds row numbers placed by the hash of their values, so a write could make it
    // answer wrongly. It goes even when the rows were not shared.
    m_d->indexes.clear();
    m_d->searched.clear();
    return *m_d;
}

// Makes room only in the vector that each type uses. The characters of texts get none here, as the
// number of rows does not tell their length.
void ColumnStore::reserve(int rows)
{
    for (Column &c : detached().columns) {
        c.nulls.reserve(rows);
        switch (c.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::Boolean:
            c.ints.reserve(rows);
            break;
        case FieldType::LargeInt:
        case FieldType::DateTime:
            c.longs.reserve(rows);
            break;
        case FieldType::Float:
            c.doubles.reserve(rows);
            break;
        case FieldType::String:
            c.texts.reserve(rows);
            break;
        case FieldType::Blob:
            c.blobs.reserve(rows);
            break;
        case FieldType::Unknown:
            c.variants.reserve(rows);
            break;
        }
    }
}

// A null also takes a place in the value vector. Without it the values of later rows would slip to
// a lower index than their null marks.
void ColumnStore::pushNullTo(Column &c)
{
    c.nulls.push_back(true);
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
        c.ints.push_back(0);
        break;
    case FieldType::LargeInt:
    case FieldType::DateTime:
        c.longs.push_back(0);
        break;
    case FieldType::Float:
        c.doubles.push_back(0);
        break;
    case FieldType::String:
        c.texts.emplace_back();
        break;
    case FieldType::Blob:
        c.blobs.emplace_back();
        break;
    case FieldType::Unknown:
        c.variants.emplace_back();
        break;
    }
}

// Adds a null to each column and returns the new row's number. The push methods extend one column
// and leave the row count alone.
int ColumnStore::appendRow()
{
    Data &d = detached();
    for (Column &c : d.columns)
        pushNullTo(c);
    return d.rows++;
}

// Takes a value only when its variant type already fits the column, without converting. False
// means that nothing was appended, so the caller can still hand the same value to push(). Boolean,
// Blob and Unknown columns take only nulls here.
bool ColumnStore::tryPush(int column, const QVariant &v)
{
    Column &c = detached().columns[std::size_t(column)];
    if (!v.isValid() || v.isNull()) {
        pushNullTo(c);
        return true;
    }
    const int t = v.typeId();
    switch (c.type) {
    case FieldType::String:
        if (t != QMetaType::QString)
            return false;
        {
            appendText(c, *static_cast<const QString *>(v.constData()));
        }
        return true;
    case FieldType::SmallInt:
    case FieldType::Integer: {
        qint64 n = 0;
        if (t == QMetaType::Int)
            n = *static_cast<const int *>(v.constData());
        else if (t == QMetaType::LongLong)
            n = *static_cast<const qlonglong *>(v.constData());
        else
            return false;
        // A SmallInt column refuses 40000, since its range ends at 32767, although the vector
        // behind it has 32 bits.
        if (!holds(c.type, n))
            return false;
        c.nulls.push_back(false);
        c.ints.push_back(qint32(n));
        return true;
    }
    case FieldType::LargeInt:
        if (t == QMetaType::LongLong)
            c.longs.push_back(*static_cast<const qlonglong *>(v.constData()));
        else if (t == QMetaType::Int)
            c.longs.push_back(*static_cast<const int *>(v.constData()));
        else
            return false;
        c.nulls.push_back(false);
        return true;
    case FieldType::Float:
        if (t != QMetaType::Double)
            return false;
        c.nulls.push_back(false);
        c.doubles.push_back(*static_cast<const double *>(v.constData()));
        return true;
    case FieldType::DateTime:
        // An invalid date is refused here, while setValue(), and so push(), stores it as null.
        if (t != QMetaType::QDateTime || !static_cast<const QDateTime *>(v.constData())->isValid())
            return false;
        c.nulls.push_back(false);
        c.longs.push_back(static_cast<const QDateTime *>(v.constData())->toMSecsSinceEpoch());
        return true;
    default:
        return false;
    }
}

// Appends a null and then overwrites it, so the conversions are written once, in setValue(). The
// row number is read before the null is added.
void ColumnStore::push(int column, const QVariant &value)
{
    Column &c = detached().columns[std::size_t(column)];
    const std::size_t row = c.nulls.size();
    pushNullTo(c);
    setValue(int(row), column, value);
}

void ColumnStore::pushNull(int column)
{
    pushNullTo(detached().columns[std::size_t(column)]);
}

// Only the two narrow integer types have a limit. Other types answer true, Boolean among them,
// because it stores whether the number is zero and not the number.
bool ColumnStore::holds(FieldType type, qint64 value)
{
    if (type == FieldType::SmallInt)
        return value >= std::numeric_limits<qint16>::min()
            && value <= std::numeric_limits<qint16>::max();
    if (type == FieldType::Integer)
        return value >= std::numeric_limits<qint32>::min()
            && value <= std::numeric_limits<qint32>::max();
    return true;
}

namespace {
[[noreturn]] void throwTooWide(qint64 value)
{
    throw std::out_of_range("the integer " + std::to_string(value) + " is wider than its column");
}
} // namespace

void ColumnStore::pushInteger(int column, qint64 value)
{
    Column &c = detached().columns[std::size_t(column)];
    // Tested before the null mark is pushed, so a refused number leaves the column's vectors at
    // equal lengths.
    if (!holds(c.type, value))
        throwTooWide(value);
    c.nulls.push_back(false);
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        c.ints.push_back(qint32(value));
        break;
    case FieldType::Boolean:
        c.ints.push_back(value != 0 ? 1 : 0);
        break;
    case FieldType::LargeInt:
    case FieldType::DateTime:
        c.longs.push_back(value);
        break;
    case FieldType::Float:
        c.doubles.push_back(double(value));
        break;
    case FieldType::String:
        // appendText() pushes a null mark of its own, so the one pushed above has to go or the
        // marks would run one ahead of the texts.
        c.nulls.pop_back();
        appendText(c, QString::number(value));
        break;
    case FieldType::Blob:
        c.blobs.push_back(QByteArray::number(value));
        break;
    case FieldType::Unknown:
        c.variants.emplace_back(qlonglong(value));
        break;
    }
}

// Appends count values at once. The nulls pointer may be null, meaning that no value is null;
// otherwise it needs count marks. Types without a bulk path here go one value at a time through
// pushInteger().
void ColumnStore::pushIntegers(int column, const std::int64_t *values, const bool *nulls, int count)
{
    Column &c = detached().columns[std::size_t(column)];
    std::vector<qint32> *ints = nullptr;
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
        ints = &c.ints;
        break;
    case FieldType::LargeInt:
        c.longs.insert(c.longs.end(), values, values + count);
        break;
    default:
        for (int i = 0; i < count; ++i) {
            if (nulls && nulls[i])
                pushNullTo(c);
            else
                pushInteger(column, values[i]);
        }
        return;
    }
    if (ints) {
        // The range check is not told which values are null, so the number under a null mark has
        // to fit the column too. It is stored like the others, which keeps the vectors in step.
        const bool boolean = c.type == FieldType::Boolean;
        // Checked before any is taken: a refused column is left as it was.
        if (!holdsAll(c.type, values, count))
            throwTooWide(*std::find_if(values, values + count,
                                       [&](std::int64_t v) { return !holds(c.type, v); }));
        // Room made once, then a plain loop over it: no check of the room a value.
        const std::size_t at = ints->size();
        ints->resize(at + std::size_t(count));
        qint32 *out = ints->data() + at;
        if (boolean)
            for (int i = 0; i < count; ++i)
                out[i] = values[i] != 0 ? 1 : 0;
        else
            for (int i = 0; i < count; ++i)
                out[i] = qint32(values[i]);
    }
    appendNulls(c, nulls, count);
}

// A column of another type takes each value through pushFloat(), which leaves the conversion to
// setValue().
void ColumnStore::pushFloats(int column, const double *values, const bool *nulls, int count)
{
    Column &c = detached().columns[std::size_t(column)];
    if (c.type != FieldType::Float) {
        for (int i = 0; i < count; ++i) {
            if (nulls && nulls[i])
                pushNullTo(c);
            else
                pushFloat(column, values[i]);
        }
        return;
    }
    c.doubles.insert(c.doubles.end(), values, values + count);
    appendNulls(c, nulls, count);
}

void ColumnStore::appendNulls(Column &c, const bool *nulls, int count)
{
    if (nulls)
        c.nulls.insert(c.nulls.end(), nulls, nulls + count);
    else
        c.nulls.insert(c.nulls.end(), std::size_t(count), false);
}

void ColumnStore::pushFloat(int column, double value)
{
    Column &c = detached().columns[std::size_t(column)];
    if (c.type != FieldType::Float) {
        push(column, QVariant(value));
        return;
    }
    c.nulls.push_back(false);
    c.doubles.push_back(value);
}

// A DateTime column stores the milliseconds since the epoch as they come; value() turns them into
// a QDateTime when read.
void ColumnStore::pushMSecs(int column, qint64 msecs)
{
    Column &c = detached().columns[std::size_t(column)];
    if (c.type != FieldType::DateTime) {
        push(column, QVariant(QDateTime::fromMSecsSinceEpoch(msecs)));
        return;
    }
    c.nulls.push_back(false);
    c.longs.push_back(msecs);
}

// An empty text becomes null in a String column but stays a present, empty value in an Unknown
// one.
void ColumnStore::pushText(int column, QStringView text)
{
    Column &c = detached().columns[std::size_t(column)];
    if (c.type == FieldType::String) {
        appendText(c, text);
        return;
    }
    if (c.type == FieldType::Unknown) {
        c.nulls.push_back(false);
        c.variants.emplace_back(text.toString());
        return;
    }
    push(column, QVariant(text.toString()));
}

void ColumnStore::pushUtf8(int column, const char *utf8, qsizetype size)
{
    Column &c = detached().columns[std::size_t(column)];
    if (c.type != FieldType::String) {
        pushText(column, QString::fromUtf8(utf8, size));
        return;
    }
    appendUtf8(c, utf8, size);
}

namespace {
// A byte is ASCII when its top bit is clear, and the mask tests eight of them in one step. For 11
// bytes the first loop reads one word and the second the last 3 bytes.
bool isAscii(const unsigned char *bytes, qsizetype size)
{
    qsizetype i = 0;
    for (std::uint64_t word = 0; i + qsizetype(sizeof word) <= size; i += sizeof word) {
        // Copied rather than read through a cast pointer, as the bytes may start at an address
        // that is not aligned for a 64-bit word.
        std::memcpy(&word, bytes + i, sizeof word);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (bytes[i] >= 0x80)
            return false;
    return true;
}
} // namespace

// The texts lie back to back in bytes, and sizes gives the length of each in bytes, not
// characters. The size of a null is skipped over as well, so it must match the bytes that really
// lie there.
void ColumnStore::pushUtf8Texts(int column, const char *bytes, qsizetype byteCount,
                                const std::uint32_t *sizes, const bool *nulls, int count)
{
    qsizetype total = 0;
    for (int i = 0; i < count; ++i)
        total += sizes[i];
    // Thrown before the column is touched, so a refused call appends nothing.
    if (total > byteCount)
        throw std::out_of_range("the texts' sizes run past their bytes");
    Column &c = detached().columns[std::size_t(column)];
    const bool string = c.type == FieldType::String;
    if (string) {
        c.nulls.reserve(c.nulls.size() + std::size_t(count));
        c.texts.reserve(c.texts.size() + std::size_t(count));
        // Plain ASCII takes a character a byte; a pooled text gives its room back.
        c.chars.reserve(c.chars.size() + std::size_t(total));
    }
    // Nearly always plain ASCII: looked at once for the whole column, not a text at a time.
    const bool ascii = string && isAscii(reinterpret_cast<const unsigned char *>(bytes), total);
    if (ascii) {
        // Every row's mark of Null at once: a Null, or an empty text (string fields keep none).
        // The characters are widened into room made for all of them; what pooled texts leave
        // unused is given back at the end.
        const std::size_t first = c.nulls.size();
        // The marks run ahead of the texts during the loop. That does no harm, because the pooling
        // code looks at the last text and not at the marks.
        c.nulls.resize(first + std::size_t(count), false);
        std::size_t end = c.chars.size();
        // From here on, end and not the buffer's size says how far the characters are in use.
        // While the column pools, \"A\", \"A\", \"B\" in an empty column make room for 3; end goes
        // to 1, stays at 1 for the repeat, then goes to 2, and the buffer is cut to 2 after the
        // loop.
        c.chars.resize(end + std::size_t(total));
        qsizetype at = 0;
        for (int i = 0; i < count; ++i) {
            const auto *text = reinterpret_cast<const unsigned char *>(bytes) + at;
            at += sizes[i];
            if ((nulls && nulls[i]) || sizes[i] == 0) {
                c.nulls[first + std::size_t(i)] = true;
                c.texts.emplace_back();
            } else {
                c.texts.push_back(asciiText(c, text, sizes[i], end));
            }
        }
        c.chars.resize(end);
    } else {
        // Reached by columns of other types and by texts with a character beyond ASCII. One such
        // text sends the whole call this way, but appendUtf8() still tests each text for itself.
        qsizetype at = 0;
        for (int i = 0; i < count; ++i) {
            const char *text = bytes + at;
            at += sizes[i];
            if (nulls && nulls[i])
                pushNullTo(c);
            else if (string)
                appendUtf8(c, text, sizes[i]);
            else
                pushUtf8(column, text, sizes[i]);
        }
    }
    // The room of the texts that went to the pool stays with the buffer otherwise: in a column of
    // a few repeated texts, nearly all of it.
    if (string && c.chars.capacity() - c.chars.size() > c.chars.capacity() / 4)
        c.chars.shrink_to_fit();
}

void ColumnStore::appendUtf8(Column &c, const char *utf8, qsizetype size)
{
    // Plain ASCII, nearly every text, widens straight into the buffer.
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8);
    // Beyond ASCII the number of bytes is not the number of UTF-16 units, so the text is decoded
    // first and measured afterwards.
    if (!isAscii(bytes, size)) {
        appendText(c, QString::fromUtf8(utf8, size));
        return;
    }
    appendAscii(c, bytes, size);
}

// The text of the row before, again (a tree's identifier, a type letter): its copy is shared as
// intern() would share it, without the text being copied first.
std::optional<ColumnStore::Text> ColumnStore::repeatsLast(Column &c, const unsigned char *bytes,
                                                          qsizetype size)
{
    // The same limits as in pooled(), so a text that would not be pooled is not shared here
    // either.
    if (!c.pooling || size > kPoolMaxLength || c.texts.empty())
        return std::nullopt;
    const Text last = c.texts.back();
    // Compares bytes directly with UTF-16 units, which is right only for ASCII; the callers have
    // tested that.
    if (last.size != size
        || !std::equal(bytes, bytes + size, c.chars.begin() + std::ptrdiff_t(last.at)))
        return std::nullopt;
    // Counted as a try and a hit, as pooled() would count it, so the trial that may end pooling
    // sees the same share of repeats by either path.
    ++c.poolTries;
    ++c.poolHits;
    return last;
}

void ColumnStore::appendAscii(Column &c, const unsigned char *bytes, qsizetype size)
{
    // Left to appendText(), which records the empty text as null.
    if (size == 0) {
        appendText(c, QStringView());
        return;
    }
    if (const std::optional<Text> last = repeatsLast(c, bytes, size)) {
        c.nulls.push_back(false);
        c.texts.push_back(*last);
        return;
    }
    const Text t = nextText(c, size);
    c.chars.insert(c.chars.end(), bytes, bytes + size);
    c.nulls.push_back(false);
    // intern() has to run before the text joins c.texts, since pooled() takes the last entry there
    // for the row before.
    c.texts.push_back(intern(c, t));
}

// Writes the text at end, inside room the caller has already made, and moves end only if the text
// stays. If a pooled copy is returned, the next text overwrites this one.
ColumnStore::Text ColumnStore::asciiText(Column &c, const unsigned char *bytes, qsizetype size,
                                         std::size_t &end)
{
    if (const std::optional<Text> last = repeatsLast(c, bytes, size))
        return *last;
    const Text t = textAt(end, size);
    char16_t *out = c.chars.data() + end;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight characters a step, each byte widened to 16 bits by interleaving it with a zero.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        // Loads exactly 8 bytes and stores 8 units of 16 bits, so neither side goes past the text.
        // Up to 7 remaining characters are left to the plain loop.
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(eight, zero));
    }
#endif
    for (; i < size; ++i)
        out[i] = char16_t(bytes[i]);
    // An equal position means that no earlier copy was found: the pooled texts all lie before end.
    const Text kept = pooled(c, t);
    if (kept.at == t.at)
        end += std::size_t(size);
    return kept;
}

ColumnStore::Text ColumnStore::nextText(const Column &c, qsizetype size)
{
    return textAt(c.chars.size(), size);
}

// Positions have 32 bits to keep a Text small, so the limit is on the column's whole buffer and
// not just on one text.
ColumnStore::Text ColumnStore::textAt(std::size_t at, qsizetype size)
{
    if (at + std::size_t(size) > std::numeric_limits<quint32>::max()
        || size > std::numeric_limits<qint32>::max())
        throw std::length_error("the texts of a column exceed 4 Gi characters");
    return Text {quint32(at), qint32(size)};
}

// Pushes both the null mark and the text, so callers must not push a mark themselves. The view
// must not point into c.chars, as the insert may move that buffer.
void ColumnStore::appendText(Column &c, QStringView text)
{
    // The platform's string fields keep no empty value.
    c.nulls.push_back(text.isEmpty());
    if (text.isEmpty()) {
        c.texts.emplace_back();
        return;
    }
    const Text t = nextText(c, text.size());
    c.chars.insert(c.chars.end(), text.utf16(), text.utf16() + text.size());
    c.texts.push_back(intern(c, t));
}

void ColumnStore::pushBlob(int column, const QByteArray &blob)
{
    Column &c = detached().columns[std::size_t(column)];
    if (c.type != FieldType::Blob) {
        push(column, QVariant(blob));
        return;
    }
    c.nulls.push_back(false);
    c.blobs.push_back(blob);
}

// Counts what is in use, not the spare capacity, and leaves out the indexes and whatever the
// variants hold elsewhere. An Integer column of 1000 rows counts 125 bytes of null marks, at a bit
// each, and 4000 of values.
qsizetype ColumnStore::approximateBytes() const
{
    qsizetype bytes = 0;
    for (const Column &c : m_d->columns) {
        bytes +=
            qsizetype(c.nulls.size() / 8 + c.ints.size() * sizeof(qint32)
                      + (c.longs.size() + c.doubles.size()) * 8 + c.texts.size() * sizeof(Text)
                      + c.chars.size() * sizeof(char16_t) + c.pool.size() * sizeof(Text)
                      + c.blobs.size() * sizeof(QByteArray) + c.variants.size() * sizeof(QVariant));
        for (const QByteArray &b : c.blobs)
            bytes += b.size();
    }
    return bytes;
}

// Copies values, characters and pool together, so the text positions still point at the right
// characters. The row count is not adjusted: the source column needs as many rows as this store
// has.
void ColumnStore::copyColumn(int column, const ColumnStore &from, int fromColumn)
{
    const Column &src = from.m_d->columns[std::size_t(fromColumn)];
    Column &c = detached().columns[std::size_t(column)];
    const FieldType type = c.type;
    if (src.type != type)
        throw std::logic_error("copyColumn: types differ");
    c = src;
}

// Row and column are not checked against the sizes. A null gives an invalid QVariant, whatever
// value lies under its mark.
QVariant ColumnStore::value(int row, int column) const
{
    const Column &c = m_d->columns[std::size_t(column)];
    if (c.nulls[row])
        return QVariant();
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        return QVariant(int(c.ints[row]));
    case FieldType::Boolean:
        return QVariant(c.ints[row] != 0);
    case FieldType::LargeInt:
        return QVariant(qlonglong(c.longs[row]));
    case FieldType::DateTime:
        return QVariant(QDateTime::fromMSecsSinceEpoch(c.longs[row]));
    case FieldType::Float:
        return QVariant(c.doubles[row]);
    case FieldType::String:
        return QVariant(stringAt(row, column).toString());
    case FieldType::Blob:
        return QVariant(c.blobs[row]);
    case FieldType::Unknown:
        return c.variants[row];
    }
    return QVariant();
}

// Does not look at the null mark. A null from appendRow() gives 0, but one from pushIntegers() or
// pushFloats() gives the number handed in with it, so ask for the null separately. Types that are
// not numbers give 0. A double holds whole numbers exactly up to 2^53.
double ColumnStore::numberAt(int row, int column) const
{
    const Column &c = m_d->columns[std::size_t(column)];
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
        return double(c.ints[row]);
    case FieldType::LargeInt:
        return double(c.longs[row]);
    case FieldType::Float:
        return c.doubles[row];
    default:
        return 0;
    }
}

// The text must be the last one in c.chars. When an equal text exists earlier, the new characters
// are cut off again and the earlier position is returned.
ColumnStore::Text ColumnStore::intern(Column &c, Text appended)
{
    const Text kept = pooled(c, appended);
    if (kept.at != appended.at)
        c.chars.resize(std::size_t(appended.at));
    return kept;
}

// Looks for an equal text first in the last entry of c.texts, then in an open-addressed hash
// table, and returns either that copy or the text it was given. It does not change c.chars;
// intern() and asciiText() take back the characters of a repeat.
ColumnStore::Text ColumnStore::pooled(Column &c, Text appended)
{
    if (!c.pooling || appended.size > kPoolMaxLength)
        return appended;
    ++c.poolTries;
    const QStringView text(c.chars.data() + appended.at, appended.size);
    // The text of the row before, again (a tree's identifier, a type letter): no hash needed.
    if (!c.texts.empty()) {
        const Text last = c.texts.back();
        if (last.size == appended.size
            && QStringView(c.chars.data() + last.at, last.size) == text) {
            ++c.poolHits;
            return last;
        }
    }
    // A size of -1 marks a free slot. The number of slots has to stay a power of two, because the
    // hash is cut down with a mask.
    if (c.pool.empty())
        c.pool.assign(64, Text {0, -1});
    const size_t mask = c.pool.size() - 1;
    size_t i = qHash(text) & mask;
    // Steps to the next slot until it finds the text or a free slot; in the latter case i is where
    // a new text belongs.
    for (; c.pool[i].size >= 0; i = (i + 1) & mask) {
        const Text p = c.pool[i];
        if (QStringView(c.chars.data() + p.at, p.size) == text) {
            ++c.poolHits;
            return p;
        }
    }
    // Tested on each miss once 1024 texts have been tried: 511 hits end the pooling, 512 let it go
    // on. Rows that already share a text keep it, since they refer to c.chars and not to the pool.
    if (c.poolTries >= kPoolTrial && c.poolHits * 2 < c.poolTries) {
        c.pooling = false;
        c.pool = {};
        return appended;
    }
    if (c.pooled >= kPoolMaxEntries)
        return appended;
    // The pool now refers to these characters, so the caller must leave them where they are.
    c.pool[i] = appended;
    // Kept at most half full, so a probe ends soon on a free slot.
    if (++c.pooled * 2 > int(c.pool.size())) {
        // The 33rd text doubles the first table from 64 slots to 128. Each text is hashed again
        // because its slot depends on the mask; they are known to differ, so a free slot is all
        // that is looked for.
        std::vector<Text> grown(c.pool.size() * 2, Text {0, -1});
        const size_t grownMask = grown.size() - 1;
        for (const Text &p : c.pool) {
            if (p.size < 0)
                continue;
            size_t j = qHash(QStringView(c.chars.data() + p.at, p.size)) & grownMask;
            while (grown[j].size >= 0)
                j = (j + 1) & grownMask;
            grown[j] = p;
        }
        c.pool = std::move(grown);
    }
    return appended;
}

// Replaces a value in an existing row, leaving the conversion to QVariant: a text that is no
// number becomes 0 in a number column.
void ColumnStore::setValue(int row, int column, const QVariant &value)
{
    Column &c = detached().columns[std::size_t(column)];
    const bool null = !value.isValid()
        || (value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid());
    c.nulls[row] = null;
    switch (c.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
        c.ints[row] = null ? 0 : qint32(value.toInt());
        break;
    case FieldType::Boolean:
        c.ints[row] = null ? 0 : (value.toBool() ? 1 : 0);
        break;
    case FieldType::LargeInt:
        c.longs[row] = null ? 0 : value.toLongLong();
        break;
    case FieldType::DateTime:
        c.longs[row] = null ? 0 : value.toDateTime().toMSecsSinceEpoch();
        break;
    case FieldType::Float:
        c.doubles[row] = null ? 0 : value.toDouble();
        break;
    case FieldType::String: {
        const QString text = null ? QString() : value.toString();
        if (text.isEmpty()) {
            c.texts[row] = Text();
            break;
        }
        // The old text stays behind in the buffer: edits are few next to the rows loaded.
        const Text t = nextText(c, text.size());
        c.chars.insert(c.chars.end(), text.utf16(), text.utf16() + text.size());
        // The last entry of c.texts need not be the row before this one here. Sharing it is still
        // right, as pooled() compares the characters themselves.
        c.texts[row] = intern(c, t);
        break;
    }
    case FieldType::Blob:
        c.blobs[row] = null ? QByteArray() : value.toByteArray();
        break;
    case FieldType::Unknown:
        c.variants[row] = value;
        break;
    }
}

// The row stays in its place with each value null; no other row changes its number.
void ColumnStore::clearRow(int row)
{
    for (int col = 0; col < columnCount(); ++col)
        setValue(row, col, QVariant());
}

// --- search keys -------------------------------------------------------------------------------

namespace {

// Keys compare numbers by their bits, so equal numbers must have equal bits, which 0 and -0 do not
// have by themselves.
quint64 numberBits(double number)
{
    if (number == 0)
        number = 0; // -0 is found as 0
    quint64 bits = 0;
    static_assert(sizeof bits == sizeof number);
    std::memcpy(&bits, &number, sizeof bits);
    return bits;
}

// Spreads every bit of a value over the low ones a table is addressed by (small integers as
// doubles differ only in their high bits).
size_t mixed(size_t h, quint64 v)
{
    quint64 k = h ^ (v + 0x9e3779b97f4a7c15ULL + (quint64(h) << 6) + (quint64(h) >> 2));
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return size_t(k);
}

} // namespace

// Tells which types a key can stand for. firstRowWithKey() does not ask, and partOf() reads other
// types such as DateTime as 0, which would make their rows look alike, so callers have to check
// first.
bool ColumnStore::keyable(FieldType type)
{
    switch (type) {
    case FieldType::String:
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
        return true;
    default:
        return false;
    }
}

void ColumnStore::appendNullKey(QString &key)
{
    key.append(QChar(u'N'));
}

// Takes five characters: the tag and the 64 bits in four units, lowest first. For 1.0 the units
// are 0, 0, 0 and 0x3FF0.
void ColumnStore::appendNumberKey(QString &key, double number)
{
    const quint64 bits = numberBits(number);
    key.append(QChar(u'#'));
    for (int i = 0; i < 4; ++i)
        key.append(QChar(char16_t(bits >> (16 * i))));
}

// The length goes before the text, so an N or # within it is not taken for the tag of another
// part. \"AB\" gives $, 2, 0, A, B.
void ColumnStore::appendTextKey(QString &key, QStringView text)
{
    const auto length = quint32(text.size());
    key.append(QChar(u'$'));
    key.append(QChar(char16_t(length)));
    key.append(QChar(char16_t(length >> 16)));
    key.append(text);
}

// Splits a key into its parts. The texts are views into the key, which must therefore outlive out.
// False means an unknown tag, a part cut short or a number of parts other than expected; out may
// then be partly filled.
bool ColumnStore::decodeKey(const QString &key, size_t parts, std::vector<KeyPart> &out)
{
    out.clear();
    const QChar *k = key.constData();
    const qsizetype n = key.size();
    qsizetype i = 0;
    while (i < n) {
        KeyPart part;
        const char16_t tag = k[i++].unicode();
        if (tag == u'N') {
            part.kind = KeyPart::Kind::Null;
        } else if (tag == u'#' && i + 4 <= n) {
            part.kind = KeyPart::Kind::Number;
            for (int j = 0; j < 4; ++j)
                part.bits |= quint64(k[i + j].unicode()) << (16 * j);
            i += 4;
        } else if (tag == u'$' && i + 2 <= n) {
            const qsizetype length = k[i].unicode() | (qsizetype(k[i + 1].unicode()) << 16);
            i += 2;
            // Compared with what remains of the key, so a length that is too large cannot lead the
            // view past its end.
            if (length > n - i)
                return false;
            part.kind = KeyPart::Kind::Text;
            part.text = QStringView(k + i, length);
            i += length;
        } else {
            return false;
        }
        out.push_back(part);
    }
    return out.size() == parts;
}

size_t ColumnStore::hashOf(size_t h, const KeyPart &part)
{
    switch (part.kind) {
    case KeyPart::Kind::Null:
        return mixed(h, 0x4e);
    case KeyPart::Kind::Number:
        return mixed(h, part.bits);
    case KeyPart::Kind::Text:
        return mixed(h, qHash(part.text));
    }
    return h;
}

// The pointers lead into the current data and are good only until the next write.
std::vector<const ColumnStore::Column *>
ColumnStore::columnsOf(const std::vector<int> &columns) const
{
    std::vector<const Column *> out;
    out.reserve(columns.size());
    for (int column : columns)
        out.push_back(&m_d->columns[std::size_t(column)]);
    return out;
}

// A row's part of a key as numberAt() and stringAt() read it, straight from the column.
ColumnStore::KeyPart ColumnStore::partOf(const Column &c, std::size_t row)
{
    // A part as constructed stands for null, so whatever value lies under the mark plays no role
    // in a search.
    KeyPart p;
    if (c.nulls[row])
        return p;
    p.kind = KeyPart::Kind::Number;
    switch (c.type) {
    case FieldType::String: {
        const Text t = c.texts[row];
        p.kind = KeyPart::Kind::Text;
        p.text = QStringView(c.chars.data() + t.at, t.size);
        break;
    }
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::Boolean:
        // Integers go through double as in appendNumberKey(), so a key made from 5 matches 5 in an
        // Integer, LargeInt or Float column.
        p.bits = numberBits(double(c.ints[row]));
        break;
    case FieldType::LargeInt:
        p.bits = numberBits(double(c.longs[row]));
        break;
    case FieldType::Float:
        p.bits = numberBits(c.doubles[row]);
        break;
    default:
        p.bits = numberBits(0);
        break;
    }
    return p;
}

// Starts at 0 and goes through the columns in order, exactly as firstRowWithKey() hashes the parts
// of a key. If the two differed, rows would not be found.
size_t ColumnStore::rowHash(std::size_t row, const std::vector<const Column *> &columns)
{
    size_t h = 0;
    for (const Column *c : columns)
        h = hashOf(h, partOf(*c, row));
    return h;
}

// Fills out[0] for row from onward and needs room for to - from hashes. The short paths repeat
// what partOf() does for numbers, so a change there has to be made here too.
void ColumnStore::rowHashes(std::size_t from, std::size_t to,
                            const std::vector<const Column *> &columns, size_t *out)
{
    // A number column alone, the common search: its type is looked at once, not a row, and
    // each hash is the one rowHash() makes.
    const auto each = [&](const Column &c, auto bitsAt) {
        for (std::size_t row = from; row < to; ++row)
            out[row - from] = c.nulls[row] ? hashOf(0, KeyPart {}) : mixed(0, bitsAt(row));
    };
    if (columns.size() == 1) {
        const Column &c = *columns[0];
        switch (c.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::Boolean:
            each(c, [&](std::size_t row) { return numberBits(double(c.ints[row])); });
            return;
        case FieldType::LargeInt:
            each(c, [&](std::size_t row) { return numberBits(double(c.longs[row])); });
            return;
        case FieldType::Float:
            each(c, [&](std::size_t row) { return numberBits(c.doubles[row]); });
            return;
        default:
            break;
        }
    }
    for (std::size_t row = from; row < to; ++row)
        out[row - from] = rowHash(row, columns);
}

// The key needs a part for each column; decodeKey() has made sure of that.
bool ColumnStore::rowHasKey(std::size_t row, const std::vector<const Column *> &columns,
                            const std::vector<KeyPart> &key)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!KeyPart::same(partOf(*columns[i], row), key[i]))
            return false;
    }
    return true;
}

bool ColumnStore::sameKeys(std::size_t row, std::size_t other,
                           const std::vector<const Column *> &columns)
{
    for (const Column *c : columns) {
        if (!KeyPart::same(partOf(*c, row), partOf(*c, other)))
            return false;
    }
    return true;
}

// Gives the first row with the key, -1 if there is none, or nothing when these columns are
// searched for the first time and the caller has to look through the rows itself. Although const,
// it changes the indexes, which stores sharing the rows share as well, so such searches must not
// run at the same time.
std::optional<int> ColumnStore::firstRowWithKey(const std::vector<int> &columns,
                                                const QString &key) const
{
    Index *index = nullptr;
    for (const auto &i : m_d->indexes)
        if (i->columns == columns)
            index = i.get();
    if (!index) {
        auto &searched = m_d->searched;
        // An index pays only when searches repeat, so the first search just notes its columns and
        // the second builds the table. A write clears the notes too, and the count starts again.
        if (std::find(searched.begin(), searched.end(), columns) == searched.end()) {
            searched.push_back(columns);
            return std::nullopt;
        }
        auto made = std::make_unique<Index>();
        made->columns = columns;
        // The smallest power of two, from 16 up, that is at least twice the rows: 1000 rows get
        // 2048 slots. At most half full, the table has a free slot to end each probe. It need not
        // grow, because adding a row drops the index.
        size_t size = 16;
        while (size < size_t(m_d->rows) * 2)
            size *= 2;
        made->table.resize(size);
        index = made.get();
        m_d->indexes.push_back(std::move(made));
    }
    std::vector<KeyPart> parts;
    if (!decodeKey(key, columns.size(), parts))
        return -1;
    size_t hash = 0;
    for (const KeyPart &part : parts)
        hash = hashOf(hash, part);
    // Rows are hashed and compared in their columns' own types: no key is built a row.
    const std::vector<const Column *> searchedColumns = columnsOf(columns);
    std::vector<Index::Slot> &table = index->table;
    const size_t mask = table.size() - 1;
    // The short check in the slot is compared first, so most other rows are passed over without
    // reading their columns. The row found is the first with its key, since the table takes only
    // the first of several equal rows.
    for (size_t i = hash & mask; table[i].row >= 0; i = (i + 1) & mask) {
        const Index::Slot &slot = table[i];
        if (slot.check == Index::checkOf(hash)
            && rowHasKey(std::size_t(slot.row), searchedColumns, parts))
            return slot.row;
    }
    // Not among the rows held: the table takes the next ones up to the first with the key, which
    // is then the first row with it.
    // The table of a large answer is larger than the caches, and each row lands on a slot of
    // its own: the rows are hashed a block at a time and their slots fetched side by side,
    // rather than one wait on memory a row.
    constexpr int kBlock = 16;
    size_t hashes[kBlock];
    // Rows below index->rows have been taken in. If 40 rows have the key first in row 20, this
    // search reads the blocks 0 to 15 and 16 to 31 and stops at 20; the next one that needs more
    // rows goes on from 21.
    while (index->rows < m_d->rows) {
        const int from = index->rows;
        const int to = std::min(m_d->rows, from + kBlock);
        rowHashes(std::size_t(from), std::size_t(to), searchedColumns, hashes);
        for (int row = from; row < to; ++row)
            __builtin_prefetch(&table[hashes[row - from] & mask], 1);
        for (int row = from; row < to; ++row) {
            const size_t h = hashes[row - from];
            size_t i = h & mask;
            bool seen = false;
            // Ends either at an earlier row with the same key or at the free slot where this row
            // belongs.
            for (; table[i].row >= 0; i = (i + 1) & mask) {
                const Index::Slot &slot = table[i];
                if (slot.check == Index::checkOf(h)
                    && sameKeys(std::size_t(slot.row), std::size_t(row), searchedColumns)) {
                    seen = true;
                    break;
                }
            }
            // Where several rows match, a search finds the first.
            if (seen)
                continue;
            table[i] = {Index::checkOf(h), row};
            if (Index::checkOf(h) == Index::checkOf(hash)
                && rowHasKey(std::size_t(row), searchedColumns, parts)) {
                // Set to just past this row and not to the end of the block: the rest of the block
                // is hashed but not yet in the table, and later searches would miss it.
                index->rows = row + 1;
                return row;
            }
        }
        index->rows = to;
    }
    // By now the table covers all the rows, so another search for an absent key ends at a free
    // slot without reading them again.
    return -1;
}

} // namespace data
