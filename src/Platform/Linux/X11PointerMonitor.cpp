// The pointer through XQueryPointer, and raw XInput 2 events read on the GLib main loop.
#include "Platform/Linux/X11PointerMonitor.h"

#include "Platform/Linux/X11RawEvents.h"

#include <map>

// Last: Xlib defines macros that other headers must not see.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace zembrio {

// Answers pointer questions by querying the X server afresh each time, and tells watches about
// input through one shared set of raw events. Adding a watch starts the events if they are not
// running, and removing the last one stops them. Each batch read leads to one moved call, which
// runs the callbacks without saying what happened, so a callback has to ask for the pointer's
// state itself.
class X11PointerMonitor::Connection {
public:
    Display* display() { return m_events.display(); }

    // The callbacks of the watches; raw events are selected while there is one.
    std::uint64_t add(std::function<void()> callback)
    {
        // One call for all the events read at once: motion comes in bursts.
        if (!m_events.start({ XI_RawMotion, XI_RawButtonRelease, XI_RawKeyPress, XI_RawKeyRelease }, 0,
                { nullptr, [this] { moved(); } }))
            return 0;
        // Ids start at 1, which leaves 0 free to report failure to watch.
        m_callbacks[++m_nextID] = std::move(callback);
        return m_nextID;
    }
    void remove(std::uint64_t id)
    {
        m_callbacks.erase(id);
        if (m_callbacks.empty())
            m_events.stop();
    }

private:
    void moved()
    {
        // A copy is walked because a callback may add or remove watches, which would disturb
        // iteration over the live map. Watches added meanwhile wait for the next batch.
        auto callbacks = m_callbacks;
        for (const auto& [id, callback] : callbacks) {
            // If watch 1's callback drops watch 2, the copy still lists 2, but this check keeps it
            // from being called.
            if (m_callbacks.count(id))
                callback();
        }
    }

    std::uint64_t m_nextID { 0 };
    std::map<std::uint64_t, std::function<void()>> m_callbacks;
    X11RawEvents m_events;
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
    // Shared, so a watch that outlives its monitor still has a connection to remove itself from.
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
    // The query fails when the pointer is on another screen of the display; the state then stays
    // at the origin with nothing pressed, just as without a display.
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
