// GtkScreenSelection's geometry in X11's downward y: the size badge's text and place, and the HUD's frame.
#include "UI/GtkScreenSelection.h"

#include <gtest/gtest.h>

using namespace zembrio;

TEST(GtkScreenSelection, LabelsAndPlacesTheSizeBadge)
{
    // Fractions are cut, not rounded: 240.9 gives 240.
    EXPECT_EQ(GtkScreenSelection::sizeLabel({ 10, 10, 240.9, 96.2 }), "240 \u00D7 96");
    EXPECT_EQ(GtkScreenSelection::sizeLabel({ 5, 5, 0, 0 }), "0 \u00D7 0");
    struct Case {
        const char* name;
        ScreenRect selection;
        double top;
    };
    // A badge 20 high on an overlay 800 high.
    const Case cases[] = {
        { "below the selection", { 100, 100, 200, 100 }, 204 },
        { "near the bottom edge", { 100, 700, 200, 90 }, 776 },
        { "reaching the bottom edge", { 0, 0, 50, 800 }, 776 },
    };
    // The badge starts 4 below the selection: 100 + 100 + 4 = 204. It also stays 4 above the
    // overlay's bottom, so its top is at most 800 - 20 - 4 = 776, where 700 + 90 + 4 = 794 would
    // run past it.
    for (const auto& c : cases)
        EXPECT_EQ(GtkScreenSelection::badgeTop(c.selection, 20, 800), c.top) << c.name;
}

TEST(GtkScreenSelection, PutsTheHUDBelowTheArea)
{
    struct Case {
        const char* name;
        ScreenRect area;
        ScreenRect monitor;
        ScreenRect frame;
    };
    // The middle of the area is 100 + 150 = 250, so a HUD 100 wide starts at 200. Its top is 100 +
    // 50 + 10 = 160 in the first row. The second would be at 790, but the limit is 800 - 12 - 34 =
    // 754. The third takes its limit from its own monitor's bottom, 1600 - 12 - 34 = 1554.
    const Case cases[] = {
        { "centred 10 below", { 100, 100, 300, 50 }, { 0, 0, 1280, 800 }, { 200, 160, 100, 34 } },
        { "kept 12 above the bottom", { 100, 700, 300, 80 }, { 0, 0, 1280, 800 }, { 200, 754, 100, 34 } },
        { "on a second monitor below the first", { 100, 1500, 300, 90 }, { 0, 800, 1280, 800 },
            { 200, 1554, 100, 34 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GtkScreenSelection::hudFrame(c.area, 100, 34, c.monitor), c.frame) << c.name;
}
