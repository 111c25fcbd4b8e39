// Reading the stacking list and each window's properties in one pass, errors trapped: a window may go away
// at any moment, and its properties are whatever its client wrote.
#include "Platform/Linux/X11StackedWindow.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <utility>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "Platform/Linux/X11Properties.h"

namespace zembrio {

namespace {

// Looks the atom up for GDK's default display, the same one stackingList reads from, so the result
// can be compared with the atoms found in window properties.
Atom atom(const char* name)
{
    return gdk_x11_get_xatom_by_name(name);
}

// The first type in the list that is known, as the window manager reads it.
ShownWindow::Type windowType(const std::vector<unsigned long>& types)
{
    using Type = ShownWindow::Type;
    // Several names share one value: the four menu-like names give Menu, and notification, tooltip
    // and drag icon give Notification. The order of the rows does not matter, since each name
    // stands here once.
    static const std::pair<const char*, Type> known[] = {
        { "_NET_WM_WINDOW_TYPE_NORMAL", Type::Normal },
        { "_NET_WM_WINDOW_TYPE_DIALOG", Type::Dialog },
        { "_NET_WM_WINDOW_TYPE_DESKTOP", Type::Desktop },
        { "_NET_WM_WINDOW_TYPE_DOCK", Type::Dock },
        { "_NET_WM_WINDOW_TYPE_TOOLBAR", Type::Toolbar },
        { "_NET_WM_WINDOW_TYPE_MENU", Type::Menu },
        { "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", Type::Menu },
        { "_NET_WM_WINDOW_TYPE_POPUP_MENU", Type::Menu },
        { "_NET_WM_WINDOW_TYPE_COMBO", Type::Menu },
        { "_NET_WM_WINDOW_TYPE_UTILITY", Type::Utility },
        { "_NET_WM_WINDOW_TYPE_SPLASH", Type::Splash },
        { "_NET_WM_WINDOW_TYPE_NOTIFICATION", Type::Notification },
        { "_NET_WM_WINDOW_TYPE_TOOLTIP", Type::Notification },
        { "_NET_WM_WINDOW_TYPE_DND", Type::Notification },
    };
    // The window's own order decides, so its list is the outer loop. A list of UTILITY then NORMAL
    // gives Utility although NORMAL comes first in the table, and a leading type the table lacks
    // is passed over for the next.
    for (unsigned long type : types) {
        for (const auto& [name, value] : known) {
            if (type == atom(name))
                return value;
        }
    }
    // Reached when the property is empty or names only types the table lacks.
    return Type::Unset;
}

} // namespace

std::vector<X11StackedWindow> X11StackedWindow::stackingList()
{
    std::vector<X11StackedWindow> windows;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return windows;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    // A window destroyed during the pass makes the server answer with an X error, which outside a
    // trap would end the process. The trap spans the loop, so a path that leaves the loop must
    // still reach the pop below.
    gdk_x11_display_error_trap_push(display);
    std::vector<unsigned long> current = x11::cardinals(x, root, atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL);
    // Without the property the first workspace, 0, counts as the active one.
    unsigned long workspace = current.empty() ? 0 : current[0];
    Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    Atom above = atom("_NET_WM_STATE_ABOVE");
    Atom below = atom("_NET_WM_STATE_BELOW");
    // X reports device pixels while ScreenRect is in points. The lower bound of 1 keeps the
    // divisions below away from zero.
    int scale = std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window()));
    for (unsigned long id : x11::cardinals(x, root, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW)) {
        Window window = id;
        XWindowAttributes attributes;
        // Zero means the window is gone, and attributes is then not filled in, so nothing below
        // may read it.
        if (!XGetWindowAttributes(x, window, &attributes))
            continue;
        ShownWindow shown;
        std::vector<unsigned long> pid = x11::cardinals(x, window, atom("_NET_WM_PID"), XA_CARDINAL);
        // A missing or zero process id leaves the field at its default. The mask keeps the 32 bits
        // the property holds, as Xlib hands each value over in a long.
        if (!pid.empty() && pid[0] > 0)
            shown.pid = static_cast<std::int64_t>(pid[0] & 0xFFFFFFFFul);
        shown.type = windowType(x11::cardinals(x, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM));
        // IsViewable needs the window and all its ancestors mapped, so a window inside an unmapped
        // frame counts as minimised too.
        shown.minimised = attributes.map_state != IsViewable;
        // A window can carry several states at once, so each flag is gathered over the whole list.
        // HIDDEN can only add to what the map state said, never clear it.
        for (unsigned long state : x11::cardinals(x, window, atom("_NET_WM_STATE"), XA_ATOM)) {
            shown.minimised = shown.minimised || state == hidden;
            shown.keptAbove = shown.keptAbove || state == above;
            shown.keptBelow = shown.keptBelow || state == below;
        }
        std::vector<unsigned long> desktops = x11::cardinals(x, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL);
        // 0xFFFFFFFF is EWMH's value for a window on all workspaces. A window that names no
        // workspace is taken to be on the active one.
        shown.onActiveWorkspace = desktops.empty() || desktops[0] == 0xFFFFFFFFul || desktops[0] == workspace;

        int left = 0, top = 0;
        Window child = None;
        // The position in attributes is relative to the parent, often the window manager's frame,
        // so the client area's corner is translated to root coordinates instead.
        XTranslateCoordinates(x, window, root, 0, 0, &left, &top, &child);
        std::vector<unsigned long> extents
            = x11::cardinals(x, window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL);
        // Zeros stand when the extents are absent or rejected, and the frame is then the bare
        // client area.
        double l = 0, r = 0, t = 0, b = 0;
        // Extents beyond any real decoration are a client's nonsense, not a frame.
        if (extents.size() == 4
            && std::all_of(extents.begin(), extents.end(), [](unsigned long e) { return e <= 4096; })) {
            // EWMH orders the extents left, right, top, bottom.
            l = double(extents[0]);
            r = double(extents[1]);
            t = double(extents[2]);
            b = double(extents[3]);
        }
        // A client area of 800 by 600 at (110, 140) with extents 5, 5, 30, 5 and scale 2 gives the
        // origin (52.5, 55) and the size 405 by 317.5.
        ScreenRect frame { (left - l) / scale, (top - t) / scale, (attributes.width + l + r) / scale,
            (attributes.height + t + b) / scale };
        shown.width = frame.width;
        shown.height = frame.height;
        windows.push_back({ window, shown, frame });
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return windows;
}

} // namespace zembrio
