// The desktop layer: screens and their controllers, store changes, interaction, sleep and power, the
// wallpaper tint, reload requests, the pointer watch around menus, the icons and pictures its pages are
// answered with, and captured text only for the page that shows the text-capture widget.
#include "DesktopTestSupport.h"
#include "System/SourceHub.h"
#include "System/TextCaptureFixture.h"
#include "System/TextCaptureProvider.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// Runs the desktop layer on a virtual queue with fake screens, windows, session and pointer, and
// with pages that record the scripts they are called with. A test usually sets up the store and
// screens, starts the layer, marks pages ready, causes a change and then looks up the recorded
// calls by their exact script text, which is why the scripts are constants here. The arrange tests
// also play the page's side: it posts "moved" messages that change the store, then answers the
// held call, and undo or reset puts earlier places back and pushes them to the page. The last test
// replaces the fake hub with a real one.
constexpr const char* setWidgets = "window.zembrio.setWidgets(widgets)";
constexpr const char* setPaused = "window.zembrio.setPaused(paused)";

// The arguments of each call, as JSON texts.
std::vector<Json> arguments(std::initializer_list<const char*> texts)
{
    // Comparing parsed values instead of text means that white space in the expected JSON, such as
    // the line break inside the rectangles test, makes no difference.
    std::vector<Json> parsed;
    for (const char* text : texts)
        parsed.push_back(Json::parse(text));
    return parsed;
}

std::vector<std::string> entryIDs(const Json& arguments)
{
    // Keeps the order of the pushed entries, so comparing the result also checks the order in
    // which the page gets its widgets.
    std::vector<std::string> ids;
    for (const Json& entry : arguments.at("widgets"))
        ids.push_back(entry.at("id").get<std::string>());
    return ids;
}

TEST(DesktopLayer, ABurstOfScreenChangesLeadsToOneCheckAndAnUnchangedListToNoRebuild)
{
    LayerHarness harness;
    harness.startLayer();
    ASSERT_EQ(harness.fakes.windows.made.size(), 1u);
    // Taken after the start, so that only the reads caused by the announcements below are counted.
    int reads = harness.fakes.screens.reads;

    // Announcements at 0, 0.1 and 0.2 s; the loop ends at 0.3 s. Each one has to restart the wait:
    // the check comes within 0.3 s of an announcement, so a wait still running from the first
    // would have ended by now.
    for (int i = 0; i < 3; ++i) {
        harness.fakes.screens.announceChange();
        harness.stores.queue.advance(0.1);
    }
    EXPECT_EQ(harness.fakes.screens.reads, reads); // 0.1 s after the last one: no check yet
    harness.stores.queue.advance(0.2);
    EXPECT_EQ(harness.fakes.screens.reads, reads + 1); // one check, and no rebuild, which would read again
    EXPECT_EQ(harness.fakes.windows.made.size(), 1u);

    // The key stays "A" while the geometry changes. The window must take the rectangle that begins
    // at y 30, not the full one that begins at y 0.
    harness.fakes.screens.screens
        = { { "A", { 0, 0, 2560, 1440 }, { 0, 30, 2560, 1410 }, { 0, 30, 2560, 1410 } } };
    harness.fakes.screens.announceChange();
    harness.stores.queue.advance(0.3);
    EXPECT_EQ(harness.window("A").frame, (ScreenRect { 0, 30, 2560, 1410 }));
    EXPECT_EQ(harness.fakes.windows.made.size(), 1u); // the same controller, re-framed
}

TEST(DesktopLayer, ScreensGoingAndComingCloseTheirControllerAndMakeANewOneUnderTheSameKey)
{
    LayerHarness harness;
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    harness.startLayer();
    ASSERT_EQ(harness.layer->controllers().size(), 2u);
    // The list of made windows only grows here: the closed window stays in it at index 1, and the
    // one made when B returns is found at index 2.
    auto firstB = harness.fakes.windows.made.at(1);

    harness.fakes.screens.screens = { screen("A") };
    harness.fakes.screens.announceChange();
    harness.stores.queue.advance(0.3);
    EXPECT_TRUE(firstB->closed);
    EXPECT_EQ(harness.layer->controllers().count("B"), 0u);
    // Closing a controller also has to take its page off the hub, or the hub would go on serving a
    // page that is gone.
    EXPECT_EQ(harness.hub.removed, 1);

    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    harness.fakes.screens.announceChange();
    harness.stores.queue.advance(0.3);
    // Three windows in all: A's, the first B's and the second B's. A was not remade by either
    // change.
    ASSERT_EQ(harness.fakes.windows.made.size(), 3u);
    EXPECT_EQ(harness.window("B").id, harness.fakes.windows.made.at(2)->id);
    // A single load shows that this is a fresh page, not the old one loaded a second time.
    EXPECT_EQ(harness.page("B").loads, std::vector<std::string> { DesktopWindowController::runtimeURL });
}

TEST(DesktopLayer, TheFirstScreenIsTheMainOneAndMainMovesWithTheOrder)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" }); // shown on the main screen
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    harness.startLayer();
    harness.ready("A");
    harness.ready("B");
    EXPECT_TRUE(harness.controller("A").isMain());
    EXPECT_EQ(
        entryIDs(harness.page("A").argumentsOf(setWidgets).back()), std::vector<std::string> { "Clock-jsx" });
    EXPECT_TRUE(entryIDs(harness.page("B").argumentsOf(setWidgets).back()).empty());

    // The same two screens with the same arguments, only in the other order, so nothing but the
    // place in the list can have moved the main screen.
    harness.fakes.screens.screens = { screen("B", 1920), screen("A") };
    harness.fakes.screens.announceChange();
    harness.stores.queue.advance(0.3);
    EXPECT_FALSE(harness.controller("A").isMain());
    EXPECT_TRUE(harness.controller("B").isMain());
    // The page that stops being the main one must be pushed an empty list, or the clock would be
    // shown on both screens.
    EXPECT_TRUE(entryIDs(harness.page("A").argumentsOf(setWidgets).back()).empty());
    EXPECT_EQ(
        entryIDs(harness.page("B").argumentsOf(setWidgets).back()), std::vector<std::string> { "Clock-jsx" });
}

