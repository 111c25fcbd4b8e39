// One screen's desktop page: the ready sequence, calls dropped before "ready", the page's own messages,
// hiding under other windows, a web process that ends or stops answering, and the rules for repeated values.
#include "DesktopTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace zembrio::testing {
namespace {

// Parses each text so that expected calls are compared as JSON values, where spacing and key order
// in the text don't matter. The order of the list does matter: it stands for the order in which
// the page got the calls.
std::vector<Json> arguments(std::initializer_list<const char*> texts)
{
    std::vector<Json> parsed;
    for (const char* text : texts)
        parsed.push_back(Json::parse(text));
    return parsed;
}

// The harness has one screen, "A", of 1920 by 1080 with its work area starting at y 30, which
// gives the page height of 1080 - 30 = 1050 expected below.
TEST(DesktopWindowController, TheReadySequenceSendsTheWholeStateInOrder)
{
    LayerHarness harness;
    harness.makeStore({});
    harness.startLayer();
    RecordingWebPage& page = harness.page("A");
    EXPECT_TRUE(page.calls.empty()); // nothing reaches a page before "ready"

    harness.ready("A");
    // The whole list is compared, so an added, missing or swapped call fails here. The indexes
    // into page.calls below rest on this order: 0 is the size, 2 the roots, 3 the widgets.
    EXPECT_EQ(page.scripts(),
        (std::vector<std::string> { "window.zembrio.setPageSize(size)",
            "window.zembrio.setDragEnabled(enabled)", "window.zembrio.setRoots(roots)",
            "window.zembrio.setWidgets(widgets)" }));
    // The widget frame, below the menu bar.
    EXPECT_EQ(page.calls[0].arguments, Json::parse(R"({"size": {"width": 1920, "height": 1050}})"));
    EXPECT_EQ(page.calls[2].arguments["roots"]["widgets"], harness.stores.widgetsFolder.string());
    EXPECT_EQ(page.calls[2].arguments["roots"]["community"], harness.stores.communityFolder.string());
    EXPECT_EQ(page.calls[3].arguments, Json::parse(R"({"widgets": []})")); // a screen without widgets
    // Reading back() needs at least one entry, so the hub must have been given this page's
    // subscriptions, as an empty set, even though the page asked for nothing.
    EXPECT_EQ(harness.hub.history.back(), SystemHub::Subscriptions {});
}

// Four states are moved away from their defaults first: hidden, low power, wallpaper tint and
// paused. Each must then add one call after the four basic ones when a fresh process reports
// ready.
TEST(DesktopWindowController, AReadySequenceAfterTheProcessEndedSendsOnlyTheStatesThatDifferFromTheDefaults)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    harness.ready("A");
    harness.fakes.stack.fullyCovered.insert(harness.window("A").id);
    harness.fakes.stack.stackChanged.emit();
    // Being covered is not enough to hide the page; the cover has to last for the whole delay, so
    // the clock must move before the hidden state exists.
    harness.stores.queue.advance(DesktopWindowController::hideDelay);
    harness.fakes.session.send(SessionEvent::ScreensDidSleep);
    harness.fakes.session.lowPower = true;
    harness.controller("A").setWallpaperTint("#102030");
    harness.window("A").post(Json::parse(R"({"type": "system.subscriptions", "sources": {"cpu": 2000}})"));

    RecordingWebPage& page = harness.page("A");
    // Drops the calls of the first load, so that scripts() below holds the second ready sequence
    // alone.
    page.calls.clear();
    harness.window("A").endProcess();
    EXPECT_FALSE(harness.controller("A").isReady());
    // One load came from starting the layer, the second from the controller answering the end of
    // the process.
    EXPECT_EQ(page.loads.size(), 2u);
    EXPECT_EQ(harness.hub.history.back(), SystemHub::Subscriptions {});
    harness.controller("A").setLowPower(true); // dropped: not ready
    EXPECT_TRUE(page.calls.empty());

