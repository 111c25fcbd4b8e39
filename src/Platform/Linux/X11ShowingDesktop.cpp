// Reading the shown windows and asking the window manager for its show-desktop mode.
#include "Platform/Linux/X11ShowingDesktop.h"

#include "Platform/Linux/X11StackedWindow.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>

namespace zembrio {

std::vector<ShownWindow> X11ShowingDesktop::shownWindows()
{
    std::vector<ShownWindow> windows;
    for (const X11StackedWindow& window : X11StackedWindow::stackingList())
        windows.push_back(window.shown);
    return windows;
}

void X11ShowingDesktop::setShowing(Showing showing)
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    // As EWMH has pagers ask: a client message to the root window, which the window manager redirects.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = x;
    event.xclient.window = root;
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_SHOWING_DESKTOP");
    event.xclient.format = 32;
    event.xclient.data.l[0] = showing == Showing::Yes ? 1 : 0;
    gdk_x11_display_error_trap_push(display);
    XSendEvent(x, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
    gdk_x11_display_error_trap_pop_ignored(display);
}

} // namespace zembrio
