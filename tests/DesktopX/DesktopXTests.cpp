// The desktop layer on a real X server: its window is a sticky desktop window that shows the widgets of a
// fixture folder, takes input only over the widgets' rectangles while interaction is on and none while it
// is off, lets a click outside the widgets pass, and saves a widget dragged with the pointer under the
// display's key. And a widget whose code never returns: its page is ended and reloaded, the other widgets
// come back, and it shows that it was paused until its file changes. Moving a widget shows the desktop while
// another application's window is on screen, until the drop; resizing one does not. Glass cards over a
// checkered desktop show translucent rounded panels, tinted in the wallpaper theme, that take no click and
// go with their cards.
#include "Desktop/DockPresence.h"
#include "DesktopXSupport.h"
#include "Platform/Linux/GtkAppWindows.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <tuple>

namespace zembrio::testing {
namespace {

bool covered(const std::vector<ScreenRect>& rectangles, ScreenPoint point)
{
    for (const ScreenRect& rect : rectangles) {
        if (rect.contains(point))
            return true;
    }
    return false;
}

// One layer over the fixture widgets for the whole suite: the page and its web process are slow to start.
class DesktopX : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        startDesktop("widgets");
        ASSERT_TRUE(waitUntil([] { return controller().isReady() && controller().rects().size() == 2; }))
            << "the page never laid out both widgets";
    }
    // Starts the layer over a copy of the fixture folder, after the preparation (which may store
    // preferences).
    static void startDesktop(const char* fixture, const std::function<void()>& prepare = {})
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        background = x->pixel(640, 400);

        desktop = std::make_unique<TestDesktop>();
        std::filesystem::copy(std::filesystem::path(ZEMBRIO_DESKTOPX_FIXTURES) / fixture, desktop->widgets,
            std::filesystem::copy_options::recursive);
        if (prepare)
            prepare();
        desktop->store.start();
        desktop->layer.start();
        ASSERT_EQ(desktop->layer.controllers().size(), 1u);
    }
    static void TearDownTestSuite()
    {
        desktop.reset();
        x.reset();
    }

    static DesktopWindowController& controller() { return desktop->controller(); }
    static std::uint64_t windowID() { return controller().window().windowID(); }
    static std::vector<ScreenRect> widgetRects() { return desktop->widgetRects(); }
    static ScreenPoint middle(const ScreenRect& rect)
    {
        return { rect.x + rect.width / 2, rect.y + rect.height / 2 };
    }
    // A point of the window that no widget covers.
    static ScreenPoint emptyPoint()
    {
        ScreenRect frame = controller().window().frame();
        for (double y = frame.y + 5; y < frame.maxY(); y += 37) {
            for (double x = frame.x + 5; x < frame.maxX(); x += 37) {
                if (!covered(widgetRects(), { x, y }) && !covered(widgetRects(), { x + 6, y + 6 })
                    && !covered(widgetRects(), { x - 6, y - 6 }))
                    return { x, y };
            }
        }
        return { frame.x, frame.y };
    }
    static Result<Json> call(const std::string& script) { return desktop->call(script); }
    // Whether the page sees the pointer over the widget at the point (screen coordinates): a press made
    // before it does may miss what the pointer's arrival shows (the resize handle).
    static std::function<bool()> hovered(ScreenPoint point)
    {
        return [point] {
            ScreenRect frame = controller().window().frame();
            Result<Json> over = call("return document.elementFromPoint(" + std::to_string(point.x - frame.x)
                + ", " + std::to_string(point.y - frame.y)
                + ")?.closest('.zw-copy')?.matches(':hover') ?? false;");
            return over && *over == Json(true);
        };
    }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<TestDesktop> desktop;
    static inline unsigned long background { 0 };
};

TEST_F(DesktopX, TheWindowIsAStickyDesktopWindow)
{
    std::string properties = output("xprop -id " + std::to_string(windowID()));
    EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE_DESKTOP"), std::string::npos) << properties;
    bool sticky = properties.find("_NET_WM_STATE_STICKY") != std::string::npos
        || properties.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos;
    EXPECT_TRUE(sticky) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
}

TEST_F(DesktopX, TheScreenShowsTheWidgetsAndTheDesktopAroundThem)
{
    for (const ScreenRect& rect : widgetRects()) {
        ScreenPoint point = middle(rect);
        EXPECT_TRUE(waitUntil([&] {
            return distance(x->pixel(int(point.x), int(point.y)), background) > 60;
        })) << "nothing drawn at "
            << point.x << "," << point.y;
    }
    ScreenPoint outside = emptyPoint();
    EXPECT_LT(distance(x->pixel(int(outside.x), int(outside.y)), background), 10)
        << "the window is not transparent at " << outside.x << "," << outside.y;
}

