// The floating layer: a page per screen with floating copies, made with the first and closed with the last,
// fed only the floating copies of its screen; its ready sequence, pause, the pointer, and the context menu.
#include "FloatingTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Drives a floating layer over fake screens, windows, pointer and hub, then checks the panels it
// opened and the scripts its pages received. A test starts the harness, floats copies by changing
// their preferences, and reports a page ready before it expects calls there, since calls made
// earlier are dropped. Bodies posted through a panel play the part of the page's own messages. The
// script text below must match a recorded call exactly, because the recorded arguments are looked
// up by it.
constexpr const char* setWidgets = "window.zembrio.setWidgets(widgets)";

// Keeps the order of the push, so a comparison checks order as well as membership. at() throws
// when "widgets" or "id" is missing, so a malformed push fails the test instead of passing for an
// empty list.
std::vector<std::string> entryIDs(const Json& arguments)
{
    std::vector<std::string> ids;
    for (const Json& entry : arguments.at("widgets"))
        ids.push_back(entry.at("id").get<std::string>());
    return ids;
}

TEST(FloatingLayer, APageIsMadeWithTheFirstFloatingCopyOfAScreenAndClosedWithTheLast)
{
    FloatingHarness harness;
    harness.start();
    EXPECT_TRUE(harness.floating->pages().empty());
    EXPECT_TRUE(harness.panels().empty());

    harness.keepOnTop("Clock-jsx");
    ASSERT_TRUE(harness.hasPage("A"));
    EXPECT_FALSE(harness.hasPage("B"));
    ASSERT_EQ(harness.panels().size(), 1u);
    // A copy of the shared pointer, which outlives both the temporary vector and the page, so that
    // closed can still be read at the end.
    auto panel = harness.panels().front();
    EXPECT_EQ(panel->frame, screen("A").widgetFrame);
    EXPECT_TRUE(panel->inputRegion.empty()); // clicks pass until a widget takes them
    EXPECT_EQ(panel->webPage.loads, std::vector<std::string> { WidgetPageWindow::runtimeURL });

    harness.keepOnTop("Notes-jsx");
    EXPECT_EQ(harness.panels().size(), 1u); // the same page takes the second copy

    // Notes still floats on A, so the page has to survive the loss of its first copy.
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.onTop = false; });
    EXPECT_TRUE(harness.hasPage("A"));
    // Taken just before the last copy goes, so removals from earlier steps cannot satisfy the
    // check.
    int removedBefore = harness.hub.removed;
    harness.store().updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.onTop = false; });
    EXPECT_FALSE(harness.hasPage("A"));
    EXPECT_TRUE(panel->closed);
    EXPECT_GT(harness.hub.removed, removedBefore); // the hub pushes to it no more
}

TEST(FloatingLayer, AScreenChoiceFloatsTheCopyOnItsScreensOnly)
{
    struct Case {
        const char* name;
        ScreenChoice choice;
        std::vector<std::string> pages;
    };
    const Case cases[] = {
        { "main", ScreenChoice::main(), { "A" } },
        { "all", ScreenChoice::all(), { "A", "B" } },
        { "display B", ScreenChoice::display("B"), { "B" } },
        { "a display not connected", ScreenChoice::display("Z"), {} },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new harness for each case, so a page left from the case before cannot be counted.
        FloatingHarness harness;
        harness.start();
        harness.keepOnTop("Clock-jsx", testCase.choice);
        std::vector<std::string> keys;
        for (const auto& [key, page] : harness.floating->pages())
            keys.push_back(key);
        EXPECT_EQ(keys, testCase.pages);
    }
}

TEST(FloatingLayer, AScreenThatGoesClosesItsPage)
{
    FloatingHarness harness;
    harness.start();
    harness.keepOnTop("Clock-jsx", ScreenChoice::all());
    ASSERT_TRUE(harness.hasPage("B"));
    // Panels are listed in the order they were made, and the test counts on A's coming before B's.
    auto panelB = harness.panels().at(1);

    harness.fakes.screens.screens = { screen("A") };
    harness.fakes.screens.announceChange();
    // No real time passes in the test: the virtual queue has to be moved by the check delay before
    // the pages are looked at.
    harness.stores.queue.advance(DesktopLayer::screenCheckDelay);
    EXPECT_TRUE(harness.hasPage("A"));
    EXPECT_FALSE(harness.hasPage("B"));
    EXPECT_TRUE(panelB->closed);
}

