// The pointer through XQueryPointer, and raw XInput 2 events read on the GLib main loop.
#include "Platform/Linux/X11PointerMonitor.h"

#include "Support/GLibPtr.h"

#include <glib-unix.h>
#include <glib.h>
#include <map>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace zembrio {

class X11PointerMonitor::Connection {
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

    // The callbacks of the watches; raw events are selected while there is one.
    std::uint64_t add(std::function<void()> callback)
    {
        if (!startEvents())
            return 0;
        m_callbacks[++m_nextID] = std::move(callback);
        return m_nextID;
    }
    void remove(std::uint64_t id)
    {
        m_callbacks.erase(id);
        if (m_callbacks.empty())
            stopEvents();
    }

private:
    bool startEvents()
    {
        if (m_source)
            return true;
        Display* x = display();
        int event = 0, error = 0, major = 2, minor = 0;
        if (!x || !XQueryExtension(x, "XInputExtension", &m_opcode, &event, &error)
            || XIQueryVersion(x, &major, &minor) != Success)
            return false;
        select(true);
        m_source.reset(g_unix_fd_add(ConnectionNumber(x), G_IO_IN, &Connection::readable, this));
        return true;
    }
    void stopEvents()
    {
        if (!m_source)
            return;
        m_source.reset();
        select(false);
    }
    void select(bool on)
    {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        if (on) {
            XISetMask(bits, XI_RawMotion);
            XISetMask(bits, XI_RawButtonRelease);
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawKeyRelease);
        }
        XIEventMask mask { XIAllMasterDevices, sizeof bits, bits };
        XISelectEvents(m_display, DefaultRootWindow(m_display), &mask, 1);
        XFlush(m_display);
    }
    static gboolean readable(gint, GIOCondition, gpointer data)
    {
        auto* self = static_cast<Connection*>(data);
        bool moved = false;
        while (XPending(self->m_display)) {
            XEvent event;
            XNextEvent(self->m_display, &event);
            if (event.type == GenericEvent && event.xcookie.extension == self->m_opcode)
                moved = true;
        }
        // One call for all the events read at once: motion comes in bursts.
        if (moved) {
            auto callbacks = self->m_callbacks;
            for (const auto& [id, callback] : callbacks) {
                if (self->m_callbacks.count(id))
                    callback();
            }
        }
        return G_SOURCE_CONTINUE;
    }

    Display* m_display { nullptr };
    bool m_tried { false };
    int m_opcode { 0 };
    GSourceId m_source;
    std::uint64_t m_nextID { 0 };
    std::map<std::uint64_t, std::function<void()>> m_callbacks;
};

class X11PointerMonitor::RawWatch final : public Watch {
public:
    RawWatch(std::shared_ptr<Connection> connection, std::uint64_t id)
        : m_connection(std::move(connection))
        , m_id(id)
    {
    }
    ~RawWatch() override { m_connection->remove(m_id); }

private:
    std::shared_ptr<Connection> m_connection;
    std::uint64_t m_id;
};

X11PointerMonitor::X11PointerMonitor()
    : m_connection(std::make_shared<Connection>())
{
}

X11PointerMonitor::~X11PointerMonitor() = default;

namespace {

struct PointerState {
    ScreenPoint point;
    unsigned int buttons { 0 };
    unsigned int modifiers { 0 };
};

PointerState query(Display* x)
{
    PointerState state;
    if (!x)
        return state;
    Window root = None, child = None;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)) {
        state.point = { double(rootX), double(rootY) };
        state.buttons = mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
        state.modifiers = mask & (ShiftMask | LockMask | ControlMask | Mod1Mask | Mod4Mask);
    }
    return state;
}

} // namespace

ScreenPoint X11PointerMonitor::location()
{
    return query(m_connection->display()).point;
}

bool X11PointerMonitor::buttonPressed()
{
    return query(m_connection->display()).buttons != 0;
}

bool X11PointerMonitor::commandHeld()
{
    return (query(m_connection->display()).modifiers & Mod4Mask) != 0;
}

std::unique_ptr<PointerMonitor::Watch> X11PointerMonitor::watch(std::function<void()> callback)
{
    std::uint64_t id = m_connection->add(std::move(callback));
    if (!id)
        return nullptr;
    return std::make_unique<RawWatch>(m_connection, id);
}

} // namespace zembrio
