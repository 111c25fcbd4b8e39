// A desktop session whose appearance and idle time the test sets, and whose changes the test announces.
#pragma once

#include "Platform/DesktopSession.h"

namespace zembrio {

class FakeDesktopSession final : public DesktopSession {
public:
    bool prefersDarkAppearance() override { return dark; }
    std::optional<double> idleSeconds() override { return idle; }
    void setChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    // Calls the change handler, as a theme switch or a new time zone would.
    void announceChange()
    {
        if (m_handler)
            m_handler();
    }
    bool observed() const { return static_cast<bool>(m_handler); }

    bool dark { false };
    std::optional<double> idle;

private:
    std::function<void()> m_handler;
};

} // namespace zembrio
