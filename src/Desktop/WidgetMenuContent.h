// What the widget context menu of one copy holds: its rows with their titles, ticks, enabled states and
// submenus, and what each does when chosen. Built afresh for every request from the store as it is then;
// the menu keeps no state of its own, every choice reads and writes the store when it is made.
#pragma once

#include "Desktop/DesktopSurfaceServices.h"
#include "Platform/DisplayList.h"
#include "Platform/StatusItem.h"
#include "Platform/Workspace.h"

#include <functional>
#include <string>

namespace zembrio {

// What the menu uses beyond the store and the asking surface's actions; borrowed, outliving every menu.
struct WidgetMenuServices {
    // The connected screens, for "Show On".
    DisplayList& displays;
    // Opens the widget's file ("Open Code") and shows it in the file manager.
    Workspace& workspace;
    // The AI builder, told to change the copy, without a prompt.
    std::function<void(const WidgetCopy&)> changeWithAI;
};

struct WidgetMenuContent {
    // The widget's display name.
    std::string title;
    StatusMenu items;

    // The menu of the copy as the page on the display asks for it. The store and the services must outlive
    // the rows' actions.
    static WidgetMenuContent make(const WidgetCopy&, const std::string& displayID, WidgetStore&,
        const WidgetMenu::Actions&, WidgetMenuServices&);

    // The scale presets of "Size", in percent.
    static constexpr int scalePresets[] = { 75, 100, 125, 150, 200 };
};

} // namespace zembrio
