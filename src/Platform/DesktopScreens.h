// The connected screens as the desktop surfaces place their windows on them: each screen's display key,
// its frame and the frame widget windows take, and when the configuration changes.
#pragma once

#include "Platform/ScreenGeometry.h"

#include "Support/Signal.h"

#include <string>
#include <vector>

namespace zembrio {

struct DesktopScreen {
    // The key of per-display records: the display list's EDID-based key.
    std::string key;
    // The monitor's geometry.
    ScreenRect frame;
    // The part of it that panels leave free for windows.
    ScreenRect workArea;
    // The monitor's geometry with its top edge moved down to the top of its work area, so that a top panel
    // stays free while bottom and side panels lie inside.
    ScreenRect widgetFrame;
    bool operator==(const DesktopScreen&) const = default;
};

// Main thread only.
class DesktopScreens {
public:
    virtual ~DesktopScreens() = default;

    // The screens in the system's order, the primary one first; empty without a display.
    virtual std::vector<DesktopScreen> current() = 0;

    // Emitted on the main thread after each change of monitors, their geometry or their work areas.
    Signal<> changed;

    // The widget frame of a monitor: its geometry with the top edge moved down to the work area's top when
    // the work area starts lower; the geometry itself otherwise.
    static ScreenRect widgetFrame(const ScreenRect& geometry, const ScreenRect& workArea)
    {
        double top = workArea.y > geometry.y && workArea.y < geometry.maxY() ? workArea.y : geometry.y;
        return { geometry.x, top, geometry.width, geometry.maxY() - top };
    }

protected:
    // Told when the first listener of changed connects and when the last one leaves.
    explicit DesktopScreens(Signal<>::ObserversCallback observersChanged = {})
        : changed(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
