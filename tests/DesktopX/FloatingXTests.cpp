// Floating widgets on a real X server: a copy kept on top is shown in a panel above a normal window, sticky
// and kept above; a click on the widget reaches its page and a click beside it reaches the window below. A
// copy that lets clicks through fades under the pointer and passes them on until Super is held, and the
// window manager's Super drag does not move the panel.
#include "DesktopXSupport.h"

#include <cstdlib>

namespace zembrio::testing {
namespace {

class FloatingDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        x = std::make_unique<XConnection>();
        ASSERT_TRUE(x->display());
        ASSERT_TRUE(waitUntil([] { return x->hasCompositor(); })) << "no compositor";
        desktop = std::make_unique<TestDesktop>(WithFloating::Yes);
        std::filesystem::copy(std::filesystem::path(ZEMBRIO_DESKTOPX_FIXTURES) / "floating", desktop->widgets,
            std::filesystem::copy_options::recursive);
        desktop->store.start();
        desktop->layer.start();
        desktop->store.updatePrefs("Solid-jsx", [](WidgetPrefs& prefs) { prefs.onTop = true; });
        ASSERT_EQ(desktop->floating->pages().size(), 1u);
        ASSERT_TRUE(waitUntil([] { return page().isReady() && page().rects().size() == 1; }))
            << "the floating page never laid out its widget";
        ASSERT_TRUE(
            call("window.__zembrioTestDowns = 0;"
                 "window.addEventListener('pointerdown', () => { window.__zembrioTestDowns += 1; }, true);"
                 "return true;"));
    }
    static void TearDownTestSuite()
    {
        desktop.reset();
        x.reset();
    }

    static FloatingPage& page() { return *desktop->floating->pages().begin()->second; }
    static std::uint64_t windowID() { return page().window().windowID(); }
    // The widget's rectangle on the screen.
    static ScreenRect widget()
    {
        ScreenRect frame = page().window().frame();
        ScreenRect rect = page().rects().at(0);
        return { frame.x + rect.x, frame.y + rect.y, rect.width, rect.height };
    }
    static Result<Json> call(const std::string& script)
    {
        std::optional<Result<Json>> answer;
        page().window().page().callAsyncFunction(
            script, Json::object(), [&](Result<Json> result) { answer = result; });
        if (!waitUntil([&] { return answer.has_value(); }))
            return failure("no answer");
        return *answer;
    }
    // A picture of the screen for a person to look at, when a folder is named for it.
    static void keepPicture(const std::string& name)
    {
        if (const char* folder = std::getenv("ZEMBRIO_DESKTOPX_PICTURES"))
            output("import -window root " + std::string(folder) + "/" + name + ".png");
    }

    // The presses the page has seen.
    static int downs()
    {
        Result<Json> answer = call("return window.__zembrioTestDowns;");
        return answer && answer->is_number() ? answer->get<int>() : -1;
    }
    // Moves the pointer there as a hand would: a jump (a warp, which the pointer's watch is not told of) and
    // a last step of the device.
    static void moveTo(ScreenPoint point)
    {
        run("xdotool mousemove " + integer(point.x - 1) + " " + integer(point.y) + " mousemove_relative 1 0");
    }

    static inline std::unique_ptr<XConnection> x;
    static inline std::unique_ptr<TestDesktop> desktop;
};

// A plain window of this process that counts the presses it gets.
class NormalWindow {
public:
    NormalWindow()
        : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL))
    {
        gtk_window_set_title(GTK_WINDOW(m_window), "Below");
        gtk_window_set_default_size(GTK_WINDOW(m_window), 1100, 700);
        gtk_window_move(GTK_WINDOW(m_window), 0, 0);
        gtk_widget_add_events(m_window, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(m_window, "button-press-event", G_CALLBACK(&NormalWindow::pressed), this);
        gtk_widget_show(m_window);
    }
    ~NormalWindow() { gtk_widget_destroy(m_window); }
    NormalWindow(const NormalWindow&) = delete;
    NormalWindow& operator=(const NormalWindow&) = delete;

    int presses() const { return m_presses; }
    // Its place on the screen once the window manager has shown it, else none.
    std::optional<ScreenRect> frame() const
    {
        GdkWindow* window = gtk_widget_get_window(m_window);
        if (!window || !gdk_window_is_viewable(window))
            return std::nullopt;
        int left = 0, top = 0;
        gdk_window_get_origin(window, &left, &top);
        return ScreenRect { double(left), double(top), double(gdk_window_get_width(window)),
            double(gdk_window_get_height(window)) };
    }

private:
    static gboolean pressed(GtkWidget*, GdkEventButton*, gpointer data)
    {
        static_cast<NormalWindow*>(data)->m_presses += 1;
        return TRUE;
    }

    GtkWidget* m_window;
    int m_presses { 0 };
};

