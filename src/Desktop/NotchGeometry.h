// Where the notch island's shapes lie: its window at the top centre of a screen, the resting and open island,
// the hot spot that opens it, the shelf and the controls, the outline the island is drawn with and the music
// activity's parts. Everything is in the island window's own space as the layer reasons in it (origin at the
// bottom-left corner, y upwards, 1100 × 520 points); toWindow and fromScreen convert at the window system's
// edge, whose origin is at the top left.
#pragma once

#include "Desktop/NotchSize.h"
#include "Platform/DesktopScreens.h"
#include "Platform/ScreenGeometry.h"

#include <vector>

namespace zembrio {

// A width and a height in points.
struct NotchExtent {
    double width { 0 };
    double height { 0 };
    bool operator==(const NotchExtent&) const = default;
};

// One step of an island outline: a move, a line or a quadratic curve to a point, or the closing edge.
struct NotchPathElement {
    enum class Kind { Move, Line, Quad, Close };
    Kind kind { Kind::Move };
    ScreenPoint to;
    ScreenPoint control; // for a quadratic curve
    bool operator==(const NotchPathElement&) const = default;
};

class NotchGeometry {
public:
    enum class Editing { No, Yes };
    enum class Expanded { No, Yes };
    enum class Closed { No, Yes };

    static constexpr double windowWidth = 1100;
    static constexpr double windowHeight = 520;
    // Linux screens have no camera notch: the island rests in a band of this width as tall as the top
    // panel, at least the minimum.
    static constexpr double bandWidth = 190;
    static constexpr double minimumBandHeight = 30;
    // How much wider the resting island grows while music plays.
    static constexpr double musicWidth = 76;
    static constexpr double openRadius = 40;
    static constexpr double restingRadius = 10;

    // The notch band of a screen: 190 × the height its top panel takes, at least 30.
    static NotchExtent notchSize(const DesktopScreen&);
    // The island window on the screen, in screen coordinates (top-left origin): its top edge is the screen's,
    // and it is centred horizontally.
    static ScreenRect windowFrame(const DesktopScreen&);

    // The island at rest: the notch, 76 points wider while music plays; no height on a screen without a notch
    // unless music plays. Centred, its top at the window's top.
    static ScreenRect restingRect(NotchExtent notch, bool hasNotch, bool playing);
    // The shelf that holds the widgets (frames in canvas coordinates): none without widgets; room to drag
    // into while editing; 340…900 × 170…420.
    static NotchExtent canvasSize(const std::vector<ScreenRect>& frames, bool hasWidgets, Editing);
    // The open island around the canvas below the notch band.
    static ScreenRect openRect(const ScreenRect& resting, NotchExtent notch, NotchExtent canvas);
    // Where the pointer opens or keeps open the island.
    static ScreenRect hotSpot(Expanded, const ScreenRect& open, const ScreenRect& resting, NotchExtent notch);
    static ScreenRect shelfFrame(const ScreenRect& open, NotchExtent canvas);
    static ScreenRect controlsFrame(const ScreenRect& open, NotchExtent notch);

    // The island's outline: its top corners flare out into the top edge by up to 8 points, its bottom corners
    // are rounded by the radius (at most half the height and half the width). Open (not closed), it has no
    // top edge: the rim's stroke.
    static std::vector<NotchPathElement> islandPath(const ScreenRect&, double bottomRadius, Closed);

    // The music activity on the resting island: the artwork square at its left end, the equalizer at its
    // right end and the equalizer's bars (in the equalizer's own space).
    static ScreenRect artworkFrame(const ScreenRect& resting);
    static ScreenRect equalizerFrame(const ScreenRect& resting);
    static ScreenRect barFrame(int index, double equalizerHeight);
    static double barPeriod(int index);

    // A rectangle of the island's space in the window system's (origin at the window's top-left corner).
    static ScreenRect toWindow(const ScreenRect&);
    // A point on the screen in the island's space, for the window at the frame.
    static ScreenPoint fromScreen(ScreenPoint, const ScreenRect& windowFrame);
};

} // namespace zembrio
