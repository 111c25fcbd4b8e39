// The count of this app's menus being tracked, so that the desktop windows keep their pointer state while a
// menu is open.
#pragma once

namespace zembrio {

// Main thread only.
class MenuTrackingGate {
public:
    // The app's menus post these on the notification centre when they open and close.
    static constexpr const char* didBeginTrackingNotification = "menuDidBeginTracking";
    static constexpr const char* didEndTrackingNotification = "menuDidEndTracking";

    // One more menu; true exactly when it is the first.
    bool begin() { return m_depth++ < 1; }
    // One menu fewer, never below none.
    void end()
    {
        if (m_depth > 0)
            --m_depth;
    }
    bool isTracking() const { return m_depth > 0; }
    int depth() const { return m_depth; }

private:
    int m_depth { 0 };
};

} // namespace zembrio
