// What the desktop layer does with its pages' messages: statuses, resizes and moves (only of the page's own
// copies and only with real numbers), drags, context menus, stack choices and log lines.
#include "DesktopTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Holds no record of its own: the layer takes ownership of the clearer through a unique_ptr, so
// the calls go into a vector that the test can still read afterwards.
class RecordingClearer final : public DesktopClearer {
public:
    explicit RecordingClearer(std::vector<std::string>& calls)
        : m_calls(calls)
    {
    }
    void clear() override { m_calls.push_back("clear"); }
    void restore() override { m_calls.push_back("restore"); }

private:
    std::vector<std::string>& m_calls;
};

// A store with one widget shown on both screens, "A" the main one, and both pages ready.
struct MessageHarness : LayerHarness {
    // Order matters here. The store must exist before Clock's preference is changed, and the
    // screens, clearer and menu must be in place before the layer starts. Notes keeps its default
    // screen choice, which puts it on the main screen only; several tests rely on that difference.
    MessageHarness()
    {
        makeStore({ "Clock.jsx", "Notes.jsx" });
        store().updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.screen = ScreenChoice::all(); });
        fakes.screens.screens = { screen("A"), screen("B", 1920) };
        DesktopSurfaceServices surfaces;
        surfaces.clearer = std::make_unique<RecordingClearer>(clearerCalls);
        surfaces.menu = menu;
        startLayer(std::move(surfaces));
        ready("A");
        ready("B");
    }
    void post(const std::string& key, const std::string& body) { window(key).post(body); }

    std::vector<std::string> clearerCalls;
    // Shared, so the harness keeps its own handle after passing one to the layer. The initialiser
    // runs before the constructor body, so the pointer is already set when it is copied into the
    // services.
    std::shared_ptr<RecordingWidgetMenu> menu = std::make_shared<RecordingWidgetMenu>();
};

// Offsets are kept per display key. A move to exactly 0, 0 erases the entry instead of storing a
// zero offset, while B's entry stays because only its y is zero.
TEST(DesktopPageMessages, AMoveToTheOriginRemovesOnlyThisDisplaysOffset)
{
    MessageHarness harness;
    harness.post("A", R"({"type": "moved", "id": "Clock-jsx", "x": 120, "y": 80})");
    harness.post("B", R"({"type": "moved", "id": "Clock-jsx", "x": -5.5, "y": 0})");
    EXPECT_EQ(harness.store().prefs("Clock-jsx").offsets,
        (std::map<std::string, WidgetOffset> { { "A", { 120, 80 } }, { "B", { -5.5, 0 } } }));

    harness.post("A", R"({"type": "moved", "id": "Clock-jsx", "x": 0, "y": 0})");
    EXPECT_EQ(harness.store().prefs("Clock-jsx").offsets,
        (std::map<std::string, WidgetOffset> { { "B", { -5.5, 0 } } }));
}

TEST(DesktopPageMessages, AnAutomaticPlaceIsSavedOnceAndOnlyForTheScreenSizeItWasChosenFor)
{
    using Offsets = std::map<std::string, WidgetOffset>;
    struct Case {
        const char* name;
        // When empty, setOffset is not called and the case starts with no offset on A.
        std::optional<WidgetOffset> saved; // on display A before the messages
        std::vector<std::pair<const char*, std::string>> messages; // display key and the message's fields
        Offsets expected;
    };
    // Has no leading comma, so a case must put its other fields first and end them with one. This
    // size is accepted on both displays, while 1280 by 720 stands for a screen that has since
    // changed.
    const std::string onA = R"("auto": {"width": 1920, "height": 1050})";
    const Case cases[] = {
        { "chosen for this screen", std::nullopt, { { "A", R"("x": 24, "y": 40, )" + onA } },
            { { "A", { 24, 40 } } } },
        { "kept under the page's own display", std::nullopt,
            { { "B", R"("x": 24, "y": 40, "auto": {"width": 1920, "height": 1050})" } },
            { { "B", { 24, 40 } } } },
        { "chosen before the screen changed size", std::nullopt,
            { { "A", R"("x": 24, "y": 40, "auto": {"width": 1280, "height": 720})" } }, {} },
        { "with no usable size", std::nullopt, { { "A", R"("x": 24, "y": 40, "auto": {"width": "wide"})" } },
            {} },
        { "over a saved offset", WidgetOffset { 300, 200 }, { { "A", R"("x": 24, "y": 40, )" + onA } },
            { { "A", { 300, 200 } } } },
        { "saved once", std::nullopt,
            { { "A", R"("x": 24, "y": 40, )" + onA }, { "A", R"("x": 60, "y": 80, )" + onA } },
            { { "A", { 24, 40 } } } },
        { "a drag after it", std::nullopt,
            { { "A", R"("x": 24, "y": 40, )" + onA }, { "A", R"("x": 60, "y": 80)" } },
            { { "A", { 60, 80 } } } },
    };
    // Each case gets a fresh harness, since an offset left by one case would block the automatic
    // save in the next.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MessageHarness harness;
        if (testCase.saved)
            harness.store().setOffset(testCase.saved, "Clock-jsx", "A");
        // Messages are posted in order, which the last two cases depend on. After 24, 40 is saved,
        // a second message with "auto" is ignored, but one without it counts as a drag and
        // replaces the offset with 60, 80.
        for (const auto& [key, fields] : testCase.messages)
            harness.post(key, R"({"type": "moved", "id": "Clock-jsx", )" + fields + "}");
        EXPECT_EQ(harness.store().prefs("Clock-jsx").offsets, testCase.expected);
    }
}

