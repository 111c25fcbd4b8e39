// JSON documents over nlohmann-json: parsing without exceptions, the house's pretty form, and checked
// numbers.
#pragma once

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zembrio {

using Json = nlohmann::json;

// How deep JSON from outside may nest arrays and objects, the outermost counting as the first level. Far
// beyond anything the app writes or a page needs, and shallow enough for every walk over a value to recurse.
constexpr int maximumJsonDepth = 256;

// The parsed value, or nothing when the text is not one complete JSON value or nests deeper than
// maximumJsonDepth. Every text from outside (pages, documents, other processes) is read through here; the
// parser stops building at the first level too deep, so nothing deeper ever exists as a value.
std::optional<Json> parseJson(std::string_view text);

// Whether a value made in memory nests deeper than maximumJsonDepth. Walks the value without recursion.
bool nestsTooDeep(const Json&);

// A value for a log line: its compact form, cut after jsonExcerptLength bytes (between characters) with "…".
constexpr std::size_t jsonExcerptLength = 160;
std::string jsonExcerpt(const Json&);

// Pretty-printed with two-space indents and sorted keys (objects keep their keys sorted), UTF-8 as is.
// Non-finite numbers have no JSON form and are written as null.
std::string prettyJson(const Json&);
std::string compactJson(const Json&);

// A JSON number (never a Boolean) as a double, or nothing.
inline std::optional<double> numberValue(const Json& value)
{
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

// A finite double cut towards zero to an integer of type Int, or nothing when the value is not finite or
// lies outside Int's range (converting such a double is undefined behaviour).
template <typename Int> std::optional<Int> integerValue(double number)
{
    static_assert(std::is_integral_v<Int>);
    if (!std::isfinite(number))
        return std::nullopt;
    double truncated = std::trunc(number);
    // The upper bound is exclusive: Int's max may not be representable as a double, but max + 1 is.
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double upperExclusive = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
    if (truncated < lower || truncated >= upperExclusive)
        return std::nullopt;
    return static_cast<Int>(truncated);
}

// A JSON number read as Int the same way; integers stored as such are range-checked without going through
// double.
template <typename Int> std::optional<Int> integerValue(const Json& value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
                return std::nullopt;
            return static_cast<Int>(u);
        }
        auto i = value.get<std::int64_t>();
        if (i < static_cast<std::int64_t>(std::numeric_limits<Int>::min())
            || (i > 0
                && static_cast<std::uint64_t>(i)
                    > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
            return std::nullopt;
        return static_cast<Int>(i);
    }
    if (value.is_number_float())
        return integerValue<Int>(value.get<double>());
    return std::nullopt;
}

// The shortest decimal text that reads back as the same double: "8080", "12.5", "3", "1e+21".
std::string shortestDecimal(double);

} // namespace zembrio
