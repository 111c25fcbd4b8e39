// A display list whose screens the test sets, and whose configuration changes the test announces.
#pragma once

#include "Platform/DisplayList.h"

namespace zembrio {

class FakeDisplayList final : public DisplayList {
public:
    std::vector<DisplayInfo> displays() override { return screens; }
    void setChangeHandler(std::function<void()> handler) override { m_handler = std::move(handler); }

    // Calls the change handler, as a connected screen or a new resolution would.
    void announceChange()
    {
        if (m_handler)
            m_handler();
    }
    bool observed() const { return static_cast<bool>(m_handler); }

    std::vector<DisplayInfo> screens;

private:
    std::function<void()> m_handler;
};

} // namespace zembrio
