// The notch canvas's rules with the worked numbers: placed sizes, free spots, packing, moving, resizing and
// snapping.
#include "Desktop/NotchCanvas.h"

#include <cmath>
#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Lock = NotchCanvas::Lock;

TEST(NotchCanvas, PlacedSizesKeepWithinTheCanvasLimits)
{
    EXPECT_EQ(NotchCanvas::placedSize(NotchExtent { 50, 30 }, NotchSize::Medium), (NotchExtent { 110, 80 }));
    EXPECT_EQ(
        NotchCanvas::placedSize(NotchExtent { 1200, 500 }, NotchSize::Medium), (NotchExtent { 900, 420 }));
    EXPECT_EQ(NotchCanvas::placedSize(std::nullopt, NotchSize::Small), (NotchExtent { 340, 110 }));
    EXPECT_EQ(NotchCanvas::placedSize(std::nullopt, NotchSize::Large), (NotchExtent { 560, 210 }));
}

TEST(NotchCanvas, TwoNewMediumWidgetsPackSideBySideAroundTheFixedOnes)
{
    auto frames = NotchCanvas::pack({ "a", "b" }, { "a", "b" }, {}, {}, NotchSize::Medium);
    EXPECT_EQ(frames.at("a"), (ScreenRect { 0, 0, 440, 150 }));
    EXPECT_EQ(frames.at("b"), (ScreenRect { 456, 0, 440, 150 }));

    // A fixed widget keeps its place; the automatic one goes to the first free grid point around it.
    auto around = NotchCanvas::pack(
        { "fixed", "new" }, { "new" }, { { "fixed", { 0, 0, 300, 100 } } },
        [](const std::string&) {
            return std::optional<NotchExtent>({ 200, 100 });
        },
        NotchSize::Medium);
    EXPECT_EQ(around.at("fixed"), (ScreenRect { 0, 0, 300, 100 }));
    EXPECT_EQ(around.at("new"), (ScreenRect { 312, 0, 200, 100 }));

    // A canvas full of one widget leaves no spot: the new one goes to the corner.
    EXPECT_EQ(NotchCanvas::freeSpot({ 110, 80 }, { { 0, 0, 900, 420 } }), (ScreenPoint { 0, 0 }));
    // A widget wider than the canvas skips every row.
    EXPECT_EQ(NotchCanvas::freeSpot({ 901, 80 }, {}), (ScreenPoint { 0, 0 }));
}

TEST(NotchCanvas, MovesClampThenSnapToFourPoints)
{
    ScreenRect origin { 0, 0, 200, 100 };
    struct Case {
        double dx, dy;
        ScreenRect expected;
    };
    for (Case c : { Case { 1000, 0, { 700, 0, 200, 100 } }, Case { 5, 0, { 4, 0, 200, 100 } },
             Case { 6, 0, { 8, 0, 200, 100 } }, Case { -50, -50, { 0, 0, 200, 100 } },
             Case { 0, 1000, { 0, 320, 200, 100 } } }) {
        SCOPED_TRACE(c.dx);
        EXPECT_EQ(NotchCanvas::moved(origin, c.dx, c.dy), c.expected);
    }
}

TEST(NotchCanvas, ResizesKeepTheCornerTheMinimumAndTheRatioWhenLocked)
{
    ScreenRect origin { 0, 0, 200, 100 };
    EXPECT_EQ(NotchCanvas::resized(origin, 40, 5, Lock::Yes), (ScreenRect { 0, 0, 240, 120 }));
    // The height leads when it moved further: 150 high, 300 wide, then snapped.
    EXPECT_EQ(NotchCanvas::resized(origin, 3, 50, Lock::Yes), (ScreenRect { 0, 0, 300, 152 }));
    EXPECT_EQ(NotchCanvas::resized(origin, 41, 5, Lock::No), (ScreenRect { 0, 0, 240, 104 }));
    EXPECT_EQ(NotchCanvas::resized(origin, -500, -500, Lock::No), (ScreenRect { 0, 0, 112, 80 }));
    // At the canvas's edge a size need not be a multiple of 4.
    EXPECT_EQ(
        NotchCanvas::resized({ 798, 350, 100, 60 }, 50, 50, Lock::No), (ScreenRect { 798, 350, 102, 70 }));
}

TEST(NotchCanvas, SavedPlacesAreKeptInsideTheCanvas)
{
    EXPECT_EQ(NotchCanvas::bounded(10, 20, 200, 100), (ScreenRect { 10, 20, 200, 100 }));
    EXPECT_EQ(NotchCanvas::bounded(-50, 1e300, 5000, -3), (ScreenRect { 0, 419, 900, 1 }));
    EXPECT_EQ(NotchCanvas::bounded(850, 0, 200, 100), (ScreenRect { 700, 0, 200, 100 }));
    EXPECT_EQ(NotchCanvas::bounded(std::nan(""), 0, 200, 100), std::nullopt);
}

TEST(NotchCanvas, SnapsToTheNearestMultipleOfFourHalvesAwayFromZero)
{
    EXPECT_EQ(NotchCanvas::snap(5), 4);
    EXPECT_EQ(NotchCanvas::snap(6), 8);
    EXPECT_EQ(NotchCanvas::snap(2), 4);
    EXPECT_EQ(NotchCanvas::snap(-2), -4);
    EXPECT_EQ(NotchCanvas::snap(110), 112);
}

} // namespace
} // namespace zembrio
