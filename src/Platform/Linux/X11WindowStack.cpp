// Reading the stacking list and the windows in it, and watching the root window for changes.
#include "Platform/Linux/X11WindowStack.h"

#include "Platform/Linux/RootWindowFilter.h"
#include "Platform/Linux/X11StackedWindow.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <optional>
#include <set>
#include <vector>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>

namespace zembrio {

namespace {

Atom atom(const char* name)
{
    return gdk_x11_get_xatom_by_name(name);
}

// Whether a window of the stacking list can cover what lies below it: shown on the active workspace, not
// minimised, and neither a desktop window nor one kept below the others.
bool canCover(const ShownWindow& window)
{
    return !window.minimised && window.onActiveWorkspace && window.type != ShownWindow::Type::Desktop
        && !window.keptBelow;
}

// The windows stacked above the given one (all of them when it is not in the list) that can cover it.
std::vector<X11StackedWindow> coveringWindows(std::uint64_t window)
{
    std::vector<X11StackedWindow> windows = X11StackedWindow::stackingList();
    auto self = std::find_if(
        windows.begin(), windows.end(), [&](const X11StackedWindow& w) { return w.id == window; });
    std::vector<X11StackedWindow> above(self == windows.end() ? windows.begin() : self + 1, windows.end());
    std::erase_if(above, [](const X11StackedWindow& w) { return !canCover(w.shown); });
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
    for (const X11StackedWindow& window : coveringWindows(aboveWindow)) {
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
    for (const X11StackedWindow& above : coveringWindows(window))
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
