// The live web pages of a widget page on a virtual clock, with views that record what they are told: the
// reconciling of reports, the hidden-element scripts, the picker's messages and the idle states.
#include "Desktop/LiveWebPages.h"

#include "Platform/Testing/RecordingWorkspace.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// What one fake cover was told, shared between the cover and the test so that it can still be read
// after the cover is destroyed. A cover that went without fading first sets gone; one that was
// told to fade sets fading and leaves gone false.
struct CoverRecord {
    ScreenRect frame;
    double radius { 0 };
    bool frosted { false };
    bool loading { false };
    bool fading { false };
    bool gone { false };
};

class FakeCover final : public LiveWebCover {
public:
    explicit FakeCover(std::shared_ptr<CoverRecord> record)
        : m_record(std::move(record))
    {
    }
    ~FakeCover() override
    {
        // Dropping a cover that is already fading is the normal end of a wake, so only a cover
        // taken away at once counts as gone.
        if (!m_record->fading)
            m_record->gone = true;
    }
    void setFrame(const ScreenRect& frame, double radius) override
    {
        m_record->frame = frame;
        m_record->radius = radius;
    }
    void setOpacity(double) override { }
    void showLoading() override { m_record->loading = true; }
    void fadeOut() override { m_record->fading = true; }

private:
    std::shared_ptr<CoverRecord> m_record;
};

// A web view that does nothing on its own: a load never finishes and a snapshot never arrives
// until the test calls finish() or answerSnapshot(). This lets a test stop in the states between,
// such as Pausing and Waking, and look at them.
class FakeView final : public LiveWebView {
public:
    explicit FakeView(Handlers handlers)
        : handlers(std::move(handlers))
    {
    }
    void load(const std::string& address) override
    {
        loads.push_back(address);
        // The new address shows in url() at once, before any finish(), so a view told to load
        // about:blank no longer knows where it was.
        url_ = address;
    }
    void reload() override { ++reloads; }
    std::string url() const override { return url_; }
    void setFrame(const ScreenRect& rect, double) override { frame = rect; }
    double zoom() const override { return zoom_; }
    void setZoom(double value) override { zoom_ = value; }
    std::optional<std::string> userAgent() const override { return agent; }
    void setUserAgent(const std::optional<std::string>& value) override { agent = value; }
    void setAcceptsClicks(bool accepts) override { acceptsClicks = accepts; }
    void setHidden(bool value) override { hidden = value; }
    void setOpacity(double value) override { opacity = value; }
    void setUserScript(const std::string& source) override { userScript = source; }
    void evaluate(const std::string& script, std::function<void(Status)> done) override
    {
        evaluated.push_back(script);
        // The answer comes inside the call itself, so code that runs a script never has to wait in
        // these tests.
        if (done)
            done({});
    }
    void pauseMedia() override { ++mediaPauses; }
    bool holdsFocus() const override { return focused; }
    bool isPlayingAudio() const override { return playing; }
    void takeFocus() override { }
    void makeCover(Frosted frosted, CoverCompletion completion) override
    {
        frostedAsked = frosted == Frosted::Yes;
        // Only the latest request is held; a second one before the answer replaces the first.
        // Tests also read this member to see whether a snapshot was asked for at all.
        pendingCover = std::move(completion);
    }

    // Answers the pending snapshot with a cover, or with none.
    std::shared_ptr<CoverRecord> answerSnapshot(bool withPicture = true)
    {
        // The record is returned even when no cover is made, and then nothing but its frosted flag
        // has been set.
        auto record = std::make_shared<CoverRecord>();
        record->frosted = frostedAsked;
        // The member is emptied before the call, so a completion that asks for another snapshot
        // keeps its new request. A request must be pending when this is called.
        auto completion = std::exchange(pendingCover, nullptr);
        // The cover is handed over to the completion. If the completion drops it, the record
        // already says gone when this method returns.
        completion(withPicture ? std::make_unique<FakeCover>(record) : nullptr);
        return record;
    }
    void finish(const std::string& address)
    {
        // The handler takes no address and has to ask the view for it, so the address must be in
        // place before the handler runs.
        url_ = address;
        handlers.finishedNavigation();
    }

    Handlers handlers;
    std::vector<std::string> loads;
    int reloads { 0 };
    std::string url_;
    ScreenRect frame;
    double zoom_ { 1 };
    std::optional<std::string> agent;
    bool acceptsClicks { true };
    bool hidden { false };
    double opacity { 1 };
    std::string userScript;
    std::vector<std::string> evaluated;
    int mediaPauses { 0 };
    bool focused { false };
    bool playing { false };
    bool frostedAsked { false };
    CoverCompletion pendingCover;
};