    harness.ready("A");
    EXPECT_EQ(page.scripts(),
        (std::vector<std::string> { "window.zembrio.setPageSize(size)",
            "window.zembrio.setDragEnabled(enabled)", "window.zembrio.setRoots(roots)",
            "window.zembrio.setWidgets(widgets)", "window.zembrio.setHidden(hidden)",
            "window.zembrio.setLowPower(value)", "window.zembrio.setWallpaperTint(color)",
            "window.zembrio.setPaused(paused)" }));
    // Index 3 is still the widget list, since the extra states come after the basic calls; the
    // tint is the third extra, at index 6.
    EXPECT_EQ(page.calls[3].arguments["widgets"].size(), 1u);
    EXPECT_EQ(page.calls[6].arguments, Json::parse(R"({"color": "#102030"})"));

    // Uncovered and awake again: the next sequence has none of the four.
    harness.fakes.stack.fullyCovered.clear();
    harness.fakes.stack.stackChanged.emit();
    harness.fakes.session.send(SessionEvent::ScreensDidWake);
    harness.fakes.session.lowPower = false;
    harness.controller("A").setWallpaperTint(std::nullopt);
    // The changes just made reach a page that is still ready and may send calls of their own.
    // Clearing after them leaves only the next sequence to be counted.
    page.calls.clear();
    harness.window("A").endProcess();
    harness.ready("A");
    // Four is the basic sequence alone. The controller itself was last told low power is on, so
    // the missing call shows that the sequence follows the session's flag, which is off again.
    EXPECT_EQ(page.calls.size(), 4u);
}

// The page is drawn as far right and down as its widgets and dock tabs reach, plus a margin, in whole steps
// and within the window; whole while a widget is moved or resized, before the first layout and after a
// reload.
TEST(DesktopWindowController, ThePageIsDrawnAsFarAsItsWidgetsReach)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    FakeDesktopWindow& window = harness.window("A");
    using Size = std::pair<double, double>;
    // The window covers the widget frame, not the monitor, so its whole height is 1050 and not
    // 1080.
    const Size whole { 1920, 1050 };
    EXPECT_EQ(window.drawnSize, whole);
    harness.ready("A");
    EXPECT_EQ(window.drawnSize, whole);

    // The steps run in order on one page and build on each other: dock tabs keep the rectangles of
    // the last "rects" message, and the end of a drag goes back to the size from before it.
    struct Case {
        const char* message;
        Size drawn;
    };
    // The sizes fit a margin of 48 and steps of 64. For the two widgets, 600 + 100 + 48 = 748 goes
    // up to 768, and 500 + 100 + 48 = 648 up to 704. The dock tab ends at 1920, so with the margin
    // it passes the edge and is held to 1920, while its bottom, 260 + 48 = 308, leaves the height
    // at 704. With no widget the margin alone gives one step, 64.
    const Case cases[] = {
        // 300 + 48 rounded up to 384; 100 + 48 to 192
        { R"({"type": "rects", "rects": [{"x": 20, "y": 30, "width": 280, "height": 70}]})", { 384, 192 } },
        // the farthest of two, and a dock tab at the right edge
        { R"({"type": "rects", "rects": [{"x": 20, "y": 30, "width": 280, "height": 70},
              {"x": 600, "y": 500, "width": 100, "height": 100}]})",
            { 768, 704 } },
        { R"({"type": "dockTabs", "rects": [{"x": 1900, "y": 200, "width": 20, "height": 60}]})",
            { 1920, 704 } },
        { R"({"type": "dockTabs", "rects": []})", { 768, 704 } },
        { R"({"type": "dragging", "active": true})", whole },
        { R"({"type": "dragging", "active": false})", { 768, 704 } },
        { R"({"type": "dragging", "active": true, "gesture": "resize"})", whole },
        { R"({"type": "dragging", "active": false, "gesture": "resize"})", { 768, 704 } },
        // beyond the window, and no widget at all
        { R"({"type": "rects", "rects": [{"x": 1800, "y": 1000, "width": 400, "height": 400}]})", whole },
        { R"({"type": "rects", "rects": []})", { 64, 64 } },
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.message);
        window.post(Json::parse(step.message));
        EXPECT_EQ(window.drawnSize, step.drawn);
    }
    // The last step left the page at 64 by 64, so the full size afterwards can come only from the
    // reload. No set of ids means the whole page, whose layout is then unknown until it reports
    // again.
    harness.controller("A").reload(std::nullopt);
    EXPECT_EQ(window.drawnSize, whole);
}

