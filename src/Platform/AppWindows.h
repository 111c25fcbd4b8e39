// The app's own top-level windows as the window policies see them: which are titled, panels, shown or
// minimised, which one has the keyboard, and when any of them changes.
#pragma once

#include "Platform/ScreenGeometry.h"
#include "Support/Signal.h"

#include <memory>
#include <vector>

namespace zembrio {

// Main thread only.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual bool isTitled() const = 0; // has a title bar
    virtual bool isPanel() const = 0; // a utility, popup or dialog panel rather than a main window
    virtual bool isVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual ScreenRect frame() const = 0;
    virtual void setFrame(const ScreenRect&) = 0;
};

class AppWindows {
public:
    virtual ~AppWindows() = default;

    virtual std::vector<std::shared_ptr<AppWindow>> windows() = 0;
    // The window that has the keyboard focus, when one of the app's windows has it.
    virtual std::shared_ptr<AppWindow> keyWindow() = 0;
    // Brings the app's windows to the front.
    virtual void activate() = 0;

    // A window was shown, hidden, focused, minimised, restored or closed.
    Signal<> changed;
};

} // namespace zembrio