TEST(DesktopLayer, StoreChangesPushPlacementsOnlyWhenTheyChange)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    harness.ready("A");
    RecordingWebPage& page = harness.page("A");
    // The first push comes with the page getting ready; the counts below build on it.
    ASSERT_EQ(page.argumentsOf(setWidgets).size(), 1u);

    harness.store().setPositionsLocked(true); // a layout change that changes no placement
    EXPECT_EQ(page.argumentsOf(setWidgets).size(), 1u);

    // A colour is part of what the page is sent for a copy, so this change does lead to a push,
    // unlike the lock above.
    harness.store().setColor("accent", "#112233", "Clock-jsx");
    ASSERT_EQ(page.argumentsOf(setWidgets).size(), 2u);
    EXPECT_EQ(
        page.argumentsOf(setWidgets).back()["widgets"][0]["colors"], (Json { { "accent", "#112233" } }));

    // Offsets are stored per display. The page of "A" is sent only its own offset, as a plain x
    // and y without the display's key.
    harness.store().setOffset(WidgetOffset { 40, 50 }, "Clock-jsx", "A");
    EXPECT_EQ(
        page.argumentsOf(setWidgets).back()["widgets"][0]["offset"], (Json { { "x", 40.0 }, { "y", 50.0 } }));
}

TEST(DesktopLayer, InteractionDecidesTheLevelTheInputRegionAndDragging)
{
    struct Case {
        bool interaction;
        bool locked;
        DesktopWindowLevel level;
        bool takesClicksOverWidgets;
        bool dragEnabled;
    };
    // Dragging needs interaction on and positions unlocked. The last row separates the two:
    // locking stops dragging but leaves the window at the interactive level and taking clicks.
    const Case cases[] = {
        { false, false, DesktopWindowLevel::Desktop, false, false },
        { true, false, DesktopWindowLevel::Interactive, true, true },
        { true, true, DesktopWindowLevel::Interactive, true, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.interaction) + " " + std::to_string(testCase.locked));
        LayerHarness harness;
        harness.makeStore({ "Clock.jsx" });
        // Both settings are made before the layer starts, so this covers what it picks up at the
        // start; the next test covers a change while it runs.
        harness.store().setInteractionEnabled(testCase.interaction);
        harness.store().setPositionsLocked(testCase.locked);
        harness.startLayer();
        harness.ready("A");
        harness.window("A").post(Json::parse(R"({"type": "rects", "rects": [
            {"x": 10, "y": 20, "width": 200, "height": 100}, {"x": 300, "y": 20, "width": 0, "height": 100}]})"));

        FakeDesktopWindow& window = harness.window("A");
        EXPECT_EQ(window.level, testCase.level);
        if (testCase.takesClicksOverWidgets)
            EXPECT_EQ(
                window.inputRegion, (std::vector<ScreenRect> { { 10, 20, 200, 100 } })); // empty ones dropped
        else
            EXPECT_TRUE(window.inputRegion.empty());
        EXPECT_EQ(harness.controller("A").dragEnabled(), testCase.dragEnabled);
        // Two matches the number of rectangles posted above, the one without width included,
        // although that one is dropped from the input region.
        EXPECT_EQ(harness.layer->loadedWidgetCount(), 2u);
    }
}

TEST(DesktopLayer, TurningInteractionOffEmptiesTheInputRegionAndOnRestoresIt)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    harness.window("A").post(
        Json::parse(R"({"type": "rects", "rects": [{"x": 1, "y": 2, "width": 3, "height": 4}]})"));
    EXPECT_EQ(harness.window("A").inputRegion.size(), 1u);
    // The page posts nothing more from here on. For the region to come back when interaction is
    // turned on again, the last reported rectangles must be kept while it is off.
    harness.store().setInteractionEnabled(false);
    EXPECT_TRUE(harness.window("A").inputRegion.empty());
    harness.store().setInteractionEnabled(true);
    EXPECT_EQ(harness.window("A").inputRegion, (std::vector<ScreenRect> { { 1, 2, 3, 4 } }));
}

TEST(DesktopLayer, SleepAndWakePauseAndResumeOnceEach)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    RecordingWebPage& page = harness.page("A");

    harness.fakes.session.send(SessionEvent::ScreensDidSleep);
    harness.fakes.session.send(SessionEvent::SessionDidResignActive); // already paused
    EXPECT_TRUE(harness.layer->paused());
    harness.fakes.session.send(SessionEvent::ScreensDidWake);
    harness.fakes.session.send(SessionEvent::SessionDidBecomeActive);
    EXPECT_FALSE(harness.layer->paused());

    // Four events, but exactly one pause and one resume reach the page, and the same holds for the
    // hub. Forwarding the repeats would pause an already paused page.
    EXPECT_EQ(page.argumentsOf(setPaused), arguments({ R"({"paused": true})", R"({"paused": false})" }));
    EXPECT_EQ(harness.hub.pauses, (std::vector<bool> { true, false }));
}

TEST(DesktopLayer, ALowPowerChangeIsToldToEveryPageAndAPageMadeWhilePausedIsNotPaused)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    // The event carries no value, so the flag has to be set before it is sent; the layer reads the
    // state when told that it changed.
    harness.fakes.session.lowPower = true;
    harness.fakes.session.send(SessionEvent::PowerStateDidChange);
    EXPECT_EQ(harness.page("A").argumentsOf("window.zembrio.setLowPower(value)"),
        arguments({ R"({"value": true})" }));

    harness.fakes.session.send(SessionEvent::ScreensDidSleep);
    // Screen B first appears while the layer is paused. Handing the layer's paused state on to new
    // controllers would make the check below fail.
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    harness.fakes.screens.announceChange();
    harness.stores.queue.advance(0.3);
    EXPECT_FALSE(harness.controller("B").isPaused());
}

