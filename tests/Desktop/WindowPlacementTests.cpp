// Moving the key window to the pointer's screen.
#include "Desktop/WindowPlacement.h"
#include "Platform/Testing/FakeAppWindows.h"
#include "Platform/Testing/FakeDesktopPlatform.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

struct PlacementHarness {
    PlacementHarness()
    {
        // The screens meet at x 1920, and the right one is shorter. Its second rectangle is the
        // work area that windows are fitted to, 760 high where the screen is 800.
        screens.screens = {
            { "left", { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 }, { 0, 30, 1920, 1050 } },
            { "right", { 1920, 0, 1280, 800 }, { 1920, 0, 1280, 760 }, { 1920, 0, 1280, 800 } },
        };
        window->rect = { 100, 100, 800, 600 };
        windows.key = window;
    }

    // The placement is declared last because it is built from the four members before it.
    VirtualMainQueue queue;
    FakeDesktopScreens screens;
    FakePointerMonitor pointer;
    FakeAppWindows windows;
    std::shared_ptr<FakeAppWindow> window = std::make_shared<FakeAppWindow>();
    WindowPlacement placement { queue, screens, pointer, windows };
};

TEST(WindowPlacement, TheKeyWindowMovesToThePointersScreenALittleLater)
{
    struct Case {
        const char* name;
        ScreenPoint pointer;
        ScreenRect window;
        ScreenRect expected;
    };
    // Centring in the right work area gives x 1920 + (1280 - 800) / 2 = 2160 and y (760 - 600) / 2
    // = 80. A 1600 by 900 window is cut to 1280 by 760 and fills that area. A pointer at x 3200 is
    // just past the right edge and one at y 900 is below the 800 high screen, so neither is on a
    // screen and the window stays.
    const Case cases[] = {
        { "already there", { 500, 500 }, { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },
        { "centred in the work area", { 2000, 10 }, { 100, 100, 800, 600 }, { 2160, 80, 800, 600 } },
        { "shrunk to fit", { 2000, 10 }, { 100, 100, 1600, 900 }, { 1920, 0, 1280, 760 } },
        { "between screens", { 1920 + 1280, 500 }, { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },
        { "below the shorter screen", { 2000, 900 }, { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementHarness harness;
        harness.window->rect = c.window;
        harness.pointer.position = c.pointer;
        harness.placement.keepOnPointerScreen();
        // The call only schedules the move; nothing happens until the queue reaches moveDelay.
        EXPECT_EQ(harness.window->moves, 0);
        harness.queue.advance(WindowPlacement::moveDelay);
        EXPECT_EQ(harness.window->rect, c.expected);
    }
}

TEST(WindowPlacement, ABorderlessKeyWindowStays)
{
    PlacementHarness harness;
    harness.window->titled = false;
    // The same pointer moves a titled window in the cases above, so only the missing title bar can
    // keep this one in place.
    harness.pointer.position = { 2000, 10 };
    harness.placement.keepOnPointerScreen();
    harness.queue.advance(WindowPlacement::moveDelay);
    EXPECT_EQ(harness.window->moves, 0);
}

} // namespace
} // namespace zembrio