TEST_F(DesktopX, AWidgetWhoseFileIsRemovedLeavesTheScreen)
{
    auto before = widgetRects();
    auto file = desktop->widgets / "Gone.jsx";
    zembrio::testing::writeText(file,
        "export const className = `top: 420px; left: 700px;`;\n"
        "export const render = () => <div style={{ width: 180, height: 120, background: \"rgb(30, 60, 220)\" "
        "}} "
        "/>;\n");
    ASSERT_TRUE(waitUntil([&] { return widgetRects().size() == before.size() + 1; }));
    std::optional<ScreenRect> added;
    for (const ScreenRect& rect : widgetRects()) {
        if (std::find(before.begin(), before.end(), rect) == before.end())
            added = rect;
    }
    ASSERT_TRUE(added);
    ScreenPoint point = middle(*added);
    auto drawn = [&] { return distance(x->pixel(int(point.x), int(point.y)), background) > 60; };
    ASSERT_TRUE(waitUntil(drawn)) << "the added widget was never drawn";

    std::filesystem::remove(file);
    ASSERT_TRUE(waitUntil([&] { return widgetRects().size() == before.size(); }));
    // The page has dropped the widget; two frames later the screen must no longer show it.
    ASSERT_TRUE(call("await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))); "
                     "return true;"));
    EXPECT_TRUE(waitUntil([&] { return !drawn(); }, std::chrono::seconds(3)))
        << "the removed widget still shows at " << point.x << "," << point.y;
}

TEST_F(DesktopX, TheInputShapeIsTheWidgetsWhileInteractionIsOnAndEmptyWhileItIsOff)
{
    // Every point of a widget (but its edge pixels) takes input, and no point farther than a pixel from one.
    auto matches = [](const std::vector<ScreenRect>& shape) {
        std::vector<ScreenRect> rects = controller().rects();
        ScreenRect frame = controller().window().frame();
        for (double y = 0; y < frame.height; y += 4) {
            for (double x = 0; x < frame.width; x += 4) {
                ScreenPoint point { x + 0.5, y + 0.5 };
                bool inside = false, near = false;
                for (const ScreenRect& rect : rects) {
                    inside = inside || rect.grownBy(-1).contains(point);
                    near = near || rect.grownBy(1).contains(point);
                }
                bool inShape = covered(shape, point);
                if ((inside && !inShape) || (inShape && !near))
                    return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(desktop->store.interactionEnabled());
    EXPECT_TRUE(waitUntil([&] { return matches(x->inputShape(windowID())); }));

    desktop->store.setInteractionEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return x->inputShape(windowID()).empty(); }));

    desktop->store.setInteractionEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return matches(x->inputShape(windowID())); }));
}

TEST_F(DesktopX, AClickOutsideTheWidgetsPostsNothingToThePage)
{
    ASSERT_TRUE(
        call("window.__zembrioTestDowns = 0;"
             "window.addEventListener('pointerdown', () => { window.__zembrioTestDowns += 1; }, true);"
             "return true;"));
    ASSERT_TRUE(waitUntil([&] { return covered(x->inputShape(windowID()), { 0, 0 }) == false; }));
    ScreenPoint outside = emptyPoint();
    ScreenPoint inside = middle(widgetRects().at(0));
    run("xdotool mousemove " + integer(outside.x) + " " + integer(outside.y) + " click 1");
    run("xdotool mousemove " + integer(inside.x) + " " + integer(inside.y) + " click 1");

    // The click inside arrives after the one outside would have: once it has, the count says it all.
    auto downs = [] {
        Result<Json> answer = call("return window.__zembrioTestDowns;");
        return answer && answer->is_number() ? answer->get<int>() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return downs() >= 1; }));
    EXPECT_EQ(downs(), 1);
}

TEST_F(DesktopX, WidgetsPlacedAutomaticallyKeepTheirPlacesWhenThePageLoadsAgain)
{
    const std::string displayKey = controller().displayID();
    const std::vector<std::string> copies = { "Box-jsx", "Bar-jsx" };
    // Where the page draws each copy, [x, y, width, height], or null while it has no place yet.
    auto drawn = [] {
        Result<Json> boxes = call(R"(return ["Box-jsx", "Bar-jsx"].map((id) => {
            const element = document.getElementById(id);
            if (!element || element.classList.contains("zw-unplaced")) return null;
            const box = element.getBoundingClientRect();
            return [box.x, box.y, box.width, box.height];
        });)");
        return boxes ? *boxes : Json();
    };
    // Every copy has an offset under the display's key, and is drawn there (the widgets' own top-left corner
    // is the page's).
    auto drawnAtSavedPlaces = [&] {
        Json boxes = drawn();
        for (std::size_t index = 0; index < copies.size(); ++index) {
            auto saved = desktop->store.prefs(copies[index]).offsets;
            if (!saved.count(displayKey) || !boxes.is_array() || !boxes[index].is_array())
                return false;
            if (boxes[index][0] != saved.at(displayKey).x || boxes[index][1] != saved.at(displayKey).y)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(drawnAtSavedPlaces)) << "the automatic places were never saved: " << drawn();
    Json before = drawn();
    auto box = [&](std::size_t index) {
        const Json& value = before[index];
        return ScreenRect { value[0], value[1], value[2], value[3] };
    };
    EXPECT_FALSE(box(0).maxX() > box(1).x && box(1).maxX() > box(0).x && box(0).maxY() > box(1).y
        && box(1).maxY() > box(0).y)
        << before;

    controller().reload(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return controller().isReady() && drawn() == before; }))
        << "after loading again the widgets stand elsewhere: " << drawn();
    EXPECT_TRUE(drawnAtSavedPlaces());
    EXPECT_TRUE(waitUntil([&] { return !x->inputShape(windowID()).empty(); }));
}

