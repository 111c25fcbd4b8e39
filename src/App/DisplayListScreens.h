// The widget store's view of the connected displays, over the display list: each display's key, the primary
// one (listed first) as the main display.
#pragma once

#include "Platform/DisplayList.h"
#include "Platform/Screens.h"

namespace zembrio {

class DisplayListScreens final : public ScreenProvider {
public:
    // The list is borrowed and outlives this object.
    explicit DisplayListScreens(DisplayList& displays)
        : m_displays(displays)
    {
    }

    std::vector<ScreenInfo> screens() const override
    {
        std::vector<ScreenInfo> screens;
        for (const auto& display : m_displays.displays())
            screens.push_back({ display.key, screens.empty() });
        return screens;
    }

private:
    DisplayList& m_displays;
};

} // namespace zembrio
