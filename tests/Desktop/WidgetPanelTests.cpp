// The menu-bar popover's page: its ready sequence and its one entry, the measured size and the correction
// that keeps the widget at 10, 10, data sources only while shown, "resized" only for its own copy with
// finite numbers, and failed calls logged without their arguments.
#include "MenuBarTestSupport.h"
#include "Support/Log.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Clock is in the menu bar, its popover made by a first click and closed again.
struct PanelHarness : MenuBarHarness {
    PanelHarness()
    {
        start();
        putInMenuBar("Clock-jsx");
        statusItem("Clock-jsx").activated.emit({ 300, 200 });
        // The second click closes what the first one opened, so every test here starts with a
        // panel that exists but is hidden.
        statusItem("Clock-jsx").activated.emit({ 300, 200 });
    }
    // The item's panel pointer can be followed here because the first click in the constructor has
    // made the panel.
    WidgetPanel& panel() { return *item("Clock-jsx").panel(); }
};

TEST(WidgetPanel, OnReadyItSetsUpThePageAndPushesTheOneWidget)
{
    PanelHarness harness;
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
        prefs.scale = 1.5;
        prefs.scaleY = 2;
    });
    // Drops the calls made so far, so that index 0 below is the first call of the ready sequence.
    harness.page().calls.clear();
    harness.pageReady();
    std::vector<std::string> scripts = harness.page().scripts();
    // An ASSERT, since the lines below read indexes 0 to 4; further calls after these are allowed.
    ASSERT_GE(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], "window.zembrio.setDragEnabled(enabled)");
    EXPECT_EQ(harness.page().calls[0].arguments, Json::parse(R"({"enabled": false})"));
    EXPECT_EQ(scripts[1], "window.zembrio.setRoots(roots)");
    EXPECT_EQ(scripts[2], "window.zembrio.setWidgets(widgets)");
    EXPECT_EQ(scripts[3], "window.zembrio.setHidden(hidden)");
    // Hidden is true because the popover was closed again before the page reported ready.
    EXPECT_EQ(harness.page().calls[3].arguments, Json::parse(R"({"hidden": true})"));
    EXPECT_EQ(scripts[4], WidgetPanel::measuringScript());

    Json entry = harness.pushes().back()["widgets"];
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(entry[0]["id"], "Clock-jsx");
    EXPECT_EQ(entry[0]["scale"], 1.5);
    // The preferences hold a scaleY of 2, but the entry for the popover leaves it out and carries
    // the plain scale alone.
    EXPECT_FALSE(entry[0].contains("scaleY"));
    EXPECT_EQ(entry[0]["offset"], Json::parse(R"({"x": 0, "y": 0})"));
}

TEST(WidgetPanel, AMeasuredWidgetSizesThePopoverWithItsMarginsAndIsMovedToTenTen)
{
    struct Case {
        const char* answer;
        PanelSize size;
        WidgetOffset offset;
    };
    // The answer is x, y, width and height. The popover adds 10 on each side, rounds up and stops
    // at 1000 by 800: 50.2 + 20 = 70.2 gives 71, and 1220 by 920 is cut to the limit. The offset
    // is what brings the widget to 10, 10, rounded to whole numbers: 10 - 4.6 = 5.4 gives 5, 10 +
    // 20.5 = 30.5 gives 31, and 10 - 30 = -20.
    const Case cases[] = {
        { "[10, 10, 500, 300]", { 520, 320 }, { 0, 0 } },
        { "[10, 10, 1200, 900]", { 1000, 800 }, { 0, 0 } },
        { "[4.6, 10, 100, 50.2]", { 120, 71 }, { 5, 0 } },
        { "[-20.5, 30, 100, 50]", { 120, 70 }, { 31, -20 } },
        // Malformed answers change nothing.
        { "null", { 320, 200 }, { 0, 0 } },
        { "[10, 10, 500]", { 320, 200 }, { 0, 0 } },
        { "[10, 10, 500, 300, 1]", { 320, 200 }, { 0, 0 } },
        { R"([10, 10, "500", 300])", { 320, 200 }, { 0, 0 } },
        { R"({"width": 500})", { 320, 200 }, { 0, 0 } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.answer);
        PanelHarness harness;
        // Set before the page reports ready, because the measuring script runs within that
        // sequence.
        harness.page().answer = Json::parse(testCase.answer);
        harness.pageReady();
        std::size_t pushes = harness.pushes().size();
        // From here a further measurement gets null, which changes nothing, so the results below
        // come from the one answer.
        harness.page().answer = nullptr;
        EXPECT_EQ(harness.panel().contentSize(), testCase.size);
        EXPECT_EQ(harness.panel().offset(), testCase.offset);
        // A correction has to reach the page as a second push after the one of the ready sequence;
        // with an offset of 0, 0 no such push is required.
        if (testCase.offset.x != 0 || testCase.offset.y != 0) {
            EXPECT_EQ(harness.pushes().back()["widgets"][0]["offset"],
                (Json { { "x", testCase.offset.x }, { "y", testCase.offset.y } }));
            EXPECT_GE(pushes, 2u);
        }
    }
}

