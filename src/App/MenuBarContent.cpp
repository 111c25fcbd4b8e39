// The app's status menu: the everyday actions over the app model, the desktop layer and the moods.
#include "App/MenuBarContent.h"

#include "App/AppModel.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <utility>

namespace zembrio {

namespace {

// Builds the status menu in one pass: menuBarContent reads the model and its store, adds items in
// display order and nests the menus that moodsMenu and arrangeMenu return. Titles, ticks and
// enabled states are settled during the build. Actions run later, when an item is chosen; they
// hold the model by reference and hooks by copy, so the MenuBarHooks passed in may be gone by
// then.
StatusMenuItem entry(std::string title, std::function<void()> action, std::string shortcut = {})
{
    return { .title = std::move(title), .shortcut = std::move(shortcut), .action = std::move(action) };
}

StatusMenuItem submenu(std::string title, StatusMenu entries)
{
    return { .title = std::move(title), .submenu = std::move(entries) };
}

// Lists the catalogue with the active mood ticked. With no moods hook the list is empty, and the
// menu starts with the separator above "Moods Settings".
StatusMenu moodsMenu(AppModel& model, const MenuBarHooks& hooks)
{
    auto moods = hooks.moods ? hooks.moods() : std::vector<MoodEntry> {};
    auto activeId = hooks.activeMood ? hooks.activeMood() : std::nullopt;
    // An active id that names no mood of the catalogue counts as none.
    bool active = activeId && std::any_of(moods.begin(), moods.end(), [&](const MoodEntry& mood) {
        return mood.id == *activeId;
    });

    StatusMenu menu;
    for (auto& mood : moods) {
        bool ticked = active && mood.id == *activeId;
        // The tick seen at build time decides the action: choosing the ticked mood turns it off,
        // choosing another applies that one.
        auto item = entry(mood.name, [hooks, id = mood.id, ticked] {
            if (ticked) {
                if (hooks.turnOffMood)
                    hooks.turnOffMood();
            } else if (hooks.applyMood)
                hooks.applyMood(id);
        });
        // The id is moved out last, after the comparison with activeId and the action's own copy
        // have used it.
        item.id = std::move(mood.id);
        item.tick = ticked ? StatusMenuItem::Tick::On : StatusMenuItem::Tick::None;
        menu.push_back(std::move(item));
    }
    // The restore entry has its own separator, so both are left out together when no mood counts
    // as active.
    if (active) {
        menu.push_back(StatusMenuItem::separator());
        menu.push_back(entry("Turn Off & Restore My Desktop", [hooks] {
            if (hooks.turnOffMood)
                hooks.turnOffMood();
        }));
    }
    menu.push_back(StatusMenuItem::separator());
    menu.push_back(entry("Moods Settings", [&model] { model.showSettings(SettingsTab::Moods); }));
    return menu;
}

StatusMenu arrangeMenu(AppModel& model)
{
    // The actions keep mode and anchor as bare pointers, so callers must pass strings that outlive
    // the menu, as the literals below do.
    auto arrange = [&model](std::string title, const char* mode, const char* anchor) {
        return entry(std::move(title), [&model, mode, anchor] { model.desktop().arrange(mode, anchor, {}); });
    };
    auto reset = entry("Reset to Saved Positions", [&model] { model.desktop().resetToSavedPositions(); });
    // Enabled only while the model has an arrangement to undo.
    reset.enabled = model.canUndoArrange() ? StatusMenuItem::Enabled::Yes : StatusMenuItem::Enabled::No;
    return {
        arrange("Left", "bento", "left"),
        arrange("Center", "bento", "center"),
        arrange("Right", "bento", "right"),
        StatusMenuItem::separator(),
        arrange("Tidy Up", "tidy", "left"),
        StatusMenuItem::separator(),
        std::move(reset),
    };
}

} // namespace

StatusMenu menuBarContent(AppModel& model, const MenuBarHooks& hooks)
{
    auto& store = model.store();
    StatusMenu menu;
    menu.push_back(entry(
        "Refresh All Widgets", [&model] { model.desktop().refreshAll(); }, "Ctrl+R"));
    menu.push_back(StatusMenuItem::separator());
    menu.push_back(submenu("Moods", moodsMenu(model, hooks)));
    if (hooks.openGallery)
        menu.push_back(entry("Widget Gallery", hooks.openGallery));
    menu.push_back(submenu("Arrange Widgets", arrangeMenu(model)));
    // The title names the change from the state at build time: with all widgets hidden it reads
    // "Show All Widgets".
    menu.push_back(entry(
        store.allHidden() ? "Show All Widgets" : "Hide All Widgets",
        [&model] { model.store().setAllHidden(!model.store().allHidden()); }, "Ctrl+Alt+H"));
    // A desktop that shows no icons gets no switch for them.
    if (model.canHideDesktopIcons()) {
        // Unlike the toggles around it, this one keeps a fixed title and shows its state by the
        // tick.
        auto icons = entry(
            "Hide Desktop Icons", [&model] { model.setDesktopIconsHidden(!model.desktopIconsHidden()); });
        icons.tick = model.desktopIconsHidden() ? StatusMenuItem::Tick::On : StatusMenuItem::Tick::None;
        menu.push_back(std::move(icons));
    }
    menu.push_back(entry(store.notchEnabled() ? "Hide Dynamic Island" : "Show Dynamic Island",
        [&model] { model.store().setNotchEnabled(!model.store().notchEnabled()); }));
    menu.push_back(StatusMenuItem::separator());
    if (hooks.checkForUpdates)
        menu.push_back(entry("Check for Updates", hooks.checkForUpdates));
    // The window opens on the tab last selected.
    menu.push_back(entry(
        "Settings", [&model] { model.showSettings(model.settingsTab()); }, "Ctrl+,"));
    // Stays in the menu even without a quit hook, unlike the gallery and update entries; the check
    // inside the action covers that case.
    menu.push_back(entry(
        "Quit Zembrio",
        [quit = hooks.quit] {
            if (quit)
                quit();
        },
        "Ctrl+Q"));
    return menu;
}

} // namespace zembrio