// A store change made before "ready" sends nothing by itself. It must not be lost either: the
// ready sequence reads the current placements and carries it.
TEST(DesktopWindowController, PlacementsGivenWhileLoadingArriveRightAfterReady)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    harness.store().setColor("accent", "#FF0000", "Clock-jsx");
    RecordingWebPage& page = harness.page("A");
    EXPECT_TRUE(page.calls.empty());
    harness.ready("A");
    auto pushed = page.argumentsOf("window.zembrio.setWidgets(widgets)");
    // Exactly one push: the early change is part of the sequence's own widget list and is not
    // replayed as a second one.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]["widgets"][0]["colors"]["accent"], "#FF0000");
}

// The two halves test the wait from both sides: a cover that ends early must not hide the page,
// and a second stack event during a lasting cover must not delay the hiding.
TEST(DesktopWindowController, CoveredForLessThanTheDelayNeverHidesThePage)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    FakeDesktopWindow& window = harness.window("A");
    RecordingWebPage& page = harness.page("A");

    harness.fakes.stack.fullyCovered.insert(window.id);
    harness.fakes.stack.stackChanged.emit();
    harness.stores.queue.advance(1);
    harness.fakes.stack.stackChanged.emit(); // still covered: the wait goes on, it does not start again
    harness.fakes.stack.fullyCovered.clear();
    harness.stores.queue.advance(0.4);
    // Clearing the fake's set tells nobody; the controller looks at the stack again when this
    // signal comes. The long advance after it would let a wait that was not called off run out.
    harness.fakes.stack.stackChanged.emit(); // shows again before the wait ended
    harness.stores.queue.advance(5);
    EXPECT_TRUE(page.argumentsOf("window.zembrio.setHidden(hidden)").empty());
    EXPECT_TRUE(harness.controller("A").isVisible());

    harness.fakes.stack.fullyCovered.insert(window.id);
    harness.fakes.stack.stackChanged.emit();
    harness.stores.queue.advance(0.5);
    harness.fakes.stack.stackChanged.emit();
    // This makes 1.5 seconds of cover in all, but just 1 since the second event. The first half
    // showed that 1 second is too short to hide the page, so a wait started again at 0.5 would
    // fail here.
    harness.stores.queue.advance(1);
    EXPECT_EQ(page.argumentsOf("window.zembrio.setHidden(hidden)"), arguments({ R"({"hidden": true})" }));
}

// A push of the hub reaches the page as one delivery of all its payloads, and no script call, only while the
// page is ready.
TEST(DesktopWindowController, APushOfTheHubIsOneDeliveryIntoThePage)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    harness.window("A").post(
        Json::parse(R"({"type": "system.subscriptions", "sources": {"cpu": 1000, "memory": 1000}})"));
    // The hub holds its clients weakly, so the pointer has to be locked before use. Holding it
    // here also keeps the client alive for the push after the process has ended.
    std::shared_ptr<SystemClient> client = harness.hub.clients.back().lock();
    ASSERT_TRUE(client);
    const Json payloads
        = Json::parse(R"({"cpu": {"usage": 19.4, "cores": [{"usage": 16}]}, "memory": {"used": 1}})");
    RecordingWebPage& page = harness.page("A");
    // Removes the ready sequence, so that an empty call list after the push proves that the push
    // ran no script.
    page.calls.clear();
    client->pushSystem(payloads);
    EXPECT_EQ(page.argumentsDeliveredTo("zembrio.system.receiveAll"), std::vector<Json> { payloads });
    EXPECT_TRUE(page.calls.empty());

    harness.window("A").endProcess();
    client->pushSystem(payloads); // dropped: not ready
    // The count of one is the first delivery; the second push left no trace and is not queued for
    // the next load.
    EXPECT_EQ(page.deliveries.size(), 1u);
}