TEST_F(DesktopX, ADraggedWidgetKeepsItsNewPlaceUnderTheDisplaysKey)
{
    ASSERT_TRUE(controller().dragEnabled());
    const std::string displayKey = controller().displayID();
    ScreenRect before = widgetRects().at(0);
    // Which copy is that rectangle? The one whose offset the drag changes.
    std::map<std::string, std::optional<WidgetOffset>> offsets;
    for (const char* copy : { "Box-jsx", "Bar-jsx" }) {
        auto saved = desktop->store.prefs(copy).offsets;
        offsets[copy] = saved.count(displayKey) ? std::optional(saved.at(displayKey)) : std::nullopt;
    }

    ScreenPoint start = middle(before);
    // The pointer may rest on that very point since an earlier click: it comes to it afresh, and the press
    // waits until the page has seen it arrive.
    run("xdotool mousemove " + integer(start.x - 30) + " " + integer(start.y - 20));
    run("xdotool mousemove " + integer(start.x) + " " + integer(start.y));
    ASSERT_TRUE(waitUntil(hovered(start), std::chrono::seconds(10))) << "the page never saw the pointer";
    run("xdotool mousedown 1");
    for (int step = 1; step <= 6; ++step)
        run("xdotool mousemove " + integer(start.x + 20 * step) + " " + integer(start.y + 12 * step));
    run("xdotool mouseup 1");

    std::string moved;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& [copy, earlier] : offsets) {
            auto saved = desktop->store.prefs(copy).offsets;
            if (saved.count(displayKey) && (!earlier || !(saved.at(displayKey) == *earlier))) {
                moved = copy;
                return true;
            }
        }
        return false;
    })) << "no offset changed";
    WidgetOffset offset = desktop->store.prefs(moved).offsets.at(displayKey);
    if (std::optional<WidgetOffset> earlier = offsets[moved]) {
        EXPECT_NEAR(offset.x - earlier->x, 120, 25);
        EXPECT_NEAR(offset.y - earlier->y, 72, 25);
    }

    // Saved in the preferences document under the display key.
    ASSERT_TRUE(waitUntil([&] {
        std::optional<Json> document = parseJson(contentsOf(desktop->prefsURL));
        return document && document->contains("widgets") && (*document)["widgets"].contains(moved)
            && (*document)["widgets"][moved].contains("offsets")
            && (*document)["widgets"][moved]["offsets"].contains(displayKey);
    }));
    Json saved = parseJson(contentsOf(desktop->prefsURL)).value()["widgets"][moved]["offsets"][displayKey];
    EXPECT_DOUBLE_EQ(saved["x"].get<double>(), offset.x);
    EXPECT_DOUBLE_EQ(saved["y"].get<double>(), offset.y);

    // And the page shows it there.
    EXPECT_TRUE(waitUntil([&] {
        for (const ScreenRect& rect : widgetRects()) {
            if (std::fabs(rect.x - before.x - 120) < 25 && std::fabs(rect.y - before.y - 72) < 25)
                return true;
        }
        return false;
    }));
}

TEST_F(DesktopX, APageCoveredByAWindowIsHiddenUntilItShowsAgainOnThisOrAnotherWorkspace)
{
    ASSERT_TRUE(controller().isVisible());
    WindowStack& stack = desktop->platform.platform().stack;
    int workspaceChanges = 0;
    Connection observation = stack.workspaceChanged.connect([&] { ++workspaceChanges; });

    GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(cover), "Cover");
    gtk_window_set_default_size(GTK_WINDOW(cover), 1400, 900);
    gtk_window_move(GTK_WINDOW(cover), 0, 0);
    gtk_widget_show(cover);
    ASSERT_TRUE(waitUntil([&] { return stack.isFullyCovered(windowID()); }))
        << "the window never covered the desktop";
    EXPECT_TRUE(stack.isCovered(middle(widgetRects().at(0)), windowID()));
    EXPECT_TRUE(waitUntil([] { return !controller().isVisible(); }));

    // Another workspace shows the desktop window alone.
    run("xdotool set_desktop 1");
    EXPECT_TRUE(waitUntil([&] { return workspaceChanges > 0 && controller().isVisible(); }));
    EXPECT_FALSE(stack.isCovered(middle(widgetRects().at(0)), windowID()));
    run("xdotool set_desktop 0");
    EXPECT_TRUE(waitUntil([] { return !controller().isVisible(); }));

    gtk_widget_destroy(cover);
    EXPECT_TRUE(waitUntil([] { return controller().isVisible(); }));
}

