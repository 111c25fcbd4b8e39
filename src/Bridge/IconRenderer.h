// The icons behind "zembrio://app/symbol/…", "/appicon/…" and "/fileicon.png": system symbols, application
// icons and the file manager's icons of files, drawn as PNG at twice their size in points and kept in memory.
#pragma once

#include "Platform/SystemIcons.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zembrio {

class IconRenderer {
public:
    // Symbol weights by name; the symbolic icons of a Linux theme come in one weight, so the weight only
    // tells requests apart.
    enum class Weight { UltraLight, Thin, Light, Regular, Medium, Semibold, Bold, Heavy, Black };

    // Sizes in points are limited to this range; 16 when a request gives none that is a number.
    static constexpr double minimumSize = 4;
    static constexpr double maximumSize = 512;
    static constexpr double defaultSize = 16;

    // One renderer serves every page of the app, so that each icon address is drawn once per launch.
    explicit IconRenderer(SystemIcons&);

    // The PNG for an icon address (query included), from the cache when it was drawn before; nothing for an
    // address that is not an icon, an unknown symbol, an application that is not installed, or a file
    // that is not there. Only drawn icons are kept. Main thread.
    std::optional<std::string> png(std::string_view url);

    // The weight of a name, compared without regard to case; regular for any other name or none.
    static Weight weight(std::optional<std::string_view> name);

    // A system symbol at a point size: the symbolic icon the symbol table names for it, drawn square at
    // twice the size in pixels; nothing for a symbol the table or the theme does not have.
    std::optional<std::string> symbol(std::string_view name, double size, Weight);

    // The pixel edge of an icon of that many points: twice it, raised to the next whole number; 0 for no
    // size.
    static int pixelEdge(double points);

private:
    std::optional<std::string> render(std::string_view url);

    SystemIcons& m_icons;
    std::unordered_map<std::string, std::string> m_cache; // address text to its PNG
};

} // namespace zembrio
