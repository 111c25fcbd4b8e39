// One widget copy placed on one surface, in the form it is pushed to that surface's page, and the
// "setWidgets" entry built from it.
#pragma once

#include "Support/Json.h"
#include "Widgets/JSONValue.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetPrefs.h"
#include "Widgets/WidgetStore.h"
#include "Widgets/WidgetTheme.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct WidgetPlacement {
    WidgetCopy copy;
    std::optional<WidgetOffset> offset; // none: the page chooses the place
    std::map<std::string, JSONValue> settings; // resolved, secrets included
    WidgetTheme theme { WidgetTheme::systemDefault() };
    double scale { 1 };
    std::optional<double> scaleY;
    std::optional<WidgetSize> size;
    std::map<std::string, std::string> colors;
    std::optional<StackInfo> stack; // none when the copy is not stacked

    const Widget& widget() const { return copy.widget; }

    // The entry object: "id", "path", "root", "settings", "theme", "colors", "scale", then "scaleY",
    // "size", "scope", "stack" and "offset" each only when present (left out, never null).
    Json entry() const;

    // Memberwise; lists compare pairwise in order, so a new order is a change to push.
    bool operator==(const WidgetPlacement&) const = default;
};

// The argument of "window.zembrio.setWidgets(widgets)": every entry, in placement order.
Json widgetEntries(const std::vector<WidgetPlacement>&);

// The copy as the store has it for every surface: settings with secrets, theme, scale, size and colours; the
// surface adds the offset and the stack.
WidgetPlacement storedPlacement(WidgetStore&, WidgetCopy);

// Whether the list holds the copy: a page changes only the copies it was given.
bool placesCopy(const std::vector<WidgetPlacement>&, const std::string& copyID);
// The placement of the copy in the list, or none.
const WidgetPlacement* placementOf(const std::vector<WidgetPlacement>&, const std::string& copyID);
// The copy ids of the list, in its order.
std::vector<std::string> copyIDs(const std::vector<WidgetPlacement>&);
// The display name of the copy's widget, while every copy of the list is of that one widget; none otherwise
// or when the list does not hold the copy. The widgets of one page share its script context, so one of them
// could say it is another.
std::optional<std::string> soleWidgetName(
    const WidgetStore&, const std::vector<WidgetPlacement>&, const std::string& copyID);

} // namespace zembrio
