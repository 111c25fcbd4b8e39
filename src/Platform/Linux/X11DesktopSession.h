// The desktop session on Linux: the dark appearance from GTK's settings (GNOME's interface settings when
// GTK is not running), the idle time from the X screen-saver extension, and changes of the theme or of
// /etc/localtime.
#pragma once

#include "Platform/DesktopSession.h"

#include <memory>

namespace zembrio {

// Opens its own X connection on the first idle-time read. Main thread only.
class X11DesktopSession final : public DesktopSession {
public:
    X11DesktopSession();
    ~X11DesktopSession() override;
    X11DesktopSession(const X11DesktopSession&) = delete;
    X11DesktopSession& operator=(const X11DesktopSession&) = delete;

    bool prefersDarkAppearance() override;
    // Nothing without an X display or its screen-saver extension.
    std::optional<double> idleSeconds() override;

    // Whether a GTK theme name is a dark variant ("Adwaita-dark", "Yaru:dark").
    static bool isDarkThemeName(std::string_view);

private:
    // Watches the settings and the time zone while changed has listeners.
    void observersChanged(SignalObservers);

    class State;
    std::unique_ptr<State> m_state;
};

} // namespace zembrio
