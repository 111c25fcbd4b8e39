// The do-nothing forms of the desktop's surfaces.
#include "Desktop/DesktopSurfaceServices.h"

namespace zembrio {

// Puts a base-class object in place of each null pointer and a factory of such objects in place of
// each empty function, while pieces already given stay as they are.
void DesktopSurfaceServices::fillMissing()
{
    // The list holds the members' addresses, so the assignment fills the members themselves.
    for (auto* surface : { &menuBar, &lockScreen, &floating, &notch }) {
        if (!*surface)
            *surface = std::make_unique<DesktopSurface>();
    }
    if (!clearer)
        clearer = std::make_unique<DesktopClearer>();
    if (!menu)
        menu = std::make_unique<WidgetMenu>();
    if (!settingsPanel)
        settingsPanel = std::make_unique<WidgetSettingsPanel>();
    if (!makeGlass)
        makeGlass = [](DesktopWindow&) { return std::make_unique<GlassLayer>(); };
    if (!makeWebPages)
        makeWebPages = [](DesktopWindow&) { return std::make_unique<WebWidgetLayer>(); };
}

} // namespace zembrio