TEST(DesktopWindowController, AHiddenPageKeepsItsSubscriptionRequestUntilItShowsAgain)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    FakeDesktopWindow& window = harness.window("A");
    harness.window("A").post(Json::parse(R"({"type": "system.subscriptions", "sources": {"cpu": 2000}})"));
    // The interval reaches the hub divided by a thousand: 2000 in the page's message becomes 2.0.
    EXPECT_EQ(harness.hub.history.back(), (SystemHub::Subscriptions { { "cpu", 2.0 } }));

    harness.fakes.stack.fullyCovered.insert(window.id);
    harness.fakes.stack.stackChanged.emit();
    harness.stores.queue.advance(DesktopWindowController::hideDelay);
    // Hiding replaces the subscriptions with an empty set, so the hub has nothing to fetch for a
    // page nobody sees.
    EXPECT_EQ(harness.hub.history.back(), SystemHub::Subscriptions {});

    std::size_t calls = harness.hub.history.size();
    harness.window("A").post(Json::parse(R"({"type": "system.subscriptions", "sources": {"memory": null}})"));
    EXPECT_EQ(harness.hub.history.size(), calls); // kept, not subscribed

    harness.fakes.stack.fullyCovered.clear();
    harness.fakes.stack.stackChanged.emit();
    // The request made while hidden has replaced the earlier one, so "cpu" does not come back. A
    // null interval becomes an empty optional, and the source is still subscribed.
    EXPECT_EQ(harness.hub.history.back(), (SystemHub::Subscriptions { { "memory", std::nullopt } }));
    EXPECT_EQ(harness.page("A").argumentsOf("window.zembrio.setHidden(hidden)"),
        arguments({ R"({"hidden": true})", R"({"hidden": false})" }));
}

// No stack signal is sent in this test, so the cover can be noticed only by the check the
// controller makes on its own timer.
TEST(DesktopWindowController, TheFirstCoverCheckComesTwoSecondsAfterTheWindowIsMade)
{
    LayerHarness harness;
    harness.makeLayer();
    // Set between making and starting the layer, because the window does not exist yet. The number
    // has to match the id the fake gives its first window.
    harness.fakes.stack.fullyCovered.insert(101); // the first window made
    harness.layer->start();
    harness.ready("A");
    // Both waits are needed one after the other: the first check merely finds the window covered,
    // and the usual hide delay starts from there.
    harness.stores.queue.advance(
        DesktopWindowController::firstCoverCheckDelay + DesktopWindowController::hideDelay);
    EXPECT_FALSE(harness.controller("A").isVisible());
}