// Makes the fake views and remembers them in the order they were made. The caller owns each view
// and the list holds plain pointers, so an entry must not be used once its page has been removed.
class FakeViews final : public LiveWebViews {
public:
    std::unique_ptr<LiveWebView> make(LiveWebView::Handlers handlers) override
    {
        auto view = std::make_unique<FakeView>(std::move(handlers));
        // The pointer is taken before ownership moves to the caller; afterwards the local variable
        // no longer holds the view.
        made.push_back(view.get());
        return view;
    }
    std::vector<FakeView*> made;
};

// A page on screen from x 10 to 210 and y 20 to 120, which the pointer positions in the tests rely
// on. Everything not set here keeps its default, including the idle time, which the tests find to
// be 60 seconds.
WebViewItem item(const std::string& key, std::string url = "https://example.com/")
{
    WebViewItem made;
    made.key = key;
    made.url = std::move(url);
    made.frame = { 10, 20, 200, 100 };
    return made;
}

// The order of the members matters: hidden and pages are built from the ones declared above them,
// and destruction runs in reverse, so pages goes first while the queue and the views list still
// exist.
class LiveWebPagesTest : public ::testing::Test {
protected:
    LiveWebPagesTest()
        : hidden(folder.path() / "hidden-elements.json", HiddenElementsServices { notifications })
        , pages(LiveWebPagesServices { queue, views, hidden, notifications, workspace, "picker()" })
    {
    }

    FakeView& view(std::size_t index = 0) { return *views.made.at(index); }
    // Throws when no page has the key, so a test that expects a page to be missing asks
    // pages.state() directly.
    LiveWebPages::State state(const std::string& key = "w#a") { return pages.state(key).value(); }
    // Lets the page go unused until the first idle check at or after that many seconds.
    void idleFor(double seconds) { queue.advance(seconds); }

    TemporaryFolder folder;
    VirtualMainQueue queue;
    NotificationCenter notifications;
    RecordingWorkspace workspace;
    FakeViews views;
    HiddenElements hidden;
    LiveWebPages pages;
};

TEST_F(LiveWebPagesTest, MakesOneViewPerKeyAndLoadsItsAddress)
{
    auto second = item("w#a", "https://example.org/");
    second.frame = { 50, 60, 70, 80 };
    pages.update({ item("w#a"), second });
    ASSERT_EQ(views.made.size(), 1u); // the same key twice is one page; the later item wins
    // Both items are applied in turn to the one view, which is why the first address was loaded as
    // well.
    EXPECT_EQ(view().loads, (std::vector<std::string> { "https://example.com/", "https://example.org/" }));
    EXPECT_EQ(view().frame, (ScreenRect { 50, 60, 70, 80 }));
    EXPECT_EQ(pages.frames(), (std::vector<ScreenRect> { { 50, 60, 70, 80 } }));
    pages.update({});
    EXPECT_FALSE(pages.state("w#a"));
    EXPECT_TRUE(pages.frames().empty());
}

TEST_F(LiveWebPagesTest, ReloadsOnlyForANewAddressUserAgentOrToken)
{
    pages.update({ item("w#a") });
    auto moved = item("w#a");
    moved.frame = { 0, 0, 300, 300 };
    pages.update({ moved });
    EXPECT_EQ(view().loads.size(), 1u);
    EXPECT_EQ(view().reloads, 0);

    // The token is compared with the one last seen: going from none to "1" reloads once, and
    // reporting "1" again does nothing.
    moved.reload = "1";
    pages.update({ moved });
    pages.update({ moved });
    EXPECT_EQ(view().reloads, 1);

    // A change of user agent loads the address again instead of calling reload, so it shows in
    // loads: two after switching to the phone's agent, three after switching back.
    moved.mobile = true;
    pages.update({ moved });
    EXPECT_EQ(view().agent, std::optional<std::string>(LiveWebPages::phoneUserAgent));
    EXPECT_EQ(view().loads.size(), 2u);
    moved.mobile = false;
    pages.update({ moved });
    EXPECT_EQ(view().agent, std::nullopt);
    EXPECT_EQ(view().loads.size(), 3u);
}

