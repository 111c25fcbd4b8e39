// Rounding and dates for payloads.
#include "System/PayloadValues.h"

#include <cmath>

namespace zembrio {

double rounded(double value, int places)
{
    if (!std::isfinite(value))
        return 0;
    double scale = std::pow(10.0, places);
    double result = std::round(value * scale) / scale;
    // Scaling can overflow where the value itself does not: 1e308 at 2 places would need 1e310,
    // which becomes infinity. Such a value comes back unrounded, since infinity has no form in
    // JSON.
    return std::isfinite(result) ? result : value;
}

double jsTimestamp(std::chrono::system_clock::time_point date)
{
    using Milliseconds = std::chrono::duration<double, std::milli>;
    return std::round(std::chrono::duration_cast<Milliseconds>(date.time_since_epoch()).count());
}

std::optional<std::int64_t> wholeNumber(double value)
{
    return integerValue<std::int64_t>(value);
}

} // namespace zembrio
