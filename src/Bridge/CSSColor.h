// Reading CSS colour text ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb()" and "rgba()") into a colour, for
// glass tints and colour controls.
#pragma once

#include "UI/ColorHex.h"

#include <optional>
#include <string_view>

namespace zembrio {

class CSSColor {
public:
    // The sRGB colour of the text, or nothing for no text or text it cannot read (names, "hsl()",
    // percentages as components). Components are not clamped. Any thread.
    static std::optional<RGBColor> parse(std::optional<std::string_view> text);
};

} // namespace zembrio
