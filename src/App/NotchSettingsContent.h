// What the Notch tab of the settings window shows, derived afresh from the widget store each time it is
// asked for, and the actions of the tab, which change the store and nothing else.
#pragma once

#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;
struct WidgetCopy;

// A copy as the tab lists it: its id and its label, shown verbatim.
struct NotchCopyEntry {
    std::string id;
    std::string label;

    bool operator==(const NotchCopyEntry&) const = default;
};

struct NotchSettingsContent {
    // The island's switch; everything below it is dimmed while it is off.
    bool islandEnabled { true };
    // The copies in the island, in the store's order.
    std::vector<NotchCopyEntry> notchCopies;
    // The copies the add menu offers: every copy of each JSX widget the store lists, in its order, that a
    // page has not reported as no widget and that is not in the island yet.
    std::vector<NotchCopyEntry> addableCopies;

    // The list's empty line shows while no copy is in the island; the layout can then not be reset.
    bool showsEmptyLine() const { return notchCopies.empty(); }
    bool canReset() const { return !notchCopies.empty(); }
    bool canAdd() const { return !addableCopies.empty(); }
};

NotchSettingsContent notchSettingsContent(const WidgetStore&);

// The widget's display name; for a later copy that the store can tell apart, followed by " (", the store's
// summary of it and ")".
std::string notchCopyLabel(const WidgetStore&, const WidgetCopy&);

void addToNotch(WidgetStore&, const std::string& copyID);
void removeFromNotch(WidgetStore&, const std::string& copyID);
// Forgets the saved frame of every copy now in the island, so that the island places and sizes them afresh;
// the copies stay in the island.
void resetNotchLayout(WidgetStore&);

} // namespace zembrio
