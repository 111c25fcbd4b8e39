// The notch page against a runtime page simulated here: widgets fitted and centred in their frames converge;
// one that moves itself whenever it is moved gets at most the correction limit; the fit scale's worked
// numbers; "resized" only for the page's own copies with sane numbers; calls that fail are logged without
// their arguments.
#include "Desktop/NotchPage.h"

#include "NotchTestSupport.h"
#include "Support/Log.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// What the runtime page does with "setWidgets" and the measuring script: it draws each widget at a spot of
// its own, moved by its offset and scaled by its scale, and reports its layout size. A restless widget moves
// away from every offset it is given.
class SimulatedRuntimePage final : public WebPage {
public:
    // The layout is the size at scale 1 and the spot is where the widget lands with no offset. The
    // test page starts from a spot other than 0, 0, so centring always has something to correct.
    struct Widget {
        NotchExtent layout { 300, 100 };
        ScreenPoint spot { 7, 3 };
        bool restless { false };
    };

    void load(const std::string&) override { }
    // Each call completes before it returns, so a whole chain of pushing, measuring and correcting
    // runs inside the call that began it. The tests can therefore check results without waiting.
    void callAsyncFunction(
        const std::string& script, const Json& arguments, CallCompletion completion) override
    {
        scripts.push_back(script);
        if (script == "window.zembrio.setWidgets(widgets)")
            entries = arguments.at("widgets");
        Json answer = nullptr;
        if (script == NotchPage::measuringScript()) {
            ++measurements;
            answer = measure(arguments.at("id").get<std::string>());
        }
        // The failure is reported after the script has been recorded and applied, so a failing
        // call still shows up in the lists. The function needs its namespace because the field of
        // the same name hides it here.
        if (failure) {
            if (completion)
                completion(zembrio::failure(*failure));
            return;
        }
        if (completion)
            completion(answer);
    }
    void deliver(const std::string&, const Json&, DeliveryCompletion completion) override
    {
        if (completion)
            completion(Status());
    }
    void snapshot(const ScreenRect&, SnapshotCompletion completion) override { completion(std::nullopt); }
    void checkResponsiveness() override { }
    void terminateProcess() override { }

    // Answers as the page would for one widget: the drawn rectangle followed by the layout size. A
    // widget that was not in the last push gives null.
    Json measure(const std::string& id) const
    {
        for (const Json& entry : entries) {
            if (entry.at("id") != id)
                continue;
            // The choice yields a temporary copy, which the const reference keeps alive for the
            // rest of the loop's body.
            const Widget& widget = widgets.count(id) ? widgets.at(id) : Widget {};
            double scale = entry.at("scale").get<double>();
            double dx = entry.at("offset").at("x").get<double>();
            double dy = entry.at("offset").at("y").get<double>();
            // The widget moves two points back for each point of offset. Adding the remaining
            // error to the offset therefore triples it: an error of 10 moves the widget 20 the
            // wrong way and leaves 30, so corrections never settle.
            if (widget.restless) {
                dx = -2 * dx + 50;
                dy = -2 * dy + 50;
            }
            return Json::array({ widget.spot.x + dx, widget.spot.y + dy, widget.layout.width * scale,
                widget.layout.height * scale, widget.layout.width, widget.layout.height });
        }
        return nullptr;
    }
    // Counts first pushes and corrections alike, since both send the same script. Measuring and
    // other calls are left out.
    int pushes() const
    {
        return static_cast<int>(
            std::count(scripts.begin(), scripts.end(), "window.zembrio.setWidgets(widgets)"));
    }

    // Holds only the widgets a test wants to differ; one that is absent is drawn as a calm 300 ×
    // 100 widget at 7, 3.
    std::map<std::string, Widget> widgets;
    // The list from the latest push, which replaces the one before it as a whole.
    Json entries = Json::array();
    std::vector<std::string> scripts;
    int measurements { 0 };
    // While this is set, each script call reports it as its error.
    std::optional<std::string> failure;
};

