// The rules of the notch island's canvas, where its widgets sit (origin at the top left, y downwards, at most
// 900 × 420 points): the size a widget is placed with, the first free spot on the 12-point grid, the
// automatic packing around the widgets placed by hand, and moving and resizing a widget from the frame it had
// when the gesture began, snapped to 4 points.
#pragma once

#include "Desktop/NotchGeometry.h"
#include "Desktop/NotchSize.h"
#include "Platform/ScreenGeometry.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

class NotchCanvas {
public:
    static constexpr double width = 900;
    static constexpr double height = 420;
    static constexpr double grid = 12;
    static constexpr double minimumWidth = 110;
    static constexpr double minimumHeight = 80;

    // Whether a resize keeps the widget's proportions (Shift held).
    enum class Lock { No, Yes };

    // The size an automatically placed widget gets: its natural size within 110…900 × 80…420, else the size
    // class's.
    static NotchExtent placedSize(const std::optional<NotchExtent>& natural, NotchSize);
    // The first grid point, row by row from the top, at which the size lies at least 12 points from every
    // rectangle; 0, 0 when there is none.
    static ScreenPoint freeSpot(NotchExtent, const std::vector<ScreenRect>& avoiding);
    // The frames after a packing pass: every automatic id of ids, in order, placed again around the others.
    static std::map<std::string, ScreenRect> pack(const std::vector<std::string>& ids,
        const std::set<std::string>& autoIDs, std::map<std::string, ScreenRect> frames,
        const std::function<std::optional<NotchExtent>(const std::string&)>& natural, NotchSize);

    // A saved place as the canvas can hold it: inside the canvas, at least a point each way; none for a place
    // that is no number.
    static std::optional<ScreenRect> bounded(double x, double y, double width, double height);
    // The nearest multiple of 4, halves away from zero.
    static double snap(double);
    // The frame moved by the deltas from its origin: clamped into the canvas, then snapped.
    static ScreenRect moved(const ScreenRect& origin, double dx, double dy);
    // The frame resized by the deltas with its top-left corner kept: at least 110 × 80, snapped, then kept
    // inside the canvas; with the lock, the leading side sets the other by the origin's ratio.
    static ScreenRect resized(const ScreenRect& origin, double dx, double dy, Lock);
};

} // namespace zembrio
