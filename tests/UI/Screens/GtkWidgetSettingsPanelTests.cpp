// The floating settings panel under a window manager (with-desktop.sh): where it opens beside the pointer,
// as xwininfo finds the window, its title, keep-above utility type, and one panel at a time.
#include "UI/GtkWidgetSettingsPanel.h"

#include "App/WidgetSettingsContent.h"
#include "KeyringTestSupport.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetSettingsHarness.h"
#include "UI/Screens/WidgetTree.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <thread>
// Last: Xlib's macros would clash with the names above.
#include <gdk/gdkx.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// These tests ask the X server, through xwininfo and xprop, where the panel really is, and compare
// that with the place WidgetSettingsContent::panelOrigin works out. placeOf turns the tools'
// output into the visible panel's rectangle. The window manager maps and moves windows in its own
// time, so waitUntil repeats a check while it lets GTK handle its events. A window has to be shown
// before it can be measured, which is why the position tests wait for it to be mapped first.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10))
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is tried before the clock is read, so one that already holds succeeds
        // whatever the limit.
        if (std::chrono::steady_clock::now() > end)
            return false;
        // GTK learns of mapping and closing only through its events. Without this loop most
        // conditions here could not change. FALSE keeps the call from blocking when the queue runs
        // empty.
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A rectangle in screen pixels, measured from the top left of the whole screen.
struct Placed {
    int x { 0 };
    int y { 0 };
    int width { 0 };
    int height { 0 };
};

// The window's place as xwininfo reports it, less the invisible shadow GTK draws around a window of its own
// decorations (_GTK_FRAME_EXTENTS), so that it is the panel a person sees.
std::optional<Placed> placeOf(GtkWindow* window)
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // A widget has no GdkWindow until it is realized, so there is no id to ask about.
    if (!gdk)
        return std::nullopt;
    auto id = std::to_string(GDK_WINDOW_XID(gdk));
    auto info = runProgram({ "xwininfo", "-id", id });
    if (!info)
        return std::nullopt;
    // Finds a label and reads the number after it, so "Width: 452" gives 452. The match is
    // case-sensitive, which keeps "Border width" out. A minus sign is allowed because a window can
    // start left of or above the screen. A label that is not found gives 0.
    auto number = [&](const char* name) {
        std::smatch match;
        std::regex pattern(std::string(name) + ":\\s+(-?\\d+)");
        return std::regex_search(*info, match, pattern) ? std::stoi(match[1]) : 0;
    };
    Placed placed { number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
        number("Height") };
    // A window without this property leaves the pattern unmatched, and the rectangle from xwininfo
    // stands as it is.
    if (auto extents = runProgram({ "xprop", "-id", id, "_GTK_FRAME_EXTENTS" })) {
        std::smatch match;
        if (std::regex_search(*extents, match, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
            // The property's order is left, right, top, bottom. With extents 26, 26, 23, 29, a
            // window at (190, 277) of 452 by 352 becomes a panel at (216, 300) of 400 by 300.
            int left = std::stoi(match[1]), right = std::stoi(match[2]), top = std::stoi(match[3]),
                bottom = std::stoi(match[4]);
            placed = { placed.x + left, placed.y + top, placed.width - left - right,
                placed.height - top - bottom };
        }
    }
    return placed;
}

// The first monitor's area less what docks and bars reserve.
GdkRectangle workArea()
{
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    return area;
}

} // namespace

TEST(GtkWidgetSettingsPanel, OpensBesideThePointerInsideTheWorkArea)
{
    SettingsHarness harness;
    GtkWidgetSettingsPanel panel(harness.formServices());
    GdkRectangle area = workArea();
    struct Case {
        const char* name;
        ScreenPoint pointer;
    };
    // The panel is 400 wide, so it cannot fit in the 50 pixels right of the second pointer. In the
    // third case only 20 pixels are left below the pointer, so the panel has to move up.
    const Case cases[] = {
        { "in the middle: right of the pointer", { area.x + 200.0, area.y + 300.0 } },
        { "near the right edge: left of the pointer", { area.x + area.width - 50.0, area.y + 300.0 } },
        { "near the bottom: moved up", { area.x + 200.0, area.y + area.height - 20.0 } },
    };
    for (const auto& test : cases) {
        // The same panel object serves all cases and each show replaces the window, so the window
        // is fetched again every time.
        panel.show(harness.copy(), *harness.store, test.pointer);
        GtkWindow* window = panel.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
        std::optional<Placed> placed;
        // Reads the latest measurement through the reference, so it has to be called after placed
        // is set. The height depends on the content and is measured, while the width is fixed at
        // 400.
        auto height = [&] { return static_cast<double>(placed ? placed->height : 0); };
        // The window manager may take a moment to put the window where it was asked to be.
        waitUntil(
            [&] {
                placed = placeOf(window);
                auto origin = WidgetSettingsContent::panelOrigin(test.pointer, 400, height(),
                    { { { double(area.x), double(area.y), double(area.width), double(area.height) },
                        { double(area.x), double(area.y), double(area.width), double(area.height) } } },
                    0);
                return placed && placed->x == origin.x && placed->y == origin.y;
            },
            std::chrono::seconds(3));
        // The wait's own result is not checked. If the place never matches, the checks below fail
        // with the last measured numbers, which say more than a timeout.
        ASSERT_TRUE(placed) << test.name;
        auto expected = WidgetSettingsContent::panelOrigin(test.pointer, 400, height(),
            { { { double(area.x), double(area.y), double(area.width), double(area.height) },
                { double(area.x), double(area.y), double(area.width), double(area.height) } } },
            0);
        EXPECT_EQ(placed->width, 400) << test.name;
        EXPECT_EQ(placed->x, expected.x) << test.name;
        EXPECT_EQ(placed->y, expected.y) << test.name;
        EXPECT_GT(placed->height, 196) << "the content of a widget without fields, and the header bar";
        EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_UTILITY);
    }
}