TEST(FloatingLayer, APageIsFedOnlyItsScreensFloatingCopiesAtTheirFloatingPlaces)
{
    FloatingHarness harness({ "Clock.jsx", "Notes.jsx", "Todo.jsx" });
    harness.start();
    // Clock gets both a desktop and a floating place on A, Notes only a desktop one, so the two
    // sources of a pushed offset can be told apart.
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
        prefs.offsets["A"] = { 1, 2 };
        prefs.topOffsets["A"] = { 30, 40 };
    });
    harness.store().updatePrefs("Notes-jsx", [](WidgetPrefs& prefs) { prefs.offsets["A"] = { 5, 6 }; });
    // All three are floated before the page is ready, so their changes arrive together in the
    // single push of the ready sequence.
    harness.keepOnTop("Clock-jsx");
    harness.keepOnTop("Notes-jsx");
    harness.keepOnTop("Todo-jsx", ScreenChoice::display("B")); // floats, but elsewhere
    harness.panelReady("A");

    auto pushes = harness.panelPage("A").argumentsOf(setWidgets);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(entryIDs(pushes[0]), (std::vector<std::string> { "Clock-jsx", "Notes-jsx" }));
    const Json& clock = pushes[0]["widgets"][0];
    const Json& notes = pushes[0]["widgets"][1];
    EXPECT_EQ(clock["offset"], Json::parse(R"({"x": 30, "y": 40})")); // its floating place wins
    EXPECT_EQ(notes["offset"], Json::parse(R"({"x": 5, "y": 6})")); // its desktop place to start from
    EXPECT_FALSE(clock.contains("stack"));

    // A floating copy floats instead of lying on the desktop.
    harness.ready("A");
    auto desktopPushes = harness.page("A").argumentsOf(setWidgets);
    ASSERT_FALSE(desktopPushes.empty());
    EXPECT_TRUE(entryIDs(desktopPushes.back()).empty());

    // An unrelated store change pushes nothing new.
    harness.store().updatePrefs("Todo-jsx", [](WidgetPrefs& prefs) { prefs.offsets["B"] = { 9, 9 }; });
    EXPECT_EQ(harness.panelPage("A").argumentsOf(setWidgets).size(), 1u);
}

TEST(FloatingLayer, TheReadySequenceEnablesDragAndFlingSetsTheRootsPushesAndRepeatsThePause)
{
    FloatingHarness harness;
    harness.start();
    harness.keepOnTop("Clock-jsx");
    harness.floating->setPaused(true);
    EXPECT_TRUE(harness.panelPage("A").calls.empty()); // dropped before ready

    harness.panelReady("A");
    // The whole list is compared, so the order and the number of calls are both fixed: the drag
    // and fling switches and the roots come before the widgets, and the pause set too early is
    // sent last.
    EXPECT_EQ(harness.panelPage("A").scripts(),
        (std::vector<std::string> { "window.zembrio.setDragEnabled(enabled)",
            "window.zembrio.setFlingEnabled(value)", "window.zembrio.setRoots(roots)", setWidgets,
            "window.zembrio.setPaused(paused)" }));
    EXPECT_EQ(harness.panelPage("A").argumentsOf("window.zembrio.setFlingEnabled(value)").at(0),
        Json::parse(R"({"value": true})"));
    EXPECT_EQ(harness.panelPage("A").argumentsOf("window.zembrio.setRoots(roots)").at(0)["roots"]["widgets"],
        harness.store().folder().string());
    EXPECT_TRUE(harness.hub.history.back().empty()); // no subscriptions until the page asks again

    // A page made while paused starts paused too.
    harness.keepOnTop("Notes-jsx", ScreenChoice::display("B"));
    // The pause was set before this page existed, so the layer has to remember it rather than only
    // pass it on to the pages of that moment.
    harness.panelReady("B");
    EXPECT_EQ(harness.panelPage("B").scripts().back(), "window.zembrio.setPaused(paused)");
}

