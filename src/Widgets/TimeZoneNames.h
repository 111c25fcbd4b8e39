// The time-zone identifiers that ICU knows (Europe/Paris), read once per run, and the rules of the time-zone
// field: a zone's city name, the suggestions for what the user typed, and the user's own zone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::TimeZoneNames {

// ICU's canonical location zones in ICU's order, read on first use and kept for the run. Any thread.
const std::vector<std::string>& all();

// Whether ICU knows the identifier (an alias such as US/Eastern included). Only such an identifier is ever
// stored or handed on; it is never read as a file name.
bool isKnown(std::string_view id);

// The last component after splitting at "/" (empty ones dropped; the whole identifier when none is left),
// with each "_" read as a space: America/New_York gives "New York".
std::string cityName(std::string_view id);

// The identifier with each "_" read as a space, as a suggestion shows it: "America/New York".
std::string shownName(std::string_view id);

// At most five identifiers of `zones` whose lower-cased form holds the query (spaces read as "_",
// lower-cased) as a plain substring, in the list's order; none for a query of fewer than two characters.
std::vector<std::string> matches(std::string_view query, const std::vector<std::string>& zones = all());

// Whether the field lists its suggestions: only while focused, with suggestions, and unless the query is
// still the city of the stored zone.
enum class Focused { No, Yes };
bool showsSuggestions(Focused, const std::vector<std::string>& matches,
    const std::optional<std::string>& zone, std::string_view query);

// The user's current time zone as ICU sees it; "UTC" when ICU knows none.
std::string current();

} // namespace zembrio::TimeZoneNames