// An island whose page view holds the simulated page.
class SimulatedIsland final : public NotchIsland {
public:
    class View final : public DesktopWindow {
    public:
        View(SimulatedRuntimePage& page, DesktopWindow::Handlers handlers)
            : page_(page)
            , handlers(std::move(handlers))
        {
        }
        WebPage& page() override { return page_; }
        std::uint64_t windowID() const override { return 1; }
        ScreenRect frame() const override { return frame_; }
        void setFrame(const ScreenRect& frame) override { frame_ = frame; }
        void setLevel(DesktopWindowLevel) override { }
        void setInputRegion(const std::vector<ScreenRect>&) override { }
        void setDrawnSize(double, double) override { }
        void setBackdrops(const std::vector<BackdropPanel>&) override { }
        void setOpacity(double, Animated) override { }
        void close() override { }
        // Plays the page's side of the bridge: the body is turned into text and handed to the
        // receiver as coming from the runtime page's own address. The reply is dropped.
        void post(const Json& body)
        {
            handlers.receive({ body.dump(), { true, "zembrio://app/runtime/index.html" }, [](PageReply) {} });
        }

        SimulatedRuntimePage& page_;
        DesktopWindow::Handlers handlers;
        ScreenRect frame_;
    };

    void place(const ScreenRect&, double, double, bool) override { }
    ScreenRect frame() const override { return {}; }
    void show() override { }
    void hide() override { }
    bool isShown() const override { return true; }
    void setShape(const ScreenRect&, double, Animated) override { }
    void setActivity(std::shared_ptr<const std::string>, bool, const ScreenRect&, bool) override { }
    void setShelfVisible(bool) override { }
    void setShelfFrame(const ScreenRect&) override { }
    void setControls(const ScreenRect&, bool, NotchControlsState) override { }
    void setEditHandles(const std::vector<NotchEditHandle>&) override { }
    void setInputRegion(const std::vector<ScreenRect>&) override { }
    // The caller owns the view, and the island keeps a plain pointer to it for posting messages.
    // That pointer is valid only as long as the page that asked for the view keeps it.
    std::unique_ptr<DesktopWindow> makePageView(DesktopWindow::Handlers handlers) override
    {
        auto view = std::make_unique<View>(runtime, std::move(handlers));
        this->view = view.get();
        return view;
    }
    void showAddMenu(const std::vector<NotchMenuItem>&) override { }

    SimulatedRuntimePage runtime;
    View* view { nullptr };
};

struct PageHarness : NotchHarness {
    PageHarness()
        : NotchHarness({ "Clock.jsx", "Notes.jsx", "Todo.jsx" })
    {
        page = std::make_unique<NotchPage>(island, store(),
            NotchPage::Services {
                BridgeServices { hub, network, shell, workspace, fetches, fetcher, stores.queue },
                "/nonexistent/runtime", pictures(), {} });
        page->view().setFrame({ 0, 0, 900, 420 });
    }
    // The identifier must belong to one of the harness's widgets, because the lookup is
    // dereferenced unchecked. Secrets are included in the settings, as the log test needs.
    NotchPage::Entry entry(const std::string& id, ScreenRect frame)
    {
        WidgetPlacement placement;
        placement.copy = { *store().widget(id), id };
        placement.settings = store().resolvedSettings(id, WidgetStore::IncludeSecrets::Yes);
        return { placement, frame };
    }
    // Sent before widgets are handed over in the tests, so that a push goes out at once.
    void ready() { island.view->post(Json { { "type", "ready" } }); }

    // Declared before the page so that it is destroyed after it: the page works on this island for
    // its whole life.
    SimulatedIsland island;
    std::unique_ptr<NotchPage> page;
};

TEST(NotchPage, FitScalesWithTheWorkedNumbers)
{
    // The fit leaves 20 points free on each axis and takes the smaller ratio: (200 − 20) / 400 =
    // 0.45 against (100 − 20) / 100 = 0.8.
    EXPECT_DOUBLE_EQ(NotchPage::fitScale({ 400, 100 }, { 200, 100 }), 0.45);
    // The ratios of 18 and 8 are cut to the largest scale, 2; an empty frame on the next line gets
    // the smallest, 0.2.
    EXPECT_DOUBLE_EQ(NotchPage::fitScale({ 10, 10 }, { 200, 100 }), 2);
    EXPECT_DOUBLE_EQ(NotchPage::fitScale({ 300, 100 }, { 0, 0 }), 0.2);
    // A layout without width gives no ratio to divide by, so the scale stays at 1.
    EXPECT_DOUBLE_EQ(NotchPage::fitScale({ 0, 100 }, { 200, 100 }), 1);
    // Scales are kept to two decimals: 180 / 333 = 0.5405 becomes 0.54.
    EXPECT_DOUBLE_EQ(NotchPage::fitScale({ 333, 100 }, { 200, 100 }), 0.54);
    // The offset is the distance between the centres: 220 − 157 = 63 and 75 − 53 = 22.
    EXPECT_EQ(NotchPage::centring({ 7, 3, 300, 100 }, { 0, 0, 440, 150 }), (WidgetOffset { 63, 22 }));
}

