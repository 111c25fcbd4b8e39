// The notch island's rectangles with the worked numbers, the Linux band, the outline, the music activity's
// parts, the conversions to the window system's space and the spring.
#include "Desktop/NotchGeometry.h"
#include "Desktop/NotchSpring.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Editing = NotchGeometry::Editing;
using Expanded = NotchGeometry::Expanded;

TEST(NotchGeometry, TheWorkedLayoutOfANotch200By32)
{
    NotchExtent notch { 200, 32 };
    // The island's own space is 1100 × 520 with y growing upward, so the top edge is at 520: 550 −
    // 200 / 2 = 450 across and 520 − 32 = 488 down from the top.
    ScreenRect resting = NotchGeometry::restingRect(notch, true, false);
    EXPECT_EQ(resting, (ScreenRect { 450, 488, 200, 32 }));
    NotchExtent canvas = NotchGeometry::canvasSize({ { 0, 0, 200, 100 } }, true, Editing::No);
    EXPECT_EQ(canvas, (NotchExtent { 340, 170 }));
    // The open island hangs from the same top edge and stays centred: 290 + 230 = 520 and 282 +
    // 536 / 2 = 550. Its height is the canvas's 170 plus 60.
    ScreenRect open = NotchGeometry::openRect(resting, notch, canvas);
    EXPECT_EQ(open, (ScreenRect { 282, 290, 536, 230 }));
    ScreenRect shelf = NotchGeometry::shelfFrame(open, canvas);
    // The canvas is centred across the open island: 282 + (536 − 340) / 2 = 380. The comparison
    // tolerates rounding because 300.8 has no exact binary form.
    EXPECT_DOUBLE_EQ(shelf.x, 380);
    EXPECT_DOUBLE_EQ(shelf.y, 300.8);
    ScreenRect controls = NotchGeometry::controlsFrame(open, notch);
    EXPECT_DOUBLE_EQ(controls.x, 680);
    EXPECT_DOUBLE_EQ(controls.y, 492);

    NotchExtent editing = NotchGeometry::canvasSize({ { 0, 0, 200, 100 } }, true, Editing::Yes);
    EXPECT_EQ(editing, (NotchExtent { 560, 260 }));
    ScreenRect openEditing = NotchGeometry::openRect(resting, notch, editing);
    EXPECT_EQ(openEditing.width, 596);
    EXPECT_EQ(openEditing.height, 320);
}

TEST(NotchGeometry, CanvasSizesAreClampedAndEmptyWithoutWidgets)
{
    // Having no widgets wins over the editing minimum, so an empty canvas stays 0 × 0 even in edit
    // mode.
    EXPECT_EQ(NotchGeometry::canvasSize({}, false, Editing::Yes), (NotchExtent {}));
    EXPECT_EQ(
        NotchGeometry::canvasSize({ { 500, 300, 600, 300 } }, true, Editing::No), (NotchExtent { 900, 420 }));
    // Editing adds 60 to the width and 40 to the height, but 460 × 240 is still below the editing
    // minimum of 560 × 260, so the minimum holds.
    EXPECT_EQ(
        NotchGeometry::canvasSize({ { 0, 0, 400, 200 } }, true, Editing::Yes), (NotchExtent { 560, 260 }));
    // Here the added room counts: 600 + 60 = 660 and 300 + 40 = 340 both pass the minimum and stay
    // under 900 × 420.
    EXPECT_EQ(
        NotchGeometry::canvasSize({ { 0, 0, 600, 300 } }, true, Editing::Yes), (NotchExtent { 660, 340 }));
}

TEST(NotchGeometry, ALinuxScreenRestsInABandAsTallAsItsTopPanel)
{
    struct Case {
        double panel;
        double height;
    };
    for (Case c : { Case { 0, 30 }, Case { 24, 30 }, Case { 30, 30 }, Case { 44, 44 } }) {
        SCOPED_TRACE(c.panel);
        DesktopScreen screen { "A", { 0, 0, 1920, 1080 }, { 0, c.panel, 1920, 1080 - c.panel },
            DesktopScreens::widgetFrame({ 0, 0, 1920, 1080 }, { 0, c.panel, 1920, 1080 - c.panel }) };
        EXPECT_EQ(NotchGeometry::notchSize(screen), (NotchExtent { 190, c.height }));
    }
    // The window is centred on its own screen in the space shared by all screens, so the screen's
    // left edge of 1920 has to be added: 1920 + 1280 − 550 = 2650.
    DesktopScreen second { "B", { 1920, 0, 2560, 1440 }, { 1920, 0, 2560, 1440 }, { 1920, 0, 2560, 1440 } };
    EXPECT_EQ(NotchGeometry::windowFrame(second), (ScreenRect { 1920 + 1280 - 550, 0, 1100, 520 }));

    // Without music the resting island has no height, yet its hot spot opens it.
    NotchExtent band { 190, 30 };
    ScreenRect resting = NotchGeometry::restingRect(band, false, false);
    EXPECT_EQ(resting, (ScreenRect { 455, 520, 190, 0 }));
    // The resting rectangle has height 0, so the vertical reach has to come from the band: 520 −
    // 30 − 6 = 484. Sideways it adds 10 points at each end, 190 + 20 = 210.
    ScreenRect hot = NotchGeometry::hotSpot(Expanded::No, {}, resting, band);
    EXPECT_EQ(hot, (ScreenRect { 445, 484, 210, 40 }));
    // It reaches 6 points below the band and 4 above the window's top.
    EXPECT_EQ(NotchGeometry::toWindow(hot), (ScreenRect { 445, -4, 210, 40 }));

    // Music adds 38 points on each side of the band, 190 + 76 = 266, and gives the island the
    // band's full height.
    ScreenRect playing = NotchGeometry::restingRect(band, false, true);
    EXPECT_EQ(playing, (ScreenRect { 417, 490, 266, 30 }));
    EXPECT_EQ(NotchGeometry::hotSpot(Expanded::No, {}, playing, band).width, 286);
    ScreenRect open { 282, 290, 536, 230 };
    // The open hot spot is the open rectangle grown by 14 points on every side, above the window's
    // top as well: 276 + 258 = 534, which is 520 + 14.
    EXPECT_EQ(
        NotchGeometry::hotSpot(Expanded::Yes, open, playing, band), (ScreenRect { 268, 276, 564, 258 }));
}

