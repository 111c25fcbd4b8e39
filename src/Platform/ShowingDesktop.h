// The window manager's show-desktop mode, which pushes every ordinary window aside until it is left, and the
// windows shown on screen as they stand before it is entered.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zembrio {

// One window of the window manager's list, as far as deciding whether it stands in the way.
struct ShownWindow {
    // What the window is for, as it declares it; Unset when it declares nothing the window manager knows.
    enum class Type { Unset, Normal, Dialog, Desktop, Dock, Toolbar, Menu, Utility, Splash, Notification };

    // The process that owns the window; none when it does not say.
    std::optional<std::int64_t> pid;
    Type type { Type::Unset };
    bool keptAbove { false };
    bool keptBelow { false };
    // Minimised, or not mapped at all.
    bool minimised { false };
    // On the active workspace, or on all of them.
    bool onActiveWorkspace { true };
    // The frame's size in points, decorations included; none when it could not be read.
    std::optional<double> width;
    std::optional<double> height;
};

// Main thread only.
class ShowingDesktop {
public:
    enum class Showing { No, Yes };

    virtual ~ShowingDesktop() = default;

    // The managed windows from the bottom of the stack up; empty when there is no window manager to ask.
    virtual std::vector<ShownWindow> shownWindows() = 0;
    // Asks the window manager to enter or leave its show-desktop mode. Nothing answers: a window manager
    // without the mode ignores it.
    virtual void setShowing(Showing) = 0;
};

} // namespace zembrio
