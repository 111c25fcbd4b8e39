// The lock-screen Space on Linux, a stand-in: no screen locker lets a window be drawn over it, so it is never
// available and locking shows nothing. For the tests of the lock-screen surface it can be switched on: it is
// then available and its Space only raises the window to the top of the X stack, where it shows above the
// desktop, as the lock screen's windows would show above the lock screen.
#pragma once

#include "Platform/LockScreenSpace.h"

typedef struct _XDisplay Display;

namespace zembrio {

// Main thread only.
class X11LockScreenSpaces final : public LockScreenSpaces {
public:
    enum class RaiseForTests { No, Yes };

    explicit X11LockScreenSpaces(RaiseForTests);
    ~X11LockScreenSpaces() override;
    X11LockScreenSpaces(const X11LockScreenSpaces&) = delete;
    X11LockScreenSpaces& operator=(const X11LockScreenSpaces&) = delete;

    bool isAvailable() const override { return m_raise == RaiseForTests::Yes; }
    // None while unavailable, for a window not shown yet, or without an X server.
    std::unique_ptr<LockScreenSpace> makeSpace(DesktopWindow&) override;

private:
    RaiseForTests m_raise;
    Display* m_display { nullptr };
    bool m_triedDisplay { false };
};

} // namespace zembrio
