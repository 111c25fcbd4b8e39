// The widget context menu's rows, read from the store once and acting on it when chosen.
#include "Desktop/WidgetMenuContent.h"

#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/PlatformTexts.h"
#include "Widgets/WidgetStore.h"

#include <cmath>
#include <glib.h>

namespace zembrio {

namespace {

using Tick = StatusMenuItem::Tick;
using Enabled = StatusMenuItem::Enabled;

Tick tick(bool on)
{
    return on ? Tick::On : Tick::None;
}

// Leaves the row's enabled state at its default; rows that cannot be chosen come from inert()
// instead.
StatusMenuItem entry(std::string title, std::function<void()> action, Tick ticked = Tick::None)
{
    StatusMenuItem item;
    item.title = std::move(title);
    item.tick = ticked;
    item.action = std::move(action);
    return item;
}

// A row that cannot be chosen: a name, a header or a hint.
StatusMenuItem inert(std::string title)
{
    StatusMenuItem item;
    item.title = std::move(title);
    item.enabled = Enabled::No;
    return item;
}

StatusMenuItem submenu(std::string title, StatusMenu items)
{
    StatusMenuItem item;
    item.title = std::move(title);
    item.submenu = std::move(items);
    return item;
}

// Flips one of the copy's flags as it is when chosen.
std::function<void()> toggle(WidgetStore& store, const std::string& copyID, bool WidgetPrefs::*flag)
{
    // The action runs long after this function has returned, so it owns a copy of the ID and holds
    // the store by reference; the store must outlive the menu.
    return [&store, copyID, flag] {
        store.updatePrefs(copyID, [flag](WidgetPrefs& prefs) { prefs.*flag = !(prefs.*flag); });
    };
}

// GLib allocates the text and GUniquePtr frees it after the copy into the string. A path that
// cannot be converted, such as a relative one, gives an empty string, which the caller has to
// check for.
std::string fileURI(const std::filesystem::path& path)
{
    GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? uri.get() : std::string();
}

// "Show On": the main display, all displays, and with two screens or more each screen by name.
StatusMenuItem displayItem(
    const std::string& copyID, const WidgetPrefs& prefs, WidgetStore& store, DisplayList& displays)
{
    StatusMenu items;
    // Called only while the rows are built, so it may capture everything by reference. The action
    // inside it outlives this function and therefore takes copyID and choice by value.
    auto choose = [&](std::string title, ScreenChoice choice) {
        bool on = prefs.screen == choice;
        items.push_back(entry(
            std::move(title),
            [&store, copyID, choice] {
                store.updatePrefs(copyID, [&choice](WidgetPrefs& prefs) { prefs.screen = choice; });
            },
            tick(on)));
    };
    choose("Main Display", ScreenChoice::main());
    choose("All Displays", ScreenChoice::all());
    std::vector<DisplayInfo> screens = displays.displays();
    // With a single screen no row names it. A stored choice that equals none of the listed ones
    // leaves every row without a tick.
    if (screens.size() >= 2) {
        for (const DisplayInfo& screen : screens)
            choose(screen.name, ScreenChoice::display(screen.key));
    }
    return submenu("Show On", std::move(items));
}

// "Size": resetting a resizable widget's size, or the scale presets of any other; then how to resize by hand.
StatusMenuItem sizeItem(const WidgetCopy& copy, const WidgetPrefs& prefs, WidgetStore& store)
{
    StatusMenu items;
    std::string copyID = copy.id;
    // Looked up by the widget's ID, not the copy's, so all copies of one widget get the same kind
    // of size menu.
    bool resizable = store.resizable().count(copy.widget.id) > 0;
    if (resizable) {
        // Only a stored size can be reset; without one the row stays in its place but cannot be
        // chosen.
        if (prefs.size) {
            items.push_back(entry("Reset Size", [&store, copyID] {
                store.updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.size.reset(); });
            }));
        } else {
            items.push_back(inert("Reset Size"));
        }
    } else {
        // No stored scale means 100%, the same convention PageCopyChanges::applyResize keeps.
        double scale = prefs.scale.value_or(1);
        for (int preset : WidgetMenuContent::scalePresets) {
            double value = preset / 100.0;
            // Uses a tolerance because a scale set by dragging is rarely exact: 0.995 still ticks
            // a preset of 100, 0.97 does not. A scale between two presets ticks neither.
            bool on = std::abs(scale - value) <= 0.01;
            items.push_back(entry(
                std::to_string(preset) + "%",
                [&store, copyID, preset, value] {
                    store.updatePrefs(copyID, [&](WidgetPrefs& prefs) {
                        // 100% is stored as no scale at all. The vertical scale is cleared along
                        // with it, or a widget stretched earlier would keep its distortion under
                        // the new preset.
                        prefs.scale = preset == 100 ? std::nullopt : std::optional<double>(value);
                        prefs.scaleY.reset();
                    });
                },
                tick(on)));
        }
    }
    items.push_back(StatusMenuItem::separator());
    items.push_back(inert("Drag the corner of a widget to resize it"));
    if (resizable)
        items.push_back(inert("Hold ⌥ while dragging to stretch it freely"));
    return submenu("Size", std::move(items));
}

