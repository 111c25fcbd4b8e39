// The windows that show a mood's backdrop, one per screen, just above the desktop picture and below the
// desktop widget windows: they let every click through, never take the focus and stay on every workspace.
// The mood controller owns them and keeps them in step with the screens and the active mood.
#pragma once

#include "Platform/ScreenGeometry.h"

#include <memory>

namespace zembrio {

struct DesktopScreen;
struct Mood;
class MoodController;

// Main thread only.
class BackdropWindow {
public:
    virtual ~BackdropWindow() = default;

    virtual void setFrame(const ScreenRect&) = 0;
    // Puts the mood's backdrop into the window in place of the one before: its still picture at once, and the
    // animated picture fading in over it while the window can be seen and motion is allowed.
    virtual void show(const Mood&) = 0;
    virtual double alpha() const = 0;
    // Takes the window's opacity to the value over the seconds; 0 seconds sets it at once.
    virtual void setAlpha(double, double seconds) = 0;
    // Shows the window, stacked below the desktop widget windows.
    virtual void orderFront() = 0;
    // Hides it for good.
    virtual void orderOut() = 0;
};

class BackdropWindows {
public:
    virtual ~BackdropWindows() = default;
    // A hidden window over the screen's frame; it follows the controller's paused flag (a paused backdrop
    // stands still) for as long as it lives. The controller outlives its windows.
    virtual std::unique_ptr<BackdropWindow> makeWindow(const DesktopScreen&, MoodController&) = 0;
};

} // namespace zembrio