// Drag and tint send a call only when the value changes, while paused is sent each time it is set,
// even when it is the same.
TEST(DesktopWindowController, RepeatedValues)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    DesktopWindowController& controller = harness.controller("A");
    RecordingWebPage& page = harness.page("A");
    page.calls.clear();

    controller.setDragEnabled(true); // the store's interaction already enabled it
    EXPECT_TRUE(page.argumentsOf("window.zembrio.setDragEnabled(enabled)").empty());
    controller.setDragEnabled(false);
    EXPECT_EQ(
        page.argumentsOf("window.zembrio.setDragEnabled(enabled)"), arguments({ R"({"enabled": false})" }));

    // Two equal values give two calls, so a filter for repeated values must not be added to
    // setPaused without changing this rule.
    controller.setPaused(false);
    controller.setPaused(false);
    EXPECT_EQ(page.argumentsOf("window.zembrio.setPaused(paused)").size(), 2u);

    controller.setWallpaperTint(std::nullopt); // absent twice
    controller.setWallpaperTint("#AABBCC");
    controller.setWallpaperTint("#AABBCC");
    controller.setWallpaperTint(std::nullopt);
    // Four settings give two calls: the absent tint at the start and the repeated colour are
    // skipped. Taking the colour away is a change and is sent as null, which tells the page to
    // drop it.
    EXPECT_EQ(page.argumentsOf("window.zembrio.setWallpaperTint(color)"),
        arguments({ R"({"color": "#AABBCC"})", R"({"color": null})" }));
}

TEST(DesktopWindowController, AFailedCallIsLoggedWithItsScript)
{
    LayerHarness harness;
    harness.startLayer();
    harness.ready("A");
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    // Set after "ready", so the calls of the ready sequence succeed and the log holds the one line
    // of resetPosition.
    harness.page("A").failure = "TypeError: window.zembrio.resetPosition is not a function";
    harness.controller("A").resetPosition("Clock-jsx");
    // The sink refers to the local list, so it has to be removed before the list goes out of
    // scope.
    setLogSink({});
    EXPECT_EQ(lines,
        std::vector<std::string> { "[Zembrio] runtime call failed: window.zembrio.resetPosition(id): "
                                   "TypeError: window.zembrio.resetPosition is not a function" });
}

// Unlike resetPosition, a failed arrange is not logged; the caller learns of it by an answer of 0.
TEST(DesktopWindowController, ArrangeSendsTheRectanglesAndGivesTheAnswersWholeNumberWithoutLogging)
{
    struct Case {
        const char* answer;
        std::optional<std::string> failure;
        int expected;
    };
    // A fraction is cut off, so 2.9 gives 2. A number outside the range of int is held at its
    // limit, so -1e12 gives the smallest int. Text is not converted, even "7", and a failure
    // outweighs the answer 4 that stands beside it.
    const Case cases[] = {
        { "3", std::nullopt, 3 },
        { "2.9", std::nullopt, 2 },
        { "-1e12", std::nullopt, std::numeric_limits<int>::min() },
        { "\"7\"", std::nullopt, 0 },
        { "null", std::nullopt, 0 },
        { "4", "TypeError: window.zembrio.arrange is not a function", 0 },
    };
    // Each case has its own harness, so the page holds exactly one arrange call when its arguments
    // are compared.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.answer);
        LayerHarness harness;
        harness.startLayer();
        harness.ready("A");
        RecordingWebPage& page = harness.page("A");
        page.answer = Json::parse(testCase.answer);
        page.failure = testCase.failure;
        std::vector<std::string> lines;
        setLogSink([&](const std::string& line) { lines.push_back(line); });
        // Starts empty to tell a callback that never ran from one that answered 0.
        std::optional<int> answered;
        harness.controller("A").arrange(
            "bento", "right", { { 10, 20, 300, 200.5 } }, [&](int answer) { answered = answer; });
        setLogSink({});
        EXPECT_EQ(answered, testCase.expected);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(page.argumentsOf("return await window.zembrio.arrange(mode, anchor, avoid)"),
            arguments({ R"({"mode": "bento", "anchor": "right",
                "avoid": [{"x": 10, "y": 20, "width": 300, "height": 200.5}]})" }));
    }
}

TEST(DesktopWindowController, APageThatIsNotReadyIsNotAskedToArrangeAndAnswersNoughtAtOnce)
{
    LayerHarness harness;
    harness.startLayer();
    std::optional<int> answered;
    harness.controller("A").arrange("tidy", "left", {}, [&](int answer) { answered = answer; });
    // An empty optional is not equal to 0, so this also proves that the callback ran, and before
    // any time passed on the virtual clock. A caller waiting for the count is never left without
    // an answer here.
    EXPECT_EQ(answered, 0);
    EXPECT_TRUE(harness.page("A").calls.empty());
}

TEST(DesktopWindowController, MessagesFromAnotherFrameNeverReachTheController)
{
    LayerHarness harness;
    harness.startLayer();
    // The message has the same type as the one ready() posts; what differs is the frame identity
    // given with it.
    auto reply = harness.window("A").post(
        R"({"type": "ready"})", FrameIdentity { false, "zembrio://app/runtime/index.html" });
    EXPECT_FALSE(harness.controller("A").isReady());
    ASSERT_TRUE(reply);
    // The refused message is answered with an error instead of being dropped in silence, so its
    // sender can tell.
    EXPECT_TRUE(reply->error);
}

TEST(DesktopWindowController, StagingHidesAndShowsTheWindow)
{
    LayerHarness harness;
    harness.startLayer();
    // Staging changes the opacity of the existing window, so the page behind it is not made again.
    // Both the animated and the direct change are expected at their final value without moving the
    // clock.
    harness.layer->setStaged(Staged::Yes, Animated::No);
    EXPECT_EQ(harness.window("A").opacity, 0);
    harness.layer->setStaged(Staged::No, Animated::Yes);
    EXPECT_EQ(harness.window("A").opacity, 1);
}

// The entries of the page's last "setWidgets", by copy id.
std::map<std::string, Json> lastEntries(const RecordingWebPage& page)
{
    // Each push carries the full list of widgets, so the last one alone describes what the page
    // shows. The map is empty if nothing was pushed.
    std::map<std::string, Json> entries;
    auto pushed = page.argumentsOf("window.zembrio.setWidgets(widgets)");
    if (pushed.empty())
        return entries;
    for (const Json& entry : pushed.back()["widgets"])
        entries[entry["id"].get<std::string>()] = entry;
    return entries;
}

// The page stops answering, and stays so for the whole wait.
void hang(LayerHarness& harness)
{
    // Stands for the report and the wait only. The end of the process is not part of it: callers
    // follow with endProcess(), which is what makes the controller load the page again.
    harness.window("A").report(PageResponsiveness::Unresponsive);
    harness.stores.queue.advance(DesktopWindowController::hangTimeout);
}

TEST(DesktopWindowController, APageThatStopsAnsweringIsCheckedOnATimerAndEndedAfterTheWait)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    harness.ready("A");
    RecordingWebPage& page = harness.page("A");
    harness.stores.queue.advance(DesktopWindowController::responsivenessCheckInterval * 3);
    // Three intervals give three checks, so the timer repeats and does not stop after its first
    // run.
    EXPECT_EQ(page.responsivenessChecks, 3);

    // Answering again within the wait ends nothing.
    harness.window("A").report(PageResponsiveness::Unresponsive);
    harness.stores.queue.advance(DesktopWindowController::hangTimeout - 0.5);
    harness.window("A").report(PageResponsiveness::Responsive);
    // Twice the timeout is far more than the half second that was left, so a wait that had
    // survived the good report would end the process here.
    harness.stores.queue.advance(DesktopWindowController::hangTimeout * 2);
    EXPECT_EQ(page.terminations, 0);
    EXPECT_TRUE(harness.controller("A").isReady());

    hang(harness);
    EXPECT_EQ(page.terminations, 1);
    // The page counts as not ready from the moment it is ended, before the end of its process is
    // reported. The second load follows that report.
    EXPECT_FALSE(harness.controller("A").isReady());
    harness.window("A").endProcess();
    EXPECT_EQ(page.loads.size(), 2u);
}

TEST(DesktopWindowController, AnActionNamesTheWidgetOfACopyThePageShowsAndNoOther)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    harness.ready("A");
    for (const char* copy : { "Clock-jsx", "Elsewhere-jsx" })
        harness.window("A").post(Json { { "type", "system.action" }, { "source", "photos" },
            { "action", "requestAccess" }, { "copy", copy } });
    // The caller is given the widget's name, "Clock", and not the copy id from the message. A copy
    // the page does not show leaves the name empty, yet the action still reaches the hub.
    EXPECT_EQ(harness.hub.askers, (std::vector<std::string> { "Clock", "" }));
}

