// One window of the window manager's stacking list (_NET_CLIENT_LIST_STACKING), read on GDK's own X
// connection with its owner, type, state, workspace and frame: what the window stack and the desktop clearer
// both look at.
#pragma once

#include "Platform/ScreenGeometry.h"
#include "Platform/ShowingDesktop.h"

#include <cstdint>
#include <vector>

namespace zembrio {

struct X11StackedWindow {
    std::uint64_t id { 0 };
    // What the window declares and its state; the size is the frame's.
    ShownWindow shown;
    // On the screen, in points, decorations included.
    ScreenRect frame;

    // The windows of the list from the bottom up; windows that went away meanwhile are left out. Empty where
    // the default display is not an X11 one or no window manager keeps the list. Main thread only.
    static std::vector<X11StackedWindow> stackingList();
};

} // namespace zembrio
