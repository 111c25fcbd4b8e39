// Moving a window to the pointer's screen.
#include "Desktop/WindowPlacement.h"

#include <algorithm>
#include <optional>

namespace zembrio {

namespace {

// Moves the key window to the pointer's screen in two stages: a delayed call picks the window,
// then the move compares screens and sets the frame. The target is the first screen that holds the
// pointer, while the window's present screen is the one it shares the largest area with. That area
// comes from the overlap helper, which gives 0 for rectangles that miss each other or only touch
// at an edge.
double overlap(const ScreenRect& a, const ScreenRect& b)
{
    double width = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

} // namespace

WindowPlacement::WindowPlacement(
    MainQueue& queue, DesktopScreens& screens, PointerMonitor& pointer, AppWindows& windows)
    : m_queue(queue)
    , m_screens(screens)
    , m_pointer(pointer)
    , m_windows(windows)
{
}

void WindowPlacement::keepOnPointerScreen()
{
    // The key window is looked up when the call runs, not when it is scheduled, so a window that
    // becomes key during the delay is the one moved.
    m_move = m_queue.schedule(moveDelay, [this] {
        std::shared_ptr<AppWindow> window = m_windows.keyWindow();
        if (window && window->isTitled())
            moveToPointerScreen(*window);
    });
}

void WindowPlacement::moveToPointerScreen(AppWindow& window)
{
    ScreenPoint pointer = m_pointer.location();
    std::vector<DesktopScreen> screens = m_screens.current();
    auto target = std::find_if(screens.begin(), screens.end(),
        [&](const DesktopScreen& screen) { return screen.frame.contains(pointer); });
    if (target == screens.end())
        return;

    ScreenRect frame = window.frame();
    // Stays null when the window overlaps no screen, and the move then goes ahead. On equal areas
    // the earlier screen wins, because the comparison is strict.
    const DesktopScreen* current = nullptr;
    double largest = 0;
    for (const DesktopScreen& screen : screens) {
        double area = overlap(frame, screen.frame);
        if (area > largest) {
            largest = area;
            current = &screen;
        }
    }
    if (current && current->key == target->key)
        return;

    const ScreenRect& visible = target->workArea;
    double width = std::min(frame.width, visible.width);
    double height = std::min(frame.height, visible.height);
    // A window 1000 wide in a work area at x 100 and 800 wide is cut to 800 and placed at 100 +
    // 400 - 400 = 100.
    window.setFrame({ visible.x + visible.width / 2 - width / 2, visible.y + visible.height / 2 - height / 2,
        width, height });
}

} // namespace zembrio
