// What the desktop session says about its user: the light or dark appearance, how long since the last
// input, and when the appearance or the time zone changes.
#pragma once

#include <functional>
#include <optional>

namespace zembrio {

// Main thread only.
class DesktopSession {
public:
    virtual ~DesktopSession() = default;

    // Whether the desktop asks applications for their dark appearance.
    virtual bool prefersDarkAppearance() = 0;

    // Seconds since the last input event of any kind; none when no display tells.
    virtual std::optional<double> idleSeconds() = 0;

    // Called on the main thread after the appearance or the time zone changed; an empty handler stops the
    // calls.
    virtual void setChangeHandler(std::function<void()>) = 0;
};

} // namespace zembrio
