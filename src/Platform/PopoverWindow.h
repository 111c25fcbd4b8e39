// A popover: an undecorated window above every other that shows one widget page at a point of the screen
// (below a status item, where the status area reported the click), takes the keyboard while shown, and hides
// itself when the user clicks outside it or presses Escape.
#pragma once

#include "Platform/DesktopWindow.h"
#include "Support/Signal.h"

#include <memory>

namespace zembrio {

// Main thread only. Its frame is set with setFrame; show() puts it there.
class PopoverWindow : public DesktopWindow {
public:
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;

    // The popover hid itself: a click outside it, Escape, or another window taking the pointer from it.
    Signal<> dismissed;
};

class PopoverWindows {
public:
    virtual ~PopoverWindows() = default;
    // A hidden popover with no page loaded yet.
    virtual std::unique_ptr<PopoverWindow> makePopover(DesktopWindow::Handlers) = 0;
};

} // namespace zembrio
