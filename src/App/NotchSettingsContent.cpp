// The Notch tab's lists and actions over the widget store.
#include "App/NotchSettingsContent.h"

#include "Widgets/WidgetStore.h"

namespace zembrio {

namespace {

// Derives the Notch tab's lists from the widget store and writes the tab's changes back to it.
// Both lists pass through entries, which labels each copy with notchCopyLabel. The actions only
// edit a copy's preferences, so the content must be asked for again to show their effect.
std::vector<NotchCopyEntry> entries(const WidgetStore& store, const std::vector<WidgetCopy>& copies)
{
    std::vector<NotchCopyEntry> result;
    result.reserve(copies.size());
    for (const auto& copy : copies)
        result.push_back({ copy.id, notchCopyLabel(store, copy) });
    return result;
}

std::vector<WidgetCopy> addableCopies(const WidgetStore& store)
{
    std::vector<WidgetCopy> result;
    for (const auto& widget : store.widgets()) {
        if (widget.kind != Widget::Kind::JSX)
            continue;
        // A widget without a status yet is still offered; only a reported NotWidget excludes it.
        if (auto status = store.statuses().find(widget.id);
            status != store.statuses().end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        for (auto& copy : store.copies(widget)) {
            if (!store.prefs(copy.id).notch)
                result.push_back(std::move(copy));
        }
    }
    return result;
}

} // namespace

NotchSettingsContent notchSettingsContent(const WidgetStore& store)
{
    NotchSettingsContent content;
    content.islandEnabled = store.notchEnabled();
    content.notchCopies = entries(store, store.notchCopies());
    content.addableCopies = entries(store, addableCopies(store));
    return content;
}

std::string notchCopyLabel(const WidgetStore& store, const WidgetCopy& copy)
{
    auto name = store.displayName(copy.widget);
    // A copy whose id carries no number goes by the plain name. A numbered copy of "Clock" with
    // the summary "Berlin" reads "Clock (Berlin)", and without a summary just "Clock".
    if (!WidgetCopies::number(copy.id))
        return name;
    if (auto summary = store.copySummary(copy))
        return name + " (" + *summary + ")";
    return name;
}

void addToNotch(WidgetStore& store, const std::string& copyID)
{
    store.updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.notch = true; });
}

void removeFromNotch(WidgetStore& store, const std::string& copyID)
{
    store.updatePrefs(copyID, [](WidgetPrefs& prefs) { prefs.notch = false; });
}

void resetNotchLayout(WidgetStore& store)
{
    // One save and one layout for the whole reset.
    store.batchUpdate([&] {
        // Only the frame is cleared; the notch flag stays set, which keeps the copy in the island.
        for (const auto& copy : store.notchCopies())
            store.updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.notchFrame.reset(); });
    });
}

} // namespace zembrio