TEST(NotchPage, WidgetsConvergeToFitAndCentreInTheirFrames)
{
    PageHarness harness;
    // At 400 wide, Notes is twice its frame's width and has to shrink, while Clock has room to
    // grow.
    harness.island.runtime.widgets["Notes-jsx"].layout = { 400, 100 };
    harness.ready();
    harness.page->setWidgets(
        { harness.entry("Clock-jsx", { 0, 0, 440, 150 }), harness.entry("Notes-jsx", { 456, 0, 200, 100 }) });
    EXPECT_EQ(harness.page->naturalSize("Clock-jsx"), (NotchExtent { 300, 100 }));
    // The height decides for Clock: (150 − 20) / 100 = 1.3, while the width would allow (440 − 20)
    // / 300 = 1.4.
    EXPECT_EQ(harness.page->fitScale("Clock-jsx"), 1.3);
    EXPECT_EQ(harness.page->fitScale("Notes-jsx"), 0.45);
    for (const char* id : { "Clock-jsx", "Notes-jsx" }) {
        SCOPED_TRACE(id);
        // Asks the simulated page directly where the widget is drawn now, so the check rests on
        // the result and not on what the notch page believes.
        Json rendered = harness.island.runtime.measure(id);
        const auto& frame = std::string(id) == "Clock-jsx" ? ScreenRect { 0, 0, 440, 150 }
                                                           : ScreenRect { 456, 0, 200, 100 };
        double x = rendered[0], y = rendered[1], w = rendered[2], h = rendered[3];
        EXPECT_NEAR(x + w / 2, frame.x + frame.width / 2, 0.5);
        EXPECT_NEAR(y + h / 2, frame.y + frame.height / 2, 0.5);
    }
    // Nothing changed: nothing is sent, and the next measurement finds nothing to correct.
    int pushes = harness.island.runtime.pushes();
    harness.page->setWidgets(
        { harness.entry("Clock-jsx", { 0, 0, 440, 150 }), harness.entry("Notes-jsx", { 456, 0, 200, 100 }) });
    // This message makes the page look at its widgets again. A correction here would mean the
    // first round had stopped before it was done.
    harness.island.view->post(Json { { "type", "rects" }, { "rects", Json::array() } });
    EXPECT_EQ(harness.island.runtime.pushes(), pushes);
    // Every entry is drawn with the notch theme and no colours.
    for (const Json& entry : harness.island.runtime.entries) {
        EXPECT_EQ(entry.at("theme"), "notch");
        EXPECT_FALSE(entry.contains("colors"));
    }
}

TEST(NotchPage, AWidgetThatMovesWheneverItIsMovedGetsAtMostTheCorrectionLimit)
{
    PageHarness harness;
    harness.island.runtime.widgets["Clock-jsx"].restless = true;
    harness.ready();
    // Counted after the page is ready, so that anything sent at that point does not use up the
    // allowance checked below.
    int before = harness.island.runtime.pushes();
    harness.page->setWidgets({ harness.entry("Clock-jsx", { 0, 0, 440, 150 }) });
    // Each message invites another correction, which a restless widget always seems to need.
    // Without a limit the pushes would go on with every one.
    for (int round = 0; round < 20; ++round)
        harness.island.view->post(Json { { "type", "rects" }, { "rects", Json::array() } });
    // One push of the widgets, then at most the limit of corrections.
    EXPECT_LE(harness.island.runtime.pushes() - before, 1 + NotchPage::correctionLimit);
    // A new frame starts a new round.
    int limited = harness.island.runtime.pushes();
    harness.page->setWidgets({ harness.entry("Clock-jsx", { 0, 0, 444, 150 }) });
    // More than one push means that a correction followed the new list, so the count of
    // corrections was started again for the changed frame.
    EXPECT_GT(harness.island.runtime.pushes(), limited + 1);
    EXPECT_LE(harness.island.runtime.pushes() - limited, 1 + NotchPage::correctionLimit);
}

