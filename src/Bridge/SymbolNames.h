// System symbol names as widgets write them (the symbol names of the Mac: "cpu", "battery.100", "wifi",
// "sun.max.fill") and the freedesktop symbolic icons that draw them here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio::SymbolNames {

struct Row {
    std::string_view symbol;
    // Icon names without their "-symbolic" ending, separated by spaces, in order of preference; the last one
    // is always in the Adwaita theme, the earlier ones are the names other themes use.
    std::string_view icons;
};

// Every row, sorted by symbol name.
std::span<const Row> rows();

// The symbolic icon names ("…-symbolic") for a symbol, in order of preference: its own row; else, for a
// name ending in ".fill", ".circle" or ".square" (a filled or framed variant), the row of the name without
// that ending, tried again. Empty for a name no row covers.
std::vector<std::string> iconNames(std::string_view symbol);

} // namespace zembrio::SymbolNames
