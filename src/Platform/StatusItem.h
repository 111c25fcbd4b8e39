// An item of the desktop's status area (the menu bar): an icon with a title, a tooltip and a menu, and the
// clicks it receives. The app's own item and each menu-bar widget copy use one.
#pragma once

#include "Platform/ScreenGeometry.h"
#include "Support/Signal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zembrio {

// One row of a status item's menu: an entry that can be chosen, or a separator line.
struct StatusMenuItem {
    enum class Kind { Entry, Separator };
    // Whether the entry shows a tick before its title.
    enum class Tick { None, On };
    enum class Enabled { No, Yes };

    Kind kind { Kind::Entry };
    // Reported by StatusItem::menuItemChosen; need not be unique, and may be empty.
    std::string id;
    std::string title;
    Enabled enabled { Enabled::Yes };
    Tick tick { Tick::None };
    // A key with modifiers joined by "+": "Ctrl+Q", "Ctrl+Shift+N"; shown beside the title, never bound.
    std::string shortcut;
    // Entries of a submenu that opens from this one; its action is then never called.
    std::vector<StatusMenuItem> submenu;
    // Called on the main loop after the entry was chosen, before menuItemChosen is emitted.
    std::function<void()> action;

    static StatusMenuItem separator() { return { .kind = Kind::Separator }; }
};

using StatusMenu = std::vector<StatusMenuItem>;

// Main thread only. The signals are emitted on the main loop, never inside a setter.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    virtual void setTitle(const std::string&) = 0;
    // A name from the icon theme ("zembrio", "utilities-system-monitor").
    virtual void setIconName(const std::string&) = 0;
    // A folder laid out like an icon theme ("hicolor/scalable/apps/…") where the status area looks for the
    // icon first, so an icon of the app's own resources shows without being installed.
    virtual void setIconThemePath(const std::string&) = 0;
    virtual void setTooltip(const std::string&) = 0;
    // Replaces the whole menu; an empty one shows none.
    virtual void setMenu(StatusMenu) = 0;
    // What the primary click does: it is reported as `activated` (the default), or it opens the menu, as the
    // app's own item does. Status areas read it when the item appears, so it is set right after the item is
    // made.
    enum class PrimaryClick { Activates, OpensMenu };
    virtual void setPrimaryClick(PrimaryClick) = 0;

    // The primary click (the left button), at the point on the screen the status area reports.
    Signal<ScreenPoint> activated;
    // The middle click.
    Signal<ScreenPoint> secondaryActivated;
    // A request for the menu (the right button) where the status area draws no menu of its own.
    Signal<ScreenPoint> contextMenuRequested;
    // The id of the menu entry chosen.
    Signal<std::string> menuItemChosen;
};

// Makes the status items; each shows until it is destroyed.
class StatusItems {
public:
    virtual ~StatusItems() = default;
    // The id names the item to the status area (kept across launches: "zembrio", "Zembrio.<copy id>").
    virtual std::unique_ptr<StatusItem> makeItem(const std::string& id) = 0;
};

} // namespace zembrio
