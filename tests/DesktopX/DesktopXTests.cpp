// The desktop layer on a real X server: its window is a sticky desktop window that shows the widgets of a
// fixture folder, takes input only over the widgets' rectangles while interaction is on and none while it
// is off, lets a click outside the widgets pass, and saves a widget dragged with the pointer under the
// display's key.
#include "Bridge/FetchGovernor.h"
#include "Bridge/NetworkAccess.h"
#include "Bridge/WidgetFetcher.h"
#include "Desktop/DesktopLayer.h"
#include "Desktop/DockPresence.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GtkAppWindows.h"
#include "Platform/Linux/WebKitDesktopPlatform.h"
#include "Platform/Testing/MemoryKeyStore.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Shell/ShellRunner.h"
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace zembrio::testing {
namespace {

// Runs the main loop until the condition holds, looking again at least every 50 ms since some conditions
// (the X server's pictures and shapes) do not wake the loop; false when it still does not hold after the
// generous bound, which only a broken desktop would reach.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(90))
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    guint wake = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return condition();
}

// The standard output of a command.
std::string output(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 4096> buffer;
    std::size_t count = 0;
    while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), count);
    pclose(pipe);
    return text;
}

void run(const std::string& command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string integer(double value)
{
    return std::to_string(static_cast<long>(std::lround(value)));
}

// The test's own X connection, for pictures of the screen and window shapes.
class XConnection {
public:
    XConnection()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    bool hasCompositor() const
    {
        return XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_WM_CM_S0", False)) != None;
    }

    // The screen's pixel at the point as 0xRRGGBB.
    unsigned long pixel(int x, int y) const
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return value;
    }

    // The window's input shape, in its own coordinates.
    std::vector<ScreenRect> inputShape(std::uint64_t window) const
    {
        int count = 0, ordering = 0;
        XRectangle* rectangles = XShapeGetRectangles(m_display, window, ShapeInput, &count, &ordering);
        std::vector<ScreenRect> shape;
        for (int i = 0; i < count; ++i)
            shape.push_back({ double(rectangles[i].x), double(rectangles[i].y), double(rectangles[i].width),
                double(rectangles[i].height) });
        if (rectangles)
            XFree(rectangles);
        return shape;
    }

private:
    Display* m_display;
};

int distance(unsigned long a, unsigned long b)
{
    int total = 0;
    for (int shift : { 0, 8, 16 })
        total += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return total;
}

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
    struct Desktop {
        Desktop()
            : widgets(folder.path() / "widgets")
            , prefsURL(folder.path() / "support" / "widget-settings.json")
            , defaults(folder.path() / "config" / "defaults.json")
            , context(WebKitPageContext::Folders { folder.path() / "web-data", folder.path() / "web-cache" })
            , platform(context)
            , store(widgets, folder.path() / "Community Widgets", prefsURL, inMemoryKeyStore(),
                  WidgetStoreServices { defaults, queue, NotificationCenter::shared(),
                      [] { return std::chrono::system_clock::now(); }, &platform.screenKeys() })
            , layer(store,
                  DesktopServices { queue, platform.platform(),
                      BridgeServices { hub, network, shell, workspace, fetches, fetcher, queue },
                      ZEMBRIO_RUNTIME_FOLDER })
        {
        }

        TemporaryFolder folder;
        std::filesystem::path widgets;
        std::filesystem::path prefsURL;
        UserDefaults defaults;
        GLibMainQueue queue;
        WebKitPageContext context;
        WebKitDesktopPlatform platform;
        EmptySystemHub hub;
        NetworkAccess network;
        ShellRunner shell { queue, [] { return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } }; } };
        RecordingWorkspace workspace;
        FetchGovernor fetches;
        WidgetFetcher fetcher { queue };
        WidgetStore store;
        DesktopLayer layer;
    };

    static void SetUpTestSuite()
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        background = x->pixel(640, 400);

        desktop = std::make_unique<Desktop>();
        std::filesystem::create_directories(desktop->widgets);
        std::filesystem::copy(std::filesystem::path(ZEMBRIO_DESKTOPX_FIXTURES) / "widgets", desktop->widgets,
            std::filesystem::copy_options::recursive);
        desktop->store.start();
        desktop->layer.start();
        ASSERT_EQ(desktop->layer.controllers().size(), 1u);
        ASSERT_TRUE(waitUntil([] { return controller().isReady() && controller().rects().size() == 2; }))
            << "the page never laid out both widgets";
    }
    static void TearDownTestSuite()
    {
        desktop.reset();
        x.reset();
    }

    static DesktopWindowController& controller() { return *desktop->layer.controllers().begin()->second; }
    static std::uint64_t windowID() { return controller().window().windowID(); }
    // The rectangles on the screen.
    static std::vector<ScreenRect> widgetRects()
    {
        ScreenRect frame = controller().window().frame();
        std::vector<ScreenRect> rects;
        for (ScreenRect rect : controller().rects())
            rects.push_back({ frame.x + rect.x, frame.y + rect.y, rect.width, rect.height });
        return rects;
    }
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
    static Result<Json> call(const std::string& script)
    {
        std::optional<Result<Json>> answer;
        controller().window().page().callAsyncFunction(
            script, Json::object(), [&](Result<Json> result) { answer = result; });
        if (!waitUntil([&] { return answer.has_value(); }))
            return failure("no answer");
        return *answer;
    }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<Desktop> desktop;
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
    run("xdotool mousemove " + integer(start.x) + " " + integer(start.y) + " mousedown 1");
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

    GtkWidget* settings = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(settings), "Settings");
    gtk_widget_show(settings);
    EXPECT_TRUE(waitUntil([&] { return presence.policy() == DockPresence::Policy::regular; }));
    // With the panel and the desktop window still shown, closing the titled window ends it.
    gtk_widget_destroy(settings);
    EXPECT_TRUE(waitUntil([&] { return presence.policy() == DockPresence::Policy::accessory; }));
    gtk_widget_destroy(panel);
}

} // namespace
} // namespace zembrio::testing
