// Desktop windows on Linux: a transparent GTK 3 window per screen (type hint DESKTOP, sticky, out of the
// taskbar and pager, never focused) holding a widget page in WebKit2GTK, with an X input shape as its input
// region, so that clicks outside it reach the windows below. Backdrop panels are drawn with cairo on the
// cleared window before the page, whose background is transparent: one window keeps the panels in step with
// the page's frame, level and opacity, and adds nothing to the window stack.
#pragma once

#include "Platform/DesktopWindow.h"
#include "Platform/Linux/WebKitPageContext.h"

#include <gtk/gtk.h>

namespace zembrio {

class WebKitLivePageContext;

// Needs GTK initialised on an X display (input shapes are X shapes; a window manager that honours them is
// needed for clicks to pass). Main thread only; the context outlives the factory and its windows.
class WebKitDesktopWindows final : public DesktopWindows {
public:
    // Windows made without a live pages' context show no live web pages.
    explicit WebKitDesktopWindows(WebKitPageContext&, WebKitLivePageContext* = nullptr);

    std::unique_ptr<DesktopWindow> makeWindow(
        const ScreenRect& frame, DesktopWindowLevel, DesktopWindow::Handlers) override;

private:
    WebKitPageContext& m_context;
    WebKitLivePageContext* m_liveContext;
};

} // namespace zembrio
