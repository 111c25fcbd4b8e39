// The one floating settings panel: a keep-above GTK utility window with the settings form of one copy,
// opened beside the pointer; opening the settings of any copy closes the open panel and builds a new one.
#pragma once

#include "App/WidgetSettingsContent.h"
#include "Desktop/DesktopSurfaceServices.h"
#include "UI/WidgetSettingsForm.h"

#include <gtk/gtk.h>

#include <optional>
#include <vector>

namespace zembrio {

// Every monitor of the display with its work area, and the primary one's place among them (the first when
// none is primary), for placing the panel and its theme chooser.
std::vector<WidgetSettingsContent::PanelScreen> panelScreens(
    GdkDisplay*, std::optional<std::size_t>& primary);

// Main thread only; needs GTK on an X display.
class GtkWidgetSettingsPanel final : public WidgetSettingsPanel {
public:
    explicit GtkWidgetSettingsPanel(WidgetSettingsFormServices);
    ~GtkWidgetSettingsPanel() override;
    GtkWidgetSettingsPanel(const GtkWidgetSettingsPanel&) = delete;
    GtkWidgetSettingsPanel& operator=(const GtkWidgetSettingsPanel&) = delete;

    // Sized by the form's estimated height, placed beside the point (X11 screen points) inside the work area
    // of the monitor that holds it, raised and focused.
    void show(const WidgetCopy&, WidgetStore&, ScreenPoint near) override;

    // The open panel; none before the first show and after it closed.
    GtkWindow* window() const { return m_panel ? GTK_WINDOW(m_panel) : nullptr; }

private:
    WidgetSettingsFormServices m_services;
    GtkWidget* m_panel { nullptr };
};

} // namespace zembrio
