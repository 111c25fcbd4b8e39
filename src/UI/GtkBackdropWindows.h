// The mood backdrop windows in GTK: one borderless window over each screen, of the desktop type, on every
// workspace, out of the taskbar and the focus, with an empty input shape, kept just below the desktop widget
// windows, drawing the mood's backdrop with cairo.
#pragma once

#include "Moods/BackdropWindows.h"
#include "Platform/MainQueue.h"

#include <functional>

namespace zembrio {

class GtkBackdropWindows final : public BackdropWindows {
public:
    // The queue drives the fades and the animation's frames; it outlives the windows.
    explicit GtkBackdropWindows(MainQueue&);

    std::unique_ptr<BackdropWindow> makeWindow(const DesktopScreen&, MoodController&) override;

    // The still picture of a mood at a size (points) and scale, rendered once per mood id, whole size and
    // scale and kept for the process's lifetime; for tests, how many were rendered.
    static std::size_t stillPicturesRendered();

private:
    MainQueue& m_queue;
};

} // namespace zembrio
