// What the user changed about a catalogue mood, laid over it when the mood is used: its widget list, card
// theme and packing side, and where each of its widgets stood the last time it was on. Stored per mood id in
// the moods' "custom.json".
#pragma once

#include "Support/Json.h"
#include "Widgets/WidgetPrefs.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// The remembered placement of a widget's first copy in a mood, in the fields of its preferences.
struct WidgetLayout {
    std::map<std::string, WidgetOffset> offsets; // by display key
    std::optional<double> scale;
    std::optional<double> scaleY;
    std::optional<WidgetSize> size;

    bool operator==(const WidgetLayout&) const = default;
};

struct MoodCustomization {
    std::optional<std::vector<std::string>> widgets; // widget ids, in order
    std::optional<std::string> theme; // a theme's raw value
    std::optional<std::string> anchor; // "left", "center" or "right"
    std::optional<std::map<std::string, WidgetLayout>> layout; // by widget id

    bool operator==(const MoodCustomization&) const = default;
};

// The customisations by mood id.
using MoodCustomizations = std::map<std::string, MoodCustomization>;

// The document: an object of mood id to an object with the keys "widgets", "theme", "anchor" and "layout",
// absent fields left out; a layout entry has "offsets" and, when present, "scale", "scaleY" and "size".
Json encodeMoodCustomizations(const MoodCustomizations&);
// The whole document or nothing: a value of the wrong type anywhere (a null counts as absent), or a layout
// entry without "offsets", fails it. Other keys are ignored.
std::optional<MoodCustomizations> decodeMoodCustomizations(const Json&);

} // namespace zembrio
