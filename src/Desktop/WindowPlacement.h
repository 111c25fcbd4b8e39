// Moves the app's titled key window to the screen under the pointer, so that a window opened from the panel
// shows where the user is working.
#pragma once

#include "Platform/AppWindows.h"
#include "Platform/DesktopScreens.h"
#include "Platform/MainQueue.h"
#include "Platform/PointerMonitor.h"

namespace zembrio {

// Main thread only; everything is borrowed and outlives the object.
class WindowPlacement {
public:
    static constexpr double moveDelay = 0.12;

    WindowPlacement(MainQueue&, DesktopScreens&, PointerMonitor&, AppWindows&);

    // A moment later, moves the key window when it is titled; nothing otherwise.
    void keepOnPointerScreen();
    // Centres the window in the work area of the first screen that holds the pointer, shrunk to fit it;
    // nothing when no screen holds the pointer or the window is on that screen already (the screen it
    // overlaps most).
    void moveToPointerScreen(AppWindow&);

private:
    MainQueue& m_queue;
    DesktopScreens& m_screens;
    PointerMonitor& m_pointer;
    AppWindows& m_windows;
    ScheduledCall m_move;
};

} // namespace zembrio
