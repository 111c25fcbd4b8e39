// The location field's caption and stored value.
#include "Widgets/LocationValue.h"

#include "Support/Text.h"

#include <charconv>
#include <cmath>

namespace zembrio::LocationValue {

namespace {

double coordinate(const JSONValue::Object& object, const char* key)
{
    // The stored object may come from elsewhere, so a missing key and a value that is not a number
    // both end as 0 here.
    auto found = object.find(key);
    if (found == object.end())
        return 0;
    return found->second.doubleValue().value_or(0);
}

// Two decimals with a full stop, whatever the C library's locale says.
std::string fixed(double number)
{
    // The largest finite double has 309 digits before the point; with a sign, the point and two
    // decimals that makes 313 characters, so 400 leave room for each of them.
    char text[400];
    auto written = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return "0.00";
    return std::string(text, written.ptr);
}

} // namespace

std::string caption(const JSONValue& value, bool failed, std::string_view query)
{
    if (failed)
        return "No place found for \u201C" + std::string(query) + "\u201D";
    // A "city" that is absent or not text falls through to the coordinates: {"lat": 51.5} gives
    // "51.50, 0.00".
    if (const auto* object = value.object()) {
        auto city = object->find("city");
        if (city != object->end() && city->second.string())
            return *city->second.string();
        return fixed(coordinate(*object, "lat")) + ", " + fixed(coordinate(*object, "lon"));
    }
    return "Automatic (from your time zone)";
}

std::optional<std::string> searchText(std::string_view query)
{
    std::string_view trimmed = trimWhitespace(query);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

double rounded(double degrees)
{
    // For example 51.50735 becomes 51507.35, then 51507, then 51.507.
    return std::round(degrees * 1000) / 1000;
}

JSONValue value(const Place& place, std::string_view searched)
{
    // Only an absent locality or name moves on to the next choice; one that is present but empty
    // is kept.
    std::string city = place.locality ? *place.locality : place.name ? *place.name : std::string(searched);
    JSONValue::Object object;
    object["city"] = JSONValue(city);
    object["lat"] = JSONValue(rounded(place.latitude));
    object["lon"] = JSONValue(rounded(place.longitude));
    // The key is written even without a time zone, with null as its value.
    object["timeZone"] = place.timeZone ? JSONValue(*place.timeZone) : JSONValue();
    return JSONValue(std::move(object));
}

bool offersAutomatic(const JSONValue& value)
{
    return !value.isNull();
}

} // namespace zembrio::LocationValue