TEST(DesktopWindowController, APageOfSeveralWidgetsNamesNone)
{
    // Any widget of the page could send another's copy id, so no name is trusted.
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx", "Notes.jsx" });
    harness.startLayer();
    harness.ready("A");
    harness.window("A").post(Json { { "type", "system.action" }, { "source", "photos" },
        { "action", "requestAccess" }, { "copy", "Clock-jsx" } });
    // The copy id is valid and on this page; the second widget is the one difference from the test
    // before, and it is enough to leave the name out.
    EXPECT_EQ(harness.hub.askers, (std::vector<std::string> { "" }));
}

TEST(DesktopWindowController, TheWidgetThatHungThePageIsShownPausedUntilItsFileChanges)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx", "Loop.jsx" });
    harness.startLayer();
    harness.ready("A");
    RecordingWebPage& page = harness.page("A");
    // Both widgets report that they run, and the later report counts: the page hung after
    // "Loop-jsx" began, so that copy is blamed and Clock stays free.
    harness.window("A").post(Json::parse(R"({"type": "running", "widget": "Clock-jsx"})"));
    harness.window("A").post(Json::parse(R"({"type": "running", "widget": "Loop-jsx"})"));
    hang(harness);
    ASSERT_EQ(page.terminations, 1);
    harness.window("A").endProcess();
    // The stopped set outlives the process, which is what lets the next ready sequence keep the
    // widget from hanging the new page.
    EXPECT_EQ(harness.controller("A").stoppedWidgets(), std::set<std::string> { "Loop-jsx" });

    harness.ready("A");
    auto entries = lastEntries(page);
    // The entry's "stopped" value is the widget's name, while the controller's set above holds
    // copy ids.
    EXPECT_EQ(entries["Loop-jsx"]["stopped"], "Loop");
    EXPECT_FALSE(entries["Clock-jsx"].contains("stopped"));

    // Another widget's file changing runs nothing again; its own does.
    harness.controller("A").reload(std::set<std::string> { "Clock-jsx" });
    EXPECT_EQ(lastEntries(page)["Loop-jsx"]["stopped"], "Loop");
    harness.controller("A").reload(std::set<std::string> { "Loop-jsx" });
    EXPECT_FALSE(lastEntries(page)["Loop-jsx"].contains("stopped"));
    // Releasing the widget takes two things: a widget list without the mark, and a reload call for
    // that id so the changed file runs.
    EXPECT_EQ(page.argumentsOf("window.zembrio.reload(ids)").back(), Json::parse(R"({"ids": ["Loop-jsx"]})"));
    EXPECT_TRUE(harness.controller("A").stoppedWidgets().empty());
}

