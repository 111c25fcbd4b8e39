// The location field's rules: the caption under it, the text a search sends, and the value a found place
// is stored as ({"city", "lat", "lon", "timeZone"}); JSON null is the automatic choice.
#pragma once

#include "Widgets/Geocoder.h"
#include "Widgets/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace zembrio::LocationValue {

// "No place found for “query”" after a failed search; else the stored city; else "lat, lon" with two
// decimals (a missing or non-number coordinate counts as 0); else "Automatic (from your time zone)".
std::string caption(const JSONValue&, bool failed, std::string_view query);

// The text to search for: the query trimmed; nothing when that is empty.
std::optional<std::string> searchText(std::string_view query);

// A coordinate rounded to 3 decimal places, halves away from zero.
double rounded(double degrees);

// The stored object of a found place: its locality, else its name, else the searched text as "city".
JSONValue value(const Place&, std::string_view searched);

// "Use Automatic" is offered for every value but null.
bool offersAutomatic(const JSONValue&);

} // namespace zembrio::LocationValue
