// The time-zone field's rules over ICU's list of zones.
#include "Widgets/TimeZoneNames.h"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/timezone.h>

using namespace zembrio;
namespace zones = zembrio::TimeZoneNames;

TEST(TimeZoneNames, ICUListsTheLocationZones)
{
    const auto& all = zones::all();
    EXPECT_GT(all.size(), 300u);
    EXPECT_NE(std::find(all.begin(), all.end(), "Europe/Paris"), all.end());
    // ICU lists a zone under its CLDR identifier; the tzdata one is known as an alias.
    EXPECT_NE(std::find(all.begin(), all.end(), "America/Buenos_Aires"), all.end());
    // isKnown() accepts more than the list holds: an alias passes although the list carries the
    // zone under its other identifier.
    EXPECT_TRUE(zones::isKnown("America/Argentina/Buenos_Aires"));
    // Equal addresses show that repeated calls hand out one and the same list, so callers may keep
    // references into it between calls.
    EXPECT_EQ(&all, &zones::all());
}

TEST(TimeZoneNames, OnlyZonesICUKnowsAreAccepted)
{
    for (const char* known : { "Europe/Paris", "UTC", "US/Eastern", "Asia/Kolkata" })
        EXPECT_TRUE(zones::isKnown(known)) << known;
    // Besides path-like strings, this covers names ICU itself can produce: "GMT+05:00" is a custom
    // offset, and "Etc/Unknown" is what ICU returns for a zone it does not recognise. The last one
    // differs from a real zone in case and by a trailing newline.
    for (const char* unknown : { "", "Mars/Olympus", "../../../etc/passwd", "/usr/share/zoneinfo/UTC",
             "Europe/Paris/../../../etc/passwd", "GMT+05:00", "Etc/Unknown", "europe/paris\n" })
        EXPECT_FALSE(zones::isKnown(unknown)) << unknown;
    // An overlong name is simply unknown; its length must cause no other failure.
    EXPECT_FALSE(zones::isKnown(std::string(10000, 'A')));
}

TEST(TimeZoneNames, CityNamesAreTheLastComponentWithSpaces)
{
    EXPECT_EQ(zones::cityName("America/New_York"), "New York");
    EXPECT_EQ(zones::cityName("America/Argentina/Buenos_Aires"), "Buenos Aires");
    EXPECT_EQ(zones::cityName("UTC"), "UTC");
    // Empty components are skipped, so a trailing slash still gives "Paris". "///" has no
    // component at all and comes back whole.
    EXPECT_EQ(zones::cityName("Europe/Paris/"), "Paris");
    EXPECT_EQ(zones::cityName("///"), "///");
    // shownName() keeps the region and changes just the underscores.
    EXPECT_EQ(zones::shownName("America/New_York"), "America/New York");
}

TEST(TimeZoneNames, SuggestionsHoldTheQueryAndStopAtFive)
{
    // The order matters: "europe/" fits six entries, and the first five in list order are
    // returned, which drops "Europe/Paris".
    const std::vector<std::string> list { "Africa/Abidjan", "America/New_York", "Europe/Amsterdam",
        "Europe/Andorra", "Europe/Astrakhan", "Europe/Athens", "Europe/Belgrade", "Europe/Paris" };
    struct {
        const char* query;
        std::vector<std::string> found;
    } cases[] = {
        { "p", {} },
        { "", {} },
        { "paris", { "Europe/Paris" } },
        { "PARIS", { "Europe/Paris" } },
        { "new y", { "America/New_York" } },
        { "europe/",
            { "Europe/Amsterdam", "Europe/Andorra", "Europe/Astrakhan", "Europe/Athens",
                "Europe/Belgrade" } },
        { "zz", {} },
    };
    // A single letter finds nothing even though "p" occurs in every "Europe/" entry. Case is
    // ignored, and "new y" matches "New_York" because a space in the query stands for the
    // underscore.
    for (const auto& test : cases)
        EXPECT_EQ(zones::matches(test.query, list), test.found) << test.query;
    EXPECT_EQ(zones::matches("paris"), std::vector<std::string> { "Europe/Paris" });
}

TEST(TimeZoneNames, SuggestionsShowWhileFocusedUnlessTheQueryIsTheStoredCity)
{
    const std::vector<std::string> some { "Europe/Paris" };
    EXPECT_TRUE(zones::showsSuggestions(zones::Focused::Yes, some, std::nullopt, "par"));
    EXPECT_FALSE(zones::showsSuggestions(zones::Focused::No, some, std::nullopt, "par"));
    EXPECT_FALSE(zones::showsSuggestions(zones::Focused::Yes, {}, std::nullopt, "par"));
    // The query is compared with the stored zone's city name, not its identifier. "Paris" equals
    // the city of "Europe/Paris" and hides the list, while "Pari" is an edit in progress and shows
    // it.
    EXPECT_FALSE(zones::showsSuggestions(zones::Focused::Yes, some, "Europe/Paris", "Paris"));
    EXPECT_TRUE(zones::showsSuggestions(zones::Focused::Yes, some, "Europe/Paris", "Pari"));
}

TEST(TimeZoneNames, TheCurrentZoneIsICUsDefault)
{
    // ICU's default zone is shared by the whole process, so it is saved here and put back at the
    // end; otherwise later tests would run in Tokyo time.
    std::unique_ptr<icu::TimeZone> saved(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    EXPECT_EQ(zones::current(), "Asia/Tokyo");
    // adoptDefault() takes ownership, hence release(). The check above is an EXPECT, so this line
    // is reached even when it fails.
    icu::TimeZone::adoptDefault(saved.release());
}
