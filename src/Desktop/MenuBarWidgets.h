// The menu-bar widgets: one status item per copy placed in the menu bar, in the store's order, each opening
// its widget live in a popover. The desktop layer keeps them in step with the store (sync). Main thread only.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Desktop/MenuBarWidgetItem.h"

#include <map>
#include <memory>
#include <string>

namespace zembrio {

class MenuBarWidgets final : public DesktopSurface {
public:
    MenuBarWidgets(WidgetStore&, MenuBarServices);
    ~MenuBarWidgets() override;
    MenuBarWidgets(const MenuBarWidgets&) = delete;
    MenuBarWidgets& operator=(const MenuBarWidgets&) = delete;

    // Removes the items of copies no longer in the menu bar, makes those of new ones, and updates each.
    void sync() override;

    // For tests: the items by copy id.
    const std::map<std::string, std::unique_ptr<MenuBarWidgetItem>>& items() const { return m_items; }

private:
    WidgetStore& m_store;
    MenuBarServices m_services;
    std::map<std::string, std::unique_ptr<MenuBarWidgetItem>> m_items;
};

} // namespace zembrio
