// WindowGlassLayer: the panel drawn for each glass item, panels kept by index across updates, the desktop's
// appearance, and a desktop page whose "glass" messages, reloads and closing reach its window's backdrops.
#include "Desktop/WindowGlassLayer.h"
#include "DesktopTestSupport.h"
#include "Platform/Testing/FakeDesktopSession.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// An item with no tint and not clear; the tests change a copy of it where they need more.
GlassItem item(PageRect frame, double radius = 0)
{
    return GlassItem { frame, radius, false, std::nullopt, GlassItem::Material::Glass };
}

// A window of its own, as the layer sees it.
struct LayerFixture {
    // The members are initialised in the order they are declared, which this list relies on: the
    // window is made first, state then refers to the window just made under its fake type, and the
    // layer comes last because it takes the window and the session. Destruction runs the other
    // way, so the layer goes before both.
    LayerFixture()
        : window(windows.makeWindow({ 0, 0, 800, 600 }, DesktopWindowLevel::Desktop, {}))
        , state(*windows.made.back())
        , layer(*window, session)
    {
    }
    FakeDesktopWindows windows;
    std::unique_ptr<DesktopWindow> window;
    FakeDesktopWindow& state;
    FakeDesktopSession session;
    WindowGlassLayer layer;
};

TEST(WindowGlassLayer, DrawsEachItemAsATintedTranslucentPanel)
{
    // The base colours are read from the layer instead of being written out here. The checks below
    // hold them to ranges, and the cases then test how the other values are worked out from them.
    // An item with an area always gives a panel in light and dark here, so the result is
    // dereferenced directly.
    const RGBColor lightBase = WindowGlassLayer::panel(item({ 0, 0, 10, 10 }), false)->base;
    const RGBColor darkBase = WindowGlassLayer::panel(item({ 0, 0, 10, 10 }), true)->base;
    // Translucent, neutral, light or dark.
    EXPECT_GT(lightBase.alpha, 0.3);
    EXPECT_LT(lightBase.alpha, 0.8);
    EXPECT_EQ(lightBase.red, lightBase.green);
    EXPECT_GT(lightBase.red, 0.8);
    EXPECT_LT(darkBase.red, 0.3);

    struct Case {
        const char* name;
        GlassItem item;
        bool dark;
        std::optional<BackdropPanel> expected;
    };
    // Builds the expected panel. Its last colour is white whatever the item, and only its alpha
    // depends on the appearance: 0.42 in light, 0.16 in dark.
    auto panel = [](ScreenRect frame, double radius, RGBColor base, RGBColor tint, bool dark) {
        return BackdropPanel { frame, radius, base, tint, { 1, 1, 1, dark ? 0.16 : 0.42 } };
    };
    const RGBColor none { 0, 0, 0, 0 };
    auto tinted = [](GlassItem glass, RGBColor tint) {
        glass.tint = tint;
        return glass;
    };
    // A clear item keeps the red, green and blue of the base and changes only its alpha, to 0.2.
    auto clear = [](GlassItem glass) {
        glass.clear = true;
        return glass;
    };
    auto frosted = [](GlassItem glass) {
        glass.material = GlassItem::Material::Frosted;
        return glass;
    };
    // Frames are cut to the span from -64 to 32768 on each axis: x from -1e9 to 1e9 becomes -64
    // with width 32832, and y from 10 to 1e12 keeps 10 with height 32758. An item ending at x -100
    // or starting at 40000 lies outside that span and gives no panel. A radius of 99 on a 50 by 30
    // item becomes 30 / 2 = 15. In a tint, 300 / 255 is held to 1 and -5 to 0, and its alpha is
    // replaced by 0.35.
    const Case cases[] = {
        { "plain", item({ 10, 20, 200, 100 }, 16), false,
            panel({ 10, 20, 200, 100 }, 16, lightBase, none, false) },
        { "dark", item({ 10, 20, 200, 100 }, 16), true,
            panel({ 10, 20, 200, 100 }, 16, darkBase, none, true) },
        { "frosted looks as glass", frosted(item({ 10, 20, 200, 100 }, 16)), false,
            panel({ 10, 20, 200, 100 }, 16, lightBase, none, false) },
        { "clear is thinner", clear(item({ 0, 0, 50, 50 })), false,
            panel(
                { 0, 0, 50, 50 }, 0, { lightBase.red, lightBase.green, lightBase.blue, 0.2 }, none, false) },
        { "tint at 0.35 whatever its alpha", tinted(item({ 0, 0, 50, 50 }), { 0.2, 0.4, 0.6, 1 }), false,
            panel({ 0, 0, 50, 50 }, 0, lightBase, { 0.2, 0.4, 0.6, 0.35 }, false) },
        { "tint held to 0...1", tinted(item({ 0, 0, 50, 50 }), { 300 / 255.0, -5, 0.5, 2 }), true,
            panel({ 0, 0, 50, 50 }, 0, darkBase, { 1, 0, 0.5, 0.35 }, true) },
        { "radius at most half the shorter side", item({ 0, 0, 50, 30 }, 99), false,
            panel({ 0, 0, 50, 30 }, 15, lightBase, none, false) },
        { "negative radius", item({ 0, 0, 50, 30 }, -4), false,
            panel({ 0, 0, 50, 30 }, 0, lightBase, none, false) },
        { "cut far outside the window", item({ -1e9, 10, 2e9, 1e12 }, 8), false,
            panel({ -64, 10, 32768 + 64, 32768 - 10 }, 8, lightBase, none, false) },
        { "no width", item({ 0, 0, 0, 30 }), false, std::nullopt },
        { "negative height", item({ 0, 0, 30, -30 }), false, std::nullopt },
        { "left of the window", item({ -200, 0, 100, 30 }), false, std::nullopt },
        { "beyond any window", item({ 40000, 0, 100, 30 }), false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowGlassLayer::panel(c.item, c.dark), c.expected) << c.name;
}

TEST(WindowGlassLayer, KeepsPanelsByIndexAndDrawsOnlyTheShownOnes)
{
    LayerFixture fixture;
    // Reads what the window draws, which can be fewer panels than the layer holds; panelCount()
    // tells the latter.
    auto frames = [&] {
        std::vector<ScreenRect> shown;
        for (const BackdropPanel& panel : fixture.state.backdrops)
            shown.push_back(panel.frame);
        return shown;
    };
    fixture.layer.update({ item({ 0, 0, 10, 10 }), item({ 20, 0, 10, 10 }), item({ 40, 0, 10, 10 }) });
    EXPECT_EQ(frames(), (std::vector<ScreenRect> { { 0, 0, 10, 10 }, { 20, 0, 10, 10 }, { 40, 0, 10, 10 } }));

    fixture.layer.update({ item({ 5, 5, 10, 10 }) });
    EXPECT_EQ(frames(), (std::vector<ScreenRect> { { 5, 5, 10, 10 } }));
    EXPECT_EQ(fixture.layer.panelCount(), 3u); // the other two are hidden, not removed

    // An item with no area keeps its index but draws nothing.
    fixture.layer.update({ item({ 0, 0, 10, 10 }), item({ 0, 0, 0, 0 }), item({ 40, 0, 10, 10 }) });
    // The third item is still drawn from index 2, so an empty item in the middle does not shift
    // those after it.
    EXPECT_EQ(frames(), (std::vector<ScreenRect> { { 0, 0, 10, 10 }, { 40, 0, 10, 10 } }));
    EXPECT_EQ(fixture.layer.panelCount(), 3u);

    fixture.layer.update({});
    EXPECT_TRUE(frames().empty());

    // Every item has an area, so only the limit can bring the number drawn down by ten.
    std::vector<GlassItem> many(WindowGlassLayer::maximumPanels + 10, item({ 0, 0, 10, 10 }));
    fixture.layer.update(many);
    EXPECT_EQ(frames().size(), WindowGlassLayer::maximumPanels);
}

TEST(WindowGlassLayer, FollowsTheAppearanceAndStopsWhenClosed)
{
    LayerFixture fixture;
    fixture.layer.update({ item({ 0, 0, 10, 10 }) });
    ASSERT_EQ(fixture.state.backdrops.size(), 1u);
    EXPECT_EQ(fixture.state.backdrops[0], *WindowGlassLayer::panel(item({ 0, 0, 10, 10 }), false));

    // No update follows the change, so the layer has to redraw the items it was last given when
    // the session announces it.
    fixture.session.dark = true;
    fixture.session.announceChange();
    ASSERT_EQ(fixture.state.backdrops.size(), 1u);
    EXPECT_EQ(fixture.state.backdrops[0], *WindowGlassLayer::panel(item({ 0, 0, 10, 10 }), true));

    // Closing clears the window and stops observing the session. It is final: the update after it
    // draws nothing.
    fixture.layer.close();
    EXPECT_TRUE(fixture.state.backdrops.empty());
    EXPECT_FALSE(fixture.session.observed());
    fixture.layer.update({ item({ 0, 0, 10, 10 }) });
    EXPECT_TRUE(fixture.state.backdrops.empty());
}

TEST(WindowGlassLayer, ADesktopPageDrawsItsGlassCardsBehindItself)
{
    LayerHarness harness;
    FakeDesktopSession session;
    DesktopSurfaceServices surfaces;
    surfaces.makeGlass
        = [&](DesktopWindow& window) { return std::make_unique<WindowGlassLayer>(window, session); };
    // The services are moved into the harness, so makeGlass has to be set before this call.
    harness.startLayer(std::move(surfaces));
    harness.ready("A");
    auto post = [&](const char* text) { harness.window("A").post(Json::parse(text)); };

    // The second item has no height and gives no backdrop, which leaves one of the two. Each pair
    // of digits in the tint becomes a channel out of 255, so 33 gives 0x33 / 255.
    post(R"({"type": "glass", "items": [{"x": 10, "y": 20, "width": 200, "height": 100, "radius": 12,
        "tint": "#336699"}, {"x": 0, "y": 0, "width": 10}]})");
    ASSERT_EQ(harness.window("A").backdrops.size(), 1u);
    EXPECT_EQ(harness.window("A").backdrops[0].frame, (ScreenRect { 10, 20, 200, 100 }));
    EXPECT_EQ(
        harness.window("A").backdrops[0].tint, (RGBColor { 0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0, 0.35 }));

    // A whole reload drops the backdrops until the new page reports its own.
    harness.controller("A").reload(std::nullopt);
    // The page has posted nothing since the reload, so it is the reload itself that clears the
    // backdrops.
    EXPECT_TRUE(harness.window("A").backdrops.empty());
    harness.ready("A");
    post(R"({"type": "glass", "items": [{"x": 1, "y": 2, "width": 3, "height": 4}]})");
    EXPECT_EQ(harness.window("A").backdrops.size(), 1u);

    // A glass message from a frame other than the page's main frame is not the page's.
    harness.window("A").post(
        R"({"type": "glass", "items": []})", FrameIdentity { false, "https://ads.example/" });
    // An accepted message with an empty list would have cleared the window, so the remaining
    // backdrop shows that it was ignored.
    EXPECT_EQ(harness.window("A").backdrops.size(), 1u);

    // A screen that goes away takes its backdrops with it.
    auto window = harness.fakes.windows.made.back();
    harness.fakes.screens.screens.clear();
    harness.fakes.screens.announceChange();
    // Moves the harness's queue on, so that work put off after the screen change can run before
    // the check.
    harness.stores.queue.advance(0.3);
    EXPECT_TRUE(window->backdrops.empty());
}

} // namespace
} // namespace zembrio::testing