TEST(DesktopLayer, NoWallpaperThemeMeansTheWallpaperIsNeverAskedFor)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    // This, the timer and a newly built window are occasions on which the next test sees the
    // wallpaper read. Here no widget uses the wallpaper theme, so all of them must pass without a
    // read.
    harness.fakes.stack.workspaceChanged.emit();
    harness.stores.queue.advance(DesktopLayer::wallpaperTimerPeriod * 2);
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    harness.fakes.screens.announceChange();
    harness.stores.queue.advance(0.3);
    EXPECT_EQ(harness.picture.asks, 0);
}

TEST(DesktopLayer, TheWallpaperTintIsReadAtMostEveryThirtySecondsUnlessForced)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.store().setTheme(WidgetTheme::Wallpaper, "Clock-jsx"); // one copy's theme is enough
    harness.startLayer();
    // How many reads the start takes is left open; the steps below count from here.
    int asks = harness.picture.asks;
    EXPECT_GT(asks, 0); // building the windows tints them

    // No time has passed since the start's read, so the change must make do with the tint already
    // read.
    harness.store().setColor("accent", "#000000", "Clock-jsx"); // a layout change within 30 s
    EXPECT_EQ(harness.picture.asks, asks);
    // 31 s is just past the 30 s limit, so the next layout change reads again, once.
    harness.stores.queue.advance(31);
    harness.store().setColor("accent", "#111111", "Clock-jsx");
    EXPECT_EQ(harness.picture.asks, asks + 1);
    // Comes in the same instant as the last read and still causes another, which shows that a
    // workspace change passes over the limit.
    harness.fakes.stack.workspaceChanged.emit(); // forced
    EXPECT_EQ(harness.picture.asks, asks + 2);
    // One timer period with no other cause adds exactly one read.
    harness.stores.queue.advance(DesktopLayer::wallpaperTimerPeriod);
    EXPECT_EQ(harness.picture.asks, asks + 3);
}

TEST(DesktopLayer, ReloadRequestsOfTheStore)
{
    LayerHarness harness;
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    harness.startLayer();
    harness.ready("A"); // B is still loading

    // An empty list and no list at all mean different things: the empty one names no widget and
    // leads to no call, while nullopt below loads the whole page again.
    harness.store().reloadRequested.emit(WidgetStore::WidgetIDs {});
    EXPECT_TRUE(harness.page("A").argumentsOf("window.zembrio.reload(ids)").empty());

    harness.store().reloadRequested.emit(WidgetStore::WidgetIDs { "Clock-jsx", "Notes-jsx" });
    EXPECT_EQ(harness.page("A").argumentsOf("window.zembrio.reload(ids)"),
        arguments({ R"({"ids": ["Clock-jsx", "Notes-jsx"]})" }));

    harness.store().reloadRequested.emit(std::nullopt);
    // The first load and the one just asked for. The page then counts as not ready until it
    // reports again, so that no script is sent to a page still loading.
    EXPECT_EQ(harness.page("A").loads.size(), 2u);
    EXPECT_FALSE(harness.controller("A").isReady());
    EXPECT_EQ(harness.page("B").loads.size(), 1u); // not ready: ignored
}

TEST(DesktopLayer, RefreshAllReachesEveryReadyPageWithNull)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    // The argument is present with the value null, neither left out nor an empty list. On a reload
    // request an empty list means nothing to do.
    harness.layer->refreshAll();
    EXPECT_EQ(
        harness.page("A").argumentsOf("window.zembrio.refresh(ids)"), arguments({ R"({"ids": null})" }));
}

TEST(DesktopLayer, ThePointerWatchIsRemovedWhileMenusAreOpen)
{
    LayerHarness harness;
    harness.startLayer();
    EXPECT_EQ(harness.fakes.pointer.watchCount(), 1u);
    // Openings are counted: two begins make 2, the first end leaves 1 and the second 0, when the
    // watch returns. The surplus end must leave the count at 0, because at -1 the next menu would
    // only bring it back to 0 and the watch would stay on under an open menu.
    harness.stores.notifications.post(MenuTrackingGate::didBeginTrackingNotification);
    harness.stores.notifications.post(MenuTrackingGate::didBeginTrackingNotification);
    EXPECT_EQ(harness.fakes.pointer.watchCount(), 0u);
    harness.stores.notifications.post(MenuTrackingGate::didEndTrackingNotification);
    EXPECT_EQ(harness.fakes.pointer.watchCount(), 0u); // one menu is still open
    harness.stores.notifications.post(MenuTrackingGate::didEndTrackingNotification);
    harness.stores.notifications.post(MenuTrackingGate::didEndTrackingNotification); // never below none
    EXPECT_EQ(harness.fakes.pointer.watchCount(), 1u);
}

TEST(DesktopLayer, StartReportsWhetherAnArrangementCanBeUndone)
{
    for (bool saved : { false, true }) {
        LayerHarness harness;
        harness.makeStore({ "Clock.jsx" });
        if (saved)
            harness.store().saveArrangeSnapshot({ { "Clock-jsx", harness.store().prefs("Clock-jsx") } });
        harness.makeLayer();
        // An optional tells a report of false from no report at all: with nothing saved, a layer
        // that stayed silent would leave nullopt, which does not equal false.
        std::optional<bool> reported;
        // Connected between making and starting the layer, because the report is sent during
        // start() and a later observer would miss it.
        auto connection = harness.layer->canUndoArrangeChanged.connect([&](bool value) { reported = value; });
        harness.layer->start();
        EXPECT_EQ(reported, saved);
    }
}