// "Stack": the members of the copy's stack, the copies it may be stacked with, and leaving the stack.
StatusMenuItem stackItem(const WidgetCopy& copy, WidgetStore& store)
{
    StatusMenu items;
    std::string copyID = copy.id;
    std::optional<StackInfo> stack = store.stackInfo(copy.id);
    std::vector<WidgetCopy> candidates = store.stackCandidates(copy);
    if (stack) {
        // Copied out because the stack information is local to this function, while the row
        // actions run later.
        std::string stackID = stack->id;
        items.push_back(entry("Show Next", [&store, stackID] { store.stepStack(stackID, 1); }));
        for (std::size_t index = 0; index < stack->members.size(); ++index) {
            std::string member = stack->members[index];
            // The names may be fewer than the members: with three members and two names, the third
            // row shows the member's ID.
            std::string name = index < stack->names.size() ? stack->names[index] : member;
            items.push_back(entry(
                name, [&store, stackID, member] { store.selectInStack(stackID, member); },
                tick(member == stack->active)));
        }
        items.push_back(StatusMenuItem::separator());
    }
    // Only a copy with neither a stack nor candidates ends here. A stack without candidates goes
    // on, since it still needs its row for leaving.
    if (candidates.empty() && !stack) {
        items.push_back(inert("No other widgets on the desktop"));
        return submenu("Stack", std::move(items));
    }
    if (!candidates.empty()) {
        items.push_back(inert(stack ? "Add to This Stack" : "Stack With"));
        for (const WidgetCopy& candidate : candidates) {
            std::string candidateID = candidate.id;
            // The candidate goes first and this copy second, under either header, so the same call
            // starts a stack or extends the present one.
            items.push_back(entry(store.stackName(candidate),
                [&store, candidateID, copyID] { store.addToStack(candidateID, copyID); }));
        }
    }
    if (stack) {
        // The members already end with a separator when no candidates follow them.
        if (!candidates.empty())
            items.push_back(StatusMenuItem::separator());
        items.push_back(entry("Remove from Stack", [&store, copyID] { store.removeFromStack(copyID); }));
    }
    return submenu("Stack", std::move(items));
}

} // namespace

