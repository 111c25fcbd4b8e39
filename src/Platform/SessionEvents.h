// The session's sleep, activity and power events: the screens sleeping and waking, the user session becoming
// inactive and active again, and the low-power mode switching.
#pragma once

#include <functional>

namespace zembrio {

enum class SessionEvent {
    ScreensDidSleep,
    ScreensDidWake,
    SessionDidResignActive,
    SessionDidBecomeActive,
    PowerStateDidChange,
};

// Main thread only.
class SessionEvents {
public:
    virtual ~SessionEvents() = default;

    // Called on the main thread for each event; an empty handler stops the calls.
    virtual void setHandler(std::function<void(SessionEvent)>) = 0;
    // Whether the system runs in its low-power mode now.
    virtual bool isLowPowerModeEnabled() = 0;
};

} // namespace zembrio