TEST_F(DesktopX, TheScreenSaverPausesAndResumesThePages)
{
    ASSERT_FALSE(desktop->layer.paused());
    const std::string emit = "gdbus emit --session --object-path /org/freedesktop/ScreenSaver "
                             "--signal org.freedesktop.ScreenSaver.ActiveChanged ";
    run(emit + "true");
    EXPECT_TRUE(waitUntil([] { return desktop->layer.paused(); }));
    run(emit + "false");
    EXPECT_TRUE(waitUntil([] { return !desktop->layer.paused(); }));
}

TEST_F(DesktopX, OnlyATitledWindowMakesTheAppRegular)
{
    GtkAppWindows windows;
    DockPresence presence(desktop->queue, windows);
    presence.start();
    GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(panel), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_widget_show(panel);
    // A preview page's offscreen window is no window of the app's: it is never presented.
    auto listed = windows.windows().size();
    GtkWidget* offscreen = gtk_offscreen_window_new();
    gtk_widget_show(offscreen);
    EXPECT_EQ(windows.windows().size(), listed);

    GtkWidget* settings = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(settings), "Settings");
    gtk_widget_show(settings);
    EXPECT_TRUE(waitUntil([&] { return presence.policy() == DockPresence::Policy::Regular; }));
    // With the panel and the desktop window still shown, closing the titled window ends it.
    gtk_widget_destroy(settings);
    EXPECT_TRUE(waitUntil([&] { return presence.policy() == DockPresence::Policy::Accessory; }));
    gtk_widget_destroy(offscreen);
    gtk_widget_destroy(panel);
}

// Another process's window, for as long as the object lives: xmessage, 300 × 300 at 400,300.
class OtherAppWindow {
public:
    OtherAppWindow()
    {
        const char* argv[] = { "xmessage", "-geometry", "300x300+400+300", "hello", nullptr };
        GUniqueOutPtr<GError> error;
        if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, &m_pid,
                error.out()))
            m_pid = 0;
    }
    ~OtherAppWindow()
    {
        if (m_pid) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    OtherAppWindow(const OtherAppWindow&) = delete;
    OtherAppWindow& operator=(const OtherAppWindow&) = delete;

    bool started() const { return m_pid != 0; }

private:
    GPid m_pid { 0 };
};

// The root window's _NET_SHOWING_DESKTOP as xprop reads it: "1", "0", or "" while it is not set.
std::string showingDesktop()
{
    std::string text = output("xprop -root _NET_SHOWING_DESKTOP");
    auto equals = text.find("= ");
    return equals == std::string::npos ? "" : text.substr(equals + 2, 1);
}

