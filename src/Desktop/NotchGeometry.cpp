// The notch island's rectangles and outline, in the island window's space.
#include "Desktop/NotchGeometry.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Computes the island's shapes without keeping state, each step taking the results of earlier
// ones: the notch band gives the resting island, the widget frames give the canvas, and these
// together give the open island, in which the shelf and controls lie. Since y grows upwards, a
// shape hangs from the top edge when its y is the window height less its own height. Results meant
// for the window system come from windowFrame and toWindow.
ScreenRect centredAtTop(double width, double height)
{
    return { (NotchGeometry::windowWidth - width) * 0.5, NotchGeometry::windowHeight - height, width,
        height };
}

} // namespace

NotchExtent NotchGeometry::notchSize(const DesktopScreen& screen)
{
    double panel = screen.widgetFrame.y - screen.frame.y;
    // An infinite difference would pass through the max below, so it counts as no panel and gives
    // the minimum height.
    if (!std::isfinite(panel))
        panel = 0;
    return { bandWidth, std::max(minimumBandHeight, panel) };
}

ScreenRect NotchGeometry::windowFrame(const DesktopScreen& screen)
{
    // A screen 1920 wide at x 0 puts the window at x 410. On a screen narrower than the window it
    // sticks out equally on both sides.
    return { screen.frame.x + screen.frame.width * 0.5 - windowWidth * 0.5, screen.frame.y, windowWidth,
        windowHeight };
}

ScreenRect NotchGeometry::restingRect(NotchExtent notch, bool hasNotch, bool playing)
{
    double width = notch.width + (playing ? musicWidth : 0);
    // Without a notch or music only the height becomes 0; the width stays, and openRect and
    // hotSpot go on using it.
    double height = hasNotch || playing ? notch.height : 0;
    return centredAtTop(width, height);
}

NotchExtent NotchGeometry::canvasSize(const std::vector<ScreenRect>& frames, bool hasWidgets, Editing editing)
{
    if (!hasWidgets)
        return {};
    // Measured from the canvas origin to the farthest edges, so empty space left of or above the
    // widgets is kept. Widgets reaching 520 × 230 give that size at rest and 580 × 270 while
    // editing.
    double width = 0, height = 0;
    for (const ScreenRect& frame : frames) {
        width = std::max(width, frame.maxX());
        height = std::max(height, frame.maxY());
    }
    if (editing == Editing::Yes) {
        width = std::max(width + 60, 560.0);
        height = std::max(height + 40, 260.0);
    }
    return { std::clamp(width, 340.0, 900.0), std::clamp(height, 170.0, 420.0) };
}

ScreenRect NotchGeometry::openRect(const ScreenRect& resting, NotchExtent notch, NotchExtent canvas)
{
    // With a resting width of 190, a notch of 190 × 30 and a canvas of 580 × 270, the widest
    // candidate is 616 and the height is 328.
    double width
        = std::min(windowWidth, std::max({ resting.width + 80, notch.width + 336, canvas.width + 36 }));
    double height = std::min(windowHeight, canvas.height + notch.height + 18 + 10);
    return centredAtTop(width, height);
}

ScreenRect NotchGeometry::hotSpot(
    Expanded expanded, const ScreenRect& open, const ScreenRect& resting, NotchExtent notch)
{
    if (expanded == Expanded::Yes)
        return open.grownBy(14);
    double width = std::max(resting.width, notch.width) + 20;
    // Reaches 6 points below the band and 4 above the window's top edge, so a pointer at the very
    // top of the screen, y 520 here, lies inside.
    return { (windowWidth - width) * 0.5, windowHeight - (notch.height + 6), width, notch.height + 10 };
}

ScreenRect NotchGeometry::shelfFrame(const ScreenRect& open, NotchExtent canvas)
{
    // The shelf stands 10.8 points above the island's bottom edge, centred across it.
    return { open.x + open.width * 0.5 - canvas.width * 0.5, open.y + 18 * 0.6, canvas.width, canvas.height };
}

ScreenRect NotchGeometry::controlsFrame(const ScreenRect& open, NotchExtent notch)
{
    return { open.maxX() - 18 - 120, open.maxY() - notch.height + (notch.height - 24) * 0.5, 120, 24 };
}

std::vector<NotchPathElement> NotchGeometry::islandPath(
    const ScreenRect& rect, double bottomRadius, Closed closed)
{
    using Kind = NotchPathElement::Kind;
    // The flares lie outside the rectangle, so the outline is up to 8 points wider on each side.
    // At height 0 both t and r become 0 and the outline shrinks to a flat line.
    double t = std::min(rect.height, 8.0);
    double r = std::max(0.0, std::min({ bottomRadius, rect.height * 0.5, rect.width * 0.5 }));
    double minX = rect.x, maxX = rect.maxX(), minY = rect.y, maxY = rect.maxY();
    std::vector<NotchPathElement> path {
        { Kind::Move, { minX - t, maxY }, {} },
        { Kind::Quad, { minX, maxY - t }, { minX, maxY } },
        { Kind::Line, { minX, minY + r }, {} },
        { Kind::Quad, { minX + r, minY }, { minX, minY } },
        { Kind::Line, { maxX - r, minY }, {} },
        { Kind::Quad, { maxX, minY + r }, { maxX, minY } },
        { Kind::Line, { maxX, maxY - t }, {} },
        { Kind::Quad, { maxX + t, maxY }, { maxX, maxY } },
    };
    if (closed == Closed::Yes)
        path.push_back({ Kind::Close, {}, {} });
    return path;
}

ScreenRect NotchGeometry::artworkFrame(const ScreenRect& resting)
{
    // Leaves 5 points above and below; a resting island less than 10 high gets an empty square,
    // not a negative one.
    double side = std::max(0.0, resting.height - 10);
    return { resting.x + 10, resting.y + 5, side, side };
}

ScreenRect NotchGeometry::equalizerFrame(const ScreenRect& resting)
{
    return { resting.maxX() - 30, resting.y + 8, 20, std::max(0.0, resting.height - 16) };
}

ScreenRect NotchGeometry::barFrame(int index, double equalizerHeight)
{
    // Bars 3 wide with gaps of 2.5: indices 0 to 3 end at 19.5, within the equalizer's 20 points.
    return { index * 5.5, 0, 3, equalizerHeight };
}

double NotchGeometry::barPeriod(int index)
{
    return 0.32 + index * 0.07;
}

ScreenRect NotchGeometry::toWindow(const ScreenRect& rect)
{
    // The top edge becomes the new y: a resting island 30 high, from 490 to 520, gets y 0.
    return { rect.x, windowHeight - rect.maxY(), rect.width, rect.height };
}

ScreenPoint NotchGeometry::fromScreen(ScreenPoint point, const ScreenRect& windowFrame)
{
    return { point.x - windowFrame.x, windowHeight - (point.y - windowFrame.y) };
}

} // namespace zembrio
