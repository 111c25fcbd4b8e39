// The single colours a copy may override on its card, and the test that an override value is a hex colour.
#pragma once

#include <array>
#include <string_view>

namespace zembrio::WidgetColors {

// The keys of a copy's colour overrides, in the order they are listed.
inline constexpr std::array<std::string_view, 3> keys { "accent", "text", "background" };

// True when the whole text is "#" and exactly six or eight hex digits of either case; false for anything else
// (three or four digits, colour names, surrounding spaces).
bool isHex(std::string_view);

} // namespace zembrio::WidgetColors
