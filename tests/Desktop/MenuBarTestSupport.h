// The menu-bar widgets as the app wires them, inside a desktop layer, over the fakes of DesktopTestSupport.h,
// fake status items and fake popovers.
#pragma once

#include "Desktop/MenuBarWidgets.h"
#include "DesktopTestSupport.h"
#include "Platform/Testing/FakePopoverWindows.h"
#include "Platform/Testing/FakeStatusItems.h"

#include <memory>
#include <string>
#include <vector>

namespace zembrio::testing {

// Puts the menu-bar widgets into a desktop layer and lets a test act as the user, through status
// items, and as the page, through posted messages. The constructor only makes the store; start()
// must come before the item accessors, since menuBar is null until then. A copy has a status item
// only after putInMenuBar(), and a popover only after its first click.
struct MenuBarHarness : LayerHarness {
    explicit MenuBarHarness(const std::vector<std::string>& widgets = { "Clock.jsx", "Notes.jsx" })
    {
        makeStore(widgets);
    }

    MenuBarWidgets& start()
    {
        auto made = std::make_unique<MenuBarWidgets>(store(),
            MenuBarServices { statusItems, popovers, fakes.screens, fakes.pointer,
                BridgeServices { hub, network, shell, workspace, fetches, fetcher, stores.queue },
                "/nonexistent/runtime", pictures(), settingsPanel, {} });
        // Taken before the move below hands ownership to the layer, so this pointer is valid only
        // while the layer keeps the widgets.
        menuBar = made.get();
        DesktopSurfaceServices surfaces;
        surfaces.menuBar = std::move(made);
        startLayer(std::move(surfaces));
        return *menuBar;
    }

    void putInMenuBar(const std::string& copyID, bool value = true)
    {
        store().updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.menuBar = value; });
    }
    void addCopy(const std::string& copyID, const std::string& of)
    {
        store().updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.copyOf = of; });
    }

    MenuBarWidgetItem& item(const std::string& copyID) { return *menuBar->items().at(copyID); }
    FakeStatusItem& statusItem(const std::string& copyID)
    {
        // The item must exist, as find() gives null for a missing one; tests for a removed item
        // call find() themselves.
        return *statusItems.find(MenuBarWidgetItem::idPrefix + copyID);
    }
    // The popover made last, whichever copy it belongs to; at least one must have been made.
    FakePopoverState& popover() { return *popovers.made.back(); }
    RecordingWebPage& page() { return popover().page->webPage; }
    void pageReady() { popover().page->post(Json { { "type", "ready" } }); }
    std::vector<Json> pushes() { return page().argumentsOf("window.zembrio.setWidgets(widgets)"); }

    FakeStatusItems statusItems;
    FakePopoverWindows popovers;
    std::shared_ptr<RecordingSettingsPanel> settingsPanel { std::make_shared<RecordingSettingsPanel>() };
    MenuBarWidgets* menuBar { nullptr };
};

} // namespace zembrio::testing
