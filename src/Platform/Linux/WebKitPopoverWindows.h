// Popovers on Linux: an override-redirect GTK window (the window manager neither frames nor moves it) with
// the widget page in WebKit2GTK, drawn over the theme's background with a thin border. While it is shown it
// holds the pointer and the keyboard, as a menu does, so that a click anywhere outside it, in another app or
// on the desktop, reaches it and hides it.
#pragma once

#include "Platform/Linux/WebKitPageContext.h"
#include "Platform/MainQueue.h"
#include "Platform/PopoverWindow.h"

namespace zembrio {

// Needs GTK initialised on an X display. Main thread only; the context and the queue outlive the factory and
// its windows.
class WebKitPopoverWindows final : public PopoverWindows {
public:
    WebKitPopoverWindows(WebKitPageContext&, MainQueue&);

    std::unique_ptr<PopoverWindow> makePopover(DesktopWindow::Handlers) override;

    // The window's title, by which tests and window lists find it.
    static constexpr const char* title = "Zembrio Menu Bar Widget";

private:
    WebKitPageContext& m_context;
    MainQueue& m_queue;
};

} // namespace zembrio