TEST(DesktopLayer, ALayerThatIsGoneLeavesNoCallbackBehind)
{
    LayerHarness harness;
    harness.startLayer();
    harness.fakes.screens.announceChange(); // a screen check is pending
    harness.layer.reset();
    // Long enough for the pending screen check and the wallpaper timer to come due. Both were set
    // up by a layer that no longer exists and must not reach into it.
    harness.stores.queue.advance(DesktopLayer::wallpaperTimerPeriod * 2);
    harness.fakes.screens.announceChange();
    harness.fakes.session.send(SessionEvent::ScreensDidSleep);
    harness.stores.connections.clear(); // the store harness's own counters
    EXPECT_FALSE(harness.store().layoutChanged.hasObservers());
    EXPECT_FALSE(harness.store().reloadRequested.hasObservers());
    EXPECT_FALSE(harness.fakes.session.events.hasObservers());
    // The sleep event above would have paused the hub if the layer were still listening.
    EXPECT_TRUE(harness.hub.pauses.empty());
}

// The script awaits the arrangement, so its answer comes only after the page has finished. The
// names mode, anchor and avoid are the keys of the arguments object the tests compare.
constexpr const char* arrangeScript = "return await window.zembrio.arrange(mode, anchor, avoid)";
constexpr const char* animateNextLayout = "window.zembrio.animateNextLayout()";

// Two widgets on the main screen "A" at known places before anything is arranged, a started layer with its
// page ready, and what the layer says about undo.
struct ArrangeHarness {
    ArrangeHarness()
    {
        harness.makeStore({ "Clock.jsx", "Note.jsx" });
        // Set before the layer starts, so that these places are the layout before the first
        // arrangement in each test.
        store().setOffset(WidgetOffset { 10, 10 }, "Clock-jsx", "A");
        store().setOffset(WidgetOffset { 400, 10 }, "Note-jsx", "A");
        start();
    }

    // The layer made and started (again) over the store, with its page ready.
    void start()
    {
        harness.makeLayer();
        // Emptied on each start, so after a restart the list holds only what the new layer
        // reported.
        canUndo.clear();
        // Connected before start(), whose first report is the opening entry of the list.
        connection
            = harness.layer->canUndoArrangeChanged.connect([this](bool value) { canUndo.push_back(value); });
        harness.layer->start();
        harness.ready("A");
    }
    // A restart: a new store over the same preferences document, and a new layer.
    void restart()
    {
        // The order matters: the connection goes before the layer it listens to, and the layer
        // goes before the store it observes is replaced.
        connection.reset();
        harness.layer.reset();
        harness.stores.make().start();
        start();
    }

    WidgetStore& store() { return harness.store(); }
    DesktopLayer& layer() { return *harness.layer; }
    // The page reports that it moved the copy, as it does for an arrangement and at the end of a drag.
    void moved(const std::string& copyID, double x, double y)
    {
        harness.window("A").post(Json { { "type", "moved" }, { "id", copyID }, { "x", x }, { "y", y } });
    }
    // The page arranges: it reports both copies at the places, then answers.
    void arrange(WidgetOffset clock, WidgetOffset note)
    {
        RecordingWebPage& page = harness.page("A");
        // Holds back the answer to the arrange call, so that both moves arrive while the
        // arrangement is still running, as they would from a real page.
        page.holdsCalls = true;
        layer().arrange("bento", "left", {});
        moved("Clock-jsx", clock.x, clock.y);
        moved("Note-jsx", note.x, note.y);
        page.holdsCalls = false;
        // The exchange empties the page's list before any answer runs, so an answer that makes the
        // layer call the page again cannot change the list being walked. Whatever else was held is
        // answered as well.
        for (auto& [script, answer] : std::exchange(page.heldCalls, {}))
            answer(Json(2));
    }
    // Both copies' offsets on "A", none where there is none.
    std::vector<std::optional<WidgetOffset>> places()
    {
        std::vector<std::optional<WidgetOffset>> found;
        for (const char* copyID : { "Clock-jsx", "Note-jsx" }) {
            auto offsets = store().prefs(copyID).offsets;
            // A copy with no offset on "A" gives nullopt, so a missing place differs from one at
            // 0, 0.
            found.push_back(offsets.count("A") ? std::optional(offsets.at("A")) : std::nullopt);
        }
        return found;
    }

    // Members are destroyed in reverse order: the connection goes first, while the vector its
    // callback writes to still exists.
    LayerHarness harness;
    std::vector<bool> canUndo;
    Connection connection;
};

using Places = std::vector<std::optional<WidgetOffset>>;
// The clock comes first and the note second, in the order places() returns them.
const Places beforeAll { WidgetOffset { 10, 10 }, WidgetOffset { 400, 10 } };
const Places firstResult { WidgetOffset { 20, 20 }, WidgetOffset { 20, 300 } };
const Places secondResult { WidgetOffset { 600, 20 }, WidgetOffset { 600, 300 } };

TEST(DesktopLayerArrange, NothingOnAnyDesktopChangesNothing)
{
    LayerHarness harness;
    harness.makeStore({});
    harness.startLayer();
    harness.ready("A");
    std::vector<bool> canUndo;
    auto connection
        = harness.layer->canUndoArrangeChanged.connect([&](bool value) { canUndo.push_back(value); });
    // Taken once the layer has settled, so that the comparison below covers the whole saved
    // document and not just the arrange fields.
    std::string document = harness.stores.savedText();

    harness.layer->arrange("bento", "left", { { 0, 0, 100, 100 } });
    // Twice the delay, so a result save wrongly scheduled for an empty arrangement would have run
    // by now.
    harness.stores.queue.advance(DesktopLayer::arrangeResultDelay * 2);
    EXPECT_TRUE(harness.page("A").argumentsOf(arrangeScript).empty());
    EXPECT_TRUE(canUndo.empty());
    EXPECT_FALSE(harness.store().hasSavedArrange());
    EXPECT_FALSE(harness.store().prefsFile().lastArrangeResult);
    EXPECT_EQ(harness.stores.savedText(), document);

    // With nothing stored, undo and reset have nothing to put back.
    harness.layer->undoArrange();
    // Neither call may ask the page to animate, since no layout change would follow to use the
    // request up.
    harness.layer->resetToSavedPositions();
    EXPECT_TRUE(canUndo.empty());
    EXPECT_TRUE(harness.page("A").argumentsOf(animateNextLayout).empty());
}