TEST_F(FloatingDesktop, ThePanelIsAStickyUtilityWindowKeptAbove)
{
    std::string properties = output("xprop -id " + std::to_string(windowID()));
    EXPECT_NE(properties.find("_NET_WM_STATE_ABOVE"), std::string::npos) << properties;
    bool sticky = properties.find("_NET_WM_STATE_STICKY") != std::string::npos
        || properties.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos;
    EXPECT_TRUE(sticky) << properties;
    EXPECT_NE(properties.find("_NET_WM_WINDOW_TYPE_UTILITY"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << properties;
    EXPECT_NE(properties.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << properties;
}

TEST_F(FloatingDesktop, AClickOnTheWidgetReachesItsPageAndOneBesideItTheWindowBelow)
{
    NormalWindow below;
    ASSERT_TRUE(waitUntil([&] { return below.frame().has_value(); })) << "the normal window never showed";
    ScreenRect widgetRect = widget();
    ScreenPoint inside { widgetRect.x + widgetRect.width / 2, widgetRect.y + widgetRect.height / 2 };
    ScreenPoint beside { widgetRect.maxX() + 80, inside.y };
    ASSERT_TRUE(below.frame()->contains(inside) && below.frame()->contains(beside))
        << "the window is elsewhere";

    // The widget is drawn over the normal window.
    unsigned long green = 0x28A03C;
    EXPECT_TRUE(waitUntil([&] { return distance(x->pixel(int(inside.x), int(inside.y)), green) < 40; }))
        << "the widget is not shown above the window";
    keepPicture("floating-over-window");

    int downsBefore = downs();
    auto takesInputAt = [&](ScreenPoint point) {
        ScreenRect frame = page().window().frame();
        for (const ScreenRect& rect : x->inputShape(windowID())) {
            if (rect.contains({ point.x - frame.x, point.y - frame.y }))
                return true;
        }
        return false;
    };

    // The pointer comes to rest on the widget, which takes clicks there.
    moveTo(inside);
    ASSERT_TRUE(waitUntil([&] { return takesInputAt(inside); }, std::chrono::seconds(20)))
        << "the panel never took input over the widget";
    EXPECT_FALSE(takesInputAt(beside));
    run("xdotool click 1");
    EXPECT_TRUE(waitUntil([&] { return downs() == downsBefore + 1; }, std::chrono::seconds(20)))
        << "the page never saw the click";
    EXPECT_EQ(below.presses(), 0);

    // Beside it the panel takes nothing and the click reaches the window below.
    moveTo(beside);
    ASSERT_TRUE(waitUntil([&] { return x->inputShape(windowID()).empty(); }, std::chrono::seconds(20)))
        << "the panel kept taking input";
    run("xdotool click 1");
    EXPECT_TRUE(waitUntil([&] { return below.presses() == 1; }, std::chrono::seconds(20)))
        << "the window below never saw the click";
    EXPECT_EQ(downs(), downsBefore + 1);
}

TEST_F(FloatingDesktop, AClickThroughWidgetFadesAndPassesClicksAndHoldingSuperMakesThePanelTakeThem)
{
    NormalWindow below;
    ASSERT_TRUE(waitUntil([&] { return below.frame().has_value(); })) << "the normal window never showed";
    desktop->store.updatePrefs("Solid-jsx", [](WidgetPrefs& prefs) { prefs.onTopClickThrough = true; });
    ScreenRect widgetRect = widget();
    ScreenPoint inside { widgetRect.x + widgetRect.width / 2, widgetRect.y + widgetRect.height / 2 };
    unsigned long green = 0x28A03C;
    auto shown = [&] { return distance(x->pixel(int(inside.x), int(inside.y)), green) < 40; };
    ASSERT_TRUE(waitUntil(shown));

    moveTo({ widgetRect.maxX() + 80, inside.y });
    moveTo(inside);
    EXPECT_TRUE(waitUntil([&] { return !shown(); })) << "the widget never faded under the pointer";
    keepPicture("floating-faded");
    EXPECT_TRUE(x->inputShape(windowID()).empty());
    run("xdotool click 1");
    EXPECT_TRUE(waitUntil([&] { return below.presses() == 1; }, std::chrono::seconds(20)))
        << "the click never passed through the faded widget";

    run("xdotool keydown super");
    EXPECT_TRUE(waitUntil([&] { return !x->inputShape(windowID()).empty() && shown(); }))
        << "holding Super neither took the clicks nor showed the widget";
    // The window manager takes Super with a press for itself (to move windows): the click reaches neither the
    // page nor the window below, and the panel stays where it is.
    run("xdotool mousedown 1 mousemove_relative 40 30 mouseup 1");
    settle(std::chrono::milliseconds(500));
    std::string geometry = output("xdotool getwindowgeometry " + std::to_string(windowID()));
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_EQ(below.presses(), 1);
    run("xdotool keyup super");
    EXPECT_TRUE(waitUntil([&] { return x->inputShape(windowID()).empty() && !shown(); }))
        << "releasing Super kept the clicks";

    desktop->store.updatePrefs("Solid-jsx", [](WidgetPrefs& prefs) { prefs.onTopClickThrough = false; });
}

} // namespace
} // namespace zembrio::testing
