// Reading the stacking list and the windows in it, and watching the root window for changes.
#include "Platform/Linux/X11WindowStack.h"

#include "Platform/Linux/RootWindowFilter.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <optional>
#include <set>
#include <vector>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zembrio {

namespace {

// One property of a window as a list of 32-bit items (longs in Xlib's form); empty when it is missing.
std::vector<unsigned long> cardinals(Display* x, Window window, Atom property, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    int status = XGetWindowProperty(
        x, window, property, 0, 4096, False, type, &actualType, &format, &count, &remaining, &data);
    XFreePtr<unsigned char> owned(data);
    if (status != Success || !data)
        return values;
    if (format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data);
        values.assign(items, items + count);
    }
    return values;
}

Atom atom(const char* name)
{
    return gdk_x11_get_xatom_by_name(name);
}

struct StackedWindow {
    Window id;
    bool covers; // shown, on the active workspace, not a desktop or kept-below window
    ScreenRect frame;
};

// The windows of the stacking list from the bottom up, each with whether it can cover what lies below and
// its frame on the screen (decorations included). Windows that went away meanwhile are left out.
std::vector<StackedWindow> stackedWindows()
{
    std::vector<StackedWindow> windows;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return windows;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(display);
    std::vector<unsigned long> current = cardinals(x, root, atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    unsigned long workspace = current.empty() ? 0 : current[0];
    Atom desktopType = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    Atom below = atom("_NET_WM_STATE_BELOW");
    int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
    for (unsigned long id : cardinals(x, root, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
        Window window = id;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, window, &attributes))
            continue;
        bool covers = attributes.map_state == IsViewable;
        std::vector<unsigned long> desktops = cardinals(x, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL);
        if (!desktops.empty() && desktops[0] != 0xFFFFFFFFul && desktops[0] != workspace)
            covers = false;
        for (unsigned long type : cardinals(x, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM)) {
            if (type == desktopType)
                covers = false;
        }
        for (unsigned long state : cardinals(x, window, atom("_NET_WM_STATE"), XA_ATOM)) {
            if (state == hidden || state == below)
                covers = false;
        }
        int left = 0, top = 0;
        Window child = None;
        XTranslateCoordinates(x, window, root, 0, 0, &left, &top, &child);
        std::vector<unsigned long> extents = cardinals(x, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
        double l = 0, r = 0, t = 0, b = 0;
        if (extents.size() == 4) {
            l = double(extents[0]);
            r = double(extents[1]);
            t = double(extents[2]);
            b = double(extents[3]);
        }
        ScreenRect frame { (left - l) / scale, (top - t) / scale, (attributes.width + l + r) / scale,
            (attributes.height + t + b) / scale };
        windows.push_back({ window, covers, frame });
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return windows;
}

// The windows stacked above the given one (all of them when it is not in the list) that can cover it.
std::vector<StackedWindow> coveringWindows(std::uint64_t window)
{
    std::vector<StackedWindow> windows = stackedWindows();
    auto self = std::find_if(
        windows.begin(), windows.end(), [&](const StackedWindow& w) { return w.id == window; });
    std::vector<StackedWindow> above(self == windows.end() ? windows.begin() : self + 1, windows.end());
    std::erase_if(above, [](const StackedWindow& w) { return !w.covers; });
    return above;
}

std::optional<ScreenRect> frameOf(std::uint64_t window)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !window)
        return std::nullopt;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    int left = 0, top = 0;
    Window child = None;
    bool known = XGetWindowAttributes(x, window, &attributes)
        && XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!known)
        return std::nullopt;
    int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
    return ScreenRect { double(left) / scale, double(top) / scale, double(attributes.width) / scale,
        double(attributes.height) / scale };
}

} // namespace

// Root-window events: the stacking list, the active workspace, and top-level windows being mapped, moved or
// restacked (substructure notifications). Each kind is reported once per turn of the main loop.
class X11WindowStack::Watch {
public:
    explicit Watch(X11WindowStack& owner)
        : m_owner(owner)
    {
        if (!m_filter.root())
            return;
        m_stacking = atom("_NET_CLIENT_LIST_STACKING");
        m_currentDesktop = atom("_NET_CURRENT_DESKTOP");
    }

private:
    void handle(const XEvent& event)
    {
        switch (event.type) {
        case PropertyNotify:
            if (event.xproperty.window != GDK_WINDOW_XID(m_filter.root()))
                break;
            if (event.xproperty.atom == m_currentDesktop)
                schedule(true);
            else if (event.xproperty.atom == m_stacking)
                schedule(false);
            break;
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case DestroyNotify:
            schedule(false);
            break;
        default:
            break;
        }
    }

    void schedule(bool workspace)
    {
        m_workspaceChanged = m_workspaceChanged || workspace;
        m_changed.schedule();
    }
    // The owner is held apart: a connection may destroy this watch while the owner's signals are emitted.
    void report()
    {
        X11WindowStack& owner = m_owner;
        if (std::exchange(m_workspaceChanged, false))
            owner.workspaceChanged.emit();
        owner.stackChanged.emit();
    }

    X11WindowStack& m_owner;
    Atom m_stacking { 0 };
    Atom m_currentDesktop { 0 };
    bool m_workspaceChanged { false };
    GIdleCall m_changed { [this] { report(); } };
    // Last: made after, and gone before, everything its events use.
    RootWindowFilter m_filter { GdkEventMask(GDK_PROPERTY_CHANGE_MASK | GDK_SUBSTRUCTURE_MASK),
        [this](const XEvent& event) { handle(event); } };
};

X11WindowStack::X11WindowStack()
    : m_watch(std::make_unique<Watch>(*this))
{
}

X11WindowStack::~X11WindowStack() = default;

bool X11WindowStack::isCovered(ScreenPoint point, std::uint64_t aboveWindow)
{
    for (const StackedWindow& window : coveringWindows(aboveWindow)) {
        if (window.frame.contains(point))
            return true;
    }
    return false;
}

bool X11WindowStack::isFullyCovered(std::uint64_t window)
{
    std::optional<ScreenRect> frame = frameOf(window);
    if (!frame || frame->isEmpty())
        return false;
    std::vector<ScreenRect> rectangles;
    for (const StackedWindow& above : coveringWindows(window))
        rectangles.push_back(above.frame);
    return covers(rectangles, *frame);
}

bool X11WindowStack::covers(const std::vector<ScreenRect>& rectangles, const ScreenRect& target)
{
    if (target.isEmpty())
        return true;
    // Cut the target at every edge that lies inside it; each cell is covered as a whole or not at all.
    std::set<double> xs { target.x, target.maxX() };
    std::set<double> ys { target.y, target.maxY() };
    for (const ScreenRect& rect : rectangles) {
        for (double x : { rect.x, rect.maxX() }) {
            if (x > target.x && x < target.maxX())
                xs.insert(x);
        }
        for (double y : { rect.y, rect.maxY() }) {
            if (y > target.y && y < target.maxY())
                ys.insert(y);
        }
    }
    std::vector<double> columns(xs.begin(), xs.end()), rows(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
        for (std::size_t j = 0; j + 1 < rows.size(); ++j) {
            ScreenPoint middle { (columns[i] + columns[i + 1]) / 2, (rows[j] + rows[j + 1]) / 2 };
            bool covered = std::any_of(rectangles.begin(), rectangles.end(),
                [&](const ScreenRect& rect) { return rect.contains(middle); });
            if (!covered)
                return false;
        }
    }
    return true;
}

} // namespace zembrio