TEST(DesktopLayerArrange, ArrangingTwiceUntouchedUndoesToTheFirstResultAndResetsToTheLayoutBeforeTheFirst)
{
    ArrangeHarness arrangement;
    arrangement.arrange(*firstResult[0], *firstResult[1]);
    // The false is reported at the start, when nothing was stored, and the true by the
    // arrangement.
    EXPECT_EQ(arrangement.canUndo, (std::vector<bool> { false, true }));
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);
    // The layout is still exactly the first result, so this arrangement must leave the stored
    // snapshot alone. After a drag it replaces it, as the next test shows.
    arrangement.arrange(*secondResult[0], *secondResult[1]);
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);
    // The stored snapshot is still the layout before the first arrangement.
    WidgetStore::PrefsMap stored = arrangement.store().savedArrangeSnapshot().value();
    EXPECT_EQ(stored.at("Clock-jsx").offsets.at("A"), *beforeAll[0]);

    // Undo goes one step back, to the layout held from just before the second arrangement, while
    // reset uses the stored snapshot from before the first.
    arrangement.layer().undoArrange();
    EXPECT_EQ(arrangement.places(), firstResult);
    EXPECT_EQ(arrangement.canUndo.back(), false);
    // Undo again falls back to the stored snapshot, which it keeps.
    arrangement.layer().undoArrange();
    EXPECT_EQ(arrangement.places(), beforeAll);
    EXPECT_TRUE(arrangement.store().hasSavedArrange());

    // Starts from the layout the second undo put back. The reset must then find the snapshot still
    // stored.
    arrangement.arrange(*secondResult[0], *secondResult[1]);
    arrangement.layer().resetToSavedPositions();
    EXPECT_EQ(arrangement.places(), beforeAll);
    // Undo withdraws the offer to undo, but a reset does not: the last report stays true.
    EXPECT_EQ(arrangement.canUndo.back(), true);
}

TEST(DesktopLayerArrange, AfterADragBetweenArrangementsUndoAndResetGoBackToTheLayoutBeforeTheSecond)
{
    ArrangeHarness arrangement;
    arrangement.arrange(*firstResult[0], *firstResult[1]);
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);
    arrangement.moved("Note-jsx", 700, 700); // the user drags one widget
    // One copy is at its arranged place and the other is not, so the layout no longer equals the
    // saved result. The second arrangement therefore treats this as a layout of the user's own and
    // stores it as the new snapshot.
    const Places dragged { firstResult[0], WidgetOffset { 700, 700 } };
    arrangement.arrange(*secondResult[0], *secondResult[1]);
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);

    arrangement.layer().undoArrange();
    EXPECT_EQ(arrangement.places(), dragged);
    arrangement.layer().resetToSavedPositions(); // the snapshot stored by the second arrangement
    EXPECT_EQ(arrangement.places(), dragged);
}

TEST(DesktopLayerArrange, AfterARestartUndoAndResetPutBackTheStoredSnapshotAndKeepIt)
{
    ArrangeHarness arrangement;
    arrangement.arrange(*firstResult[0], *firstResult[1]);
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);

    arrangement.restart();
    // The only report of the new layer: the snapshot read back from the document is enough for the
    // offer to undo.
    EXPECT_EQ(arrangement.canUndo, std::vector<bool> { true });
    EXPECT_EQ(arrangement.places(), firstResult);
    // The new layer holds no layout from just before an arrangement, so undo goes straight to the
    // stored snapshot.
    arrangement.layer().undoArrange();
    EXPECT_EQ(arrangement.places(), beforeAll);
    EXPECT_EQ(arrangement.canUndo.back(), false);
    EXPECT_TRUE(arrangement.store().hasSavedArrange());

    // Each reset is preceded by a move away, so the places compared afterwards can only come from
    // the reset. The second round shows that the first did not use the snapshot up.
    arrangement.moved("Clock-jsx", 900, 900);
    arrangement.layer().resetToSavedPositions();
    EXPECT_EQ(arrangement.places(), beforeAll);
    arrangement.moved("Clock-jsx", 900, 900);
    arrangement.layer().resetToSavedPositions(); // and again
    EXPECT_EQ(arrangement.places(), beforeAll);
    EXPECT_EQ(arrangement.canUndo.back(), true);

    arrangement.restart(); // still stored on disk
    // The undo before this reported false, yet the snapshot stayed in the document, so a new start
    // offers undo again.
    EXPECT_EQ(arrangement.canUndo, std::vector<bool> { true });
}

TEST(DesktopLayerArrange, UndoPutsBackOnlyOffsetsScaleAndSize)
{
    ArrangeHarness arrangement;
    WidgetStore& store = arrangement.store();
    store.updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) {
        prefs.scale = 1.5;
        prefs.scaleY = 2;
        prefs.size = WidgetSize { 200, 100 };
        prefs.offsets["B"] = WidgetOffset { 5, 6 }; // another display's place
    });
    // A copy taken before the arrangement, against which the fields put back are compared at the
    // end.
    WidgetPrefs before = store.prefs("Clock-jsx");

    arrangement.arrange(*firstResult[0], *firstResult[1]);
    // The page changes the scale and the size as well as the place while the undo step is open, so
    // undo has more than offsets to put back.
    arrangement.harness.window("A").post(
        Json::parse(R"({"type": "resized", "id": "Clock-jsx", "scale": 0.8, "width": 320, "height": 160})"));
    // The place on another display is removed after the snapshot. It must return too, since the
    // offsets are put back as a whole and not just for "A".
    store.updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.offsets.erase("B"); });
    // Theme and colour are chosen after the arrangement. Putting back the complete preferences
    // would lose both, so undo may copy only the layout fields.
    store.setTheme(WidgetTheme::Midnight, "Clock-jsx");
    store.setColor("accent", "#112233", "Clock-jsx");
    // Makes sure the resize took effect; otherwise the scale check after the undo would pass
    // without proving anything.
    ASSERT_NE(store.prefs("Clock-jsx").scale, before.scale);

    arrangement.layer().undoArrange();
    WidgetPrefs after = store.prefs("Clock-jsx");
    EXPECT_EQ(after.offsets, before.offsets);
    EXPECT_EQ(after.scale, before.scale);
    EXPECT_EQ(after.scaleY, before.scaleY);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(after.theme, std::optional<std::string>(WidgetTheme(WidgetTheme::Midnight).rawValue()));
    EXPECT_EQ(after.colors, (std::map<std::string, std::string> { { "accent", "#112233" } }));
}

