// Raw XInput 2 events of the root window on a connection of our own, read on the GLib main loop.
#include "Platform/Linux/X11RawEvents.h"

#include <glib-unix.h>
#include <glib.h>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace zembrio {

// Opens the connection on first need, selects events in start and hands them to the handlers from
// drain, which runs when the main loop sees input or when an owner calls it. A set m_source marks
// the started state that start, stop and drain check. Stopping has to come before closing, since
// it still sends a request on the connection.
X11RawEvents::~X11RawEvents()
{
    stop();
    if (m_display)
        XCloseDisplay(m_display);
}

Display* X11RawEvents::display()
{
    if (!m_display && !m_tried) {
        m_tried = true;
        m_display = XOpenDisplay(nullptr);
    }
    return m_display;
}

bool X11RawEvents::start(const std::vector<int>& eventTypes, int minorVersion, Handlers handlers)
{
    if (m_source)
        return true;
    Display* x = display();
    int event = 0, error = 0, major = 2, minor = minorVersion;
    if (!x || !XQueryExtension(x, "XInputExtension", &m_opcode, &event, &error)
        || XIQueryVersion(x, &major, &minor) != Success)
        return false;
    m_handlers = std::move(handlers);
    select(eventTypes);
    m_source.reset(g_unix_fd_add(
        ConnectionNumber(x), G_IO_IN,
        [](gint, GIOCondition, gpointer data) {
            static_cast<X11RawEvents*>(data)->drain();
            return gboolean(G_SOURCE_CONTINUE);
        },
        this));
    return true;
}

void X11RawEvents::stop()
{
    if (!m_source)
        return;
    m_source.reset();
    select({});
    m_handlers = {};
}

void X11RawEvents::select(const std::vector<int>& eventTypes)
{
    // All bits start at zero, so an empty list selects nothing; stop uses that to end delivery.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : eventTypes)
        XISetMask(bits, type);
    XIEventMask mask { XIAllMasterDevices, sizeof bits, bits };
    XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
    // The main loop only waits for input, so an unsent selection could sit in Xlib's buffer with
    // no event ever coming to wake it.
    XFlush(m_display);
}

void X11RawEvents::drain()
{
    if (!m_source)
        return;
    bool read = false;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        // Other events are taken off the queue but do not count towards a batch.
        if (event.type != GenericEvent || cookie->extension != m_opcode)
            continue;
        read = true;
        if (!m_handlers.event)
            continue;
        // The data must be fetched separately for each event and freed after the handler returns,
        // so handlers cannot keep the pointer.
        bool withData = XGetEventData(m_display, cookie);
        m_handlers.event(cookie->evtype, withData ? cookie->data : nullptr);
        if (withData)
            XFreeEventData(m_display, cookie);
    }
    if (read && m_handlers.batchRead)
        m_handlers.batchRead();
}

} // namespace zembrio