TEST_F(DesktopX, MovingAWidgetShowsTheDesktopUntilTheDropButResizingOneDoesNot)
{
    OtherAppWindow other;
    ASSERT_TRUE(other.started());
    // xmessage names no process on its window, so it counts as another's; it declares no type.
    ShowingDesktop& showing = desktop->platform.showingDesktop();
    auto otherWindow = [&]() -> std::optional<ShownWindow> {
        for (const ShownWindow& window : showing.shownWindows()) {
            if (window.pid != getpid() && !window.minimised && window.width >= 300 && window.height >= 300)
                return window;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return otherWindow().has_value(); })) << "the other window never showed";
    EXPECT_EQ(otherWindow()->type, ShownWindow::Type::Unset);
    EXPECT_TRUE(otherWindow()->onActiveWorkspace);
    EXPECT_TRUE(DesktopClearer::hasWindowsToClear(showing.shownWindows(), getpid()));
    EXPECT_NE(showingDesktop(), "1");

    // A widget that the other window does not cover, once the page has placed them.
    ASSERT_TRUE(waitUntil([] {
        Result<Json> unplaced = call("return document.querySelectorAll('.zw-copy.zw-unplaced').length;");
        return unplaced && *unplaced == 0;
    }));
    ScreenRect covering { 390, 270, 320, 340 };
    std::optional<ScreenRect> widget;
    for (const ScreenRect& rect : widgetRects()) {
        if (!covering.contains(middle(rect)) && !covering.contains({ rect.maxX() - 4, rect.maxY() - 4 }))
            widget = rect;
    }
    ASSERT_TRUE(widget) << "every widget is under the other window";

    // Resizing by the corner handle, which shows on hover, leaves the windows alone.
    auto copyAt = [](const ScreenRect& rect) {
        ScreenRect frame = controller().window().frame();
        Result<Json> id = call("return document.elementFromPoint(" + integer(rect.x - frame.x + 10) + ", "
            + integer(rect.y - frame.y + 10) + ")?.closest('.zw-copy')?.id ?? null;");
        return id && id->is_string() ? id->get<std::string>() : std::string();
    };
    std::string copy = copyAt(*widget);
    ASSERT_FALSE(copy.empty());
    std::optional<double> scale = desktop->store.prefs(copy).scale;
    ScreenPoint corner { widget->maxX() - 4, widget->maxY() - 4 };
    // The press waits until the page sees the pointer over the widget, which shows the handle.
    run("xdotool mousemove " + integer(corner.x - 20) + " " + integer(corner.y - 20));
    run("xdotool mousemove " + integer(corner.x) + " " + integer(corner.y));
    ASSERT_TRUE(waitUntil(hovered(corner), std::chrono::seconds(10))) << "the page never saw the pointer";
    run("xdotool mousedown 1");
    for (int step = 1; step <= 4; ++step)
        run("xdotool mousemove " + integer(corner.x + 10 * step) + " " + integer(corner.y + 10 * step));
    settle(std::chrono::milliseconds(500));
    EXPECT_NE(showingDesktop(), "1");
    run("xdotool mouseup 1");
    ASSERT_TRUE(waitUntil([&] { return desktop->store.prefs(copy).scale != scale; }))
        << "the widget was never resized";
    settle(std::chrono::milliseconds(300));
    EXPECT_NE(showingDesktop(), "1");
    EXPECT_TRUE(otherWindow().has_value());

    // Moving shows the desktop while the button is held, and the drop brings the window back.
    widget = widgetRects().at(0);
    for (const ScreenRect& rect : widgetRects()) {
        if (!covering.contains(middle(rect)))
            widget = rect;
    }
    const std::string displayKey = controller().displayID();
    std::optional<WidgetOffset> before;
    std::string moved = copyAt(*widget);
    if (auto saved = desktop->store.prefs(moved).offsets; saved.count(displayKey))
        before = saved.at(displayKey);
    ScreenPoint start = middle(*widget);
    run("xdotool mousemove " + integer(start.x) + " " + integer(start.y));
    ASSERT_TRUE(waitUntil(hovered(start), std::chrono::seconds(10))) << "the page never saw the pointer";
    run("xdotool mousedown 1");
    for (int step = 1; step <= 6; ++step)
        run("xdotool mousemove " + integer(start.x - 10 * step) + " " + integer(start.y + 6 * step));
    EXPECT_TRUE(waitUntil([] { return showingDesktop() == "1"; }, std::chrono::seconds(10)))
        << "the desktop was not shown during the drag";
    EXPECT_TRUE(waitUntil([&] { return !otherWindow(); }, std::chrono::seconds(10)))
        << "the other window stayed during the drag";
    run("xdotool mousemove " + integer(start.x - 70) + " " + integer(start.y + 42));
    run("xdotool mouseup 1");
    EXPECT_TRUE(waitUntil([] { return showingDesktop() == "0"; }, std::chrono::seconds(10)))
        << "the desktop was still shown after the drop";
    EXPECT_TRUE(waitUntil([&] { return otherWindow().has_value(); }, std::chrono::seconds(10)))
        << "the other window did not come back";
    // Showing the desktop did not cut the drag short.
    EXPECT_TRUE(waitUntil([&] {
        auto saved = desktop->store.prefs(moved).offsets;
        return saved.count(displayKey) && (!before || !(saved.at(displayKey) == *before));
    })) << "the dragged widget was not moved";
    run("xdotool mousemove 1200 780");
}

class HungWidgetDesktop : public DesktopX {
protected:
    static void SetUpTestSuite() { startDesktop("hung"); }

    static WidgetStatus status(const std::string& widgetID)
    {
        auto found = desktop->store.statuses().find(widgetID);
        return found == desktop->store.statuses().end() ? WidgetStatus::loading() : found->second;
    }
    // Whether the colour is drawn at the middle of one of the page's rectangles.
    static bool drawn(unsigned long color)
    {
        for (const ScreenRect& rect : widgetRects()) {
            ScreenPoint point = middle(rect);
            if (distance(x->pixel(int(point.x), int(point.y)), color) < 40)
                return true;
        }
        return false;
    }
};

TEST_F(HungWidgetDesktop, TheOtherWidgetsComeBackAndTheLoopingOneShowsItWasPausedUntilItsFileChanges)
{
    const unsigned long green = 0x1EC83C, red = 0xE6281E, yellow = 0xE6C81E, blue = 0x1E3CE6;
    const WidgetStatus paused = WidgetStatus::error("Spin stopped responding and was paused.");
    ASSERT_TRUE(waitUntil([&] { return status("Spin-jsx") == paused; }))
        << "the looping widget was never paused";
    EXPECT_TRUE(waitUntil([&] {
        return controller().isReady() && controller().rects().size() == 3 && drawn(green) && drawn(red);
    })) << "the other widgets never came back";
    EXPECT_EQ(status("Box-jsx"), WidgetStatus::ok());
    EXPECT_EQ(status("Bar-jsx"), WidgetStatus::ok());

    // A change of another file runs it no more than before; a change of its own runs it again.
    writeText(desktop->widgets / "Box.jsx",
        "export const render = () => <div style={{ width: 220, height: 140, background: \"rgb(230, 200, "
        "30)\" "
        "}} />;\n");
    EXPECT_TRUE(waitUntil([&] { return drawn(yellow); })) << "the other widget never reloaded";
    EXPECT_EQ(status("Spin-jsx"), paused);
    EXPECT_EQ(controller().rects().size(), 3u);
    writeText(desktop->widgets / "Spin.jsx",
        "export const render = () => <div style={{ width: 120, height: 90, background: \"rgb(30, 60, 230)\" "
        "}} />;\n");
    EXPECT_TRUE(waitUntil([&] { return status("Spin-jsx") == WidgetStatus::ok() && drawn(blue); }))
        << "the widget never ran again after its file changed";
    EXPECT_TRUE(drawn(green) && drawn(yellow));
}

