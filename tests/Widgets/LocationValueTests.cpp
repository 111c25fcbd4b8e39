// The location field's caption and stored value.
#include "Widgets/LocationValue.h"

#include <gtest/gtest.h>

using namespace zembrio;

// Checks how a location setting is shown, stored and searched for, by passing plain values and
// comparing results, with no shared state. A caption comes from the stored value and a
// failed-search flag, a stored object from a found place and the text searched for, and the search
// text from typed input.
TEST(LocationValue, TheCaptionSaysWhatIsStored)
{
    JSONValue::Object paris { { "city", "Paris" }, { "lat", 48.857 }, { "lon", 2.352 } };
    JSONValue::Object unnamed { { "lat", 48.8566 }, { "lon", 2.3522 } };
    // Without a usable city the caption shows the coordinates to two decimals, and a missing or
    // non-numeric one counts as 0.
    JSONValue::Object odd { { "city", 4 }, { "lat", "north" } };
    // The failed flag wins over a stored place: paris gives "Paris" without it and names the
    // search text with it.
    struct {
        JSONValue value;
        bool failed;
        const char* caption;
    } cases[] = {
        { paris, false, "Paris" },
        { unnamed, false, "48.86, 2.35" },
        { odd, false, "0.00, 0.00" },
        { nullptr, false, "Automatic (from your time zone)" },
        { "Paris", false, "Automatic (from your time zone)" },
        { paris, true, "No place found for \u201CAtlantis\u201D" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(LocationValue::caption(test.value, test.failed, "Atlantis"), test.caption)
            << test.value.encoded();
}

TEST(LocationValue, AFoundPlaceIsStoredRounded)
{
    // Coordinates keep three decimals, so 51.50735 becomes 51.507 and -0.12776 becomes -0.128.
    Place london { "London", "Greater London", 51.50735, -0.12776, "Europe/London" };
    EXPECT_EQ(LocationValue::value(london, "london"),
        JSONValue(JSONValue::Object {
            { "city", "London" }, { "lat", 51.507 }, { "lon", -0.128 }, { "timeZone", "Europe/London" } }));
    // Halves round away from zero, 0.0005 to 0.001 and -0.0005 to -0.001. With both names missing,
    // the searched text becomes the city.
    Place bare { std::nullopt, std::nullopt, 0.0005, -0.0005, std::nullopt };
    EXPECT_EQ(LocationValue::value(bare, "middle"),
        JSONValue(JSONValue::Object {
            { "city", "middle" }, { "lat", 0.001 }, { "lon", -0.001 }, { "timeZone", nullptr } }));
    // The second name is used before the searched text; London above shows that the first one wins
    // when both are set.
    Place named { std::nullopt, "Mont Blanc", 45.8326, 6.8652, std::nullopt };
    EXPECT_EQ(*LocationValue::value(named, "x").object()->at("city").string(), "Mont Blanc");
}

TEST(LocationValue, OnlyATextWithMoreThanSpacesIsSearched)
{
    EXPECT_EQ(LocationValue::searchText("  Oslo \n"), "Oslo");
    EXPECT_EQ(LocationValue::searchText("   "), std::nullopt);
    EXPECT_TRUE(LocationValue::offersAutomatic("not an object"));
    // A stored null already means automatic, so there is nothing to offer.
    EXPECT_FALSE(LocationValue::offersAutomatic(nullptr));
}
