// Counting raw presses on a connection of our own: its events are read on the main loop as they come, so the
// counts are current whenever they are read.
#include "Platform/Linux/X11InputCounters.h"

#include "Platform/Linux/X11RawEvents.h"

#include "Support/GLibPtr.h"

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
    Display* display() { return m_events.display(); }

    void retain()
    {
        if (m_holders++ == 0)
            startEvents();
    }
    void release()
    {
        if (m_holders > 0 && --m_holders == 0)
            m_events.stop();
    }

    InputCount count()
    {
        // Events that came since the main loop last looked count too.
        m_events.drain();
        return m_count;
    }

private:
    void startEvents()
    {
        // A new count: what came before is no part of it.
        m_count = {};
        m_events.start({ XI_RawKeyPress, XI_RawButtonPress }, 1,
            { [this](int type, const void* data) { counted(type, data); }, nullptr });
    }
    void counted(int type, const void* data)
    {
        if (type == XI_RawKeyPress)
            ++m_count.keys;
        else if (type == XI_RawButtonPress && data
            && static_cast<const XIRawEvent*>(data)->detail == leftButton)
            ++m_count.clicks;
    }

    int m_holders { 0 };
    InputCount m_count;
    X11RawEvents m_events;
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
