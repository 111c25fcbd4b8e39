// The lock-screen layer: a lock shows one page per screen with lock-screen copies, over a whole screen above
// everything; an unlock closes them and drops their hub clients; nothing is shown without a lock-screen
// Space; which screens a copy shows on, where it starts, and how store changes reach the shown pages.
#include "LockScreenTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Drives the layer through session events and store changes and reads the result from fake
// windows, fake Spaces and the hub's counters. Each test calls start() first, since it creates the
// layer that lock() and unlock() then reach through the fake session. Pages exist just between a
// lock and an unlock, so window() and page() are usable only after a lock has built that screen's
// page. What a page shows can be read once pageReady() has run, because the widgets are pushed in
// answer to it.
TEST(LockScreenLayer, ALockShowsOnePagePerScreenWithItsCopiesAndAnUnlockClosesThem)
{
    LockScreenHarness harness;
    LockScreenLayer& layer = harness.start();
    harness.putOnLockScreen("Clock-jsx");
    harness.putOnLockScreen("Notes-jsx", ScreenChoice::display("B"));
    EXPECT_TRUE(harness.lockWindows().empty());

    harness.lock();
    ASSERT_EQ(harness.lockWindows().size(), 2u);
    EXPECT_EQ(layer.shownIDs(), (std::vector<std::string> { "Clock-jsx", "Notes-jsx" }));
    EXPECT_EQ(harness.window("A").frame, (ScreenRect { 0, 0, 1920, 1080 }));
    EXPECT_EQ(harness.window("B").frame, (ScreenRect { 1920, 0, 1920, 1080 }));
    EXPECT_TRUE(harness.window("A").inputRegion.empty()); // clicks pass until widgets are reported
    // One live Space for each of the two pages; the unlock has to bring this back to 0.
    EXPECT_EQ(*harness.spaces.live, 2);
    harness.pageReady("A");
    harness.pageReady("B");
    EXPECT_EQ(harness.shownOn("A"), (std::vector<std::string> { "Clock-jsx" }));
    // Clock was put on all screens, the default choice, so B shows it beside Notes, while Notes is
    // chosen for B alone and stays off A.
    EXPECT_EQ(harness.shownOn("B"), (std::vector<std::string> { "Clock-jsx", "Notes-jsx" }));

    // The count is taken just before the unlock, so the difference of 2 is one hub client for each
    // closed page.
    int removed = harness.hub.removed;
    harness.unlock();
    EXPECT_TRUE(harness.lockWindows().empty());
    EXPECT_FALSE(layer.isShowing());
    EXPECT_EQ(*harness.spaces.live, 0);
    EXPECT_EQ(harness.hub.removed, removed + 2);

    // The next lock builds fresh pages.
    std::size_t made = harness.fakes.windows.made.size();
    harness.lock();
    EXPECT_EQ(harness.fakes.windows.made.size(), made + 2);
}

TEST(LockScreenLayer, WithoutALockScreenSpaceNothingIsShown)
{
    LockScreenHarness harness;
    harness.spaces.available = false;
    LockScreenLayer& layer = harness.start();
    harness.putOnLockScreen("Clock-jsx");
    harness.lock();
    EXPECT_TRUE(harness.lockWindows().empty());
    EXPECT_FALSE(layer.isShowing());
    // Not even an attempt leaves a Space behind here, unlike a Space that fails to be made, where
    // the page's window still appears.
    EXPECT_EQ(harness.spaces.made, 0);
}

TEST(LockScreenLayer, APageWhoseSpaceCannotBeMadeIsStillShown)
{
    LockScreenHarness harness;
    harness.spaces.failsToMake = true;
    harness.start();
    harness.putOnLockScreen("Clock-jsx", ScreenChoice::main());
    harness.lock();
    // The main-screen choice gives a page to A and none to B, hence one window rather than two.
    ASSERT_EQ(harness.lockWindows().size(), 1u);
    EXPECT_FALSE(harness.page("A").hasSpace());
}

