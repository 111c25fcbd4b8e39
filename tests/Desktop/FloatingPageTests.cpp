// A floating page: moves and resizes of its own copies only, with finite numbers; the widget under the
// pointer, its fade, and where the panel takes clicks (the widget under the pointer when it takes them, the
// dock tabs always).
#include "FloatingTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

constexpr const char* fadeAt = "return window.zembrio.fadeAt(x, y, solid)";

// Clock floats on A, Notes on B; Todo is only on the desktop; both floating pages are ready. The panel of A
// lies over its screen's widget frame, which starts 30 points down.
struct PageHarness : FloatingHarness {
    PageHarness()
        : FloatingHarness({ "Clock.jsx", "Notes.jsx", "Todo.jsx" })
    {
        start();
        keepOnTop("Clock-jsx");
        keepOnTop("Notes-jsx", ScreenChoice::display("B"), true);
        keepOnTop("Todo-jsx", ScreenChoice::display("Z"));
        panelReady("A");
        panelReady("B");
    }
    // The pointer at a point of A's page.
    void pointAt(double x, double y, bool command = false)
    {
        fakes.pointer.command = command;
        fakes.pointer.moveTo({ x, y + 30 });
    }
    std::vector<Json> fades(const std::string& key = "A") { return panelPage(key).argumentsOf(fadeAt); }
};

TEST(FloatingPage, MovesAndResizesChangeOnlyThePagesOwnCopiesAndOnlyWithRealNumbers)
{
    const char* refused[] = {
        R"({"type": "moved", "id": "Notes-jsx", "x": 10, "y": 10})", // floats on B, not on A
        R"({"type": "resized", "id": "Notes-jsx", "scale": 2})",
        R"({"type": "moved", "id": "Todo-jsx", "x": 10, "y": 10})", // on the desktop only
        R"({"type": "resized", "id": "Todo-jsx", "size": {"width": 10, "height": 10}})",
        R"({"type": "moved", "id": "Other-jsx", "x": 10, "y": 10})", // no such copy
        // JSON has no infinities: a number too large for a double makes the whole message unreadable.
        R"({"type": "moved", "id": "Clock-jsx", "x": 1e999, "y": 10})",
        R"({"type": "resized", "id": "Clock-jsx", "scale": -1e999})",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        PageHarness harness;
        std::string before = harness.stores.savedText();
        harness.post("A", body);
        EXPECT_EQ(harness.stores.savedText(), before);
    }
}

TEST(FloatingPage, AMoveStoresTheFloatingPlaceOfThisDisplayAndPushesNothing)
{
    PageHarness harness;
    std::size_t pushes = harness.panelPage("A").argumentsOf("window.zembrio.setWidgets(widgets)").size();
    harness.post("A", R"({"type": "moved", "id": "Clock-jsx", "x": 120, "y": 80})");
    WidgetPrefs prefs = harness.store().prefs("Clock-jsx");
    EXPECT_EQ(prefs.topOffsets.at("A"), (WidgetOffset { 120, 80 }));
    EXPECT_TRUE(prefs.offsets.empty()); // the desktop place stays
    EXPECT_EQ(harness.panelPage("A").argumentsOf("window.zembrio.setWidgets(widgets)").size(), pushes);

    harness.post("A", R"({"type": "moved", "id": "Clock-jsx", "x": 0, "y": 0})");
    EXPECT_EQ(harness.store().prefs("Clock-jsx").topOffsets.at("A"), (WidgetOffset { 0, 0 }));
}

TEST(FloatingPage, AResizeStoresTheScaleUnlessItIsNearOne)
{
    struct Case {
        const char* fields;
        std::optional<double> scale;
        std::optional<double> scaleY;
        std::optional<WidgetSize> size;
    };
    const Case cases[] = {
        { R"("scale": 1.004)", std::nullopt, std::nullopt, WidgetSize { 100, 50 } },
        { R"("scale": 1.5, "scaleY": 1.5)", 1.5, std::nullopt, WidgetSize { 100, 50 } },
        { R"("scale": 1.5, "scaleY": 2)", 1.5, 2, WidgetSize { 100, 50 } },
        { R"("size": {"width": 300, "height": 200})", 2, 3, WidgetSize { 300, 200 } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fields);
        PageHarness harness;
        harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
            prefs.scale = 2;
            prefs.scaleY = 3;
            prefs.size = WidgetSize { 100, 50 };
        });
        harness.post("A", std::string(R"({"type": "resized", "id": "Clock-jsx", )") + testCase.fields + "}");
        WidgetPrefs prefs = harness.store().prefs("Clock-jsx");
        EXPECT_EQ(prefs.scale, testCase.scale);
        EXPECT_EQ(prefs.scaleY, testCase.scaleY);
        EXPECT_EQ(prefs.size, testCase.size);
    }
}

TEST(FloatingPage, ASolidWidgetUnderThePointerTakesClicksAndTheRestOfThePanelLetsThemThrough)
{
    PageHarness harness;
    harness.pointAt(150, 150); // over the widget once it is reported
    harness.panelPage("A").answer = Json::parse(R"({"id": "Clock-jsx", "solid": true})");
    harness.post("A", R"({"type": "rects", "rects": [{"x": 100, "y": 100, "width": 200, "height": 100}]})");

    // The rectangles came while the pointer rested on the widget: the page is asked once, with the point.
    ASSERT_EQ(harness.fades().size(), 1u);
    EXPECT_EQ(harness.fades()[0], Json::parse(R"({"x": 150, "y": 150, "solid": ["Clock-jsx"]})"));
    EXPECT_TRUE(harness.floatingPage("A").takesClicks());
    EXPECT_EQ(harness.panel("A").inputRegion, (std::vector<ScreenRect> { { 88, 88, 224, 124 } }));

    // Within the widget, or up to 12 points beside it, nothing changes and the page is not asked.
    harness.pointAt(160, 120);
    harness.pointAt(311, 150);
    EXPECT_EQ(harness.fades().size(), 1u);

    // Beside it the page is asked with no point, and the panel lets every click through.
    harness.panelPage("A").answer = Json::parse(R"({"solid": false})");
    harness.pointAt(313, 150);
    ASSERT_EQ(harness.fades().size(), 2u);
    EXPECT_EQ(harness.fades()[1], Json::parse(R"({"x": null, "y": null, "solid": ["Clock-jsx"]})"));
    EXPECT_FALSE(harness.floatingPage("A").takesClicks());
    EXPECT_TRUE(harness.panel("A").inputRegion.empty());
}