TEST(DesktopPageMessages, ResizesStoreScaleVerticalScaleAndSize)
{
    // An empty expectation means that no value is stored. A scale of 1.004 is close enough to 1 to
    // be dropped, and a vertical scale of 1.505 is close enough to 1.5 to be dropped as equal. A
    // message with a scale but no vertical scale clears the old vertical one, a vertical scale on
    // its own changes nothing, and a size alone leaves both scales as they were.
    struct Case {
        const char* fields;
        std::optional<double> scale;
        std::optional<double> scaleY;
        std::optional<WidgetSize> size;
    };
    // Every case starts from scale 2, vertical scale 3 and size 100 × 50.
    const Case cases[] = {
        { R"("scale": 1.004)", std::nullopt, std::nullopt, WidgetSize { 100, 50 } },
        { R"("scale": 1.5, "scaleY": 1.505)", 1.5, std::nullopt, WidgetSize { 100, 50 } },
        { R"("scale": 1.0, "scaleY": 2.0)", std::nullopt, 2.0, WidgetSize { 100, 50 } },
        { R"("size": {"width": 320, "height": 200})", 2.0, 3.0, WidgetSize { 320, 200 } },
        { R"("scaleY": 1.25)", 2.0, 3.0, WidgetSize { 100, 50 } },
        { R"("scale": 0.5, "size": {"width": 10, "height": 20})", 0.5, std::nullopt, WidgetSize { 10, 20 } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.fields);
        MessageHarness harness;
        // Every field starts with a value that is not a default, so a field that was cleared can
        // be told apart from one that was left alone.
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

TEST(DesktopPageMessages, ResizesAndMovesChangeOnlyThePagesOwnCopies)
{
    // All of these are posted by B. Clock does have a copy there, so in the last message only the
    // number can be the cause of the refusal.
    const char* refused[] = {
        R"({"type": "moved", "id": "Notes-jsx", "x": 10, "y": 10})", // on the main screen only, not on B
        R"({"type": "resized", "id": "Notes-jsx", "scale": 2})",
        R"({"type": "moved", "id": "Other-jsx", "x": 10, "y": 10})", // no such copy
        // JSON has no infinities: a number too large for a double makes the whole message unreadable.
        R"({"type": "moved", "id": "Clock-jsx", "x": 1e999, "y": 10})",
    };
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        MessageHarness harness;
        // Taken after the harness is set up, because the constructor has already changed Clock's
        // screen preference.
        std::string before = harness.stores.savedText();
        harness.post("B", body);
        EXPECT_EQ(harness.stores.savedText(), before);
        // The store is read as well as the saved text, so a change that reached only the store
        // would still fail the test.
        EXPECT_TRUE(harness.store().prefs("Clock-jsx").offsets.empty());
        EXPECT_FALSE(harness.store().prefs("Clock-jsx").scale);
        EXPECT_FALSE(harness.store().prefs("Notes-jsx").scale);
        EXPECT_TRUE(harness.store().prefs("Notes-jsx").offsets.empty());
    }
}

TEST(DesktopPageMessages, AnErrorStatusKeepsTheRecordedSchemaAndFlags)
{
    MessageHarness harness;
    harness.post("A", R"({"type": "status", "id": "Clock-jsx", "status": "ok", "meta": {"name": "Big Clock"},
        "settings": [{"key": "city", "type": "text", "label": "City"}], "resizable": true, "themed": false})");
    // The error message below carries no settings or flags, and their absence must not be taken as
    // a request to clear them.
    ASSERT_EQ(harness.store().schemas().at("Clock-jsx").size(), 1u);
    EXPECT_EQ(harness.store().metas().at("Clock-jsx").name, "Big Clock");

    // The copy ID ends in "~2", yet the result is looked up under "Clock-jsx": statuses are kept
    // per widget, not per copy, so B's error replaces A's "ok".
    harness.post("B", R"({"type": "status", "id": "Clock-jsx~2", "status": "error", "message": "Boom"})");
    EXPECT_EQ(harness.store().schemas().at("Clock-jsx").size(), 1u);
    EXPECT_TRUE(harness.store().resizable().count("Clock-jsx"));
    EXPECT_TRUE(harness.store().unthemed().count("Clock-jsx"));
    EXPECT_EQ(harness.store().statuses().at("Clock-jsx"), WidgetStatus::error("Boom")); // the last one wins
}

