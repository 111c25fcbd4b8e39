// The mood catalogue as it ships, its lookup by id, and the colour rule of its texts.
#include "Moods/Mood.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace zembrio {
namespace {

// The lookup neither folds case nor trims: "Focus" and "focus " both miss. An empty id and no id
// are ordinary misses too, so a caller can pass an optional id straight on.
TEST(Mood, NamedFindsOnlyTheExactId)
{
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        { "focus", "Focus" },
        { "night-owl", "Night Owl" },
        { "Focus", std::nullopt },
        { "focus ", std::nullopt },
        { "", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        auto mood = Mood::named(c.id);
        // Compares names, with none standing for a failed lookup, so a miss is checked without
        // touching the missing mood.
        EXPECT_EQ(mood ? std::optional(mood->name) : std::nullopt, c.found) << c.id.value_or("(none)");
    }
}

// "#12ffd27a" loses its "#" and is read as 0x12ffd27a, whose low three bytes are ff, d2 and 7a, so
// 255, 210 and 122. The first character goes whatever it is, and "#123" is the number 0x000123,
// not a short form of six digits.
TEST(Mood, ColorDropsTheFirstCharacterAndReadsAThirtyTwoBitHexNumber)
{
    struct Case {
        const char* text;
        int red, green, blue;
    };
    const Case cases[] = {
        { "#ffd27a", 255, 210, 122 },
        { "#FFD27A", 255, 210, 122 },
        { "#+ffd27a", 255, 210, 122 },
        // Without "#" the first digit is lost: "fd27a" is 0x0fd27a.
        { "ffd27a", 0x0f, 0xd2, 0x7a },
        // The top byte of eight digits is ignored; leading zeros are not significant.
        { "#12ffd27a", 255, 210, 122 },
        { "#0000000ffd27a", 255, 210, 122 },
        { "#123", 0, 0x01, 0x23 },
        // Nine significant digits overflow.
        { "#112ffd27a", 0, 0, 0 },
        { "#", 0, 0, 0 },
        { "", 0, 0, 0 },
        { "#+", 0, 0, 0 },
        { "#-ffd27a", 0, 0, 0 },
        { "#ffg27a", 0, 0, 0 },
        { "#ff d27a", 0, 0, 0 },
        { "##ffd27a", 0, 0, 0 },
        { "#0xffd27a", 0, 0, 0 },
        // The first character is a whole character, however many bytes it takes.
        { "\xC3\xA9"
          "ffd27a",
            255, 210, 122 },
    };
    // Channels are scaled from 0..255 to 0..1 and alpha is 1 throughout, so text that cannot be
    // read gives opaque black, not a transparent colour.
    for (const auto& c : cases) {
        RGBColor expected { c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1 };
        EXPECT_EQ(Mood::color(c.text), expected) << '"' << c.text << '"';
    }
}

// The order is relied on elsewhere: the controller tests take Zen as the last entry and the editor
// tests take Focus as the first.
TEST(Mood, CatalogueHoldsTheSixMoodsInOrder)
{
    const auto& moods = Mood::catalogue();
    std::vector<std::string> ids;
    for (const auto& mood : moods)
        ids.push_back(mood.id);
    EXPECT_EQ(ids,
        (std::vector<std::string> { "focus", "golden-hour", "night-owl", "morning", "deep-build", "zen" }));

    // Collecting ids in sets lets the checks after the loop name exactly which moods have stars or
    // are light, so a flag set on another mood fails as well.
    std::set<std::string> starry, light;
    for (const auto& mood : moods) {
        EXPECT_EQ(mood.base.size(), 3u) << mood.id;
        EXPECT_EQ(mood.orbs.size(), 2u) << mood.id;
        EXPECT_EQ(mood.widgets.size(), mood.id == "zen" ? 4u : 5u) << mood.id;
        EXPECT_EQ(mood.anchor, "left") << mood.id;
        if (mood.stars)
            starry.insert(mood.id);
        if (mood.isLight)
            light.insert(mood.id);
        // Gathers the three base colours and the two orb colours, so five texts per mood go
        // through the same format check.
        std::vector<std::string> texts = mood.base;
        for (const auto& orb : mood.orbs) {
            EXPECT_EQ(orb.drift, 0.06) << mood.id;
            texts.push_back(orb.color);
        }
        for (const auto& text : texts) {
            // This has to stop the test on failure, because the next lines index the text and
            // search from position 1. Seven characters are "#" and six lower-case digits, a form
            // Mood::color() reads in full.
            ASSERT_EQ(text.size(), 7u) << mood.id;
            EXPECT_EQ(text[0], '#');
            EXPECT_EQ(text.find_first_not_of("0123456789abcdef", 1), std::string::npos) << text;
        }
    }
    EXPECT_EQ(starry, std::set<std::string> { "night-owl" });
    EXPECT_EQ(light, std::set<std::string> { "morning" });
}

// Two moods are checked in detail as samples. The lookups are dereferenced at once, so a renamed
// id would break this test before any comparison.
TEST(Mood, CatalogueEntriesCarryTheirFields)
{
    auto golden = *Mood::named("golden-hour");
    EXPECT_EQ(golden.tagline, "Warm light for the end of the day.");
    EXPECT_EQ(golden.symbol, "sun.horizon.fill");
    EXPECT_EQ(golden.theme, WidgetTheme::LiquidGlass);
    EXPECT_EQ(golden.base, (std::vector<std::string> { "#2b1740", "#8a3b5c", "#f08a5d" }));
    // After the colour and three further numbers come drift, speed and opacity, here 0.06, 0.07
    // and 0.6.
    EXPECT_EQ(golden.orbs[0], (Mood::Orb { "#ffd27a", 0.78, 0.2, 0.5, 0.06, 0.07, 0.6 }));
    EXPECT_EQ(golden.orbs[1], (Mood::Orb { "#ff5f8a", 0.15, 0.85, 0.55, 0.06, 0.05, 0.55 }));
    EXPECT_EQ(golden.widgets.front(), "clock.widget");

    auto build = *Mood::named("deep-build");
    EXPECT_EQ(build.symbol, "chevron.left.forwardslash.chevron.right");
    EXPECT_EQ(build.theme, WidgetTheme::Terminal);
    EXPECT_EQ(build.widgets,
        (std::vector<std::string> {
            "system-pulse.widget", "todo.widget", "focus.widget", "clock.widget", "battery.widget" }));

    // An orb left without drift, speed and opacity takes their defaults.
    EXPECT_EQ(
        (Mood::Orb { "#000000", 0.5, 0.5, 0.3 }), (Mood::Orb { "#000000", 0.5, 0.5, 0.3, 0.06, 0.07, 0.55 }));
    // Checks that mood equality can tell entries apart, which the comparisons of effective moods
    // depend on.
    EXPECT_NE(golden, build);
    EXPECT_EQ(golden, *Mood::named("golden-hour"));
}

} // namespace
} // namespace zembrio
