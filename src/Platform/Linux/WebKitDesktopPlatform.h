// The desktop platform on Linux in one object: GDK screens keyed by XRandR, GTK desktop windows with
// WebKit pages, the EWMH window stack and show-desktop mode, session events over D-Bus and the pointer
// through XInput 2.
#pragma once

#include "Platform/DesktopPlatform.h"
#include "Platform/Linux/DBusSessionEvents.h"
#include "Platform/Linux/GdkDesktopScreens.h"
#include "Platform/Linux/WebKitDesktopWindows.h"
#include "Platform/Linux/X11PointerMonitor.h"
#include "Platform/Linux/X11ShowingDesktop.h"
#include "Platform/Linux/X11WindowStack.h"
#include "Platform/Linux/XRandRDisplayList.h"

namespace zembrio {

// Made after GTK is initialised on an X display, before the desktop layer; main thread only. The context
// outlives it.
class WebKitDesktopPlatform {
public:
    explicit WebKitDesktopPlatform(WebKitPageContext& context, WebKitLivePageContext* liveContext = nullptr)
        : m_screens(m_displays)
        , m_windows(context, liveContext)
    {
    }

    DesktopPlatform platform() { return { m_screens, m_windows, m_stack, m_session, m_pointer }; }
    // The screens' keys for the widget store.
    const ScreenProvider& screenKeys() const { return m_screens; }
    DisplayList& displays() { return m_displays; }
    // The window manager's show-desktop mode, for the desktop clearer.
    ShowingDesktop& showingDesktop() { return m_showingDesktop; }

private:
    XRandRDisplayList m_displays;
    GdkDesktopScreens m_screens;
    WebKitDesktopWindows m_windows;
    X11WindowStack m_stack;
    DBusSessionEvents m_session;
    X11PointerMonitor m_pointer;
    X11ShowingDesktop m_showingDesktop;
};

} // namespace zembrio
