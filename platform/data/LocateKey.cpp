/*
 * Holds one searched value, prepared once, and tests many rows against it. The constructor
 * converts the value by field type; matchesStored then compares it with a cell of the column
 * store, matchesValue with a variant, and appendStoreKey writes it as a lookup key. A Null key
 * matches only Null, and the search options affect only text.
 */
#include "LocateKey.h"

#include "ClientDataSet.h"
#include "ColumnStore.h"
#include "Field.h"

#include <rtl/Strings.h>
#include <rtl/Variants.h>

#include <QDateTime>

#include <cmath>

namespace data {

LocateKey::LocateKey(Field *field, int column, const QVariant &value)
    : m_field(field)
    , m_column(column)
{
    if (rtl::varIsNull(value)) {
        m_null = true;
        return;
    }
    switch (field->dataType()) {
    case FieldType::String:
        m_text = rtl::varToString(value);
        m_folded = rtl::foldForSearch(m_text);
        break;
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
        // Both forms are kept: stored cells are compared as doubles, variants in the field's own
        // type.
        m_number = rtl::varToDouble(value);
        m_value = field->convert(value);
        break;
    case FieldType::DateTime:
        m_value = field->convert(value);
        m_msecs = m_value.toDateTime().toMSecsSinceEpoch();
        break;
    default:
        m_value = field->convert(value);
        break;
    }
}

bool LocateKey::matchesText(QStringView text, unsigned options) const
{
    // Without case, a search ignores accents too: the one folding rule of every text search.
    if (options & loCaseInsensitive) {
        // The key was folded in the constructor, so only the row's text is folded here. With
        // loPartialKey, the key "gar" finds "Garza".
        const QString folded = rtl::foldForSearch(text.toString());
        return (options & loPartialKey) ? folded.startsWith(m_folded) : folded == m_folded;
    }
    return (options & loPartialKey) ? text.startsWith(m_text) : text == m_text;
}

bool LocateKey::matchesValue(const QVariant &value, unsigned options) const
{
    if (m_null)
        return rtl::varIsNull(value);
    // Without this test, a Null string would read as empty text and match any partial search for
    // an empty key.
    if (rtl::varIsNull(value))
        return false;
    if (m_field->dataType() == FieldType::String)
        return matchesText(value.toString(), options);
    return value == m_value;
}

bool LocateKey::appendStoreKey(QString &key) const
{
    if (m_null) {
        ColumnStore::appendNullKey(key);
        return true;
    }
    if (m_field->dataType() == FieldType::String) {
        ColumnStore::appendTextKey(key, m_text);
        return true;
    }
    // NaN equals nothing, itself included, so it gets no key; false leaves the key as it was.
    if (std::isnan(m_number))
        return false;
    ColumnStore::appendNumberKey(key, m_number);
    return true;
}

bool LocateKey::matchesStored(const ColumnStore &store, int row, unsigned options) const
{
    const int column = m_column;
    if (store.isNull(row, column))
        return m_null;
    if (m_null)
        return false;
    switch (m_field->dataType()) {
    case FieldType::String:
        return matchesText(store.stringAt(row, column), options);
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::LargeInt:
    case FieldType::Float:
        return store.numberAt(row, column) == m_number;
    case FieldType::DateTime:
        // Date-times are compared as milliseconds since the epoch, which avoids building a
        // QDateTime for each row.
        return store.longAt(row, column) == m_msecs;
    default:
        return store.value(row, column) == m_value;
    }
}

} // namespace data