TEST_F(LiveWebPagesTest, ReloadsByWidget)
{
    // The widget is what stands before the last "#": "a#x" and "a" belong to "a", "ab#x" to "ab"
    // and "a#b#c" to "a#b". Matching by prefix would wrongly reload the last two.
    pages.update({ item("a#x"), item("a"), item("ab#x"), item("a#b#c") });
    pages.reload(std::vector<std::string> { "a" });
    // Views are made in report order.
    EXPECT_EQ(view(0).reloads, 1);
    EXPECT_EQ(view(1).reloads, 1);
    EXPECT_EQ(view(2).reloads, 0);
    EXPECT_EQ(view(3).reloads, 0);
    EXPECT_EQ(LiveWebPages::widgetID("a#b#c"), "a#b");
    // No list means every page, so the view that was passed over before is reloaded now.
    pages.reload(std::nullopt);
    EXPECT_EQ(view(2).reloads, 1);
}

TEST_F(LiveWebPagesTest, RefreshesOnATimerAndDefersWhilePaused)
{
    auto refreshing = item("w#a");
    refreshing.refresh = 30;
    refreshing.idleAfter = 60;
    pages.update({ refreshing });
    queue.advance(30);
    EXPECT_EQ(view().reloads, 1);
    queue.advance(30); // the idle check at 60 s asks for a snapshot as the refresh falls due
    EXPECT_EQ(view().reloads, 2);
    view().answerSnapshot();
    ASSERT_EQ(state(), LiveWebPages::State::Paused);
    // The refresh due at 90 seconds falls on a paused page: it is put off, and the count stays at
    // 2 until the page wakes.
    queue.advance(30);
    EXPECT_EQ(view().reloads, 2);
    pages.pointerMoved({ 15, 25 });
    EXPECT_EQ(view().reloads, 3); // the reload that fell due while paused
    // A refresh of 0 ends the timer; four more periods of 30 seconds pass without a reload.
    refreshing.refresh = 0;
    pages.update({ refreshing });
    queue.advance(120);
    EXPECT_EQ(view().reloads, 3);
}

TEST_F(LiveWebPagesTest, PausesAtTheFirstCheckAfterIdleAfter)
{
    pages.update({ item("w#a") });
    queue.advance(59);
    EXPECT_EQ(state(), LiveWebPages::State::Live);
    EXPECT_FALSE(view().pendingCover);
    queue.advance(1);
    // The page stays Pausing until the snapshot arrives; only then is the view hidden and its
    // media paused, so that the cover is there to take its place.
    EXPECT_EQ(state(), LiveWebPages::State::Pausing);
    auto cover = view().answerSnapshot();
    EXPECT_EQ(state(), LiveWebPages::State::Paused);
    EXPECT_TRUE(view().hidden);
    EXPECT_EQ(view().mediaPauses, 1);
    EXPECT_FALSE(cover->frosted);
    EXPECT_EQ(cover->frame, (ScreenRect { 10, 20, 200, 100 }));
}

TEST_F(LiveWebPagesTest, NeverPausesWhatIsInUse)
{
    auto live = item("w#live");
    live.idle = WebViewItem::IdleMode::Live;
    pages.update({ live, item("w#focus"), item("w#audio"), item("w#picking") });
    view(1).focused = true;
    view(2).playing = true;
    pages.startPicking("w#picking");
    queue.advance(300);
    for (const char* key : { "w#live", "w#focus", "w#audio", "w#picking" })
        EXPECT_EQ(state(key), LiveWebPages::State::Live) << key;
    // Once the focus and the sound are gone, the pause waits a whole idle time again.
    view(1).focused = false;
    // Focus was last seen by the check at 300 seconds, and the idle time counts from there: still
    // live at 355, pausing at 360.
    queue.advance(55);
    EXPECT_EQ(state("w#focus"), LiveWebPages::State::Live);
    queue.advance(5);
    EXPECT_EQ(state("w#focus"), LiveWebPages::State::Pausing);
}

TEST_F(LiveWebPagesTest, ALayerThatNeverPausesLeavesPagesLive)
{
    // Ten idle times go by below without a pause.
    pages.setPausesWhenIdle(false);
    pages.update({ item("w#a") });
    queue.advance(600);
    EXPECT_EQ(state(), LiveWebPages::State::Live);
}

TEST_F(LiveWebPagesTest, ThePointerWakesWithinSixPoints)
{
    pages.update({ item("w#a") });
    queue.advance(60);
    view().answerSnapshot();
    // The frame's right edge is at 210. The point at 217 is 7 away and leaves the page paused, the
    // one at 215 is 5 away and wakes it; both are within the frame's height.
    pages.pointerMoved({ 10 + 200 + 7, 50 });
    EXPECT_EQ(state(), LiveWebPages::State::Paused);
    pages.pointerMoved({ 10 + 200 + 5, 50 });
    EXPECT_EQ(state(), LiveWebPages::State::Live);
}

