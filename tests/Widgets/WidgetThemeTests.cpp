// Widget themes, their raw texts and texts, and the colour-override keys and hex test beside them.
#include "Widgets/WidgetColors.h"
#include "Widgets/WidgetTheme.h"

#include "Support/PlatformTexts.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zembrio;

// Each theme must survive a round trip: its raw text looks up the same theme again. Its hash must
// equal that of the raw text as a string view, so a hash taken from an ordinal would fail here.
TEST(WidgetTheme, AllCasesInTableOrderWithIDsEqualToRawValues)
{
    std::vector<std::string> raw;
    for (WidgetTheme theme : WidgetTheme::allCases) {
        raw.emplace_back(theme.rawValue());
        EXPECT_EQ(theme.id(), theme.rawValue());
        EXPECT_EQ(WidgetTheme::fromRaw(theme.rawValue()), theme);
        EXPECT_EQ(std::hash<WidgetTheme> {}(theme), std::hash<std::string_view> {}(theme.rawValue()));
    }
    // Comparing whole vectors pins the order as well as the texts, so moving, adding or renaming a
    // theme means changing this list too.
    EXPECT_EQ(raw,
        (std::vector<std::string> { "liquid-glass", "frosted", "clear", "solid", "wallpaper", "midnight",
            "paper", "terminal", "neon", "pastel" }));

    // The set relies on both the hash and equality. Two cases that compared equal would collapse
    // into one entry and leave fewer than ten.
    std::unordered_set<WidgetTheme> distinct(WidgetTheme::allCases.begin(), WidgetTheme::allCases.end());
    EXPECT_EQ(distinct.size(), 10u);
}

TEST(WidgetTheme, RawLookupIsExact)
{
    EXPECT_EQ(WidgetTheme::fromRaw("wallpaper"), WidgetTheme::Wallpaper);
    // Lookup neither folds case nor trims spaces, and it takes no display name: "Wallpaper Tint"
    // is what name() returns for the theme whose raw text is "wallpaper". A changed separator, as
    // in "liquid_glass", is enough to miss.
    for (const char* text : { "Wallpaper", "WALLPAPER", " wallpaper", "wallpaper ", "", "liquidGlass",
             "Liquid Glass", "Wallpaper Tint", "liquid_glass" })
        EXPECT_EQ(WidgetTheme::fromRaw(text), std::nullopt) << '"' << text << '"';
}

TEST(WidgetTheme, WithoutLiquidGlassTheDefaultIsFrostedAndTheGlassSummarySaysSo)
{
    EXPECT_FALSE(WidgetTheme::hasLiquidGlass);
    // The glass theme stays in allCases and can still be looked up; only the default moves to
    // Frosted.
    EXPECT_EQ(WidgetTheme::systemDefault(), WidgetTheme::Frosted);
    EXPECT_EQ(
        WidgetTheme(WidgetTheme::LiquidGlass).summary(), "Not available on Linux; shows a blur instead.");
    EXPECT_EQ(WidgetTheme(WidgetTheme::Frosted).summary(), "The classic Linux blur.");
}

TEST(WidgetTheme, NamesAndSummariesAreSentencesThatNameNoMacThing)
{
    EXPECT_EQ(WidgetTheme(WidgetTheme::Wallpaper).name(), "Wallpaper Tint");
    EXPECT_EQ(WidgetTheme(WidgetTheme::LiquidGlass).name(), "Liquid Glass");
    for (WidgetTheme theme : WidgetTheme::allCases) {
        EXPECT_FALSE(theme.name().empty()) << theme.rawValue();
        EXPECT_TRUE(theme.summary().ends_with(".")) << theme.rawValue();
        // The search is case-sensitive and covers the summary only, not the name.
        for (const auto& word : platformWords)
            EXPECT_EQ(theme.summary().find(word.macText), std::string_view::npos) << theme.summary();
    }
}

TEST(WidgetColors, KeysInListingOrder)
{
    EXPECT_EQ(std::vector<std::string_view>(WidgetColors::keys.begin(), WidgetColors::keys.end()),
        (std::vector<std::string_view> { "accent", "text", "background" }));
}

TEST(WidgetColors, IsHexAcceptsSixOrEightDigitsAfterAHash)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // Length counts the hash, so only 7 or 9 characters can pass: "#abcdef0" has 8 and fails.
    // "#abcdeg" and "#+bcdef" have the right length and fail on one character; the plus sign
    // matters because a number parser could take it as part of the value.
    const Case cases[] {
        { "#a1b2c3", true },
        { "#A1B2C3", true },
        { "#aBcDeF", true },
        { "#00000000", true },
        { "#FFffFF80", true },
        { "#abc", false },
        { "#abcd", false },
        { "#abcdef0", false },
        { "#abcdef012", false },
        { "abcdef", false },
        { "abcdef00", false },
        { "#abcdeg", false },
        { "#abcdef ", false },
        { " #abcdef", false },
        { "#abcdef\n", false },
        { "red", false },
        { "#", false },
        { "", false },
        { "##abcdef", false },
        { "#+bcdef", false },
    };
    // The quotes in the message make a failing empty text or stray space visible.
    for (const auto& c : cases)
        EXPECT_EQ(WidgetColors::isHex(c.text), c.expected) << '"' << c.text << '"';
}
