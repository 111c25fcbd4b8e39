// The "setWidgets" entry of a placed copy, and a copy's placement as the store has it.
#include "Desktop/WidgetPlacement.h"

namespace zembrio {

// Turns stored widget copies into placements and placements into the JSON a page receives.
// storedPlacement() gathers a copy's state from the store, a surface may add offset and stack, and
// entry() writes the result. The list helpers find copies by id through placementOf(), with a
// linear search.
Json WidgetPlacement::entry() const
{
    // Started as an object so that a copy without settings sends {} and not null; the colours do
    // the same.
    Json settingsObject = Json::object();
    for (const auto& [key, value] : settings)
        settingsObject[key] = value.any();
    Json colorsObject = Json::object();
    for (const auto& [key, value] : colors)
        colorsObject[key] = value;

    Json entry = {
        { "id", copy.id },
        { "path", copy.widget.relativePath },
        { "root", copy.widget.source == Widget::Source::Community ? "community" : "widgets" },
        { "settings", std::move(settingsObject) },
        { "theme", std::string(theme.rawValue()) },
        { "colors", std::move(colorsObject) },
        { "scale", scale },
    };
    if (scaleY)
        entry["scaleY"] = *scaleY;
    if (size)
        entry["size"] = { { "width", size->width }, { "height", size->height } };
    // The number travels as text: 7 becomes "7".
    if (std::optional<std::int64_t> number = copy.number())
        entry["scope"] = std::to_string(*number);
    if (stack) {
        entry["stack"] = { { "id", stack->id }, { "members", stack->members }, { "names", stack->names },
            { "active", stack->active } };
    }
    if (offset)
        entry["offset"] = { { "x", offset->x }, { "y", offset->y } };
    return entry;
}

Json widgetEntries(const std::vector<WidgetPlacement>& placements)
{
    // An explicit array, so that an empty list is sent as [] and not null.
    Json entries = Json::array();
    for (const WidgetPlacement& placement : placements)
        entries.push_back(placement.entry());
    return entries;
}

WidgetPlacement storedPlacement(WidgetStore& store, WidgetCopy copy)
{
    WidgetPrefs prefs = store.prefs(copy.id);
    WidgetPlacement placement;
    placement.settings = store.resolvedSettings(copy.id, WidgetStore::IncludeSecrets::Yes);
    placement.theme = store.theme(copy.id);
    placement.scale = prefs.scale.value_or(1);
    placement.scaleY = prefs.scaleY;
    placement.size = prefs.size;
    placement.colors = prefs.colors;
    // Moved last, because the store calls above still read copy.id.
    placement.copy = std::move(copy);
    return placement;
}

bool placesCopy(const std::vector<WidgetPlacement>& placements, const std::string& copyID)
{
    // The pointer converts to true when a placement was found.
    return placementOf(placements, copyID);
}

std::vector<std::string> copyIDs(const std::vector<WidgetPlacement>& placements)
{
    std::vector<std::string> ids;
    ids.reserve(placements.size());
    for (const WidgetPlacement& placement : placements)
        ids.push_back(placement.copy.id);
    return ids;
}

std::optional<std::string> soleWidgetName(
    const WidgetStore& store, const std::vector<WidgetPlacement>& placements, const std::string& copyID)
{
    const WidgetPlacement* placement = placementOf(placements, copyID);
    if (!placement)
        return std::nullopt;
    // One differing widget is enough to withhold the name: two copies of one widget beside a copy
    // of another give none, whichever id was asked for.
    for (const WidgetPlacement& other : placements) {
        if (other.widget() != placement->widget())
            return std::nullopt;
    }
    return store.displayName(placement->widget());
}

const WidgetPlacement* placementOf(const std::vector<WidgetPlacement>& placements, const std::string& copyID)
{
    // The result points into the caller's list and is valid only until that list is changed or
    // destroyed. With duplicate ids the first one wins.
    for (const WidgetPlacement& placement : placements) {
        if (placement.copy.id == copyID)
            return &placement;
    }
    return nullptr;
}

} // namespace zembrio
