// The screens on Linux: GDK's monitors with their work areas, keyed by the XRandR display list's EDID-based
// keys, and one change call for each burst of monitor or work-area changes.
#pragma once

#include "Platform/DesktopScreens.h"
#include "Platform/DisplayList.h"
#include "Platform/Screens.h"

#include <memory>

namespace zembrio {

// Needs GTK initialised on an X display. Main thread only.
class GdkDesktopScreens final : public DesktopScreens, public ScreenProvider {
public:
    // The display list gives each monitor's key and corner; it is borrowed and outlives this object.
    explicit GdkDesktopScreens(DisplayList&);
    ~GdkDesktopScreens() override;
    GdkDesktopScreens(const GdkDesktopScreens&) = delete;
    GdkDesktopScreens& operator=(const GdkDesktopScreens&) = delete;

    // The display list's screens in its order (the primary one first) with GDK's work area of the monitor
    // at the same place; GDK's monitors keyed by their number when the display list has none.
    std::vector<DesktopScreen> current() override;

    // The keys, for the widget store; the first screen is the main one.
    std::vector<ScreenInfo> screens() const override;

private:
    // Watches the display list and the work areas while changed has listeners.
    void observersChanged(SignalObservers);

    class Watch;
    std::vector<DesktopScreen> collect() const;

    DisplayList& m_displays;
    std::unique_ptr<Watch> m_watch;
};

} // namespace zembrio
