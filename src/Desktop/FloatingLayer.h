// The floating widgets: the copies kept on top, shown above every normal window in one floating page per
// screen that has any, made when the first copy of that screen floats and closed when the last stops or the
// screen goes. The desktop layer keeps it in step (sync, pause, pointer). Main thread only.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/FloatingPage.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

// What the floating layer borrows from the app; everything outlives the layer.
struct FloatingServices {
    DesktopPlatform platform;
    BridgeServices bridge;
    // The folder of the built runtime page.
    std::filesystem::path runtimeFolder;
    SchemePictures pictures;
    // The widget context menu and the copy settings panel, shared with the desktop; none: do-nothing ones.
    std::shared_ptr<WidgetMenu> menu;
    std::shared_ptr<WidgetSettingsPanel> settingsPanel;
    // The live web pages of one page; none: none are shown.
    std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
};

class FloatingLayer final : public DesktopSurface {
public:
    FloatingLayer(WidgetStore&, FloatingServices);
    ~FloatingLayer() override;
    FloatingLayer(const FloatingLayer&) = delete;
    FloatingLayer& operator=(const FloatingLayer&) = delete;

    // One page per screen with floating copies, fed the copies of that screen; the others closed.
    void sync() override;
    void setPaused(bool) override;
    // Every page evaluates the pointer and the command key; nothing is read without pages.
    void updateMouse() override;

    // The settings window should open on its widgets tab (the context menu's settings entry).
    Signal<> widgetsSettingsRequested;

    // For tests: the pages by display key.
    const std::map<std::string, std::unique_ptr<FloatingPage>>& pages() const { return m_pages; }

private:
    // The floating copies of the screen, in store order.
    std::vector<WidgetPlacement> placements(const DesktopScreen&, bool isMain) const;
    std::unique_ptr<FloatingPage> makePage(const DesktopScreen&, std::vector<WidgetPlacement>);
    void handle(const BridgeMessage&, FloatingPage&);
    std::shared_ptr<PopupMenu> widgetMenu(const std::string& copyID, FloatingPage&);

    WidgetStore& m_store;
    FloatingServices m_services;
    std::map<std::string, std::unique_ptr<FloatingPage>> m_pages;
    bool m_paused { false };
    WeakHandleFactory<FloatingLayer> m_weakFactory { *this };
};

} // namespace zembrio
