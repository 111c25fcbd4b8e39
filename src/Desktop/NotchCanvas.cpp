// The notch canvas's placing, packing, moving and resizing rules.
#include "Desktop/NotchCanvas.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Applies stateless rules to rectangles on the canvas: pack takes sizes from placedSize and
// positions from freeSpot, while moved and resized start from the frame at the beginning of a
// gesture and round through snap. Overlap is tested with strict comparisons, so rectangles that
// merely touch count as apart, and freeSpot accepts a gap of exactly one grid step.
bool intersects(const ScreenRect& a, const ScreenRect& b)
{
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

} // namespace

NotchExtent NotchCanvas::placedSize(const std::optional<NotchExtent>& natural, NotchSize size)
{
    if (!natural)
        return { size.width(), size.height() };
    // Each side is limited on its own, so the proportions can change: 1000 × 60 becomes 900 × 80.
    return { std::clamp(natural->width, minimumWidth, width),
        std::clamp(natural->height, minimumHeight, height) };
}

ScreenPoint NotchCanvas::freeSpot(NotchExtent size, const std::vector<ScreenRect>& avoiding)
{
    // With one widget of 200 × 100 at 0, 0, a second of that size needs x to be at least 212, so
    // it lands on the next grid point, 216, 0.
    for (double y = 0; y + size.height <= height; y += grid) {
        for (double x = 0; x + size.width <= width; x += grid) {
            ScreenRect candidate { x, y, size.width, size.height };
            bool free = std::none_of(avoiding.begin(), avoiding.end(),
                [&](const ScreenRect& other) { return intersects(candidate, other.grownBy(grid)); });
            if (free)
                return { x, y };
        }
    }
    return {};
}

std::map<std::string, ScreenRect> NotchCanvas::pack(const std::vector<std::string>& ids,
    const std::set<std::string>& autoIDs, std::map<std::string, ScreenRect> frames,
    const std::function<std::optional<NotchExtent>(const std::string&)>& natural, NotchSize sizeClass)
{
    std::vector<ScreenRect> placed;
    // Only the frames of widgets placed by hand are obstacles at the start; the old frames of
    // automatic ones do not block their new places.
    for (const auto& [id, frame] : frames) {
        if (!autoIDs.count(id))
            placed.push_back(frame);
    }
    auto place = [&](const std::string& id, NotchExtent size) {
        ScreenPoint spot = freeSpot(size, placed);
        ScreenRect frame { spot.x, spot.y, size.width, size.height };
        frames[id] = frame;
        placed.push_back(frame);
    };
    for (const std::string& id : ids) {
        if (autoIDs.count(id))
            place(id, placedSize(natural ? natural(id) : std::nullopt, sizeClass));
    }
    // Automatic ids that ids did not name, and that have no frame yet, get one of the size class's
    // size.
    for (const std::string& id : autoIDs) {
        if (!frames.count(id))
            place(id, placedSize(std::nullopt, sizeClass));
    }
    return frames;
}

std::optional<ScreenRect> NotchCanvas::bounded(double x, double y, double w, double h)
{
    // Clamping cannot turn NaN into a number, so such values are turned away first.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return std::nullopt;
    // The size is limited before the position, so that width - w cannot be negative. A place at x
    // 850 with width 200 moves to x 700.
    w = std::clamp(w, 1.0, width);
    h = std::clamp(h, 1.0, height);
    return ScreenRect { std::clamp(x, 0.0, width - w), std::clamp(y, 0.0, height - h), w, h };
}

double NotchCanvas::snap(double value)
{
    return std::round(value * 0.25) * 4;
}

ScreenRect NotchCanvas::moved(const ScreenRect& origin, double dx, double dy)
{
    // The deltas count from the start of the gesture, so rounding does not add up over its steps:
    // x 100 moved by 5 gives 105, snapped to 104.
    double x = std::min(std::max(origin.x + dx, 0.0), width - origin.width);
    double y = std::min(std::max(origin.y + dy, 0.0), height - origin.height);
    return { snap(x), snap(y), origin.width, origin.height };
}

ScreenRect NotchCanvas::resized(const ScreenRect& origin, double dx, double dy, Lock lock)
{
    double w = std::max(origin.width + dx, minimumWidth);
    double h = std::max(origin.height + dy, minimumHeight);
    if (lock == Lock::Yes) {
        double ratio = origin.width / std::max(origin.height, 1.0);
        double rx = std::fabs(dx) / std::max(origin.width, 1.0);
        double ry = std::fabs(dy) / std::max(origin.height, 1.0);
        // The side with the larger relative change leads. From 200 × 100 with deltas 100 and 20,
        // the width leads (0.5 against 0.2), giving 300 × 150, and snapping makes the height 152.
        if (ry <= rx)
            h = w / ratio;
        else
            w = h * ratio;
        // The minimum wins over the ratio: 400 × 100 narrowed by 200 would be 50 high, and becomes
        // 200 × 80.
        h = std::max(h, minimumHeight);
        w = std::max(w, minimumWidth);
    }
    // Limited after snapping, so that rounding up cannot push the edge out of the canvas; the
    // limited size need not be a multiple of 4.
    w = std::min(snap(w), width - origin.x);
    h = std::min(snap(h), height - origin.y);
    return { origin.x, origin.y, w, h };
}

} // namespace zembrio
