/*
 * Tests the values of a delta row against their column definitions, throwing a RequestError at the
 * first that does not fit. checkRow walks the delta's fields, sending original values to
 * checkLookup and new ones to checkStored; both end in checkValue, which picks the test by column
 * type. The table pointer carries the difference between them: with a table the size and letter
 * rules apply, while null leaves the checks of kind, encoding and range.
 */
#include "providers/FieldRules.h"

#include "Errors.h"
#include "Text.h"
#include "Utf8.h"
#include "db/DateTimeNumber.h"

#include <spdlog/fmt/fmt.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace srv::fieldRules {
namespace {

struct Letters
{
    const char *table;
    const char *column;
    // Each character is one accepted value and its case counts: "AM" takes "A" or "M" and refuses
    // "a".
    const char *allowed;
};

// Columns whose values are one of a few letters.
const Letters kLetters[] = {{"NM_ADESI", "ACT_ESTA", "AM"}};

[[noreturn]] void refuse(const std::string &message)
{
    throw RequestError(RequestError::Kind::InvalidArgument, message);
}

void checkText(const ColumnDef &c, const std::string &s)
{
    if (!utf8::isValid(s))
        refuse(fmt::format("El campo {} contiene bytes que no son texto UTF-8 válido", c.name));
    // NUL is valid UTF-8, so the check above lets it through.
    if (s.find('\0') != std::string::npos)
        refuse(
            fmt::format("El campo {} contiene un carácter nulo, que no se puede guardar", c.name));
}

std::int64_t integerOf(const ColumnDef &c, const Value &v)
{
    if (v.is<Blob>() || v.is<Array>() || v.is<DateTime>())
        refuse(fmt::format("El campo {} debe ser un número entero", c.name));
    try {
        return v.toInt(c.name);
    } catch (const RequestError &) {
        // Replaces toInt's own error, so that the user reads the same message whatever the value
        // was.
        refuse(fmt::format("El campo {} debe ser un número entero", c.name));
    }
}

void checkRange(const ColumnDef &c, std::int64_t x)
{
    // A LargeInt keeps these 64-bit limits; the other two types narrow them, so 32768 passes for
    // an Integer and is refused for a SmallInt.
    std::int64_t lo = std::numeric_limits<std::int64_t>::min();
    std::int64_t hi = std::numeric_limits<std::int64_t>::max();
    if (c.type == ColumnType::SmallInt) {
        lo = -32768;
        hi = 32767;
    } else if (c.type == ColumnType::Integer) {
        lo = std::numeric_limits<std::int32_t>::min();
        hi = std::numeric_limits<std::int32_t>::max();
    }
    if (x < lo || x > hi)
        refuse(fmt::format("El campo {} admite valores de {} a {} (llegó {})", c.name, lo, hi, x));
}

void checkDateTime(const ColumnDef &c, const Value &v)
{
    double days;
    if (v.is<DateTime>()) {
        days = v.as<DateTime>().days;
    } else if (v.is<double>()) {
        // A bare number is taken as days, the unit DateTime holds.
        days = v.as<double>();
    } else if (v.is<std::int64_t>()) {
        days = double(v.as<std::int64_t>());
    } else if (v.is<std::string>()) {
        auto d = datetime::fromText(v.as<std::string>());
        if (!d)
            refuse(fmt::format("El campo {} no trae una fecha y hora válida", c.name));
        days = *d;
    } else {
        refuse(fmt::format("El campo {} no trae una fecha y hora válida", c.name));
    }
    static const double first = datetime::fromCivil(100, 1, 1);
    static const double last = datetime::fromCivil(9999, 12, 31, 23, 59, 59.999);
    // NaN compares false with both bounds, so without isfinite it would pass.
    if (!std::isfinite(days) || days < first || days > last)
        refuse(fmt::format("El campo {} admite fechas del 01/01/0100 al 31/12/9999", c.name));
}

void checkValue(const TableDef *table, const ColumnDef &c, const Value &v)
{
    // Null passes for every type; checkRow decides whether the column may hold it.
    if (v.isNull())
        return;
    switch (c.type) {
    case ColumnType::String: {
        if (!v.is<std::string>() && !v.is<std::int64_t>())
            refuse(fmt::format("El campo {} debe ser un texto", c.name));
        // An integer is accepted here and judged by its digits: 12345 counts as five characters.
        const std::string s = v.toText();
        checkText(c, s);
        if (!table)
            return;
        // Counted in characters, not bytes: "ñandú" is five, though it takes seven bytes in UTF-8.
        // A size of 0 sets no limit.
        const size_t n = utf8::length(s);
        if (c.size > 0 && n > size_t(c.size))
            refuse(fmt::format("El campo {} admite como máximo {} caracteres (llegaron {})", c.name,
                               c.size, n));
        for (const Letters &l : kLetters) {
            if (!sameName(l.table, table->name) || !sameName(l.column, c.name))
                continue;
            const std::string allowed = l.allowed;
            if (s.size() != 1 || allowed.find(s[0]) == std::string::npos) {
                std::string list;
                // Joins the letters for the message: "AM" gives "A o M", and "ABC" would give "A,
                // B o C".
                for (size_t i = 0; i < allowed.size(); ++i)
                    list += (i == 0 ? "" : (i + 1 == allowed.size() ? " o " : ", "))
                        + std::string(1, allowed[i]);
                refuse(fmt::format("El campo {} solo admite {}", c.name, list));
            }
        }
        return;
    }
    case ColumnType::SmallInt:
    case ColumnType::Integer:
    case ColumnType::LargeInt:
        checkRange(c, integerOf(c, v));
        return;
    case ColumnType::DateTime:
        checkDateTime(c, v);
        return;
    case ColumnType::Float:
        if (v.is<double>() && !std::isfinite(v.as<double>()))
            refuse(fmt::format("El campo {} debe ser un número finito", c.name));
        if (!v.is<double>() && !v.is<std::int64_t>())
            refuse(fmt::format("El campo {} debe ser un número", c.name));
        return;
    default:
        return;
    }
}

} // namespace

void checkStored(const TableDef &table, const ColumnDef &column, const Value &v)
{
    checkValue(&table, column, v);
}

void checkLookup(const ColumnDef &column, const Value &v)
{
    checkValue(nullptr, column, v);
}

void checkRow(const TableDef &table, const Delta &delta, const DeltaRow &row)
{
    for (size_t i = 0; i < delta.fields.size(); ++i) {
        const ColumnDef *c = table.column(delta.fields[i].name);
        if (!c)
            continue;
        const bool hasOriginal = i < row.original.size();
        const bool hasCurrent = i < row.current.size();
        // Originals serve to find the row, so they are checked even when the field did not change.
        if (row.kind != DeltaRow::Kind::Insert && hasOriginal)
            checkLookup(*c, row.original[i]);
        if (row.kind == DeltaRow::Kind::Delete || !hasCurrent)
            continue;
        const Value &v = row.current[i];
        // A modify carries every field; one left as it was is not written anew.
        if (row.kind == DeltaRow::Kind::Modify && hasOriginal && v == row.original[i])
            continue;
        // Has to be tested here, because checkValue accepts null.
        if (v.isNull() && c->required)
            refuse(fmt::format("El campo {} es obligatorio", c->name));
        checkStored(table, *c, v);
    }
}

} // namespace srv::fieldRules