// Five widgets whose preferences are all in the document, each at a stored place of its own, scattered.
class ArrangedDesktop : public DesktopX {
protected:
    static void SetUpTestSuite()
    {
        startDesktop("arrange", [] {
            std::string displayKey = desktop->platform.platform().screens.current().at(0).key;
            PrefsFile file = desktop->store.snapshotPrefs();
            for (const auto& [copyID, place] : places) {
                WidgetPrefs prefs;
                prefs.offsets[displayKey] = place;
                file.widgets[copyID] = prefs;
            }
            desktop->store.restorePrefs(file);
        });
        ASSERT_TRUE(waitUntil([] {
            return controller().isReady() && controller().rects().size() == places.size();
        })) << "the page never laid out every widget";
        ASSERT_TRUE(waitUntil([] { return sorted(controller().rects()) == storedRects(); }))
            << "the widgets never stood at their stored places";
    }

    static inline const std::map<std::string, WidgetOffset> places { { "Purple-jsx", { 120, 60 } },
        { "Yellow-jsx", { 420, 80 } }, { "Blue-jsx", { 950, 120 } }, { "Green-jsx", { 80, 420 } },
        { "Red-jsx", { 700, 500 } } };

    // The widgets' rectangles on the page at their stored places, as the fixture's sizes make them.
    static std::vector<ScreenRect> storedRects()
    {
        const std::map<std::string, std::pair<double, double>> sizes { { "Purple-jsx", { 140, 240 } },
            { "Yellow-jsx", { 200, 120 } }, { "Blue-jsx", { 180, 180 } }, { "Green-jsx", { 300, 90 } },
            { "Red-jsx", { 260, 160 } } };
        std::vector<ScreenRect> rects;
        for (const auto& [copyID, place] : places)
            rects.push_back({ place.x, place.y, sizes.at(copyID).first, sizes.at(copyID).second });
        return sorted(rects);
    }
    static std::vector<ScreenRect> sorted(std::vector<ScreenRect> rects)
    {
        std::sort(rects.begin(), rects.end(), [](const ScreenRect& a, const ScreenRect& b) {
            return std::tie(a.x, a.y, a.width, a.height) < std::tie(b.x, b.y, b.width, b.height);
        });
        return rects;
    }

    static Json document() { return parseJson(contentsOf(desktop->prefsURL)).value_or(Json()); }
    static Json widgetsOnDisk() { return document().value("widgets", Json()); }
    // Whether the result saved on disk holds every copy's current place, and some place is not the earlier.
    static bool resultSaved(const Json& earlier)
    {
        Json saved = document();
        if (!saved.contains("lastArrangeResult") || !saved.contains("widgets"))
            return false;
        bool moved = false;
        for (const auto& [copyID, place] : places) {
            const Json& now = saved["widgets"][copyID]["offsets"];
            if (saved["lastArrangeResult"][copyID]["offsets"] != now)
                return false;
            moved = moved || earlier[copyID]["offsets"] != now;
        }
        return moved;
    }
    // Arranges, waits until the page moved the widgets and the result is on disk, and gives the rectangles.
    static std::vector<ScreenRect> arrange(const std::string& mode)
    {
        Json before = widgetsOnDisk();
        std::vector<ScreenRect> rects = sorted(controller().rects());
        desktop->layer.arrange(mode, "left", {});
        EXPECT_TRUE(waitUntil([&] { return sorted(controller().rects()) != rects; }))
            << "the widgets never moved for " << mode;
        EXPECT_TRUE(waitUntil([&] { return resultSaved(before); })) << "no result saved for " << mode;
        // The page has reported where its widgets ended once they stand still.
        EXPECT_TRUE(waitUntil([&] {
            rects = sorted(controller().rects());
            settle(std::chrono::milliseconds(400));
            return sorted(controller().rects()) == rects;
        }));
        return rects;
    }
    static void expectApart(const std::vector<ScreenRect>& rects)
    {
        for (std::size_t i = 0; i < rects.size(); ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                const ScreenRect &a = rects[i], &b = rects[j];
                EXPECT_FALSE(a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY())
                    << "overlapping widgets after arranging";
            }
        }
    }
};