TEST(DesktopLayerArrange, OnlyTheMainScreensPageGetsTheRectanglesAndPagesNotReadyAreSkipped)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920), screen("C", 3840) };
    harness.startLayer();
    harness.ready("A");
    harness.ready("B");

    // The rectangle lies on the main screen, so B is sent an empty list, not a missing key. C was
    // never marked ready and must not be called at all.
    harness.layer->arrange("bento", "center", { { 100, 50, 300, 200 } });
    EXPECT_EQ(
        harness.page("A").argumentsOf(arrangeScript), arguments({ R"({"mode": "bento", "anchor": "center",
            "avoid": [{"x": 100, "y": 50, "width": 300, "height": 200}]})" }));
    EXPECT_EQ(harness.page("B").argumentsOf(arrangeScript),
        arguments({ R"({"mode": "bento", "anchor": "center", "avoid": []})" }));
    EXPECT_TRUE(harness.page("C").calls.empty());
}

TEST(DesktopLayerArrange, TheResultHoldsThePlacesReportedBeforeThePageAnsweredHoweverLate)
{
    ArrangeHarness arrangement;
    VirtualMainQueue& queue = arrangement.harness.stores.queue;
    RecordingWebPage& page = arrangement.harness.page("A");
    // Stays on for the whole test, so the answer comes only when the test gives it.
    page.holdsCalls = true;
    arrangement.layer().arrange("tidy", "left", {});
    ASSERT_EQ(page.heldCalls.size(), 1u);
    ASSERT_EQ(page.heldCalls[0].first, arrangeScript);
    arrangement.moved("Clock-jsx", 20, 20);
    // A page slow to answer: what it reported so far is saved a second later, the other copy at its place.
    queue.advance(DesktopLayer::arrangeResultDelay * 3);
    ASSERT_TRUE(arrangement.store().prefsFile().lastArrangeResult);
    EXPECT_EQ(
        arrangement.store().prefsFile().lastArrangeResult->at("Note-jsx").offsets.at("A"), *beforeAll[1]);

    arrangement.moved("Note-jsx", 30, 30); // after the second, still before the answer
    // The queue is not advanced between this answer and the checks, so the answer itself must save
    // the result, with the note at 30, 30.
    page.heldCalls.front().second(Json(2));
    ASSERT_TRUE(arrangement.store().prefsFile().lastArrangeResult);
    // A copy, so that it can be compared with the stored result after the drag below.
    WidgetStore::PrefsMap result = *arrangement.store().prefsFile().lastArrangeResult;
    EXPECT_EQ(result.at("Clock-jsx").offsets.at("A"), (WidgetOffset { 20, 20 }));
    EXPECT_EQ(result.at("Note-jsx").offsets.at("A"), (WidgetOffset { 30, 30 }));

    arrangement.moved("Note-jsx", 700, 700); // the user drags it after the arrangement
    // A save still waiting on the queue would run now and take the drag to 700, 700 for part of
    // the arrangement, and the next one would then miss that the user had moved something.
    queue.advance(DesktopLayer::arrangeResultDelay * 2);
    EXPECT_EQ(arrangement.store().prefsFile().lastArrangeResult, result);
    // And on disk.
    Json saved = parseJson(arrangement.harness.stores.savedText()).value();
    EXPECT_EQ(
        saved["lastArrangeResult"]["Note-jsx"]["offsets"]["A"], (Json { { "x", 30.0 }, { "y", 30.0 } }));
}

// An answer to an arrangement that a newer one followed does not save the newer's result early.
TEST(DesktopLayerArrange, AnAnswerToAnEarlierArrangementLeavesTheLaterToItsOwnAnswer)
{
    ArrangeHarness arrangement;
    RecordingWebPage& page = arrangement.harness.page("A");
    page.holdsCalls = true;
    arrangement.layer().arrange("tidy", "left", {});
    arrangement.moved("Clock-jsx", 20, 20);
    arrangement.layer().arrange("bento", "left", {});
    std::vector<WebPage::CallCompletion> answers;
    // Other scripts can be held as well, so the two arrange calls are picked out by their text, in
    // the order they were made.
    for (auto& [script, answer] : page.heldCalls) {
        if (script == arrangeScript)
            answers.push_back(std::move(answer));
    }
    ASSERT_EQ(answers.size(), 2u);
    // The clock is at 20, 20 at this moment. If this answer closed the later arrangement, that
    // place would be saved as its result, where the last check expects 600, 20.
    answers[0](Json(1));
    arrangement.moved("Clock-jsx", 600, 20);
    answers[1](Json(1));
    ASSERT_TRUE(arrangement.store().prefsFile().lastArrangeResult);
    EXPECT_EQ(arrangement.store().prefsFile().lastArrangeResult->at("Clock-jsx").offsets.at("A"),
        (WidgetOffset { 600, 20 }));
}

