// The small functions every data source builds its payloads with: missing values as null, rounded
// numbers, dates as milliseconds since 1970.
#pragma once

#include "Support/Json.h"

#include <chrono>
#include <optional>

namespace zembrio {

// A missing value is null; optional wrappers are unwrapped level by level (an empty one at any level is
// null); every other value becomes JSON as it is, with no conversion of kinds. Only the top level is
// unwrapped.
inline Json js(std::nullopt_t)
{
    return Json(nullptr);
}

template <typename T> Json js(const T& value)
{
    return Json(value);
}

template <typename T> Json js(const std::optional<T>& value)
{
    if (!value)
        return Json(nullptr);
    return js(*value);
}

// The number rounded to the given decimal places, halves away from zero; 0 when it is not finite.
double rounded(double value, int places);

// Milliseconds since 1970-01-01 00:00 UTC, rounded to the nearest whole millisecond, halves away from zero.
double jsTimestamp(std::chrono::system_clock::time_point);

// A count or size as a payload's whole number: the value cut towards zero, or nothing when it is not finite
// or does not fit a 64-bit integer.
std::optional<std::int64_t> wholeNumber(double value);

} // namespace zembrio