TEST(NotchGeometry, TheOutlineFlaresIntoTheTopAndRoundsItsBottom)
{
    using Kind = NotchPathElement::Kind;
    // The outline starts 8 points outside the left edge on the top line and curves inward to 282,
    // 512. The flare on the right mirrors it and ends at 818 + 8 = 826.
    auto path = NotchGeometry::islandPath({ 282, 290, 536, 230 }, 40, NotchGeometry::Closed::Yes);
    ASSERT_EQ(path.size(), 9u);
    EXPECT_EQ(path[0], (NotchPathElement { Kind::Move, { 274, 520 }, {} }));
    EXPECT_EQ(path[1], (NotchPathElement { Kind::Quad, { 282, 512 }, { 282, 520 } }));
    EXPECT_EQ(path[2], (NotchPathElement { Kind::Line, { 282, 330 }, {} }));
    EXPECT_EQ(path[3], (NotchPathElement { Kind::Quad, { 322, 290 }, { 282, 290 } }));
    EXPECT_EQ(path[7], (NotchPathElement { Kind::Quad, { 826, 520 }, { 818, 520 } }));
    EXPECT_EQ(path[8].kind, Kind::Close);
    EXPECT_EQ(NotchGeometry::islandPath({ 282, 290, 536, 230 }, 40, NotchGeometry::Closed::No).size(), 8u);

    // A radius beyond half the height is cut to it.
    auto flat = NotchGeometry::islandPath({ 0, 500, 300, 20 }, 40, NotchGeometry::Closed::Yes);
    // The height of 20 allows a radius of 10 instead of 40, so the left side ends at 500 + 10 =
    // 510.
    EXPECT_EQ(flat[2].to, (ScreenPoint { 0, 510 }));
    // A resting island without height draws nothing: no flare, no radius.
    for (const NotchPathElement& element :
        NotchGeometry::islandPath({ 455, 520, 190, 0 }, 10, NotchGeometry::Closed::Yes)) {
        if (element.kind != Kind::Close) {
            EXPECT_EQ(element.to.y, 520);
            EXPECT_TRUE(element.to.x == 455 || element.to.x == 645);
        }
    }
}

TEST(NotchGeometry, TheMusicActivityAtTheEndsOfA276By32Island)
{
    ScreenRect resting { 412, 488, 276, 32 };
    // Both parts sit 10 points in from their end and are centred in the height: 412 + 10 = 422 for
    // the artwork, and the equalizer ends at 658 + 20 = 678, 10 short of 688.
    EXPECT_EQ(NotchGeometry::artworkFrame(resting), (ScreenRect { 422, 493, 22, 22 }));
    EXPECT_EQ(NotchGeometry::equalizerFrame(resting), (ScreenRect { 658, 496, 20, 16 }));
    // Bars 3 wide start every 5.5 points, so the last one ends at 19.5, inside the equalizer's 20.
    double xs[] = { 0, 5.5, 11, 16.5 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(NotchGeometry::barFrame(i, 16), (ScreenRect { xs[i], 0, 3, 16 }));
    EXPECT_DOUBLE_EQ(NotchGeometry::barPeriod(3), 0.53);
}

TEST(NotchGeometry, ConvertsToAndFromTheWindowSystemsSpace)
{
    EXPECT_EQ(NotchGeometry::toWindow({ 282, 290, 536, 230 }), (ScreenRect { 282, 0, 536, 230 }));
    // Screen y grows downward, so the conversion subtracts the window's origin and flips: 960 −
    // 410 = 550 and 520 − 10 = 510.
    EXPECT_EQ(NotchGeometry::fromScreen({ 960, 10 }, { 410, 0, 1100, 520 }), (ScreenPoint { 550, 510 }));
}

TEST(NotchSpring, OvershootsALittleAndSettlesOnItsTarget)
{
    NotchSpring spring(0);
    spring.setTarget(100);
    double highest = 0;
    double elapsed = 0;
    // The limit of 5 simulated seconds ends the loop for a spring that never settles, so the test
    // fails on its expectations instead of hanging.
    while (!spring.settled() && elapsed < 5) {
        spring.step(1.0 / 60);
        elapsed += 1.0 / 60;
        highest = std::max(highest, spring.value());
    }
    EXPECT_TRUE(spring.settled());
    // The comparison is exact: a settled spring rests on its target, not merely close to it.
    EXPECT_EQ(spring.value(), 100);
    EXPECT_GT(highest, 100); // under-damped: 24 < 2√260
    EXPECT_LT(highest, 103);
    EXPECT_LT(elapsed, 1.0);
    // A step of no time, or of no number, changes nothing.
    spring.setTarget(0);
    // The target is now 100 away, so a step that got through would show in the value. A NaN, once
    // in the value, would stay in every later sum.
    spring.step(0);
    spring.step(std::nan(""));
    EXPECT_EQ(spring.value(), 100);
}

} // namespace
} // namespace zembrio
