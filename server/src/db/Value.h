#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace srv {

// The server's own typed value: a column value, a statement parameter or a method argument.
// Mirrors the kinds of the wire contract; Null is the empty state.
struct Blob
{
    std::string bytes;
    bool operator==(const Blob &) const = default;
};

// Days since 1899-12-30, the fraction is the time of day (local time).
struct DateTime
{
    double days = 0;
    bool operator==(const DateTime &) const = default;
};

struct Value;

struct Array
{
    int lowBound = 0;
    std::vector<Value> items;
    bool operator==(const Array &) const;
};

struct Value
{
    using Data = std::variant<std::monostate, std::int64_t, double, std::string, Blob, DateTime,
                              bool, Array>;
    Data data;

    Value() = default;
    Value(std::int64_t v)
        : data(v)
    {
    }
    Value(int v)
        : data(std::int64_t(v))
    {
    }
    Value(double v)
        : data(v)
    {
    }
    Value(std::string v)
        : data(std::move(v))
    {
    }
    Value(const char *v)
        : data(std::string(v))
    {
    }
    Value(Blob v)
        : data(std::move(v))
    {
    }
    Value(DateTime v)
        : data(v)
    {
    }
    Value(bool v)
        : data(v)
    {
    }
    Value(Array v)
        : data(std::move(v))
    {
    }

    bool isNull() const { return std::holds_alternative<std::monostate>(data); }
    template<class T>
    bool is() const
    {
        return std::holds_alternative<T>(data);
    }
    template<class T>
    const T &as() const
    {
        return std::get<T>(data);
    }

    // Conversions used by the providers; they throw srv::RequestError with a Spanish message when
    // the value does not fit.
    std::int64_t toInt(const char *what) const;
    std::string toText() const;

    bool operator==(const Value &) const = default;
};

inline bool Array::operator==(const Array &o) const
{
    return lowBound == o.lowBound && items == o.items;
}

using Row = std::vector<Value>;

} // namespace srv
