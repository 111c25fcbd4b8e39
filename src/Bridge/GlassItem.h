// One glass backdrop that a widget page asks for behind one of its cards, read from an element of the page's
// "glass" message.
#pragma once

#include "Bridge/PageRect.h"
#include "Support/Json.h"
#include "UI/ColorHex.h"

#include <optional>

namespace zembrio {

struct GlassItem {
    enum class Material { Glass, Frosted };

    PageRect frame;
    double radius { 0 }; // corner radius in points
    bool clear { false }; // the clear style
    std::optional<RGBColor> tint;
    Material material { Material::Glass };

    // From one element: "x", "y", "width" and "height" are required numbers; "radius" defaults to 0, "style"
    // "clear" sets the clear style, "tint" is CSS colour text, "material" is "glass" (the default for any
    // other value) or "frosted". Nothing when the element has no full rectangle of finite numbers.
    static std::optional<GlassItem> read(const Json& element);

    bool operator==(const GlassItem&) const = default;
};

} // namespace zembrio