TEST_F(ArrangedDesktop, BentoPacksTheWidgetsLeftAndUndoPutsTheDocumentBack)
{
    Json original = widgetsOnDisk();
    std::vector<ScreenRect> rects = arrange("bento");
    expectApart(rects);
    double left = rects.front().x;
    for (const ScreenRect& rect : rects)
        left = std::min(left, rect.x);
    EXPECT_EQ(left, 24); // the page's margin
    for (const ScreenRect& rect : rects)
        EXPECT_LT(rect.x, 640) << "not packed against the left side";

    desktop->layer.undoArrange();
    EXPECT_TRUE(waitUntil([&] { return widgetsOnDisk() == original; })) << widgetsOnDisk() << "\n"
                                                                        << original;
    EXPECT_TRUE(waitUntil([] { return sorted(controller().rects()) == storedRects(); }));
}

TEST_F(ArrangedDesktop, TidyLinesTheWidgetsUpAndUndoPutsTheDocumentBack)
{
    Json original = widgetsOnDisk();
    std::vector<ScreenRect> rects = arrange("tidy");
    expectApart(rects);
    EXPECT_EQ(rects.front().x, 24);
    EXPECT_EQ(rects.front().y, 24);

    desktop->layer.undoArrange();
    EXPECT_TRUE(waitUntil([&] { return widgetsOnDisk() == original; })) << widgetsOnDisk() << "\n"
                                                                        << original;
    EXPECT_TRUE(waitUntil([] { return sorted(controller().rects()) == storedRects(); }));
}

TEST_F(ArrangedDesktop, UndoAfterBentoThenTidyGivesTheBentoDocumentAndASecondUndoTheOriginal)
{
    Json original = widgetsOnDisk();
    std::vector<ScreenRect> bento = arrange("bento");
    Json afterBento = widgetsOnDisk();
    arrange("tidy");

    desktop->layer.undoArrange();
    EXPECT_TRUE(waitUntil([&] { return widgetsOnDisk() == afterBento; })) << widgetsOnDisk() << "\n"
                                                                          << afterBento;
    EXPECT_TRUE(waitUntil([&] { return sorted(controller().rects()) == bento; }));
    desktop->layer.undoArrange();
    EXPECT_TRUE(waitUntil([&] { return widgetsOnDisk() == original; })) << widgetsOnDisk() << "\n"
                                                                        << original;
    EXPECT_TRUE(waitUntil([] { return sorted(controller().rects()) == storedRects(); }));
}

// Two glass cards over a checkered root window, drawn by nothing but their backdrops: one in the default
// theme, one in the wallpaper theme with the wallpaper's tint.
class GlassDesktop : public DesktopX {
protected:
    static constexpr unsigned long darkSquare = 0x202020;
    static constexpr unsigned long lightSquare = 0xF0F0F0;
    static constexpr int square = 32;

    static void SetUpTestSuite()
    {
        startDesktop("glass", [] {
            paintCheckeredRoot();
            PrefsFile file = desktop->store.snapshotPrefs();
            file.widgets["Tinted-jsx"].theme = "wallpaper";
            desktop->store.restorePrefs(file);
        });
        ASSERT_TRUE(waitUntil([] { return controller().isReady() && controller().rects().size() == 2; }))
            << "the page never laid out both cards";
        controller().setWallpaperTint("#2050ff");
    }

    // Squares of dark and light grey over the whole root window, as the compositor shows it (it draws the
    // pixmap named by _XROOTPMAP_ID). The pixmap lives as long as the test's connection.
    static void paintCheckeredRoot()
    {
        Display* display = x->display();
        Window root = DefaultRootWindow(display);
        int screen = DefaultScreen(display);
        Pixmap tile = XCreatePixmap(
            display, root, 2 * square, 2 * square, static_cast<unsigned>(DefaultDepth(display, screen)));
        GC gc = XCreateGC(display, tile, 0, nullptr);
        XSetForeground(display, gc, lightSquare);
        XFillRectangle(display, tile, gc, 0, 0, 2 * square, 2 * square);
        XSetForeground(display, gc, darkSquare);
        XFillRectangle(display, tile, gc, 0, 0, square, square);
        XFillRectangle(display, tile, gc, square, square, square, square);
        XFreeGC(display, gc);
        XSetWindowBackgroundPixmap(display, root, tile);
        XClearWindow(display, root);
        Atom property = XInternAtom(display, "_XROOTPMAP_ID", False);
        XChangeProperty(display, root, property, XA_PIXMAP, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&tile), 1);
        XFlush(display);
    }

    static unsigned long backgroundAt(int px, int py)
    {
        return (px / square + py / square) % 2 == 0 ? darkSquare : lightSquare;
    }

    // The screen rectangle of the copy's glass element, as the page lays it out.
    static std::optional<ScreenRect> card(const std::string& copyID)
    {
        Result<Json> box = call("const box = document.getElementById('" + copyID
            + "')?.querySelector('[data-glass]')?.getBoundingClientRect();"
              "return box ? [box.x, box.y, box.width, box.height] : null;");
        if (!box || !box->is_array() || box->size() != 4)
            return std::nullopt;
        ScreenRect frame = controller().window().frame();
        return ScreenRect { frame.x + (*box)[0].get<double>(), frame.y + (*box)[1].get<double>(),
            (*box)[2].get<double>(), (*box)[3].get<double>() };
    }

    // Points well inside the card, in the middle of a dark and of a light square.
    static std::pair<ScreenPoint, ScreenPoint> squaresInside(const ScreenRect& rect)
    {
        int column = static_cast<int>(std::ceil((rect.x + 40) / square));
        int row = static_cast<int>(std::ceil((rect.y + 40) / square));
        ScreenPoint first { column * square + square / 2.0, row * square + square / 2.0 };
        ScreenPoint second { first.x + square, first.y };
        if (backgroundAt(int(first.x), int(first.y)) != darkSquare)
            std::swap(first, second);
        return { first, second };
    }

    static unsigned long at(ScreenPoint point) { return x->pixel(int(point.x), int(point.y)); }
    static int channel(unsigned long color, int shift) { return int((color >> shift) & 0xFF); }
};