TEST(WidgetPanel, TheWidgetsSourcesRunOnlyWhileThePopoverIsShown)
{
    PanelHarness harness;
    harness.pageReady();
    EXPECT_TRUE(harness.hub.history.back().empty());
    // Posted while the popover is hidden: the request is remembered but nothing runs yet. Opening
    // the popover starts the source without the page having to ask again.
    harness.popover().page->post(Json::parse(R"({"type": "system.subscriptions", "sources": {"cpu": 2}})"));
    EXPECT_TRUE(harness.hub.history.back().empty());

    harness.statusItem("Clock-jsx").activated.emit({ 300, 200 });
    EXPECT_EQ(harness.hub.history.back().count("cpu"), 1u);
    EXPECT_EQ(
        harness.page().argumentsOf("window.zembrio.refresh(ids)").back(), Json::parse(R"({"ids": null})"));
    harness.popover().dismiss();
    EXPECT_TRUE(harness.hub.history.back().empty());
    EXPECT_EQ(harness.page().argumentsOf("window.zembrio.setHidden(hidden)").back(),
        Json::parse(R"({"hidden": true})"));
}

TEST(WidgetPanel, AResizeChangesOnlyItsOwnCopyAndOnlyWithFiniteNumbers)
{
    // Two messages name another copy. The third names the right one, but -1e999 is beyond the
    // range of a double and so has no finite value.
    const char* refused[] = {
        R"({"type": "resized", "id": "Notes-jsx", "scale": 2})",
        R"({"type": "resized", "id": "Other-jsx", "scale": 2})",
        R"({"type": "resized", "id": "Clock-jsx", "scale": -1e999})",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        PanelHarness harness;
        harness.pageReady();
        std::string before = harness.stores.savedText();
        harness.popover().page->post(std::string(body));
        // Lets delayed work on the queue run before the comparison, so that a late save would show
        // up in the text.
        harness.stores.queue.advance(5);
        EXPECT_EQ(harness.stores.savedText(), before);
        EXPECT_EQ(harness.store().prefs("Notes-jsx").scale, std::nullopt);
    }
    PanelHarness harness;
    harness.pageReady();
    harness.popover().page->post(std::string(R"({"type": "resized", "id": "Clock-jsx", "scale": 1.5})"));
    EXPECT_EQ(harness.store().prefs("Clock-jsx").scale, 1.5);
    // So close to full size, 1.004 is stored as no scale and also clears the 1.5 set just before.
    harness.popover().page->post(std::string(R"({"type": "resized", "id": "Clock-jsx", "scale": 1.004})"));
    EXPECT_EQ(harness.store().prefs("Clock-jsx").scale, std::nullopt);
}

TEST(WidgetPanel, AFailedCallIsLoggedWithItsScriptButNeverItsArguments)
{
    std::vector<std::string> lines;
    // The sink writes into a local vector, so it is taken away again before the test ends. The
    // inner block destroys the harness first, which means lines logged while it is torn down are
    // checked too.
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    {
        PanelHarness harness;
        harness.store().setSetting("token", JSONValue(std::string("hunter2-secret")), "Clock-jsx");
        // Set before the page is ready, so the whole sequence fails. The first line logged is for
        // setDragEnabled, and the later line for setWidgets shows that one failure does not stop
        // the calls after it.
        harness.page().failure = "it broke";
        harness.pageReady();
    }
    setLogSink({});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
        "[Zembrio] menu bar runtime call failed: window.zembrio.setDragEnabled(enabled): it broke");
    // Guards the search for the secret: had the push of the widgets never been logged, finding no
    // secret would prove nothing.
    bool pushLogged = false;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        pushLogged = pushLogged || line.find("setWidgets(widgets)") != std::string::npos;
    }
    EXPECT_TRUE(pushLogged);
}

TEST(WidgetPanel, AnEndedWebProcessReloadsThePageAndDropsItsSources)
{
    PanelHarness harness;
    harness.pageReady();
    harness.statusItem("Clock-jsx").activated.emit({ 300, 200 });
    harness.popover().page->post(Json::parse(R"({"type": "system.subscriptions", "sources": {"cpu": 2}})"));
    harness.popover().page->endProcess();
    // The panel must wait for a new ready message from the reloaded page. Its sources stop at
    // once, although the popover stays open.
    EXPECT_FALSE(harness.panel().isReady());
    EXPECT_TRUE(harness.hub.history.back().empty());
    // One load from when the panel was made and one for the reload.
    EXPECT_EQ(harness.page().loads.size(), 2u);
    EXPECT_TRUE(harness.panel().isVisible());
}

} // namespace
} // namespace zembrio::testing