TEST_F(LiveWebPagesTest, WakingAPausedPageShowsItAndFadesTheCoverLater)
{
    auto blurred = item("w#a");
    blurred.idle = WebViewItem::IdleMode::Blur;
    pages.update({ blurred });
    queue.advance(60);
    EXPECT_TRUE(view().frostedAsked);
    auto cover = view().answerSnapshot();
    pages.pointerMoved({ 20, 30 });
    // The view is shown at once underneath its cover, which starts to fade only 0.12 seconds
    // later: not yet at 0.11, but one hundredth on.
    EXPECT_FALSE(view().hidden);
    EXPECT_FALSE(cover->fading);
    queue.advance(0.11);
    EXPECT_FALSE(cover->fading);
    queue.advance(0.01);
    EXPECT_TRUE(cover->fading);
}

TEST_F(LiveWebPagesTest, TheSnapshotOfAWokenPageAddsNoCover)
{
    pages.update({ item("w#a") });
    queue.advance(60);
    // The pointer wakes the page while its snapshot is still being made. The late answer must then
    // be thrown away, or a live page would end up hidden behind a cover.
    pages.pointerMoved({ 20, 30 });
    EXPECT_EQ(state(), LiveWebPages::State::Live);
    auto cover = view().answerSnapshot();
    EXPECT_TRUE(cover->gone);
    EXPECT_FALSE(view().hidden);
}

TEST_F(LiveWebPagesTest, AFailedSnapshotIsTriedAgainAtTheNextCheck)
{
    pages.update({ item("w#a") });
    queue.advance(60);
    view().answerSnapshot(false);
    EXPECT_EQ(state(), LiveWebPages::State::Live);
    // A page whose snapshot failed does not wait out another idle time: it is asked again at the
    // next check, 5 seconds later.
    queue.advance(5);
    EXPECT_EQ(state(), LiveWebPages::State::Pausing);
}

TEST_F(LiveWebPagesTest, ASleepingPageUnloadsAndLoadsAgainWhenWoken)
{
    auto sleeping = item("w#a");
    sleeping.idle = WebViewItem::IdleMode::Sleep;
    pages.update({ sleeping });
    // The page has moved on from its item's address. Sleeping has to remember this deeper address,
    // because waking returns to it and not to the one in the item.
    view().finish("https://example.com/deeper");
    queue.advance(60);
    auto cover = view().answerSnapshot();
    EXPECT_EQ(state(), LiveWebPages::State::Sleeping);
    EXPECT_EQ(view().loads.back(), "about:blank");
    // The blank page finishing its own load must neither wake the page nor replace the address it
    // will return to.
    view().finish("about:blank");
    EXPECT_EQ(state(), LiveWebPages::State::Sleeping);

    pages.pointerMoved({ 20, 30 });
    // Unlike a paused page, a sleeping one has to load first. It is Waking, with the cover showing
    // that it loads, until the navigation finishes; the cover fades 0.3 seconds after that.
    EXPECT_EQ(state(), LiveWebPages::State::Waking);
    EXPECT_TRUE(cover->loading);
    EXPECT_EQ(view().loads.back(), "https://example.com/deeper");
    view().finish("https://example.com/deeper");
    EXPECT_EQ(state(), LiveWebPages::State::Live);
    queue.advance(0.29);
    EXPECT_FALSE(cover->fading);
    queue.advance(0.01);
    EXPECT_TRUE(cover->fading);
}

TEST_F(LiveWebPagesTest, ASleepPageWithoutAWebAddressIsOnlyPaused)
{
    auto sleeping = item("w#a");
    sleeping.idle = WebViewItem::IdleMode::Sleep;
    pages.update({ sleeping });
    // There is no web address to come back to, so unloading would lose the page; it is paused with
    // its content kept instead.
    view().url_ = "about:blank";
    queue.advance(60);
    view().answerSnapshot();
    EXPECT_EQ(state(), LiveWebPages::State::Paused);
}

TEST_F(LiveWebPagesTest, AnItemSetLiveWakesItsPausedPage)
{
    auto page = item("w#a");
    pages.update({ page });
    queue.advance(60);
    auto cover = view().answerSnapshot();
    page.idle = WebViewItem::IdleMode::Live;
    // The report alone wakes the page, with no pointer near it; otherwise a page that may no
    // longer idle would stay covered.
    pages.update({ page });
    EXPECT_EQ(state(), LiveWebPages::State::Live);
    EXPECT_FALSE(view().hidden);
}

