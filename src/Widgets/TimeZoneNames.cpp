// The time-zone identifiers from ICU and the time-zone field's rules.
#include "Widgets/TimeZoneNames.h"

#include "Support/Text.h"

#include <memory>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace zembrio::TimeZoneNames {

namespace {

// Identifiers longer than this are not time zones; they are refused before ICU sees them.
constexpr std::size_t longestIdentifier = 64;

std::string utf8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace

const std::vector<std::string>& all()
{
    // The static is filled once, even when several threads make the first call together. Callers
    // share this one vector by reference.
    static const std::vector<std::string> zones = [] {
        std::vector<std::string> found;
        UErrorCode status = U_ZERO_ERROR;
        // The caller owns the enumeration. The canonical location type leaves out aliases, so a
        // zone can pass isKnown and still be absent from this list. The null region and offset
        // mean no filtering by either.
        std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
        // An empty list returned here is kept for the run, since the static is not filled again.
        if (U_FAILURE(status) || !ids)
            return found;
        while (const icu::UnicodeString* id = ids->snext(status)) {
            if (U_FAILURE(status))
                break;
            found.push_back(utf8(*id));
        }
        return found;
    }();
    return zones;
}

bool isKnown(std::string_view id)
{
    // The length limit also keeps the cast to int32_t below in range.
    if (id.empty() || id.size() > longestIdentifier)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystem = false;
    icu::TimeZone::getCanonicalID(
        icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size()))), canonical,
        isSystem, status);
    // ICU also accepts custom offsets such as GMT+5, but reports them as not being system zones,
    // so they are refused here.
    return U_SUCCESS(status) && isSystem && canonical != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

std::string cityName(std::string_view id)
{
    std::string_view last = id;
    std::size_t start = 0;
    // Ends once start passes the size. For "Europe/Paris" (12 bytes) the ends are 6 and 12, last
    // becomes "Europe" and then "Paris", and start reaches 13.
    while (start <= id.size()) {
        std::size_t end = id.find('/', start);
        if (end == std::string_view::npos)
            end = id.size();
        if (end > start)
            last = id.substr(start, end - start);
        start = end + 1;
    }
    return shownName(last);
}

std::string shownName(std::string_view id)
{
    std::string shown(id);
    for (auto& c : shown) {
        if (c == '_')
            c = ' ';
    }
    return shown;
}

std::vector<std::string> matches(std::string_view query, const std::vector<std::string>& zones)
{
    // Identifiers hold "_" where a user types a space: "New York" becomes "new_york" and is found
    // in "america/new_york".
    std::string needle(query);
    for (auto& c : needle) {
        if (c == ' ')
            c = '_';
    }
    needle = lowercased(needle);
    std::vector<std::string> found;
    if (graphemeCount(needle) < 2)
        return found;
    for (const auto& zone : zones) {
        // The whole identifier is searched, so a region such as "europe" matches too.
        if (lowercased(zone).find(needle) == std::string::npos)
            continue;
        found.push_back(zone);
        if (found.size() == 5)
            break;
    }
    return found;
}

bool showsSuggestions(Focused focused, const std::vector<std::string>& matches,
    const std::optional<std::string>& zone, std::string_view query)
{
    if (focused == Focused::No || matches.empty())
        return false;
    // Keeps the list closed while the text is just the stored zone's city. Any edit to it, or
    // having no stored zone, lets the list show.
    return !(zone && query == cityName(*zone));
}

std::string current()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    if (zone)
        zone->getID(id);
    std::string text = utf8(id);
    // No default zone leaves the text empty, which isKnown refuses, so that case ends at "UTC" as
    // well.
    return isKnown(text) ? text : "UTC";
}

} // namespace zembrio::TimeZoneNames
