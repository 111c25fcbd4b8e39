// A menu-bar item's popover: where it opens for a click, and how clicks and a click outside show and hide it.
#include "MenuBarTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Checks first the placement arithmetic alone, by calling popoverFrame() with plain values, then
// the same behaviour through the harness. There a click on the status item makes or toggles the
// popover, the page's ready message leads to its measured size, and store changes lead to pushes.
TEST(MenuBarWidgetItem, ThePopoverOpensAtTheClickInsideTheWorkArea)
{
    // Screen A's work area starts 30 points down, below a top panel; B lies to its right.
    std::vector<DesktopScreen> screens { screen("A"), screen("B", 1920) };
    struct Case {
        const char* name;
        ScreenPoint click;
        PanelSize size;
        ScreenRect expected;
    };
    // The click is the popover's top left corner, moved just enough to fit the work area. On A,
    // 520 wide at x 1900 would pass the edge at 1920, so x becomes 1920 - 520 = 1400; 320 high at
    // y 1000 becomes 1080 - 320 = 760. A click off every screen uses the first one, and a size too
    // large keeps its top left at the work area's corner.
    const Case cases[] = {
        { "inside the work area", { 300, 200 }, { 520, 320 }, { 300, 200, 520, 320 } },
        { "in the top panel", { 300, 12 }, { 520, 320 }, { 300, 30, 520, 320 } },
        { "at the right edge", { 1900, 12 }, { 520, 320 }, { 1400, 30, 520, 320 } },
        { "near the bottom", { 300, 1000 }, { 520, 320 }, { 300, 760, 520, 320 } },
        { "on the second screen", { 3830, 5 }, { 320, 200 }, { 3520, 30, 320, 200 } },
        { "off every screen", { -500, 5 }, { 320, 200 }, { 0, 30, 320, 200 } },
        { "larger than the work area", { 10, 10 }, { 3000, 2000 }, { 0, 30, 3000, 2000 } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(MenuBarWidgetItem::popoverFrame(testCase.click, testCase.size, screens), testCase.expected);
    }
    // With no screens there is nothing to fit into, so the click is used as it is.
    EXPECT_EQ(MenuBarWidgetItem::popoverFrame({ 5, 6 }, { 320, 200 }, {}), (ScreenRect { 5, 6, 320, 200 }));
}

TEST(MenuBarWidgetItem, AClickOpensThePopoverAndTheNextOrAClickOutsideClosesIt)
{
    MenuBarHarness harness;
    harness.start();
    harness.putInMenuBar("Clock-jsx");
    FakeStatusItem& item = harness.statusItem("Clock-jsx");

    item.activated.emit({ 300, 200 });
    ASSERT_EQ(harness.popovers.made.size(), 1u);
    EXPECT_TRUE(harness.popover().shown);
    // The page has not reported ready yet, so the popover opens at a starting size of 320 by 200.
    EXPECT_EQ(harness.popover().page->frame, (ScreenRect { 300, 200, 320, 200 }));
    EXPECT_EQ(harness.popover().page->webPage.loads,
        (std::vector<std::string> { "zembrio://app/runtime/index.html" }));
    EXPECT_TRUE(harness.item("Clock-jsx").panel()->isVisible());

    item.activated.emit({ 300, 200 });
    EXPECT_FALSE(harness.popover().shown);
    EXPECT_FALSE(harness.item("Clock-jsx").panel()->isVisible());

    // Shown again, the same popover and page; a click outside hides it and the panel hears of it.
    item.activated.emit({ 600, 100 });
    EXPECT_EQ(harness.popovers.made.size(), 1u);
    EXPECT_EQ(harness.popover().page->frame, (ScreenRect { 600, 100, 320, 200 }));
    harness.popover().dismiss();
    EXPECT_FALSE(harness.item("Clock-jsx").panel()->isVisible());
    // This click must open the popover; had the panel still counted itself as visible after the
    // dismissal, the click would have been taken as one to close it.
    item.activated.emit({ 600, 100 });
    EXPECT_TRUE(harness.popover().shown);
}

TEST(MenuBarWidgetItem, ThePopoverFollowsThePanelsMeasuredSize)
{
    MenuBarHarness harness;
    harness.start();
    harness.putInMenuBar("Clock-jsx");
    harness.statusItem("Clock-jsx").activated.emit({ 1900, 12 });
    // Set before the page is ready, because the measuring follows from that message. The 500 by
    // 300 answer grows by 10 on each side to 520 by 320, and the frame is placed again: x 1600
    // fitted a width of 320, but 520 needs 1400.
    harness.page().answer = Json::array({ 10, 10, 500, 300 });
    harness.pageReady();
    EXPECT_EQ(harness.popover().page->frame, (ScreenRect { 1400, 30, 520, 320 }));
}

TEST(MenuBarWidgetItem, ASettingsChangeWhileClosedIsPushedAtTheNextSyncAndAnUnchangedPlacementIsNot)
{
    MenuBarHarness harness;
    harness.start();
    harness.putInMenuBar("Clock-jsx");
    harness.statusItem("Clock-jsx").activated.emit({ 300, 200 });
    harness.pageReady();
    // The second click closes the popover but keeps its page, so pushes can still be counted while
    // it is hidden.
    harness.statusItem("Clock-jsx").activated.emit({ 300, 200 });
    std::size_t pushes = harness.pushes().size();

    // Another copy's change syncs every surface.
    harness.store().updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.enabled = false; });
    EXPECT_EQ(harness.pushes().size(), pushes);

    harness.store().setSetting("city", JSONValue(std::string("Oslo")), "Clock-jsx");
    // Exactly one push, made while the popover is closed, so the page already holds the new city
    // when it is shown again.
    ASSERT_EQ(harness.pushes().size(), pushes + 1);
    EXPECT_EQ(harness.pushes().back()["widgets"][0]["settings"]["city"], "Oslo");
}

} // namespace
} // namespace zembrio::testing