TEST(DesktopPageMessages, DraggingClearsAndRestoresTheDesktopButResizingDoesNot)
{
    MessageHarness harness;
    harness.post("A", R"({"type": "dragging", "active": true, "gesture": "resize"})");
    harness.post("A", R"({"type": "dragging", "active": false, "gesture": "resize"})");
    // Checked before the plain drag, so that calls caused by the resize cannot be mistaken for
    // those of the drag.
    EXPECT_TRUE(harness.clearerCalls.empty());
    harness.post("A", R"({"type": "dragging", "active": true})");
    harness.post("A", R"({"type": "dragging", "active": false})");
    EXPECT_EQ(harness.clearerCalls, (std::vector<std::string> { "clear", "restore" }));
}

TEST(DesktopPageMessages, AContextMenuPopsUpAtThePointerOnlyForACopyOfThatPage)
{
    MessageHarness harness;
    // The message itself carries no coordinates. The menu has to ask for the pointer position and
    // use it unchanged, not relative to B's page.
    harness.fakes.pointer.position = { 2000, 300 };
    harness.post("B", R"({"type": "contextMenu", "id": "Gone-jsx"})");
    // Notes is on the main screen's page only.
    harness.post("B", R"({"type": "contextMenu", "id": "Notes-jsx"})");
    EXPECT_TRUE(harness.menu->made.empty());

    harness.post("B", R"({"type": "contextMenu", "id": "Clock-jsx"})");
    // Stops the test here if no menu was made, as the lines below index the first entry.
    ASSERT_EQ(harness.menu->made.size(), 1u);
    EXPECT_EQ(harness.menu->made[0].copyID, "Clock-jsx");
    EXPECT_EQ(harness.menu->made[0].displayID, "B");
    EXPECT_EQ(harness.menu->shown, (std::vector<ScreenPoint> { { 2000, 300 } }));

    // The actions reach the page of the controller the menu was made for, and nothing once it is gone.
    harness.menu->made[0].actions.resetPosition();
    harness.menu->made[0].actions.refresh();
    // The whole list of calls is compared, so a repeated call would fail too. Resetting takes a
    // single ID, while refreshing takes an array even for one widget.
    EXPECT_EQ(harness.page("B").argumentsOf("window.zembrio.resetPosition(id)"),
        std::vector<Json> { Json::parse(R"({"id": "Clock-jsx"})") });
    EXPECT_EQ(harness.page("B").argumentsOf("window.zembrio.refresh(ids)"),
        std::vector<Json> { Json::parse(R"({"ids": ["Clock-jsx"]})") });
    // B's window was the second one made. It is fetched before the screen goes away, so its page
    // can still be inspected afterwards.
    auto pageB = harness.fakes.windows.made.at(1);
    harness.fakes.screens.screens = { screen("A") };
    harness.fakes.screens.announceChange();
    // The screen change is handled through the queue, so time has to move on before B's page is
    // dropped.
    harness.stores.queue.advance(0.3);
    // Counted after the removal, so that only a call made by the stale action can change the
    // number.
    std::size_t calls = pageB->webPage.calls.size();
    harness.menu->made[0].actions.resetPosition();
    EXPECT_EQ(pageB->webPage.calls.size(), calls);

    bool opened = false;
    auto connection = harness.layer->widgetsSettingsRequested.connect([&] { opened = true; });
    // This action goes through the layer's signal instead of B's page, so it still works after
    // that display has gone.
    harness.menu->made[0].actions.openSettings();
    EXPECT_TRUE(opened);
}

TEST(DesktopPageMessages, AStackChoiceMakesThatMemberActive)
{
    MessageHarness harness;
    harness.store().addToStack("Notes-jsx", "Clock-jsx");
    // The stack's ID is read back from the store, because the message has to name the stack as
    // well as the chosen member.
    std::optional<StackInfo> stack = harness.store().stackInfo("Clock-jsx");
    ASSERT_TRUE(stack);
    harness.post("A", R"({"type": "stack.select", "stack": ")" + stack->id + R"(", "widget": "Notes-jsx"})");
    // Looked up through Clock although Notes was chosen: the active member belongs to the stack,
    // so either member leads to the same answer.
    EXPECT_EQ(harness.store().stackInfo("Clock-jsx")->active, "Notes-jsx");
}

TEST(DesktopPageMessages, ALogLineNamesTheDisplay)
{
    MessageHarness harness;
    // The "%@" has to come out as written, which shows that page text is not used as a format
    // string.
    harness.post("B", R"({"type": "log", "message": "hello %@ world"})");
    EXPECT_EQ(harness.pageLog, std::vector<std::string> { "[Zembrio][B] hello %@ world" });
}

} // namespace
} // namespace zembrio::testing
