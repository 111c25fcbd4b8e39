// One menu-bar copy: its status item (the grid symbol with the widget's name, the status area's id
// "Zembrio." and the copy id), the popover its primary click opens at the point the status area reports,
// made with its page on the first click, and the item's menu to edit the copy's settings or take it out of
// the menu bar. Main thread only.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/WidgetPanel.h"
#include "Platform/DesktopScreens.h"
#include "Platform/PointerMonitor.h"
#include "Platform/PopoverWindow.h"
#include "Platform/StatusItem.h"
#include "Support/WeakHandle.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;

// What the menu-bar widgets borrow from the app; everything outlives them.
struct MenuBarServices {
    StatusItems& statusItems;
    PopoverWindows& popovers;
    DesktopScreens& screens;
    PointerMonitor& pointer;
    BridgeServices bridge;
    std::filesystem::path runtimeFolder;
    SchemePictures pictures;
    // "Edit Widget" opens it next to the pointer; none: the entry does nothing.
    std::shared_ptr<WidgetSettingsPanel> settingsPanel;
    // The live web pages of a popover; none shows none.
    std::function<std::unique_ptr<WebWidgetLayer>(DesktopWindow&)> makeWebPages;
};

class MenuBarWidgetItem {
public:
    static constexpr const char* idPrefix = "Zembrio.";
    static constexpr const char* iconName = "view-grid-symbolic";
    static constexpr const char* editTitle = "Edit Widget";
    static constexpr const char* removeTitle = "Remove from Menu Bar";

    MenuBarWidgetItem(WidgetCopy, WidgetStore&, MenuBarServices&);
    ~MenuBarWidgetItem();
    MenuBarWidgetItem(const MenuBarWidgetItem&) = delete;
    MenuBarWidgetItem& operator=(const MenuBarWidgetItem&) = delete;

    // Shows the widget's current name and hands the panel, when there is one, the current placement.
    void update();
    // Closes the popover and its page and takes the item out of the status area.
    void remove();
    // The primary click at a point of the screen: closes the shown popover, or opens it there.
    void clicked(ScreenPoint);

    const WidgetCopy& copy() const { return m_copy; }
    bool isOpen() const { return m_panel && m_panel->window().isShown(); }
    // None before the first click.
    WidgetPanel* panel() { return m_panel.get(); }
    StatusItem& statusItem() { return *m_statusItem; }

    // Where a popover of the size opens for a click at the point: its top-left corner at the point, or
    // just below a top panel, or above a bottom one, when the point lies in it; kept inside the work area of
    // the screen holding the point (the first screen when none does).
    static ScreenRect popoverFrame(ScreenPoint, PanelSize, const std::vector<DesktopScreen>&);

private:
    WidgetPlacement placement() const;
    StatusMenu menu(const std::string& name);
    void open(ScreenPoint);
    void place();

    WidgetCopy m_copy;
    WidgetStore& m_store;
    MenuBarServices& m_services;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<WidgetPanel> m_panel;
    std::optional<std::string> m_shownName;
    ScreenPoint m_anchor;
    bool m_removed { false };
    std::vector<Connection> m_connections;
    WeakHandleFactory<MenuBarWidgetItem> m_weakFactory { *this };
};

} // namespace zembrio