TEST(FloatingLayer, AnEndedWebProcessClearsTheSubscriptionsAndReloadsThePage)
{
    FloatingHarness harness;
    harness.start();
    harness.keepOnTop("Clock-jsx");
    harness.panelReady("A");
    // Gives the page one live source, so there is a subscription to lose when the process ends.
    harness.post("A", R"({"type": "system.subscriptions", "sources": {"cpu": 2}})");
    ASSERT_EQ(harness.hub.history.back().size(), 1u);

    harness.panel("A").endProcess();
    EXPECT_TRUE(harness.hub.history.back().empty());
    // One load when the panel was made and one after the process ended.
    EXPECT_EQ(harness.panelPage("A").loads.size(), 2u);
    EXPECT_FALSE(harness.floatingPage("A").isReady());
    // Counted after the reload, so a pause that reached the page too early would show as one more
    // call.
    std::size_t calls = harness.panelPage("A").calls.size();
    harness.floating->setPaused(true);
    EXPECT_EQ(harness.panelPage("A").calls.size(), calls); // not ready: dropped
}

TEST(FloatingLayer, WithoutFloatingCopiesThePointerIsNotRead)
{
    FloatingHarness harness;
    harness.start();
    harness.fakes.pointer.command = true;
    harness.fakes.pointer.moveTo({ 100, 100 });
    EXPECT_TRUE(harness.floating->pages().empty()); // and nothing made or asked
    EXPECT_TRUE(harness.panels().empty());
}

TEST(FloatingLayer, TheContextMenuOfAFloatingCopyOffersItsActionsAtThePointer)
{
    FloatingHarness harness;
    harness.start();
    harness.keepOnTop("Clock-jsx");
    harness.panelReady("A");
    // The message carries no point, so the menu has to take its place from the pointer's position.
    harness.fakes.pointer.position = { 300, 200 };
    int settingsRequests = 0;
    Connection settings = harness.floating->widgetsSettingsRequested.connect([&] { ++settingsRequests; });

    harness.post("A", R"({"type": "contextMenu", "id": "Clock-jsx"})");
    ASSERT_EQ(harness.menu->made.size(), 1u);
    // A reference into the recorder's list, used again below after the two posts that must add no
    // menu to it.
    const auto& made = harness.menu->made[0];
    EXPECT_EQ(made.copyID, "Clock-jsx");
    EXPECT_EQ(made.displayID, "A");
    EXPECT_EQ(harness.menu->shown, (std::vector<ScreenPoint> { { 300, 200 } }));
    // The action is left as an empty function, which tests as false, instead of one that does
    // nothing.
    EXPECT_FALSE(made.actions.resetPosition); // a floating copy has no place to reset

    made.actions.refresh();
    EXPECT_EQ(harness.panelPage("A").argumentsOf("window.zembrio.refresh(ids)").back(),
        Json::parse(R"({"ids": ["Clock-jsx"]})"));
    made.actions.openSettings();
    EXPECT_EQ(settingsRequests, 1);
    made.actions.editSettings();
    EXPECT_EQ(harness.settingsPanel->shown, std::vector<std::string> { "Clock-jsx" });

    // A copy that this page does not show, or that does not exist, gets no menu.
    harness.post("A", R"({"type": "contextMenu", "id": "Notes-jsx"})");
    harness.post("A", R"({"type": "contextMenu", "id": "Gone-jsx"})");
    EXPECT_EQ(harness.menu->made.size(), 1u);

    // The page's refresh does nothing once the page is gone.
    auto refresh = made.actions.refresh;
    // Clock is the only floating copy on A, so this closes the page while the copied action lives
    // on.
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.onTop = false; });
    // There is nothing to compare afterwards: the check is that the call returns although its page
    // is no longer held.
    refresh();
}

} // namespace
} // namespace zembrio::testing