TEST_F(LiveWebPagesTest, RemovingAPausedPageTakesItsCover)
{
    pages.update({ item("w#a") });
    queue.advance(60);
    auto cover = view().answerSnapshot();
    pages.update({});
    // The cover goes with its page at once and without a fade. The view is gone too, so only the
    // record can still be read.
    EXPECT_TRUE(cover->gone);
}

TEST_F(LiveWebPagesTest, AppliesTheHiddenElementRulesAgainWhenTheyChange)
{
    pages.update({ item("w#a") });
    EXPECT_EQ(view().userScript, HiddenElements::applyScript({}));
    hidden.add(".banner", "Banner", "example.com", std::string("w"));
    auto sheets = hidden.stylesheets(std::string("w"));
    // New rules go two ways: into the user script, for pages loaded later, and straight into the
    // page that is already showing. The optional call does nothing in a page that has not defined
    // the function.
    EXPECT_EQ(view().userScript, HiddenElements::applyScript(sheets));
    ASSERT_EQ(view().evaluated.size(), 1u);
    EXPECT_EQ(view().evaluated[0],
        "window.__zembrioHide?.({\"example.com\":\".banner { display: none !important; }\"})");
}

TEST_F(LiveWebPagesTest, RecordsTheSiteEachWidgetShows)
{
    pages.update({ item("w#a") });
    view().finish("https://www.example.com/page");
    EXPECT_EQ(hidden.widgetSites().at("w"), "example.com");
}

TEST_F(LiveWebPagesTest, TurnsPickerMessagesIntoRules)
{
    auto page = item("w#a");
    // A page that normally takes no clicks has to accept them while picking, and goes back to
    // refusing them when the picker is done.
    page.interactive = false;
    pages.update({ page });
    view().finish("https://example.com/");
    pages.startPicking("w#a");
    EXPECT_TRUE(view().acceptsClicks);
    EXPECT_EQ(view().evaluated.back(), "picker();window.__zembrioPicker.start()");
    auto post = [&](const Json& body) { view().handlers.pickerMessage(body); };

    // An empty selector, one that is not text and a message without a type are all ignored, so a
    // page cannot add a broken rule.
    post({ { "type", "hide" }, { "selector", "" } });
    post({ { "type", "hide" }, { "selector", 5 } });
    post({ { "selector", ".x" } });
    EXPECT_TRUE(hidden.rules("example.com").empty());

    hidden.add(".ad", "Everyone's", "example.com", std::nullopt);
    hidden.add(".ad", "Other's", "example.com", std::string("other"));
    post({ { "type", "hide" }, { "selector", ".ad" }, { "label", "Ad" } });
    post({ { "type", "hide" }, { "selector", ".top" } });
    // Two rules were there and two are new. The second message had no label, so its selector
    // serves as one.
    ASSERT_EQ(hidden.rules("example.com").size(), 4u);
    EXPECT_EQ(hidden.rules("example.com").back().label, ".top");

    post({ { "type", "undo" }, { "selector", ".ad" } });
    auto rules = hidden.rules("example.com");
    // Three rules name ".ad", but undo takes back only the one made for this widget; the shared
    // one and the other widget's stay.
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].label, "Everyone's");
    EXPECT_EQ(rules[1].label, "Other's");
    post({ { "type", "undo" }, { "selector", ".ad" } }); // only shared and others' rules are left
    EXPECT_EQ(hidden.rules("example.com").size(), 3u);

    post({ { "type", "done" } });
    EXPECT_FALSE(pages.isPicking("w#a"));
    EXPECT_FALSE(view().acceptsClicks);
}

// A menu of rows, recording where it popped up.
class RowsMenu final : public PopupMenu {
public:
    explicit RowsMenu(StatusMenu rows)
        : m_rows(std::move(rows))
    {
    }
    // The rows are handed out by reference, so the page's entries are put into this very menu
    // before it pops up.
    StatusMenu& rows() override { return m_rows; }
    void popUp(ScreenPoint point) override { shownAt = point; }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> titles;
        for (const auto& row : m_rows)
            titles.push_back(row.kind == StatusMenuItem::Kind::Separator ? "-" : row.title);
        return titles;
    }
    std::optional<ScreenPoint> shownAt;

private:
    StatusMenu m_rows;
};