TEST(DesktopWindowController, AHangThatNamesNoWidgetReloadsThreeTimesAMinuteThenStaysStopped)
{
    LayerHarness harness;
    harness.makeStore({ "Clock.jsx" });
    harness.startLayer();
    RecordingWebPage& page = harness.page("A");
    std::vector<std::string> lines;
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    // Named before the reload (a name holds for one load only), and a widget the page does not show.
    harness.ready("A");
    // Both names given here must be ignored, or the hang would stop one widget instead of counting
    // against the page: this one belongs to an earlier load, and the later one is not on the page.
    harness.window("A").post(Json::parse(R"({"type": "running", "widget": "Clock-jsx"})"));
    harness.window("A").endProcess();
    harness.ready("A");
    harness.window("A").post(Json::parse(R"({"type": "running", "widget": "Elsewhere-jsx"})"));
    for (int hangs = 1; hangs <= 3; ++hangs) {
        hang(harness);
        harness.window("A").endProcess();
        EXPECT_EQ(page.terminations, hangs);
        // Two loads happened before the loop, the start and the reload after the process ended on
        // its own. Each hang adds one, up to 5. That first ending was no hang and uses up none of
        // the three reloads.
        EXPECT_EQ(page.loads.size(), 2u + hangs);
        EXPECT_FALSE(harness.controller("A").isStopped());
    }
    hang(harness);
    harness.window("A").endProcess();
    setLogSink({});
    EXPECT_EQ(page.terminations, 4);
    // The fourth hang still ends the process, but no load follows, so the count stays at 5.
    EXPECT_EQ(page.loads.size(), 5u);
    EXPECT_TRUE(harness.controller("A").isStopped());
    EXPECT_TRUE(harness.controller("A").stoppedWidgets().empty());
    EXPECT_EQ(lines,
        std::vector<std::string> { "[Zembrio] [A] the widget page stopped responding 4 times in a minute and "
                                   "stays paused until a widget file changes." });

    // Stopped: no more checks and no more reloads, until a widget file changes.
    int checks = page.responsivenessChecks;
    // Two minutes is longer than the span in which hangs are counted, so the passing of time alone
    // must not bring the page back.
    harness.stores.queue.advance(120);
    EXPECT_EQ(page.responsivenessChecks, checks);
    harness.controller("A").reload(std::set<std::string> { "Clock-jsx" });
    EXPECT_FALSE(harness.controller("A").isStopped());
    // Although one id is named, the page is loaded whole, since no running page is left that could
    // reload a single widget.
    EXPECT_EQ(page.loads.size(), 6u);
    harness.stores.queue.advance(DesktopWindowController::responsivenessCheckInterval);
    EXPECT_EQ(page.responsivenessChecks, checks + 1);
}

// The page never says "ready" here, so a page that hangs while loading is ended and loaded again
// as well.
TEST(DesktopWindowController, UnnamedHangsFurtherApartThanAMinuteAlwaysReload)
{
    LayerHarness harness;
    harness.startLayer();
    RecordingWebPage& page = harness.page("A");
    for (int hangs = 1; hangs <= 6; ++hangs) {
        hang(harness);
        harness.window("A").endProcess();
        // Each round lasts the hang timeout plus 20 seconds. The fourth hang thus comes three
        // rounds, more than 60 seconds, after the first, which no longer counts by then, so the
        // limit is not passed in any of the six rounds.
        harness.stores.queue.advance(20);
    }
    EXPECT_EQ(page.terminations, 6);
    EXPECT_FALSE(harness.controller("A").isStopped());
}

} // namespace
} // namespace zembrio::testing