// Titles, ticks and the choice of rows come from the state read here, while most actions ask the
// store again when chosen. The rows keep references to the store and the workspace, so both must
// outlive the returned content; IDs, the file path and the callbacks are copied into them.
WidgetMenuContent WidgetMenuContent::make(const WidgetCopy& copy, const std::string& displayID,
    WidgetStore& store, const WidgetMenu::Actions& actions, WidgetMenuServices& services)
{
    const WidgetPrefs prefs = store.prefs(copy.id);
    const std::string name = store.displayName(copy.widget);
    const std::filesystem::path file = store.fileURL(copy.widget);
    const std::string copyID = copy.id;

    WidgetMenuContent content;
    content.title = name;
    StatusMenu& items = content.items;

    std::string copyName = name;
    // Only the first row gets the summary, to tell numbered copies of one widget apart;
    // content.title keeps the plain name.
    if (copy.number()) {
        if (std::optional<std::string> summary = store.copySummary(copy))
            copyName += " — " + *summary;
    }
    items.push_back(inert(copyName));
    items.push_back(entry("Edit Widget", actions.editSettings));
    // The callback is copied out of the services and may be empty. Calling an empty std::function
    // throws, hence the check when the row is chosen.
    items.push_back(entry("Change with AI", [changeWithAI = services.changeWithAI, copy] {
        if (changeWithAI)
            changeWithAI(copy);
    }));
    items.push_back(entry("Duplicate", [&store, copyID] {
        // Only a failure is handled here, by logging it; the result of a successful duplicate is
        // not used.
        store.duplicate(copyID, {}, [](Result<std::optional<std::string>> made) {
            if (!made.ok())
                logLine("Couldn't duplicate the widget: ", made.error());
        });
    }));
    items.push_back(entry("Refresh", actions.refresh));
    // Offsets are kept per display, so the row can be chosen only when the copy was moved on the
    // display this menu is for.
    if (prefs.offsets.count(displayID)) {
        std::function<void()> reset = actions.resetPosition;
        // An action handed in by the caller takes precedence. The fallback erases the offset of
        // this display alone and keeps those of the others.
        if (!reset) {
            reset = [&store, copyID, displayID] {
                store.updatePrefs(copyID, [&](WidgetPrefs& prefs) { prefs.offsets.erase(displayID); });
            };
        }
        items.push_back(entry("Reset Position", std::move(reset)));
    } else {
        items.push_back(inert("Reset Position"));
    }
    items.push_back(displayItem(copyID, prefs, store, services.displays));
    items.push_back(sizeItem(copy, prefs, store));
    items.push_back(stackItem(copy, store));
    // This row tells its state by its title, unlike the flag rows below, which keep their title
    // and carry a tick.
    items.push_back(entry(prefs.menuBar ? "Remove from Menu Bar" : "Add to Menu Bar",
        toggle(store, copyID, &WidgetPrefs::menuBar)));
    items.push_back(entry("Show in Notch", toggle(store, copyID, &WidgetPrefs::notch), tick(prefs.notch)));
    items.push_back(entry("Keep on Top", toggle(store, copyID, &WidgetPrefs::onTop), tick(prefs.onTop)));
    // Clicking through matters only for a copy kept on top, so the row is left out otherwise.
    // Turning "Keep on Top" off does not itself flip the click-through flag.
    if (prefs.onTop) {
        items.push_back(entry("Let Clicks Through (Hold ⌘ to Use)",
            toggle(store, copyID, &WidgetPrefs::onTopClickThrough), tick(prefs.onTopClickThrough)));
    }
    // No "Show on Lock Screen": nothing can be drawn above a Linux screen locker.
    items.push_back(StatusMenuItem::separator());
    Workspace& workspace = services.workspace;
    // Only widgets whose source is User offer their code for opening; showing the file in its
    // folder is offered for every widget.
    if (copy.widget.source == Widget::Source::User) {
        items.push_back(entry("Open Code", [&workspace, file] {
            // An empty URI means the path could not be converted, and nothing is opened then.
            if (std::string uri = fileURI(file); !uri.empty())
                workspace.open(uri);
        }));
    }
    items.push_back(
        entry(std::string(platformText("Show in Finder")), [&workspace, file] { workspace.reveal(file); }));
    items.push_back(StatusMenuItem::separator());
    // Applies to the whole store rather than to this copy. The tick shows the lock as the menu was
    // built, while the action reads it anew before inverting it.
    items.push_back(entry(
        "Lock Widget Positions", [&store] { store.setPositionsLocked(!store.positionsLocked()); },
        tick(store.positionsLocked())));
    items.push_back(entry("Widget Settings", actions.openSettings));
    items.push_back(StatusMenuItem::separator());
    // Both titles lead to the same call with this copy's ID; the number only decides the wording.
    items.push_back(entry(copy.number() ? "Remove This Copy" : "Remove from Desktop",
        [&store, copyID] { store.removeFromDesktop(copyID); }));
    return content;
}

} // namespace zembrio
