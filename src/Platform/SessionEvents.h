// The session's sleep, activity, lock and power events: the screens sleeping and waking, the user session
// becoming inactive and active again, the screen locking and unlocking, and the low-power mode switching.
#pragma once

#include "Support/Signal.h"

namespace zembrio {

enum class SessionEvent {
    ScreensDidSleep,
    ScreensDidWake,
    SessionDidResignActive,
    SessionDidBecomeActive,
    // The session's screen locker took the screens, or gave them back.
    ScreenDidLock,
    ScreenDidUnlock,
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
