// Sleep, session, lock and power events on Linux over D-Bus, from the services that run: logind (the system
// going to sleep and waking, this session becoming inactive and active, its Lock and Unlock requests), the
// screen saver (the screens blanking and locking, and coming back) and power-profiles-daemon (the
// "power-saver" profile as the low-power mode).
#pragma once

#include "Platform/SessionEvents.h"

#include <memory>

namespace zembrio {

// Main thread only; a bus or service that is not there sends nothing.
class DBusSessionEvents final : public SessionEvents {
public:
    DBusSessionEvents();
    ~DBusSessionEvents() override;
    DBusSessionEvents(const DBusSessionEvents&) = delete;
    DBusSessionEvents& operator=(const DBusSessionEvents&) = delete;

    // The profile last read or announced; false until the daemon has answered.
    bool isLowPowerModeEnabled() override;

private:
    class Subscriptions;
    std::unique_ptr<Subscriptions> m_subscriptions;
};

} // namespace zembrio
