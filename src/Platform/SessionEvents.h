// The session's sleep, activity and power events: the screens sleeping and waking, the user session becoming
// inactive and active again, and the low-power mode switching.
#pragma once

#include "Support/Signal.h"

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

    // Whether the system runs in its low-power mode now.
    virtual bool isLowPowerModeEnabled() = 0;

    // Emitted on the main thread for each event.
    Signal<SessionEvent> events;
};

} // namespace zembrio
