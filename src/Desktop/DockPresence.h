// Whether the app shows as a regular application (with a taskbar entry and its menus) or only as an
// accessory living in the panel: regular while one of its titled windows that is not a panel is shown or
// minimised. On Linux the taskbar lists titled windows by itself, so the policy is kept here for the app's
// own use, and the app is brought forward when it becomes regular.
#pragma once

#include "Platform/AppWindows.h"
#include "Platform/MainQueue.h"
#include "Support/Signal.h"

#include <functional>
#include <vector>

namespace zembrio {

// Main thread only.
class DockPresence {
public:
    enum class Policy { Accessory, Regular };

    static constexpr double refreshDelay = 0.25;

    // Both are borrowed and outlive the object.
    DockPresence(MainQueue&, AppWindows&);

    // Starts watching the app's windows, once; the first change makes the first refresh.
    void start();

    Policy policy() const { return m_policy; }
    // Emitted after each change of the policy.
    Signal<Policy> policyChanged;

    static bool isAppWindow(bool titled, bool isPanel, bool isVisible, bool isMiniaturized)
    {
        return titled && !isPanel && (isVisible || isMiniaturized);
    }

private:
    void scheduleRefresh();
    void refresh();

    MainQueue& m_queue;
    AppWindows& m_windows;
    std::vector<Connection> m_observers;
    ScheduledCall m_refresh;
    Policy m_policy { Policy::Accessory };
};

} // namespace zembrio
