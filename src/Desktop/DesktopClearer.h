// Pushes the other applications' windows aside while a widget is dragged, with the window manager's
// show-desktop mode, so that nothing hides where the widget is going; brings them back when the drag ends,
// two minutes after it began at the latest, and when the clearer goes (the app quits).
#pragma once

#include "Platform/MainQueue.h"
#include "Platform/ShowingDesktop.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zembrio {

class UserDefaults;

// What the clearer borrows from the app; everything outlives it.
struct DesktopClearerServices {
    MainQueue& queue;
    // Read on each drag start for enabledKey.
    const UserDefaults& defaults;
    ShowingDesktop& showingDesktop;
    // The app's own process, whose windows are never in the way.
    std::int64_t ownPID;
};

// Main thread only.
class DesktopClearer {
public:
    // A drag whose end is never reported brings the windows back after this many seconds.
    static constexpr double failsafeDelay = 120;
    // The Boolean user default that switches the feature; absent, or anything but a Boolean, means on.
    static constexpr const char* enabledKey = "clearDesktopWhileMoving";
    // The smallest frame, in points both ways, of a window that counts as in the way.
    static constexpr double minimumSize = 100;

    // The do-nothing form, for a desktop that has no windows to push aside.
    DesktopClearer() = default;
    explicit DesktopClearer(DesktopClearerServices);
    // Brings the windows back when they are aside.
    virtual ~DesktopClearer();
    DesktopClearer(const DesktopClearer&) = delete;
    DesktopClearer& operator=(const DesktopClearer&) = delete;

    // A widget's move began: pushes the windows aside when the feature is on, they are not aside already,
    // and some window is in the way.
    virtual void clear();
    // The move ended: brings the windows back when this clearer pushed them aside.
    virtual void restore();

    // The windows have been pushed aside and not brought back yet.
    bool cleared() const { return m_cleared; }
    bool isOn() const;

    // Whether one of the windows is in the way: another process's (a window that names no process counts as
    // another's), an ordinary one (normal, dialog or of no declared type; not kept above or below the others,
    // not minimised, shown on the active workspace) and at least minimumSize points wide and high.
    static bool hasWindowsToClear(const std::vector<ShownWindow>&, std::int64_t ownPID);

private:
    std::optional<DesktopClearerServices> m_services;
    bool m_cleared { false };
    ScheduledCall m_failsafe;
    WeakHandleFactory<DesktopClearer> m_weakFactory { *this };
};

} // namespace zembrio