TEST(FloatingPage, AClickThroughWidgetTakesClicksOnlyWhileTheCommandKeyIsHeld)
{
    PageHarness harness;
    harness.store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.onTopClickThrough = true; });
    harness.post("A", R"({"type": "rects", "rects": [{"x": 100, "y": 100, "width": 200, "height": 100}]})");
    harness.panelPage("A").answer = Json::parse(R"({"id": "Clock-jsx", "solid": false})");
    harness.panelPage("A").calls.clear(); // the evaluation the rectangles bring, with the pointer elsewhere

    harness.pointAt(150, 150);
    ASSERT_EQ(harness.fades().size(), 1u);
    EXPECT_EQ(harness.fades().back(), Json::parse(R"({"x": 150, "y": 150, "solid": []})"));
    EXPECT_FALSE(harness.floatingPage("A").takesClicks()); // it fades and lets clicks through
    EXPECT_TRUE(harness.panel("A").inputRegion.empty());

    harness.pointAt(150, 150, true);
    ASSERT_EQ(harness.fades().size(), 2u);
    EXPECT_EQ(harness.fades().back()["x"], Json(nullptr));
    EXPECT_TRUE(harness.floatingPage("A").takesClicks());
    EXPECT_EQ(harness.panel("A").inputRegion.size(), 1u);

    harness.pointAt(150, 150, false);
    ASSERT_EQ(harness.fades().size(), 3u);
    EXPECT_EQ(harness.fades().back()["x"], Json(150));
    EXPECT_FALSE(harness.floatingPage("A").takesClicks());
}

TEST(FloatingPage, ADockTabAlwaysTakesClicksAndThePointerOverItAsksNothing)
{
    PageHarness harness;
    harness.post("A", R"({"type": "dockTabs", "rects": [{"x": 0, "y": 400, "width": 20, "height": 60}]})");
    EXPECT_EQ(
        harness.panel("A").inputRegion, (std::vector<ScreenRect> { { 0, 394, 26, 72 } })); // in the panel
    std::size_t fades = harness.fades().size();
    harness.pointAt(24, 430); // 4 points beside it
    EXPECT_EQ(harness.fades().size(), fades);
    EXPECT_EQ(harness.panel("A").inputRegion.size(), 1u);
}

TEST(FloatingPage, WhileAButtonIsHeldNothingChanges)
{
    PageHarness harness;
    harness.panelPage("A").answer = Json::parse(R"({"id": "Clock-jsx", "solid": true})");
    harness.post("A", R"({"type": "rects", "rects": [{"x": 100, "y": 100, "width": 200, "height": 100}]})");
    harness.pointAt(150, 150);
    ASSERT_TRUE(harness.floatingPage("A").takesClicks());
    std::size_t fades = harness.fades().size();

    harness.fakes.pointer.pressed = true;
    harness.pointAt(600, 600);
    harness.pointAt(600, 600, true);
    EXPECT_EQ(harness.fades().size(), fades);
    EXPECT_TRUE(harness.floatingPage("A").takesClicks());
    EXPECT_EQ(harness.panel("A").inputRegion.size(), 1u);
}

TEST(FloatingPage, AFadeAnswerThatIsNotAnObjectChangesNothingAndAMissingSolidCountsAsFalse)
{
    struct Case {
        const char* answer;
        bool takesClicks;
    };
    const Case cases[] = {
        { R"("solid")", false },
        { R"([true])", false },
        { R"({"id": 5})", false },
        { R"({"id": "Clock-jsx", "solid": "yes"})", false },
        { R"({"id": "Clock-jsx", "solid": true})", true },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.answer);
        PageHarness harness;
        harness.panelPage("A").answer = Json::parse(testCase.answer);
        harness.post(
            "A", R"({"type": "rects", "rects": [{"x": 100, "y": 100, "width": 200, "height": 100}]})");
        harness.pointAt(150, 150);
        EXPECT_EQ(harness.floatingPage("A").takesClicks(), testCase.takesClicks);
    }
}

TEST(FloatingPage, ReportedRectanglesBeyondAnyBoundStayWithinThePanel)
{
    PageHarness harness;
    harness.panelPage("A").answer = Json::parse(R"({"id": "Clock-jsx", "solid": true})");
    harness.post(
        "A", R"({"type": "rects", "rects": [{"x": -1e300, "y": -1e300, "width": 1e308, "height": 1e308}]})");
    harness.post("A", R"({"type": "dockTabs", "rects": [{"x": 1e300, "y": 5, "width": 1, "height": 1}]})");
    harness.pointAt(10, 10);
    EXPECT_TRUE(harness.floatingPage("A").takesClicks());
    ScreenRect frame = harness.panel("A").frame;
    EXPECT_EQ(
        harness.panel("A").inputRegion, (std::vector<ScreenRect> { { 0, 0, frame.width, frame.height } }));
}

} // namespace
} // namespace zembrio::testing
