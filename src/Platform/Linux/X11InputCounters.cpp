// Counting raw presses on a connection of our own: its events are read on the main loop as they come, so the
// counts are current whenever they are read.
#include "Platform/Linux/X11InputCounters.h"

#include "Support/GLibPtr.h"

#include <glib-unix.h>
#include <glib.h>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>

namespace zembrio {

namespace {

// The left button; the others (and the wheel's buttons 4 to 7) are not clicks.
constexpr int leftButton = 1;

} // namespace

class X11InputCounters::Connection {
public:
    ~Connection()
    {
        stopEvents();
        if (m_display)
            XCloseDisplay(m_display);
    }

    Display* display()
    {
        if (!m_display && !m_tried) {
            m_tried = true;
            m_display = XOpenDisplay(nullptr);
        }
        return m_display;
    }

    void retain()
    {
        if (m_holders++ == 0)
            startEvents();
    }
    void release()
    {
        if (m_holders > 0 && --m_holders == 0)
            stopEvents();
    }

    InputCount count()
    {
        // Events that came since the main loop last looked count too.
        drain();
        return m_count;
    }

private:
    void startEvents()
    {
        Display* x = display();
        int event = 0, error = 0, major = 2, minor = 1;
        if (!x || !XQueryExtension(x, "XInputExtension", &m_opcode, &event, &error)
            || XIQueryVersion(x, &major, &minor) != Success)
            return;
        // A new count: what came before is no part of it.
        m_count = {};
        select(Presses::Counted);
        m_source.reset(g_unix_fd_add(ConnectionNumber(x), G_IO_IN, &Connection::readable, this));
    }
    void stopEvents()
    {
        if (!m_source)
            return;
        m_source.reset();
        select(Presses::Ignored);
    }
    enum class Presses { Ignored, Counted };
    void select(Presses presses)
    {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (presses == Presses::Counted) {
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawButtonPress);
        }
        XIEventMask mask { XIAllMasterDevices, sizeof bits, bits };
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XFlush(m_display);
    }
    void drain()
    {
        if (!m_source)
            return;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            XGenericEventCookie* cookie = &event.xcookie;
            if (event.type != GenericEvent || cookie->extension != m_opcode)
                continue;
            if (cookie->evtype == XI_RawKeyPress) {
                ++m_count.keys;
            } else if (cookie->evtype == XI_RawButtonPress && XGetEventData(m_display, cookie)) {
                if (static_cast<const XIRawEvent*>(cookie->data)->detail == leftButton)
                    ++m_count.clicks;
                XFreeEventData(m_display, cookie);
            }
        }
    }
    static gboolean readable(gint, GIOCondition, gpointer data)
    {
        static_cast<Connection*>(data)->drain();
        return G_SOURCE_CONTINUE;
    }

    Display* m_display { nullptr };
    bool m_tried { false };
    int m_opcode { 0 };
    int m_holders { 0 };
    InputCount m_count;
    GSourceId m_source;
};

class X11InputCounters::Token final : public Counting {
public:
    explicit Token(std::shared_ptr<Connection> connection)
        : m_connection(std::move(connection))
    {
        m_connection->retain();
    }
    ~Token() override { m_connection->release(); }

private:
    std::shared_ptr<Connection> m_connection;
};

X11InputCounters::X11InputCounters()
    : m_connection(std::make_shared<Connection>())
{
}

X11InputCounters::~X11InputCounters() = default;

std::unique_ptr<InputCounters::Counting> X11InputCounters::startCounting()
{
    return std::make_unique<Token>(m_connection);
}

InputCount X11InputCounters::count()
{
    return m_connection->count();
}

std::optional<ScreenPoint> X11InputCounters::pointer()
{
    Display* x = m_connection->display();
    if (!x)
        return std::nullopt;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask))
        return std::nullopt;
    return ScreenPoint { double(rootX), double(rootY) };
}

std::optional<double> X11InputCounters::millimetersPerPixel(ScreenPoint point)
{
    Display* x = m_connection->display();
    int eventBase = 0, errorBase = 0;
    if (!x || !XRRQueryExtension(x, &eventBase, &errorBase))
        return std::nullopt;
    int count = 0;
    GUniquePtr<XRRMonitorInfo> held(XRRGetMonitors(x, DefaultRootWindow(x), True, &count));
    const XRRMonitorInfo* monitors = held.get();
    std::optional<double> scale;
    for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& monitor = monitors[i];
        bool inside = point.x >= monitor.x && point.x < monitor.x + monitor.width && point.y >= monitor.y
            && point.y < monitor.y + monitor.height;
        if (inside && monitor.width > 0 && monitor.mwidth > 0) {
            scale = double(monitor.mwidth) / monitor.width;
            break;
        }
    }
    return scale;
}

} // namespace zembrio
