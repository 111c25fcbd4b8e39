// Points and rectangles on the screen: X11 coordinates in points, origin at the top left of the whole
// screen area, y growing downwards.
#pragma once

namespace zembrio {

struct ScreenPoint {
    double x { 0 };
    double y { 0 };
    bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
    double x { 0 };
    double y { 0 };
    double width { 0 };
    double height { 0 };

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    // Left and top edges inside, right and bottom edges outside.
    bool contains(ScreenPoint point) const
    {
        return point.x >= x && point.x < maxX() && point.y >= y && point.y < maxY();
    }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    // The rectangle grown by the amount on every side.
    ScreenRect grownBy(double amount) const
    {
        return { x - amount, y - amount, width + 2 * amount, height + 2 * amount };
    }
    bool operator==(const ScreenRect&) const = default;
};

} // namespace zembrio