TEST(DesktopLayerArrange, PuttingASnapshotBackSavesOnceAndPushesOnceAfterAskingToAnimate)
{
    ArrangeHarness arrangement;
    arrangement.arrange(*firstResult[0], *firstResult[1]);
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);
    // Undo goes first and returns to the first result, so both rounds begin from the same layout
    // and the snapshot from before the first arrangement stays in force for the reset.
    for (bool reset : { false, true }) {
        SCOPED_TRACE(reset);
        arrangement.arrange(*secondResult[0], *secondResult[1]);
        // Counting starts after the arrangement, whose moves change the layout too; only the
        // putting back is measured.
        arrangement.harness.stores.resetCounts();
        RecordingWebPage& page = arrangement.harness.page("A");
        page.calls.clear();
        if (reset)
            arrangement.layer().resetToSavedPositions();
        else
            arrangement.layer().undoArrange();
        // Two copies change place but the store announces it once. Storing them one by one would
        // save and push a layout with only one of them back in place.
        EXPECT_EQ(arrangement.harness.stores.layoutChanges, 1);
        EXPECT_EQ(arrangement.harness.stores.posts, 1);
        // The request to animate applies to the layout that follows it, so it has to come before
        // the widgets are pushed.
        EXPECT_EQ(page.scripts(), (std::vector<std::string> { animateNextLayout, setWidgets }));
        EXPECT_EQ(page.calls[0].arguments, Json::object());
        // The document on disk holds the places put back: undo's from just before, reset's from before all.
        Json saved = parseJson(arrangement.harness.stores.savedText()).value();
        // Undo expects the note at 20, 300 and reset at 400, 10, so taking one source for the
        // other fails.
        WidgetOffset note = reset ? *beforeAll[1] : *firstResult[1];
        EXPECT_EQ(saved["widgets"]["Note-jsx"]["offsets"]["A"], (Json { { "x", note.x }, { "y", note.y } }));
    }
}

TEST(DesktopLayerArrange, ASecondArrangementWithinTheFirstsSecondKeepsTheLayoutBeforeTheFirstToResetTo)
{
    ArrangeHarness arrangement;
    arrangement.arrange(*firstResult[0], *firstResult[1]);
    // A quarter of the delay: the second arrangement begins before the first's delayed save would
    // be due, so it may not rely on that save to see that the layout is untouched.
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay / 4);
    arrangement.arrange(*secondResult[0], *secondResult[1]);
    arrangement.harness.stores.queue.advance(DesktopLayer::arrangeResultDelay);

    arrangement.layer().undoArrange();
    EXPECT_EQ(arrangement.places(), firstResult);
    arrangement.layer().resetToSavedPositions();
    EXPECT_EQ(arrangement.places(), beforeAll);
}

TEST(DesktopLayerArrange, UndoDoesNotBringBackACopyRemovedSinceTheArrangement)
{
    ArrangeHarness arrangement;
    WidgetStore& store = arrangement.store();
    // Made before the arrangement, so the layout held for undo includes this copy.
    std::string copyID = arrangement.harness.stores.duplicate(store, "Clock-jsx", {}).value().value();
    arrangement.harness.ready("A");
    arrangement.arrange(*firstResult[0], *firstResult[1]);
    store.removeFromDesktop(copyID);
    ASSERT_EQ(store.prefsFile().widgets.count(copyID), 0u);

    arrangement.layer().undoArrange();
    // Undo must change only copies that still have an entry. Writing the held layout back whole
    // would create the entry again, and with it the removed copy.
    EXPECT_EQ(store.prefsFile().widgets.count(copyID), 0u);
    EXPECT_EQ(arrangement.places(), beforeAll);
}

// Keeps the first answer.
class RecordingTask final : public SchemeTask {
public:
    explicit RecordingTask(std::string url)
        : m_url(std::move(url))
    {
    }
    const std::string& url() const override { return m_url; }
    // Takes the response over by move. A second one is dropped, so it cannot cover up a wrong
    // first answer.
    void respond(SchemeResponse response) override
    {
        if (!answer)
            answer = std::move(response);
    }

    // Stays empty until the task is answered, and an empty value equals no expected response, so a
    // request that is never answered fails the comparison.
    std::optional<SchemeResponse> answer;

private:
    std::string m_url;
};

TEST(DesktopLayer, EveryPageAnswersSymbolsAppIconsFileIconsAndUserPicturesWithTheLayersServices)
{
    LayerHarness harness;
    harness.icons.symbolicNames = { "starred-symbolic" };
    harness.icons.applications = { "org.example.Clock.desktop" };
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    // The picture is served with exactly these bytes, which the last case compares.
    writeText(harness.stores.temporary.path() / "still.gif", "GIF89a picture bytes");
    harness.startLayer();

    struct Case {
        std::string url;
        SchemeResponse expected;
    };
    const std::string picture = (harness.stores.temporary.path() / "still.gif").native();
    // The fake icon service answers with text naming the kind, the name and the size it was asked
    // for, so the body shows what the address was turned into: size=20 becomes 40, and no size
    // becomes 32. Icons may be cached for 86400 s, while the user's picture is sent with no-store.
    const std::vector<Case> cases {
        { "zembrio://app/symbol/star.fill.png?size=20",
            { 200, "image/png", "max-age=86400", "symbolic starred-symbolic 40" } },
        { "zembrio://app/appicon/org.example.Clock.png",
            { 200, "image/png", "max-age=86400", "application org.example.Clock.desktop 32" } },
        { "zembrio://app/fileicon.png?path=" + picture,
            { 200, "image/png", "max-age=86400", "file " + picture + " 32" } },
        { "zembrio://app/userimage?path=" + picture,
            { 200, "image/gif", "no-store", "GIF89a picture bytes" } },
    };
    for (const std::string key : { "A", "B" }) {
        for (const Case& testCase : cases) {
            auto task = std::make_shared<RecordingTask>(testCase.url);
            harness.window(key).handlers().answer(task);
            // Advancing by nothing runs what is due at the current time, so answers handed over
            // through the queue arrive before the comparison.
            harness.stores.queue.advance(0);
            EXPECT_EQ(task->answer, testCase.expected) << key << " " << testCase.url;
        }
    }
}

