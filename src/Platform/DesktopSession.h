// What the desktop session says about its user: the light or dark appearance, how long since the last
// input, and when the appearance or the time zone changes.
#pragma once

#include "Support/Signal.h"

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

    // Emitted on the main thread after the appearance or the time zone changed.
    Signal<> changed;

protected:
    // Told when the first listener of changed connects and when the last one leaves.
    explicit DesktopSession(Signal<>::ObserversCallback observersChanged = {})
        : changed(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
