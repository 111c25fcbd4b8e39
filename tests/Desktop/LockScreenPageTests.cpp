// A lock-screen page: its ready sequence, drags stored as lock-screen places of its display and only for its
// own copies with finite numbers, clicks taken only over the widgets, and what a page on a locked screen may
// not do: run commands, open addresses, perform source actions or show a context menu.
#include "LockScreenTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Clock on every screen's lock screen, Notes only on the desktop; the screen is locked and A's page ready.
struct PageHarness : LockScreenHarness {
    PageHarness()
    {
        start();
        putOnLockScreen("Clock-jsx");
        lock();
        pageReady("A");
    }
    std::optional<PageReply> post(const std::string& body) { return window("A").post(body); }
};

TEST(LockScreenPage, OnReadyItAllowsDraggingSetsTheRootsAndPushesItsCopies)
{
    PageHarness harness;
    std::vector<std::string> scripts = harness.window("A").webPage.scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], "window.zembrio.setDragEnabled(enabled)");
    EXPECT_EQ(harness.window("A").webPage.calls[0].arguments, Json::parse(R"({"enabled": true})"));
    EXPECT_EQ(scripts[1], "window.zembrio.setRoots(roots)");
    EXPECT_EQ(scripts[2], "window.zembrio.setWidgets(widgets)");
    EXPECT_TRUE(harness.hub.history.back().empty());
    EXPECT_EQ(
        harness.window("A").webPage.loads, (std::vector<std::string> { "zembrio://app/runtime/index.html" }));
}

TEST(LockScreenPage, ADragStoresTheLockScreenPlaceOfThisDisplayOnly)
{
    const char* refused[] = {
        R"({"type": "moved", "id": "Notes-jsx", "x": 10, "y": 10})", // not on the lock screen
        R"({"type": "moved", "id": "Other-jsx", "x": 10, "y": 10})",
        R"({"type": "moved", "id": "Clock-jsx", "x": 1e999, "y": 10})",
        R"({"type": "resized", "id": "Clock-jsx", "scale": 2})", // resizes do nothing here
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        PageHarness harness;
        std::string before = harness.stores.savedText();
        harness.post(body);
        harness.stores.queue.advance(5);
        EXPECT_EQ(harness.stores.savedText(), before);
    }
    PageHarness harness;
    std::size_t pushes = harness.window("A").webPage.argumentsOf("window.zembrio.setWidgets(widgets)").size();
    harness.post(R"({"type": "moved", "id": "Clock-jsx", "x": 120, "y": 80})");
    WidgetPrefs prefs = harness.store().prefs("Clock-jsx");
    EXPECT_EQ(prefs.lockOffsets, (std::map<std::string, WidgetOffset> { { "A", { 120, 80 } } }));
    EXPECT_TRUE(prefs.offsets.empty());
    EXPECT_EQ(harness.window("A").webPage.argumentsOf("window.zembrio.setWidgets(widgets)").size(), pushes);
}

TEST(LockScreenPage, ClicksAreTakenOnlyOverTheWidgetsAndNotChangedDuringADrag)
{
    PageHarness harness;
    harness.post(R"({"type": "rects", "rects": [{"x": 100, "y": 100, "width": 200, "height": 100},
        {"x": 1900, "y": 1000, "width": 100, "height": 100}]})");
    EXPECT_EQ(harness.window("A").inputRegion,
        (std::vector<ScreenRect> { { 100, 100, 200, 100 }, { 1900, 1000, 20, 80 } }));

    harness.fakes.pointer.pressed = true;
    harness.post(R"({"type": "rects", "rects": [{"x": 500, "y": 500, "width": 10, "height": 10}]})");
    harness.fakes.pointer.moveTo({ 505, 505 });
    EXPECT_EQ(harness.window("A").inputRegion.size(), 2u);
    harness.fakes.pointer.pressed = false;
    harness.fakes.pointer.moveTo({ 505, 505 });
    EXPECT_EQ(harness.window("A").inputRegion, (std::vector<ScreenRect> { { 500, 500, 10, 10 } }));
}

TEST(LockScreenPage, ALockedScreensPageRunsNoCommandOpensNoAddressAndPerformsNoAction)
{
    PageHarness harness;
    auto ran = harness.post(R"({"type": "run", "command": "echo hello"})");
    ASSERT_TRUE(ran && ran->value);
    EXPECT_EQ(*ran->value, Json::parse(R"({"output": "", "error": null})"));

    harness.post(R"({"type": "openURL", "url": "https://example.com/"})");
    harness.window("A").handlers().openExternally("https://example.com/");
    EXPECT_TRUE(harness.workspace.opened().empty());

    auto acted = harness.post(
        R"({"type": "system.action", "source": "media", "action": "play", "copy": "Clock-jsx"})");
    ASSERT_TRUE(acted);
    EXPECT_TRUE(acted->error);
    EXPECT_TRUE(harness.hub.askers.empty());

    // A context menu request is left unanswered by any menu, and live web pages are not shown.
    std::size_t calls = harness.window("A").webPage.calls.size();
    harness.post(R"({"type": "contextMenu", "id": "Clock-jsx"})");
    EXPECT_EQ(harness.window("A").webPage.calls.size(), calls);

    // Its copies are not named to the sources, so it reads no private part of a reading (captured texts).
    EXPECT_TRUE(harness.page("A").shownCopies().empty());
}

TEST(LockScreenPage, TheWidgetsSourcesGoToTheHubAndAreDroppedAtUnlock)
{
    PageHarness harness;
    harness.post(R"({"type": "system.subscriptions", "sources": {"cpu": 2}})");
    EXPECT_EQ(harness.hub.history.back().count("cpu"), 1u);
    int removed = harness.hub.removed;
    harness.unlock();
    EXPECT_EQ(harness.hub.removed, removed + 2);
}

} // namespace
} // namespace zembrio::testing
