// GDK monitors and work areas under the display list's keys; changes from XRandR and from the root window's
// work-area properties.
#include "Platform/Linux/GdkDesktopScreens.h"

#include "Platform/Linux/RootWindowFilter.h"
#include "Support/GLibPtr.h"

#include <cmath>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace zembrio {

namespace {

ScreenRect rectOf(const GdkRectangle& rect)
{
    return { double(rect.x), double(rect.y), double(rect.width), double(rect.height) };
}

// Compares with a tolerance of under one unit on each edge and size, because the rectangles come
// from two sources as doubles: x of 1920 and 1920.4 match, 1920 and 1921 do not.
bool samePlace(const ScreenRect& a, const ScreenRect& b)
{
    return std::fabs(a.x - b.x) < 1 && std::fabs(a.y - b.y) < 1 && std::fabs(a.width - b.width) < 1
        && std::fabs(a.height - b.height) < 1;
}

} // namespace

// Watches the root window's properties for work-area changes, and coalesces every change into one call on
// the next idle turn of the main loop.
class GdkDesktopScreens::Watch {
public:
    // The atom is looked up once here, so that handle() can compare numbers. Without an X11
    // display it stays 0, which is no valid atom.
    Watch(DisplayList& displays, std::function<void()> handler)
        : m_displays(displays)
        , m_handler(std::move(handler))
    {
        GdkDisplay* display = gdk_display_get_default();
        if (display && GDK_IS_X11_DISPLAY(display))
            m_workArea = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
        m_displaysChanged = m_displays.changed.connect([this] { m_changed.schedule(); });
    }

private:
    // Runs for root window events and only schedules the idle call; the handler, which may read
    // every screen again, never runs inside the event filter.
    void handle(const XEvent& event)
    {
        if (event.type != PropertyNotify)
            return;
        const char* name = nullptr;
        // The number is compared first, and the name is fetched only for other properties. The
        // second test is by prefix, so it also takes in names that continue after it. GDK owns the
        // returned name, so it is not freed.
        if (event.xproperty.atom == m_workArea)
            m_changed.schedule();
        else if ((name = gdk_x11_get_xatom_name(event.xproperty.atom))
            && g_str_has_prefix(name, "_GTK_WORKAREAS"))
            m_changed.schedule();
    }

    DisplayList& m_displays;
    std::function<void()> m_handler;
    Atom m_workArea { 0 };
    GIdleCall m_changed { [this] {
        if (m_handler)
            m_handler();
    } };
    // Both go before the idle call they schedule. The display list is shared with the displays source:
    // this is one of its listeners.
    RootWindowFilter m_filter { GDK_PROPERTY_CHANGE_MASK, [this](const XEvent& event) { handle(event); } };
    Connection m_displaysChanged;
};

GdkDesktopScreens::GdkDesktopScreens(DisplayList& displays)
    : DesktopScreens([this](SignalObservers observers) { observersChanged(observers); })
    , m_displays(displays)
{
}

GdkDesktopScreens::~GdkDesktopScreens() = default;

// The old watch goes first in either case, so there are never two at once. Without listeners there
// is none, and the root window is not filtered for nothing.
void GdkDesktopScreens::observersChanged(SignalObservers observers)
{
    m_watch.reset();
    if (observers == SignalObservers::Connected)
        m_watch = std::make_unique<Watch>(m_displays, [this] { changed.emit(); });
}

std::vector<DesktopScreen> GdkDesktopScreens::current()
{
    return collect();
}

// Joins two lists: the display list gives the keys and frames, GDK gives the work areas. Without a
// GDK display the result is empty.
std::vector<DesktopScreen> GdkDesktopScreens::collect() const
{
    std::vector<DesktopScreen> screens;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return screens;
    struct Monitor {
        ScreenRect geometry;
        ScreenRect workArea;
    };
    std::vector<Monitor> monitors;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle geometry, workArea;
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &workArea);
        monitors.push_back({ rectOf(geometry), rectOf(workArea) });
    }

    for (const DisplayInfo& info : m_displays.displays()) {
        ScreenRect frame { info.x, info.y, info.width, info.height };
        // The whole frame stands in as the work area when no GDK monitor lies at the same place.
        ScreenRect workArea = frame;
        for (const Monitor& monitor : monitors) {
            // The two lists share no identifier, so position and size link them. Where mirrored
            // monitors cover the same rectangle, the first match is taken.
            if (samePlace(monitor.geometry, frame)) {
                workArea = monitor.workArea;
                break;
            }
        }
        screens.push_back({ info.key, frame, workArea, widgetFrame(frame, workArea) });
    }
    if (!screens.empty())
        return screens;

    // No XRandR monitors: GDK's own, the primary first, keyed by their number.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // The key is GDK's index, not the place in the result: with monitors 0 and 1 and 1 as primary,
    // the screens come out keyed "1", "0". If GDK names no primary, they keep GDK's order.
    for (int i = 0; i < static_cast<int>(monitors.size()); ++i) {
        DesktopScreen screen { std::to_string(i), monitors[i].geometry, monitors[i].workArea,
            widgetFrame(monitors[i].geometry, monitors[i].workArea) };
        if (gdk_display_get_monitor(display, i) == primary)
            screens.insert(screens.begin(), std::move(screen));
        else
            screens.push_back(std::move(screen));
    }
    return screens;
}

// Built from the same collect() as current(), so both give the same keys in the same order.
std::vector<ScreenInfo> GdkDesktopScreens::screens() const
{
    std::vector<ScreenInfo> keys;
    for (const DesktopScreen& screen : collect())
        keys.push_back({ screen.key, keys.empty() });
    return keys;
}

} // namespace zembrio