TEST(NotchPage, ResizedChangesOnlyItsOwnCopiesAndOnlyWithSaneNumbers)
{
    const char* refused[] = {
        R"({"type": "resized", "id": "Todo-jsx", "scale": 2})", // not in the island
        R"({"type": "resized", "id": "Clock-jsx", "scale": 0})",
        R"({"type": "resized", "id": "Clock-jsx", "scale": -1})",
        R"({"type": "resized", "id": "Clock-jsx", "scale": 1e300})",
        R"({"type": "resized", "id": "Clock-jsx", "size": {"width": 0, "height": 10}})",
        R"({"type": "resized", "id": "Clock-jsx", "size": {"width": 10, "height": -5}})",
    };
    // Every body gets its own harness, so a message that did change something could not hide the
    // effect of the next one.
    for (const char* body : refused) {
        SCOPED_TRACE(body);
        PageHarness harness;
        harness.ready();
        harness.page->setWidgets({ harness.entry("Clock-jsx", { 0, 0, 440, 150 }) });
        // Comparing the whole saved text catches a change to any copy or setting, not only to the
        // one named in the message.
        std::string before = harness.stores.savedText();
        harness.island.view->post(Json::parse(body));
        EXPECT_EQ(harness.stores.savedText(), before);
    }
    PageHarness harness;
    harness.ready();
    harness.page->setWidgets({ harness.entry("Clock-jsx", { 0, 0, 440, 150 }) });
    harness.island.view->post(Json::parse(R"({"type": "resized", "id": "Clock-jsx", "scale": 1.5})"));
    EXPECT_EQ(harness.store().prefs("Clock-jsx").scale, 1.5);
    harness.island.view->post(Json::parse(R"({"type": "resized", "id": "Clock-jsx", "scale": 1.004})"));
    // A scale of 1.004 is as good as the normal size, so the stored 1.5 is removed and no number
    // is kept in its place.
    EXPECT_EQ(harness.store().prefs("Clock-jsx").scale, std::nullopt);
}

TEST(NotchPage, AFailedCallIsLoggedWithItsScriptButNeverItsArguments)
{
    std::vector<std::string> lines;
    // The sink refers to a local list, so it has to be taken out again before the test returns.
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    PageHarness harness;
    // The value becomes part of the widget's settings and so of the arguments of the push that
    // fails below, where a log of the arguments would reveal it.
    harness.store().setSetting("token", JSONValue(std::string("hunter2-secret")), "Clock-jsx");
    harness.ready();
    // Set after the page is ready, so the first call to fail, and the first line logged, is the
    // push of the widgets.
    harness.island.runtime.failure = "it broke";
    harness.page->setWidgets({ harness.entry("Clock-jsx", { 0, 0, 440, 150 }) });
    setLogSink({});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(
        lines.front(), "[Zembrio] notch runtime call failed: window.zembrio.setWidgets(widgets): it broke");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST(NotchPage, ShowingSubscribesTheWidgetsSourcesAndHidingDropsThem)
{
    PageHarness harness;
    harness.ready();
    // The page reports its sources while it is hidden. They are remembered but not subscribed, so
    // a closed island causes no sampling on its widgets' behalf.
    harness.island.view->post(Json::parse(R"({"type": "system.subscriptions", "sources": {"cpu": 2}})"));
    EXPECT_TRUE(harness.hub.history.back().empty());
    harness.page->setVisible(true);
    EXPECT_EQ(harness.hub.history.back().count("cpu"), 1u);
    std::size_t calls = harness.island.runtime.scripts.size();
    harness.page->setVisible(true);
    EXPECT_EQ(harness.island.runtime.scripts.size(), calls); // twice in a row sends nothing
    harness.page->setVisible(false);
    // Hiding replaces the subscription with an empty one. The page need not report its sources
    // again for the earlier showing to have used them.
    EXPECT_TRUE(harness.hub.history.back().empty());
}

} // namespace
} // namespace zembrio::testing
