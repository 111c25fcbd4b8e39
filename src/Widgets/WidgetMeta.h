// What a widget says about itself in its exported `meta` object, read tolerantly, and what a page reports
// after rendering a widget offscreen.
#pragma once

#include "Support/Json.h"
#include "Widgets/SettingField.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// The text itself, or nothing when it is empty.
inline std::optional<std::string> nilIfEmpty(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

struct WidgetMeta {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> author;
    std::optional<std::string> version;
    std::optional<std::string> size; // as the widget states it, or "320×180" from a width and a height
    std::optional<int> sdk; // the widget runtime version the widget declares
    std::optional<std::string> icon;
    std::vector<std::string> network; // allowed host patterns, normalised

    // Reads the exported meta. Gives nothing only when the value is not an object; every unusable value
    // inside leaves its field absent (or the host list empty).
    static std::optional<WidgetMeta> read(const Json& meta);

    bool operator==(const WidgetMeta&) const = default;
};

// What a page reports after rendering a widget offscreen (its "preview" message).
struct PreviewReport {
    struct Bounds {
        double x { 0 };
        double y { 0 };
        double width { 0 };
        double height { 0 };
        bool operator==(const Bounds&) const = default;
    };

    std::optional<WidgetMeta> meta;
    std::vector<SettingField> settings;
    std::vector<std::string> errors; // in the order the page met them
    std::optional<Bounds> bounds; // of the rendered widget in the page, in points

    // From the message body: "meta" when it is an object, "settings" as a schema, "errors" when it is an
    // array of strings (else none), "bounds" when it is an object with the numbers "x", "y", "width" and
    // "height".
    static PreviewReport read(const Json& message);

    bool operator==(const PreviewReport&) const = default;
};

} // namespace zembrio
