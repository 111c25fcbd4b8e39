// The JSON form of the moods' customisations.
#include "Moods/MoodCustomization.h"

namespace zembrio {

namespace {

// The member of an object, or nothing when it is missing or null.
const Json* member(const Json& object, const char* key)
{
    auto found = object.find(key);
    // Null and missing are treated alike, so a null is never passed on to a reader as an
    // unreadable value.
    if (found == object.end() || found->is_null())
        return nullptr;
    return &*found;
}

// An optional member read by the reader; false when the member is there but unreadable.
template <typename T, typename Read>
bool readOptional(const Json& object, const char* key, std::optional<T>& field, const Read& read)
{
    const Json* value = member(object, key);
    // A missing member is a success and leaves the field untouched, so false is kept for a value
    // that is there but has the wrong form.
    if (!value)
        return true;
    std::optional<T> decoded = read(*value);
    if (!decoded)
        return false;
    field = std::move(decoded);
    return true;
}

std::optional<std::string> readString(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<double> readNumber(const Json& value)
{
    return numberValue(value);
}

std::optional<std::vector<std::string>> readStrings(const Json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(value.size());
    for (const auto& element : value) {
        // One element that is not a text refuses the whole list: "a", 3 gives nothing, not a
        // shortened list.
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

// The offsets are required, though they may be an empty object; scale, scaleY and size may each be
// missing. encodeLayout keeps to this by always writing the offsets.
std::optional<WidgetLayout> readLayout(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const Json* offsets = member(value, "offsets");
    if (!offsets || !offsets->is_object())
        return std::nullopt;
    WidgetLayout layout;
    for (const auto& [display, offset] : offsets->items()) {
        auto decoded = WidgetOffset::decode(offset);
        if (!decoded)
            return std::nullopt;
        layout.offsets.emplace(display, *decoded);
    }
    // Turns what decode returns into the std::optional that readOptional takes.
    auto readSize = [](const Json& size) -> std::optional<WidgetSize> {
        auto decoded = WidgetSize::decode(size);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    };
    if (!readOptional(value, "scale", layout.scale, readNumber)
        || !readOptional(value, "scaleY", layout.scaleY, readNumber)
        || !readOptional(value, "size", layout.size, readSize))
        return std::nullopt;
    return layout;
}

std::optional<std::map<std::string, WidgetLayout>> readLayouts(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::map<std::string, WidgetLayout> layouts;
    for (const auto& [widgetID, entry] : value.items()) {
        auto layout = readLayout(entry);
        if (!layout)
            return std::nullopt;
        layouts.emplace(widgetID, std::move(*layout));
    }
    return layouts;
}

// Members other than these four are ignored. They are not held in the customisation, so the next
// save of the document leaves them out.
std::optional<MoodCustomization> readCustomization(const Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    MoodCustomization customization;
    if (!readOptional(value, "widgets", customization.widgets, readStrings)
        || !readOptional(value, "theme", customization.theme, readString)
        || !readOptional(value, "anchor", customization.anchor, readString)
        || !readOptional(value, "layout", customization.layout, readLayouts))
        return std::nullopt;
    return customization;
}

Json encodeLayout(const WidgetLayout& layout)
{
    Json offsets = Json::object();
    for (const auto& [display, offset] : layout.offsets)
        offsets[display] = offset.encode();
    // The outer braces hold a list of key and value pairs, which the JSON library turns into an
    // object with one member.
    Json entry = { { "offsets", std::move(offsets) } };
    if (layout.scale)
        entry["scale"] = *layout.scale;
    if (layout.scaleY)
        entry["scaleY"] = *layout.scaleY;
    if (layout.size)
        entry["size"] = layout.size->encode();
    return entry;
}

} // namespace

// Only fields that are set are written, which keeps "not customised" apart from "customised to
// nothing": a missing widget list leaves the member out, while an empty one is written as [] and
// reads back as an empty list. A customisation with nothing set becomes {}.
Json encodeMoodCustomizations(const MoodCustomizations& customizations)
{
    Json document = Json::object();
    for (const auto& [moodID, customization] : customizations) {
        Json entry = Json::object();
        if (customization.widgets)
            entry["widgets"] = *customization.widgets;
        if (customization.theme)
            entry["theme"] = *customization.theme;
        if (customization.anchor)
            entry["anchor"] = *customization.anchor;
        // The same holds for the layout: an empty map is written as an empty object and reads back
        // as a layout without places, not as a missing one.
        if (customization.layout) {
            Json layouts = Json::object();
            for (const auto& [widgetID, layout] : *customization.layout)
                layouts[widgetID] = encodeLayout(layout);
            entry["layout"] = std::move(layouts);
        }
        document[moodID] = std::move(entry);
    }
    return document;
}

// All or nothing. If one mood among several has "theme": 5, readString refuses the number,
// readOptional gives false, readCustomization gives nothing and so does this. loadCustom relies on
// that: a partly read document would lose the refused entries at the next save, while a refused
// one is kept aside.
std::optional<MoodCustomizations> decodeMoodCustomizations(const Json& document)
{
    if (!document.is_object())
        return std::nullopt;
    MoodCustomizations customizations;
    for (const auto& [moodID, entry] : document.items()) {
        auto customization = readCustomization(entry);
        if (!customization)
            return std::nullopt;
        customizations.emplace(moodID, std::move(*customization));
    }
    return customizations;
}

} // namespace zembrio
