// A filter of the X events that reach the root window, held for as long as its holder lives: the root
// window is asked for the events given, and the callback sees each of its events before GDK does.
#pragma once

#include <functional>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <utility>

namespace zembrio {

// Made and destroyed on the main loop's thread. Where the default display is not an X11 one there is no
// root window to watch, and the callback never runs.
class RootWindowFilter {
public:
    using Callback = std::function<void(const XEvent&)>;

    RootWindowFilter(GdkEventMask events, Callback callback)
        : m_callback(std::move(callback))
    {
        GdkDisplay* display = gdk_display_get_default();
        if (!display || !GDK_IS_X11_DISPLAY(display))
            return;
        m_root = gdk_get_default_root_window();
        gdk_window_set_events(m_root, GdkEventMask(gdk_window_get_events(m_root) | events));
        gdk_window_add_filter(m_root, &RootWindowFilter::filter, this);
    }
    ~RootWindowFilter()
    {
        if (m_root)
            gdk_window_remove_filter(m_root, &RootWindowFilter::filter, this);
    }
    RootWindowFilter(const RootWindowFilter&) = delete;
    RootWindowFilter& operator=(const RootWindowFilter&) = delete;

    // The root window, or null where there is no X11 display.
    GdkWindow* root() const { return m_root; }

private:
    static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data)
    {
        static_cast<RootWindowFilter*>(data)->m_callback(*static_cast<XEvent*>(native));
        return GDK_FILTER_CONTINUE;
    }

    Callback m_callback;
    GdkWindow* m_root { nullptr };
};

} // namespace zembrio