TEST(GtkWidgetSettingsPanel, OnePanelAtATimeTitledByTheCopy)
{
    SettingsHarness harness;
    GtkWidgetSettingsPanel panel(harness.formServices());
    panel.show(harness.copy(), *harness.store, { 100, 100 });
    GtkWindow* first = panel.window();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(gtk_window_get_title(first), "Clock");
    auto* firstWidget = GTK_WIDGET(first);
    // GObject sets firstWidget to null when the first window goes away. The plain pointer first
    // would be left dangling, so it is not used after the second show.
    g_object_add_weak_pointer(G_OBJECT(firstWidget), reinterpret_cast<gpointer*>(&firstWidget));
    // The "~2" at the end of the id is what the title shows as "Copy 2".
    panel.show(harness.copy("Clock-jsx~2"), *harness.store, { 100, 100 });
    EXPECT_EQ(firstWidget, nullptr) << "the first panel closed";
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_STREQ(gtk_window_get_title(panel.window()), "Clock \u2014 Copy 2");

    // Closing another window leaves the panel alone; closing the panel forgets it.
    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_destroy(other);
    EXPECT_NE(panel.window(), nullptr);
    // gtk_window_close only schedules the close, so the main loop has to run before the panel can
    // forget its window.
    gtk_window_close(panel.window());
    waitUntil([&] { return panel.window() == nullptr; }, std::chrono::seconds(3));
    EXPECT_EQ(panel.window(), nullptr);
}

TEST(GtkWidgetSettingsPanel, TheThemeRowOpensTheChooserBesideThePanel)
{
    SettingsHarness harness;
    GtkWidgetSettingsPanel panel(harness.formServices());
    panel.show(harness.copy(), *harness.store, { 200, 200 });
    GtkWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
    // The window manager puts the panel in its place a moment after mapping it.
    waitUntil(
        [&] {
            auto placed = placeOf(window);
            // The pointer is at 200 and the panel opens 16 pixels to its right, so 216 means it
            // has reached its place.
            return placed && placed->x == 216;
        },
        std::chrono::seconds(3));
    GtkWidget* themeRow = nullptr;
    for (auto* widget : descendants(GTK_WIDGET(window))) {
        if (GTK_IS_BUTTON(widget) && !labelsWithText(widget, "Theme").empty())
            themeRow = widget;
    }
    ASSERT_NE(themeRow, nullptr);
    gtk_button_clicked(GTK_BUTTON(themeRow));
    GtkWindow* chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            auto* candidate = GTK_WINDOW(item->data);
            // Being transient for the panel tells the chooser from other top-level windows. It
            // also has to be mapped, as its place is measured next.
            if (gtk_window_get_transient_for(candidate) == window
                && gtk_widget_get_mapped(GTK_WIDGET(candidate)))
                chooser = candidate;
        }
        g_list_free(toplevels);
        return chooser != nullptr;
    }));
    // The panel is measured once, as it has settled by now, while the chooser is measured again
    // until it has moved beside it.
    auto panelPlace = placeOf(window);
    std::optional<Placed> chooserPlace;
    waitUntil(
        [&] {
            chooserPlace = placeOf(chooser);
            return chooserPlace && panelPlace && chooserPlace->x >= panelPlace->x + panelPlace->width;
        },
        std::chrono::seconds(3));
    ASSERT_TRUE(chooserPlace && panelPlace);
    EXPECT_GE(chooserPlace->x, panelPlace->x + panelPlace->width) << "to the right of the panel";
    EXPECT_FALSE(labelsWithText(GTK_WIDGET(chooser), "Choose a theme").empty());
    // The panel's window is destroyed here and the events that follow are run while the panel
    // object and the harness still exist.
    gtk_widget_destroy(GTK_WIDGET(window));
    settle();
}
