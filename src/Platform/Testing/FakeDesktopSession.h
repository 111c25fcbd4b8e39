// A desktop session whose appearance and idle time the test sets, and whose changes the test announces.
#pragma once

#include "Platform/DesktopSession.h"

namespace zembrio {

class FakeDesktopSession final : public DesktopSession {
public:
    bool prefersDarkAppearance() override { return dark; }
    std::optional<double> idleSeconds() override { return idle; }

    // Calls the change handler, as a theme switch or a new time zone would.
    void announceChange() { changed.emit(); }
    bool observed() const { return changed.hasObservers(); }

    bool dark { false };
    std::optional<double> idle;
};

} // namespace zembrio
