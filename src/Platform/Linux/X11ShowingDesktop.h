// The show-desktop mode on Linux: EWMH's _NET_SHOWING_DESKTOP, asked of the window manager with a client
// message to the root window, and the windows of its stacking list, on GDK's own X connection.
#pragma once

#include "Platform/ShowingDesktop.h"

namespace zembrio {

// Needs GTK initialised on an X display; without one there are no windows and nothing is sent. Main thread
// only.
class X11ShowingDesktop final : public ShowingDesktop {
public:
    std::vector<ShownWindow> shownWindows() override;
    // The request is flushed at once, so that one made while the app quits still reaches the window manager.
    void setShowing(Showing) override;
};

} // namespace zembrio
