// The frame widget windows take on a screen: the monitor below a top panel, bottom and side panels inside.
#include "Platform/DesktopScreens.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(DesktopScreens, TheWidgetFrameStopsBelowATopPanelOnly)
{
    struct Case {
        const char* name;
        ScreenRect geometry;
        ScreenRect workArea;
        ScreenRect expected;
    };
    const Case cases[] = {
        { "no panel", { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1080 } },
        { "top panel", { 0, 0, 1920, 1080 }, { 0, 32, 1920, 1048 }, { 0, 32, 1920, 1048 } },
        { "top and bottom panels", { 0, 0, 1920, 1080 }, { 0, 32, 1920, 1000 }, { 0, 32, 1920, 1048 } },
        { "side panel", { 1920, 0, 1280, 800 }, { 1984, 0, 1216, 800 }, { 1920, 0, 1280, 800 } },
        { "a work area outside the monitor", { 0, 0, 1280, 800 }, { 0, 900, 1280, 100 },
            { 0, 0, 1280, 800 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopScreens::widgetFrame(c.geometry, c.workArea), c.expected) << c.name;
}

} // namespace
} // namespace zembrio
