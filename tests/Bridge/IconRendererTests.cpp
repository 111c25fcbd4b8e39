// IconRenderer: how icon addresses are read (names, sizes and their limits, weights, paths), what is cached,
// and real PNGs of the right size from the GTK icon theme.
#include "Bridge/IconRenderer.h"

#include "Bridge/PictureFixtures.h"
#include "Platform/Linux/GtkSystemIcons.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Checks which icon an address asks for, at how many pixels, and which answers are kept, mostly
// without drawing anything. The fixture puts HOME in a temporary folder and gives the renderer a
// fake icon source, whose text answers name what was asked for, so a test can compare strings
// instead of pictures. The address and cache tests run on that fake; the last test builds its own
// renderer over GtkSystemIcons and decodes the bytes it gets. Pixel counts are twice the size in
// the address, after the limits are applied.
class IconRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A path such as "~/notes.txt" is resolved through HOME, so this has to be set before a
        // test asks for a file icon.
        m_environment.set("HOME", m_home.path().native());
        m_environment.set("XDG_CONFIG_HOME", std::nullopt);
        writeText(m_home.path() / "notes.txt", "notes\n");
        // The space in this name lets a case check that "+" in a query is read as a space.
        writeText(m_home.path() / "My Notes.txt", "notes\n");
        // These are the theme names the symbol cases expect back. Both star names are present, so
        // "star" and "star.fill" show that the outline and the filled form map to different icons.
        m_icons.symbolicNames = { "drive-harddisk-solidstate-symbolic", "weather-clear-symbolic",
            "network-wireless-signal-excellent-symbolic", "battery-level-100-symbolic",
            "view-refresh-symbolic", "starred-symbolic", "non-starred-symbolic" };
        m_icons.applications = { "org.gnome.Nautilus.desktop", "firefox-esr.desktop" };
    }

    std::string home() const { return m_home.path().native(); }

    TemporaryFolder m_home;
    ScopedEnvironment m_environment;
    FakeSystemIcons m_icons;
    // Initialised from m_icons, so it must stay declared after it: members are built in
    // declaration order and destroyed in reverse.
    IconRenderer m_renderer { m_icons };
};

