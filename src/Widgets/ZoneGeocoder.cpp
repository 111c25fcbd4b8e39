// Finding cities in tzdata's table of zones.
#include "Widgets/ZoneGeocoder.h"

#include "Support/Text.h"
#include "Widgets/TimeZoneNames.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zembrio {

namespace {

// The table is some 30 KB; anything much larger is not it.
constexpr std::size_t largestTable = 1 << 20;
// Counted in bytes. A longer query is cut to this length, not refused.
constexpr std::size_t longestQuery = 200;
// Applied after the ranking, so an exact city late in the table still comes before partial matches
// found earlier.
constexpr std::size_t mostPlaces = 5;

// Both the query and the city names go through this, so they compare on equal terms: " New_York "
// becomes "new york".
std::string normalized(std::string_view text)
{
    std::string result = lowercased(trimWhitespace(text));
    std::replace(result.begin(), result.end(), '_', ' ');
    return result;
}

// Reads one half of a coordinate pair. With two degree digits "+4852" is 48 + 52/60, about 48.867;
// with three, "-0740023" is -(74 + 0/60 + 23/3600), about -74.006.
std::optional<double> degrees(std::string_view text, std::size_t degreeDigits)
{
    // A sign, then degrees, minutes and maybe seconds, two digits each beyond the degrees.
    if (text.size() != 1 + degreeDigits + 2 && text.size() != 1 + degreeDigits + 4)
        return std::nullopt;
    // The length check has already ruled out empty text and made the fixed offsets below valid.
    if (text[0] != '+' && text[0] != '-')
        return std::nullopt;
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    auto number = [&](std::size_t start, std::size_t length) {
        int value = 0;
        for (char c : text.substr(start, length))
            value = value * 10 + (c - '0');
        return value;
    };
    double value = number(1, degreeDigits) + number(1 + degreeDigits, 2) / 60.0;
    // The seconds follow the sign, the degrees and two digits of minutes, hence the offset 3 +
    // degreeDigits.
    if (text.size() == 1 + degreeDigits + 4)
        value += number(3 + degreeDigits, 2) / 3600.0;
    // The sign goes on last, over the whole sum: "-3352" is -33.867, where negating the degrees
    // alone would give -32.133.
    return text[0] == '-' ? -value : value;
}

// A file that can't be opened and one that is too large both give empty text, in which lookUp()
// finds no places.
std::string readTable(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text;
    // Asks for one byte more than is allowed, so a file of exactly the limit passes and a larger
    // one shows itself by the count read.
    text.resize(largestTable + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early sets the stream's fail state, but gcount() still tells how much
    // arrived.
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.size() > largestTable)
        return {};
    return text;
}

} // namespace

ZoneGeocoder::ZoneGeocoder(std::filesystem::path table, WorkQueue& workQueue, MainQueue& mainQueue)
    : m_table(std::move(table))
    , m_workQueue(workQueue)
    , m_mainQueue(mainQueue)
{
}

void ZoneGeocoder::geocode(std::string text, std::function<void(std::vector<Place>)> done)
{
    // The task owns its copies of the path, the text and the callback and doesn't capture this, so
    // the geocoder itself may go before the lookup ends.
    m_workQueue.async(
        [table = m_table, text = std::move(text), done = std::move(done), &mainQueue = m_mainQueue] {
            auto places = lookUp(readTable(table), text);
            mainQueue.post([places = std::move(places), done] { done(places); });
        });
}

std::filesystem::path ZoneGeocoder::systemTable()
{
    // An empty TZDIR counts as unset.
    const char* folder = std::getenv("TZDIR");
    std::filesystem::path zoneinfo = folder && *folder ? folder : "/usr/share/zoneinfo";
    return zoneinfo / "zone1970.tab";
}

std::optional<std::pair<double, double>> ZoneGeocoder::coordinates(std::string_view text)
{
    // Starts at 1 to pass over the latitude's own sign: "+4852+00220" splits at 5 into "+4852" and
    // "+00220", about 48.867 and 2.333.
    std::size_t split = text.find_first_of("+-", 1);
    if (split == std::string_view::npos)
        return std::nullopt;
    auto latitude = degrees(text.substr(0, split), 2);
    auto longitude = degrees(text.substr(split), 3);
    if (!latitude || !longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180)
        return std::nullopt;
    return std::pair { *latitude, *longitude };
}

std::vector<Place> ZoneGeocoder::lookUp(std::string_view table, std::string_view query)
{
    std::string_view wanted = query.substr(0, std::min(query.find(','), query.size()));
    // An empty needle would be a prefix of every city, so blank text or a leading comma ends the
    // lookup here.
    std::string needle = normalized(wanted.substr(0, std::min(wanted.size(), longestQuery)));
    if (needle.empty())
        return {};
    struct Candidate {
        int rank;
        Place place;
    };
    std::vector<Candidate> found;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = std::min(table.find('\n', start), table.size());
        std::string_view line = table.substr(start, end - start);
        // For a last line without a line break this steps past the size, which ends the loop.
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        // Country codes, coordinates, zone, comments: separated by tabs.
        std::size_t first = line.find('\t');
        // A missing first tab is carried over as npos, so the one check below rejects lines with
        // fewer than two tabs.
        std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        if (second == std::string_view::npos)
            continue;
        // The comments column may be absent; the zone then runs to the end of the line.
        std::size_t third = std::min(line.find('\t', second + 1), line.size());
        auto place = coordinates(line.substr(first + 1, second - first - 1));
        std::string zone(line.substr(second + 1, third - second - 1));
        if (!place || zone.empty())
            continue;
        std::string city = TimeZoneNames::cityName(zone);
        std::string key = normalized(city);
        int rank;
        // For the key "new york", the needle "new york" ranks 0, "new" 1 and "york" 2, while "rk"
        // is too short to match inside a name.
        if (key == needle)
            rank = 0;
        else if (key.starts_with(needle))
            rank = 1;
        else if (needle.size() >= 3 && key.find(needle) != std::string::npos)
            rank = 2;
        else
            continue;
        Place match;
        match.locality = city;
        match.latitude = place->first;
        match.longitude = place->second;
        // A city whose zone isn't known is still returned, with its coordinates but without the
        // zone.
        if (TimeZoneNames::isKnown(zone))
            match.timeZone = zone;
        found.push_back({ rank, std::move(match) });
    }
    // Stable, so cities of equal rank keep the table's order.
    std::stable_sort(
        found.begin(), found.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
    std::vector<Place> places;
    for (auto& candidate : found) {
        if (places.size() == mostPlaces)
            break;
        places.push_back(std::move(candidate.place));
    }
    return places;
}

} // namespace zembrio