TEST_F(LiveWebPagesTest, ThePageMenuIsTheWidgetsMenuWithThePagesEntriesAfterItsFirst)
{
    pages.update({ item("w#a") });
    // Without the widget's menu the engine's own menu opens.
    EXPECT_FALSE(view().handlers.contextMenu({ 10, 20 }));

    std::vector<std::string> askedFor;
    std::shared_ptr<RowsMenu> last;
    StatusMenu widgetRows { StatusMenuItem { .title = "A" }, StatusMenuItem::separator(),
        StatusMenuItem { .title = "B" } };
    // The test keeps its own hold on each menu to read it after the popup. The rows are captured
    // by reference, so clearing them later changes the next menu that is made.
    pages.setMenuProvider([&](const std::string& copyID) -> std::shared_ptr<PopupMenu> {
        askedFor.push_back(copyID);
        last = std::make_shared<RowsMenu>(widgetRows);
        return last;
    });
    view().finish("https://www.example.com/page");
    ASSERT_TRUE(view().handlers.contextMenu({ 10, 20 }));
    EXPECT_EQ(askedFor, (std::vector<std::string> { "w" }));
    // The page's entries go between the widget's first row and the separator that followed it.
    EXPECT_EQ(last->titles(), (std::vector<std::string> { "A", "Reload Page", "Hide Elements", "-", "B" }));
    EXPECT_EQ(last->shownAt, (ScreenPoint { 10, 20 }));

    // Rules of the site for this widget and for every widget are counted; another widget's are not.
    hidden.add(".ad", "Everyone's", "example.com", std::nullopt);
    hidden.add(".top", "Mine", "example.com", std::string("w"));
    hidden.add(".x", "Other's", "example.com", std::string("other"));
    widgetRows.clear();
    // With no widget rows to follow, the page's entries make up the whole menu.
    ASSERT_TRUE(view().handlers.contextMenu({ 10, 20 }));
    EXPECT_EQ(last->titles(),
        (std::vector<std::string> { "Reload Page", "Hide Elements", "Show 2 Hidden Elements" }));

    StatusMenu rows = last->rows();
    rows[0].action();
    EXPECT_EQ(view().reloads, 1);
    rows[1].action();
    EXPECT_TRUE(pages.isPicking("w#a"));
    // Showing the elements again removes just the two rules that were counted, the shared one and
    // this widget's, and the entry is missing from the next menu.
    rows[2].action();
    ASSERT_EQ(hidden.rules("example.com").size(), 1u);
    EXPECT_EQ(hidden.rules("example.com")[0].label, "Other's");
    ASSERT_TRUE(view().handlers.contextMenu({ 10, 20 }));
    EXPECT_EQ(last->titles(), (std::vector<std::string> { "Reload Page", "Hide Elements" }));

    // An entry chosen after its page went does nothing.
    rows = last->rows();
    // The copied rows outlive the page and its view, so their actions must cope with a page that
    // no longer exists. Nothing is left to compare; the test passes if the calls return.
    pages.update({});
    rows[0].action();
    rows[1].action();
}

TEST_F(LiveWebPagesTest, OpensOnlyWhatTheNavigationRulesLetOut)
{
    pages.update({ item("w#a") });
    auto& handlers = view().handlers;
    auto decide = [&](const char* url, const char* scheme, bool clicked, NewWindow newWindow) {
        // The decision itself opens nothing. As a view would, this helper passes the address on
        // only when told to open it externally.
        NavigationDecision decision = handlers.decide({ url, std::string(scheme), true, clicked }, newWindow);
        if (decision == NavigationDecision::OpenExternally)
            handlers.openExternally(url);
        return decision;
    };
    EXPECT_EQ(
        decide("mailto:a@example.com", "mailto", true, NewWindow::No), NavigationDecision::OpenExternally);
    // The same mail address without a click is refused, so a page cannot open another program on
    // its own.
    EXPECT_EQ(decide("mailto:a@example.com", "mailto", false, NewWindow::No), NavigationDecision::Cancel);
    EXPECT_EQ(
        decide("https://example.org/", "https", true, NewWindow::Yes), NavigationDecision::OpenExternally);
    // A click that asks for a new window is not enough: a web address goes out, a file address is
    // cancelled and never reaches the workspace.
    EXPECT_EQ(decide("file:///", "file", true, NewWindow::Yes), NavigationDecision::Cancel);
    EXPECT_EQ(
        workspace.opened(), (std::vector<std::string> { "mailto:a@example.com", "https://example.org/" }));
}

} // namespace
} // namespace zembrio::testing