TEST_F(GlassDesktop, AGlassCardShowsATranslucentRoundedPanelWhereThePageReportsIt)
{
    std::optional<ScreenRect> frost = card("Frost-jsx");
    ASSERT_TRUE(frost);
    auto [dark, light] = squaresInside(*frost);
    // Drawn over the dark square, and the squares still show through it.
    ASSERT_TRUE(waitUntil([&] { return distance(at(dark), darkSquare) > 150; }))
        << "no panel at " << dark.x << "," << dark.y << ": " << std::hex << at(dark);
    EXPECT_GT(distance(at(light), at(dark)), 100) << "the panel is not translucent";
    EXPECT_LT(distance(at(light), lightSquare), 60);
    // Neutral: no channel stands out.
    EXPECT_LT(std::abs(channel(at(dark), 0) - channel(at(dark), 16)), 12) << std::hex << at(dark);

    // Nothing beyond its edges, nor in its rounded corner.
    for (ScreenPoint outside : { ScreenPoint { frost->x - 6, frost->y + frost->height / 2 },
             ScreenPoint { frost->maxX() + 6, frost->y + frost->height / 2 },
             ScreenPoint { frost->x + frost->width / 2, frost->y - 6 },
             ScreenPoint { frost->x + frost->width / 2, frost->maxY() + 6 },
             ScreenPoint { frost->x + 2, frost->y + 2 } }) {
        EXPECT_LT(distance(at(outside), backgroundAt(int(outside.x), int(outside.y))), 12)
            << "drawn at " << outside.x << "," << outside.y;
    }
}

TEST_F(GlassDesktop, AWallpaperCardsPanelTakesTheTint)
{
    std::optional<ScreenRect> tinted = card("Tinted-jsx");
    ASSERT_TRUE(tinted);
    auto [dark, light] = squaresInside(*tinted);
    ASSERT_TRUE(waitUntil([&] { return channel(at(dark), 0) - channel(at(dark), 16) > 40; }))
        << "no blue tint at " << dark.x << "," << dark.y << ": " << std::hex << at(dark);
    EXPECT_GT(channel(at(light), 0) - channel(at(light), 16), 40) << std::hex << at(light);
    EXPECT_GT(distance(at(light), at(dark)), 60) << "the panel is not translucent";
    if (const char* shots = std::getenv("ZEMBRIO_TEST_SHOTS")) {
        std::filesystem::create_directories(shots);
        run("import -window root " + std::string(shots) + "/glass-cards.png");
    }
}

TEST_F(GlassDesktop, AClickOnAGlassCardReachesThePage)
{
    std::optional<ScreenRect> frost = card("Frost-jsx");
    ASSERT_TRUE(frost);
    ScreenPoint inside = middle(*frost);
    run("xdotool mousemove " + integer(inside.x) + " " + integer(inside.y) + " click 1");
    auto downs = [] {
        Result<Json> answer = call("return window.__zembrioGlassDowns ?? 0;");
        return answer && answer->is_number() ? answer->get<int>() : -1;
    };
    EXPECT_TRUE(waitUntil([&] { return downs() == 1; })) << downs();
}

TEST_F(GlassDesktop, ACardThatGoesLeavesNoPanelBehind)
{
    std::optional<ScreenRect> tinted = card("Tinted-jsx");
    ASSERT_TRUE(tinted);
    auto [dark, light] = squaresInside(*tinted);
    ASSERT_TRUE(waitUntil([&] { return distance(at(dark), darkSquare) > 60; }));
    std::filesystem::remove(desktop->widgets / "Tinted.jsx");
    EXPECT_TRUE(waitUntil([&] {
        return distance(at(dark), darkSquare) < 12 && distance(at(light), lightSquare) < 12;
    })) << std::hex
        << at(dark) << " " << at(light);
    // The other card keeps its panel.
    std::optional<ScreenRect> frost = card("Frost-jsx");
    ASSERT_TRUE(frost);
    EXPECT_GT(distance(at(squaresInside(*frost).first), darkSquare), 150);
}

} // namespace
} // namespace zembrio::testing
