// The window stack on Linux, from the window manager's stacking list (_NET_CLIENT_LIST_STACKING) with each
// window's frame, workspace and state, on GDK's own X connection; changes of the stack, of top-level
// windows and of the active workspace are reported once per turn of the main loop.
#pragma once

#include "Platform/WindowStack.h"

#include <memory>

namespace zembrio {

// Needs GTK initialised on an X display; without one nothing is covered. Main thread only.
class X11WindowStack final : public WindowStack {
public:
    X11WindowStack();
    ~X11WindowStack() override;
    X11WindowStack(const X11WindowStack&) = delete;
    X11WindowStack& operator=(const X11WindowStack&) = delete;

    // A window covers when it is shown on the active workspace, is not minimised, and is neither a desktop
    // window nor one kept below the others.
    bool isCovered(ScreenPoint, std::uint64_t aboveWindow) override;
    bool isFullyCovered(std::uint64_t window) override;

    // Whether the rectangles together cover all of the target.
    static bool covers(const std::vector<ScreenRect>& rectangles, const ScreenRect& target);

private:
    class Watch;
    std::unique_ptr<Watch> m_watch;
};

} // namespace zembrio