TEST(DesktopLayerDeathTest, ALayerMadeWithoutItsPicturesEndsTheProcessAndSaysWhy)
{
    LayerHarness harness;
    WidgetStore& store = harness.makeStore({});
    // The construction sits in a lambda because EXPECT_DEATH is a macro and would split its
    // argument at the commas inside the braces. The check also runs it in a child process, so the
    // test program itself goes on.
    auto make = [&] {
        DesktopLayer layer(store,
            DesktopServices { harness.stores.queue, harness.fakes.platform(),
                BridgeServices { harness.hub, harness.network, harness.shell, harness.workspace,
                    harness.fetches, harness.fetcher, harness.stores.queue },
                "/nonexistent/runtime", SchemePictures {}, nullptr, harness.stores.notifications });
    };
    // The text is matched as a pattern against what the dying process writes to its error output.
    EXPECT_DEATH(make(), "the desktop pages were made without their icon and picture services");
}

// Two screens, the text-capture widget on one and a clock on the other, both pages reading "textCapture" from
// the real hub and source: the history is pushed and read only on the text-capture widget's page, and moves
// with the copy at once.
TEST(DesktopLayer, OnlyThePageShowingTheTextCaptureWidgetReadsTheCapturedText)
{
    // Has a queue of its own, separate from the harness's, so the hub's work and the layer's work
    // are run separately below.
    TextCaptureFixture capture;
    capture.widget.placed = true;
    capture.captureText({ "Hello world" });
    std::vector<std::unique_ptr<SystemProvider>> providers;
    // The controller moves into the provider, so the fixture no longer owns it after this.
    providers.push_back(std::make_unique<TextCaptureProvider>(std::move(capture.controller)));
    SourceHub hub(capture.queue, std::move(providers));

    LayerHarness harness;
    // Set before the layer starts, so that both pages are made with the real hub. The hub is
    // declared before the harness and therefore outlives the layer that uses it.
    harness.pageHub = &hub;
    harness.fakes.screens.screens = { screen("A"), screen("B", 1920) };
    WidgetStore& store = harness.makeStore({ "Clock.jsx", "text-capture.widget/index.jsx" });
    std::string textCapture;
    // The copy's identifier is given by the store, so it is looked up through the widget's folder
    // instead of being written out.
    for (const Widget& widget : store.widgets()) {
        if (widget.topLevelItem() == TextCaptureWidget::folderName)
            textCapture = store.copies(widget).at(0).id;
    }
    ASSERT_FALSE(textCapture.empty());
    // The capture side is told the same identifier that the store uses; the two have to agree for
    // the page showing this copy to be recognised.
    capture.widget.copies = { textCapture };
    // Moves the clock to B and leaves the text-capture copy on A, so each page shows exactly one
    // widget.
    store.updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.screen = ScreenChoice::display("B"); });
    harness.startLayer();
    for (const char* key : { "A", "B" }) {
        harness.ready(key);
        // Both pages subscribe in the same way, so what B does not receive is held back because of
        // the widgets it shows and not for want of a subscription.
        harness.window(key).post(
            Json::parse(R"({"type": "system.subscriptions", "sources": {"textCapture": null}})"));
    }
    capture.queue.runPending();
    ASSERT_EQ(
        entryIDs(harness.page("A").argumentsOf(setWidgets).back()), std::vector<std::string> { textCapture });
    ASSERT_EQ(
        entryIDs(harness.page("B").argumentsOf(setWidgets).back()), std::vector<std::string> { "Clock-jsx" });

    // Looks only at the latest push. No push, or one without this source, gives a null value,
    // which the object checks below turn into a failure.
    auto pushed = [&](const char* key) {
        auto pushes = harness.page(key).argumentsDeliveredTo("zembrio.system.receiveAll");
        return pushes.empty() ? Json() : pushes.back().value("textCapture", Json());
    };
    // Asks directly and gets the reply from post() itself. This path has to hold the text back
    // just as the pushes do, or a page could simply ask for what it was not sent.
    auto read = [&](const char* key) {
        auto reply = harness.window(key).post(Json { { "type", "system.get" }, { "source", "textCapture" } });
        return reply && reply->value ? reply->value->value("data", Json()) : Json();
    };
    // The history has one entry on both paths, so the text is neither missing nor doubled.
    for (const Json& payload : { pushed("A"), read("A") }) {
        ASSERT_TRUE(payload.is_object());
        ASSERT_EQ(payload["history"].size(), 1u);
        EXPECT_EQ(payload["history"][0]["text"], "Hello world");
    }
    for (const Json& payload : { pushed("B"), read("B") }) {
        ASSERT_TRUE(payload.is_object());
        EXPECT_TRUE(payload["history"].is_null()) << payload;
        EXPECT_EQ(payload["access"], "granted"); // the rest is no secret
    }

    // Moves the copy to the other screen while both pages are open and subscribed.
    store.updatePrefs(textCapture, [](WidgetPrefs& prefs) { prefs.screen = ScreenChoice::display("B"); });
    // Only the layer's queue is advanced; the capture queue is not run again, so the new pushes
    // may not wait for it.
    harness.stores.queue.advance(0.3);
    ASSERT_EQ(entryIDs(harness.page("B").argumentsOf(setWidgets).back()),
        (std::vector<std::string> { "Clock-jsx", textCapture }));
    // The latest push to A held the text before the move. Null here means that a newer push has
    // taken it back from the page that lost the widget.
    EXPECT_TRUE(pushed("A")["history"].is_null());
    EXPECT_TRUE(read("A")["history"].is_null());
    // B did not subscribe again, so its existing subscription must start to carry the history once
    // the copy is on its page.
    EXPECT_EQ(pushed("B")["history"][0]["text"], "Hello world");
    EXPECT_EQ(read("B")["history"][0]["text"], "Hello world");
}

} // namespace
} // namespace zembrio::testing
