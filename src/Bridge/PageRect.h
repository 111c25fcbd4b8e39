// A rectangle in a widget page's coordinates (points, origin at the top left), as pages report them.
#pragma once

#include "Platform/ScreenGeometry.h"
#include "Support/Json.h"

#include <optional>

namespace zembrio {

struct PageRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };

    // An object with the four numbers "x", "y", "width" and "height"; nothing when one is missing or not a
    // number, or the value is no object.
    static std::optional<PageRect> read(const Json&);

    // The same rectangle in the window's coordinates, which are the page's.
    ScreenRect inWindow() const { return { x, y, width, height }; }

    bool operator==(const PageRect&) const = default;
};

} // namespace zembrio
