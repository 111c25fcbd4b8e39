// The desktop layer as the app model makes and starts it: the layer for the model's store, telling the model
// whether an arrangement can be undone and when to open the widgets settings, and passing on the arrangements
// and the staging that the menus, the settings and the moods ask for.
#pragma once

#include "App/AppServices.h"
#include "Desktop/DesktopLayer.h"

#include <memory>
#include <vector>

namespace zembrio {

class DesktopLayerSurfaces final : public DesktopSurfaces {
public:
    DesktopLayerSurfaces(WidgetStore& store, DesktopServices services, DesktopSurfaceServices surfaces = {})
        : m_layer(store, std::move(services), std::move(surfaces))
        , m_canUndoArrange(m_layer.canUndoArrangeChanged.connect(
              [this](bool canUndo) { canUndoArrangeChanged.emit(canUndo); }))
        , m_widgetsSettings(
              m_layer.widgetsSettingsRequested.connect([this] { widgetsSettingsRequested.emit(); }))
    {
    }

    void start() override { m_layer.start(); }
    void refreshAll() override { m_layer.refreshAll(); }
    void arrange(
        const std::string& mode, const std::string& anchor, const std::vector<ScreenRect>& avoid) override
    {
        m_layer.arrange(mode, anchor, avoid);
    }
    void undoArrange() override { m_layer.undoArrange(); }
    void resetToSavedPositions() override { m_layer.resetToSavedPositions(); }
    void setStaged(Staged staged, Animated animated) override { m_layer.setStaged(staged, animated); }
    std::size_t loadedWidgetCount() const override { return m_layer.loadedWidgetCount(); }
    DesktopLayer& layer() { return m_layer; }
    // Another surface's requests for the widgets settings (the floating widgets' menu) count as the layer's.
    void forwardSettingsRequests(Signal<>& requests)
    {
        m_forwarded.push_back(requests.connect([this] { widgetsSettingsRequested.emit(); }));
    }

private:
    DesktopLayer m_layer;
    Connection m_canUndoArrange;
    Connection m_widgetsSettings;
    std::vector<Connection> m_forwarded;
};

} // namespace zembrio
