// The symbol table: its order, the filled and framed variants, the names widgets use, and that every row
// is drawn by the Adwaita theme the setup installs.
#include "Bridge/SymbolNames.h"

#include "Bridge/PictureFixtures.h"
#include "Platform/Linux/GtkSystemIcons.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

using Names = std::vector<std::string>;

// Strict less-than between neighbours checks order and uniqueness at once, since two equal symbols
// fail just as a swapped pair does. A row added out of order fails here with its symbol in the
// output.
TEST(SymbolNames, RowsAreSortedAndUnique)
{
    auto rows = SymbolNames::rows();
    // Without this an empty table would pass, because the loop from 1 would never run.
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].symbol, rows[i].symbol) << rows[i].symbol;
}

TEST(SymbolNames, VariantsFallBackToTheBareSymbol)
{
    struct Case {
        const char* symbol;
        Names icons;
    };
    // Each list is compared whole, so the order of the icon names counts. "play.circle.fill" sheds
    // both suffixes to reach the play icon, while "star.fill" has an icon of its own and must not
    // end up with the one for "star". The empty results set the limits: "Wifi" fails on case,
    // "battery" is not taken as the start of "battery.100", and "fill" or ".fill" leaves no symbol
    // to look up.
    const Case cases[] = {
        { "sun.max", { "weather-clear-symbolic" } },
        { "sun.max.fill", { "weather-clear-symbolic" } },
        { "play.circle.fill", { "media-playback-start-symbolic" } },
        { "trash.square", { "user-trash-symbolic" } },
        { "star", { "non-starred-symbolic" } },
        { "star.fill", { "starred-symbolic" } },
        { "checkmark.circle.fill", { "emblem-ok-symbolic" } },
        { "wifi", { "network-wireless-signal-excellent-symbolic" } },
        { "wifi.slash", { "network-wireless-disabled-symbolic" } },
        { "cpu", { "cpu-symbolic", "processor-symbolic", "drive-harddisk-solidstate-symbolic" } },
        { "battery.100", { "battery-level-100-symbolic", "battery-full-symbolic" } },
        { "Wifi", {} },
        { "fill", {} },
        { ".fill", {} },
        { "unknown.fill", {} },
        { "battery", {} },
        { "", {} },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(SymbolNames::iconNames(testCase.symbol), testCase.icons) << testCase.symbol;
}

TEST(SymbolNames, CoversTheNamesWidgetsUse)
{
    // Only a non-empty answer is asked for here, not a particular icon. EXPECT lets the loop go
    // on, so one run names every symbol that lacks a row.
    for (const char* symbol :
        { "cpu", "memorychip", "internaldrive", "battery.100", "battery.50", "battery.25", "battery.0",
            "battery.100.bolt", "bolt.fill", "wifi", "network", "globe", "sun.max.fill", "moon.fill",
            "cloud.fill", "cloud.sun.fill", "cloud.rain.fill", "cloud.bolt.fill", "cloud.snow.fill",
            "snowflake", "wind", "sunrise.fill", "sunset.fill", "clock", "alarm", "timer", "calendar",
            "music.note", "play.fill", "pause.fill", "forward.fill", "backward.fill", "speaker.wave.2.fill",
            "mic.fill", "headphones", "photo", "camera.fill", "folder.fill", "doc.text", "trash",
            "gearshape.fill", "magnifyingglass", "plus", "minus", "xmark", "checkmark.circle.fill",
            "exclamationmark.triangle.fill", "info.circle", "heart.fill", "star.fill", "bell.fill",
            "envelope.fill", "house.fill", "person.crop.circle", "lock.fill", "arrow.clockwise",
            "arrow.up.arrow.down", "chevron.right", "location.fill", "power", "desktopcomputer",
            "laptopcomputer", "display", "keyboard", "gamecontroller.fill", "gauge.medium" })
        EXPECT_FALSE(SymbolNames::iconNames(symbol).empty()) << symbol;
}

// Without a display the GTK icon theme is Adwaita: each row's last icon, and so each row, is drawn by it.
TEST(SymbolNames, EveryRowIsDrawnByAdwaita)
{
    GtkSystemIcons icons;
    for (const SymbolNames::Row& row : SymbolNames::rows()) {
        Names names = SymbolNames::iconNames(row.symbol);
        // back() on an empty vector is undefined, so this has to stop the test first.
        ASSERT_FALSE(names.empty()) << row.symbol;
        // Only the last name is passed, so an earlier one can't stand in for it: for "cpu" that is
        // "drive-harddisk-solidstate-symbolic", not "cpu-symbolic". When adding a row, end it with
        // a name Adwaita has.
        std::optional<std::string> png = icons.symbolicIcon({ names.back() }, 24);
        ASSERT_TRUE(png) << row.symbol << ": " << names.back();
        std::optional<DecodedPicture> decoded = decodePicture(*png);
        ASSERT_TRUE(decoded) << row.symbol;
        // The bytes are decoded again to show that the picture really has the 24 pixels requested,
        // not just that something came back.
        EXPECT_EQ(decoded->width, 24) << row.symbol;
        EXPECT_EQ(decoded->height, 24) << row.symbol;
    }
}

} // namespace
