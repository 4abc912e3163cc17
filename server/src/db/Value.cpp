/*
 * Converts a value to an integer or to text by trying the kinds it may hold in turn. The integer
 * conversion is strict and throws for whatever would lose information; the text conversion never
 * refuses a value.
 */
#include "db/Value.h"

#include "Errors.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace srv {

std::int64_t Value::toInt(const char *what) const
{
    auto fail = [&]() -> std::int64_t {
        throw RequestError(RequestError::Kind::InvalidArgument,
                           std::string("El valor de ") + what + " no es un número entero válido");
    };
    if (auto *i = std::get_if<std::int64_t>(&data))
        return *i;
    if (auto *d = std::get_if<double>(&data)) {
        // 3.0 gives 3 and 2.5 fails. The limit lies below the largest 64-bit integer, about
        // 9.22e18, because casting a double beyond that is undefined.
        if (std::isfinite(*d) && std::floor(*d) == *d && std::fabs(*d) < 9.0e18)
            return std::int64_t(*d);
        return fail();
    }
    if (auto *b = std::get_if<bool>(&data))
        return *b ? 1 : 0;
    if (auto *s = std::get_if<std::string>(&data)) {
        try {
            size_t used = 0;
            long long v = std::stoll(*s, &used, 10);
            // The whole text must be used: "12x" stops after 2 of 3 characters and fails.
            if (used == s->size())
                return v;
        } catch (const std::exception &) {
        }
        return fail();
    }
    return fail();
}

std::string Value::toText() const
{
    if (auto *s = std::get_if<std::string>(&data))
        return *s;
    if (auto *i = std::get_if<std::int64_t>(&data))
        return std::to_string(*i);
    if (auto *d = std::get_if<double>(&data)) {
        char buf[64];
        // 17 significant digits are enough to read the same double back.
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (auto *b = std::get_if<bool>(&data))
        return *b ? "1" : "0";
    if (auto *bl = std::get_if<Blob>(&data))
        return bl->bytes;
    return {};
}

} // namespace srv
