// The stand-in lock-screen Spaces, and the tests' raising one.
#include "Platform/Linux/X11LockScreenSpaces.h"

#include <X11/Xlib.h>

namespace zembrio {

namespace {

// Raises a window through a separate X connection, opened by the first makeSpace call that passes
// the availability and window id checks and kept until destruction. The returned space holds
// nothing, so dropping it does not lower the window.
class RaisedWindow final : public LockScreenSpace { };

} // namespace

X11LockScreenSpaces::X11LockScreenSpaces(RaiseForTests raise)
    : m_raise(raise)
{
}

X11LockScreenSpaces::~X11LockScreenSpaces()
{
    if (m_display)
        XCloseDisplay(m_display);
}

std::unique_ptr<LockScreenSpace> X11LockScreenSpaces::makeSpace(DesktopWindow& window)
{
    if (!isAvailable())
        return nullptr;
    std::uint64_t id = window.windowID();
    if (id == 0)
        return nullptr;
    if (!m_triedDisplay) {
        // Set before the attempt, so a failed open is not repeated by later calls.
        m_triedDisplay = true;
        m_display = XOpenDisplay(nullptr);
    }
    if (!m_display)
        return nullptr;
    XRaiseWindow(m_display, static_cast<::Window>(id));
    XFlush(m_display);
    return std::make_unique<RaisedWindow>();
}

} // namespace zembrio
