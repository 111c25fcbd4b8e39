// The place above the screen locker where the lock-screen widgets are drawn. Linux screen lockers let
// nothing be drawn over them, so the app's stand-in is never available and locking shows nothing; the
// tests switch on an implementation that only raises the windows, to run the surface's logic for real.
#pragma once

#include "Platform/DesktopWindow.h"

#include <memory>

namespace zembrio {

// Holds one window above the lock screen until it is destroyed.
class LockScreenSpace {
public:
    virtual ~LockScreenSpace() = default;
};

// Main thread only.
class LockScreenSpaces {
public:
    virtual ~LockScreenSpaces() = default;
    // Whether windows can be shown above the lock screen at all; without it nothing is shown there.
    virtual bool isAvailable() const = 0;
    // Takes the window above the lock screen; none when that failed (the window then shows at its level).
    virtual std::unique_ptr<LockScreenSpace> makeSpace(DesktopWindow&) = 0;
};

} // namespace zembrio
