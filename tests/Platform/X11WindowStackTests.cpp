// Whether other windows' rectangles together cover a window.
#include "Platform/Linux/X11WindowStack.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Runs the coverage check over a table of rectangle lists against one fixed target, which spans x
// from 0 to 1280 and y from 30 to 800.
TEST(X11WindowStack, RectanglesCoverATargetOnlyTogetherAndWithoutGaps)
{
    const ScreenRect target { 0, 30, 1280, 770 };
    struct Case {
        const char* name;
        std::vector<ScreenRect> rectangles;
        bool covers;
    };
    // Single missing pixels count: halves ending at 639 and starting at 640 leave column 639 open,
    // and a rectangle 799 high leaves row 799.
    const Case cases[] = {
        { "nothing", {}, false },
        { "one larger window", { { -10, 0, 1400, 900 } }, true },
        { "two halves", { { 0, 0, 640, 800 }, { 640, 0, 640, 800 } }, true },
        { "two halves with a gap", { { 0, 0, 639, 800 }, { 640, 0, 640, 800 } }, false },
        { "overlapping quarters", { { 0, 0, 700, 450 }, { 600, 0, 680, 450 }, { 0, 400, 1280, 400 } }, true },
        { "a strip left at the bottom", { { 0, 0, 1280, 799 } }, false },
        { "beside the target", { { 1280, 0, 500, 800 } }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11WindowStack::covers(c.rectangles, target), c.covers) << c.name;
}

} // namespace
} // namespace zembrio