TEST(LockScreenLayer, ALockWithNoCopiesBuildsNothingAndCopiesAddedMeanwhileWaitForTheNextLock)
{
    LockScreenHarness harness;
    LockScreenLayer& layer = harness.start();
    harness.lock();
    EXPECT_TRUE(layer.shownIDs().empty());
    harness.putOnLockScreen("Clock-jsx");
    // A lock that began without copies has no pages to update, and the store change must not
    // create them in the middle of it.
    EXPECT_TRUE(harness.lockWindows().empty());
    harness.unlock();
    harness.lock();
    EXPECT_EQ(harness.lockWindows().size(), 2u);
}

TEST(LockScreenLayer, ALockReportedTwiceKeepsThePagesItShows)
{
    LockScreenHarness harness;
    harness.start();
    harness.putOnLockScreen("Clock-jsx");
    harness.lock();
    // The list of made windows keeps destroyed ones too, so an unchanged length proves the pages
    // were not rebuilt; two live windows alone would not show that.
    std::size_t made = harness.fakes.windows.made.size();
    harness.lock();
    EXPECT_EQ(harness.fakes.windows.made.size(), made);
    EXPECT_EQ(harness.lockWindows().size(), 2u);
    harness.unlock();
    // The second unlock finds nothing open and must pass without effect.
    harness.unlock();
    EXPECT_TRUE(harness.lockWindows().empty());
}

TEST(LockScreenLayer, ScreenChoicesAndStartingPlaces)
{
    LockScreenHarness harness;
    LockScreenLayer& layer = harness.start();
    harness.putOnLockScreen("Clock-jsx", ScreenChoice::main());
    harness.putOnLockScreen("Notes-jsx", ScreenChoice::display("Z")); // not connected
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
        prefs.offsets["A"] = { 40, 50 };
        // A different place is stored for B, so reading the offsets under the wrong display would
        // give 1, 2 instead of 40, 50.
        prefs.offsets["B"] = { 1, 2 };
    });
    std::vector<DesktopScreen> screens = harness.fakes.screens.screens;
    auto onA = layer.placements(screens[0], true);
    ASSERT_EQ(onA.size(), 1u);
    EXPECT_EQ(onA[0].copy.id, "Clock-jsx");
    EXPECT_EQ(onA[0].offset, (WidgetOffset { 40, 50 })); // its desktop place, without a lock-screen one
    EXPECT_TRUE(layer.placements(screens[1], false).empty());

    // A lock-screen place wins over the desktop one, which is still stored: A's offset goes from
    // 40, 50 to 7, 8.
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.lockOffsets["A"] = { 7, 8 }; });
    EXPECT_EQ(layer.placements(screens[0], true)[0].offset, (WidgetOffset { 7, 8 }));

    harness.lock();
    // Notes waits for a display that is absent and Clock is on the main screen, so B has no copies
    // and gets no window.
    ASSERT_EQ(harness.lockWindows().size(), 1u);
    EXPECT_EQ(harness.page("A").placements().size(), 1u);
}

TEST(LockScreenLayer, StoreChangesWhileLockedRepushOnlyChangedPagesAndANewListRebuildsThem)
{
    LockScreenHarness harness;
    harness.start();
    harness.putOnLockScreen("Clock-jsx", ScreenChoice::display("A"));
    harness.putOnLockScreen("Notes-jsx", ScreenChoice::display("B"));
    harness.lock();
    harness.pageReady("A");
    harness.pageReady("B");
    auto pushes = [&](const std::string& key) {
        return harness.window(key).webPage.argumentsOf("window.zembrio.setWidgets(widgets)").size();
    };
    // Both pages have already had their first push, so these counts are the baseline for the
    // changes below.
    std::size_t onA = pushes("A"), onB = pushes("B");

    harness.store().setSetting("city", JSONValue(std::string("Oslo")), "Notes-jsx");
    EXPECT_EQ(pushes("A"), onA);
    EXPECT_EQ(pushes("B"), onB + 1);

    std::size_t made = harness.fakes.windows.made.size();
    harness.store().updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.lockScreen = false; });
    // Taking Notes off leaves B without copies. A's page is made anew though its own copy did not
    // change, which gives one more window made and one left alive.
    EXPECT_EQ(harness.fakes.windows.made.size(), made + 1);
    ASSERT_EQ(harness.lockWindows().size(), 1u);
    EXPECT_EQ(harness.lockScreen->shownIDs(), (std::vector<std::string> { "Clock-jsx" }));
}

} // namespace
} // namespace zembrio::testing