TEST_F(IconRendererTest, ReadsNamesSizesAndPathsFromTheAddress)
{
    struct Case {
        std::string url;
        std::optional<std::string> drawn; // the fake's answer: what was drawn at how many pixels
    };
    // Without a usable size the answer is 32 pixels, that is 16 points. A size of 2 is raised to 4
    // points (8 pixels), 1000 is lowered to 1024 pixels, and 12.3 gives 24.6, rounded to 25. The
    // whole text must be a number: "12px" and a leading space fall back to 32, while "1e1" counts
    // as 10. Of two sizes the first one wins.
    const Case cases[] = {
        { "zembrio://app/symbol/cpu.png", "symbolic drive-harddisk-solidstate-symbolic 32" },
        { "zembrio://app/symbol/battery.100.png?size=20", "symbolic battery-level-100-symbolic 40" },
        { "zembrio://app/symbol/battery.100?size=20", std::nullopt }, // read as "battery" with ".100" dropped
        { "zembrio://app/symbol/sun.max.fill.png?size=2", "symbolic weather-clear-symbolic 8" },
        { "zembrio://app/symbol/wifi.png?size=1000",
            "symbolic network-wireless-signal-excellent-symbolic 1024" },
        { "zembrio://app/symbol/wifi.png?size=abc",
            "symbolic network-wireless-signal-excellent-symbolic 32" },
        { "zembrio://app/symbol/wifi.png?size=12px",
            "symbolic network-wireless-signal-excellent-symbolic 32" },
        { "zembrio://app/symbol/wifi.png?size=%2012",
            "symbolic network-wireless-signal-excellent-symbolic 32" },
        { "zembrio://app/symbol/wifi.png?size=", "symbolic network-wireless-signal-excellent-symbolic 32" },
        { "zembrio://app/symbol/wifi.png?size=12.3",
            "symbolic network-wireless-signal-excellent-symbolic 25" },
        { "zembrio://app/symbol/wifi.png?size=1e1",
            "symbolic network-wireless-signal-excellent-symbolic 20" },
        { "zembrio://app/symbol/wifi.png?size=-5", "symbolic network-wireless-signal-excellent-symbolic 8" },
        { "zembrio://app/symbol/wifi.png?size=30&size=10",
            "symbolic network-wireless-signal-excellent-symbolic 60" },
        { "zembrio://app/symbol/wifi.png?size=24&weight=BOLD",
            "symbolic network-wireless-signal-excellent-symbolic 48" },
        { "zembrio://app/symbol/arrow.clockwise.circle.fill.png", "symbolic view-refresh-symbolic 32" },
        { "zembrio://app/symbol/star.png", "symbolic non-starred-symbolic 32" },
        { "zembrio://app/symbol/star.fill.png", "symbolic starred-symbolic 32" },
        { "zembrio://app/symbol/no.such.symbol.png", std::nullopt },
        { "zembrio://app/symbol/.png", std::nullopt },
        { "zembrio://app/appicon/org.gnome.Nautilus.png?size=64",
            "application org.gnome.Nautilus.desktop 128" },
        { "zembrio://app/appicon/firefox-esr.desktop.png", "application firefox-esr.desktop 32" },
        { "zembrio://app/appicon/not.installed.png", std::nullopt },
        { "zembrio://app/appicon/.png", std::nullopt },
        { "zembrio://app/fileicon.png?path=~/notes.txt", "file " + home() + "/notes.txt 32" },
        { "zembrio://app/fileicon.png?path=%7E%2FMy+Notes.txt&size=8",
            "file " + home() + "/My Notes.txt 16" },
        { "zembrio://app/fileicon.png?size=40&path=" + home(), "file " + home() + " 80" },
        { "zembrio://app/fileicon.png?path=~", "file " + home() + " 32" },
        { "zembrio://app/fileicon.png?path=" + home() + "/missing.txt", std::nullopt },
        { "zembrio://app/fileicon.png?path=", std::nullopt },
        { "zembrio://app/fileicon.png", std::nullopt },
        { "zembrio://app/fileicon.pngs/more?path=~", std::nullopt },
        { "zembrio://app/widgets/cpu.png", std::nullopt },
        { "not an address", std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        // One renderer answers the whole table. No address occurs twice, so an answer kept from an
        // earlier row can't stand in for a later one.
        EXPECT_EQ(m_renderer.png(testCase.url), testCase.drawn);
    }
}

TEST_F(IconRendererTest, KeepsEachDrawnAddressAndOnlyThose)
{
    // The two weights lead to the same text in the fake's record, so only the number of requests
    // shows whether they are kept apart.
    const std::string bold = "zembrio://app/symbol/cpu.png?weight=bold";
    const std::string light = "zembrio://app/symbol/cpu.png?weight=light";
    const std::string unknown = "zembrio://app/symbol/unknown.png";
    const std::string missingApp = "zembrio://app/appicon/not.installed.png";
    for (const std::string& url : { bold, light, bold, light, missingApp, missingApp, unknown })
        (void)m_renderer.png(url);
    // Six calls reach a known route, yet four requests are recorded. Bold and light are each drawn
    // once and then repeated from the cache; the application that isn't installed is asked for
    // both times, because a failure isn't kept. The unknown symbol never gets as far as the icon
    // source.
    EXPECT_EQ(m_icons.requests,
        (std::vector<std::string> { "symbolic drive-harddisk-solidstate-symbolic 32",
            "symbolic drive-harddisk-solidstate-symbolic 32", "application not.installed.desktop 32 (none)",
            "application not.installed.desktop 32 (none)" }));
}

TEST(IconRendererWeights, NamesCompareWithoutCase)
{
    using W = IconRenderer::Weight;
    struct Case {
        std::optional<std::string_view> name;
        W weight;
    };
    // Anything but an exact name, case aside, falls back to Regular: "ultra-light" with its hyphen
    // does, and so do the empty text and an absent weight.
    const Case cases[] = {
        { "ultralight", W::UltraLight },
        { "thin", W::Thin },
        { "light", W::Light },
        { "medium", W::Medium },
        { "semibold", W::Semibold },
        { "bold", W::Bold },
        { "BOLD", W::Bold },
        { "Heavy", W::Heavy },
        { "black", W::Black },
        { "regular", W::Regular },
        { "ultra-light", W::Regular },
        { "", W::Regular },
        { std::nullopt, W::Regular },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(IconRenderer::weight(testCase.name), testCase.weight) << testCase.name.value_or("(none)");
}

// The GTK icon theme without a display: Adwaita, as the setup installs it.
TEST_F(IconRendererTest, DrawsRealPngsOfTwiceThePointSize)
{
    // Hides the fixture's fake behind a real source. The fixture is still needed for its HOME,
    // where the file icon cases find notes.txt.
    GtkSystemIcons icons;
    IconRenderer renderer(icons);
    struct Case {
        std::string url;
        // Expected for both width and height, since the icons are square.
        int pixels;
    };
    // The same limits as with the fake, now measured on the picture itself: size 2 gives 8 pixels
    // and size 1000 gives 1024.
    const Case cases[] = {
        { "zembrio://app/symbol/cpu.png", 32 },
        { "zembrio://app/symbol/sun.max.fill.png?size=2", 8 },
        { "zembrio://app/symbol/battery.100.png?size=1000", 1024 },
        { "zembrio://app/symbol/wifi.png?size=12.3&weight=bold", 25 },
        { "zembrio://app/fileicon.png?path=~/notes.txt&size=24", 48 },
        { "zembrio://app/fileicon.png?path=~", 32 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        std::optional<std::string> png = renderer.png(testCase.url);
        // An assertion rather than an expectation, because the next line dereferences the value. A
        // failure here ends the whole test, not just this case.
        ASSERT_TRUE(png);
        std::optional<DecodedPicture> decoded = decodePicture(*png);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format, "png");
        EXPECT_EQ(decoded->width, testCase.pixels);
        EXPECT_EQ(decoded->height, testCase.pixels);
        // Icons are laid over whatever background a widget has, so they must keep their
        // transparency.
        EXPECT_TRUE(decoded->hasAlpha);
    }
    EXPECT_FALSE(renderer.png("zembrio://app/symbol/no.such.symbol.png"));
    EXPECT_FALSE(renderer.png("zembrio://app/appicon/org.example.NotInstalled.png"));
}

} // namespace
