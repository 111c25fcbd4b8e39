// The desktop layer as the app model makes and starts it: the layer for the model's store, telling the model
// whether an arrangement can be undone and when to open the widgets settings.
#pragma once

#include "App/AppServices.h"
#include "Desktop/DesktopLayer.h"

#include <memory>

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
    DesktopLayer& layer() { return m_layer; }

private:
    DesktopLayer m_layer;
    Connection m_canUndoArrange;
    Connection m_widgetsSettings;
};

} // namespace zembrio
