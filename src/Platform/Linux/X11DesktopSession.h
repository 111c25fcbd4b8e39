// The desktop session on Linux: the dark appearance from the desktop portal's colour scheme where a portal
// runs and states a preference, else from GTK's settings (GNOME's interface settings when GTK is not
// running), the idle time from the X screen-saver extension, and changes of the theme or of
// /etc/localtime.
#pragma once

#include "Platform/DesktopSession.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace zembrio {

// Opens its own X connection on the first idle-time read. Main thread only.
class X11DesktopSession final : public DesktopSession {
public:
    // Asks the portal on the session bus for its colour scheme, in the background, and follows its changes;
    // until it answers, and where it says nothing, GTK's settings decide.
    enum class AsksPortal { No, Yes };
    explicit X11DesktopSession(AsksPortal = AsksPortal::Yes);
    ~X11DesktopSession() override;
    X11DesktopSession(const X11DesktopSession&) = delete;
    X11DesktopSession& operator=(const X11DesktopSession&) = delete;

    bool prefersDarkAppearance() override;
    // Nothing without an X display or its screen-saver extension.
    std::optional<double> idleSeconds() override;

    // Whether a GTK theme name is a dark variant ("Adwaita-dark", "Yaru:dark").
    static bool isDarkThemeName(std::string_view);
    // The portal's "color-scheme" value: 1 prefers dark, 2 prefers light, anything else states nothing.
    static std::optional<bool> portalPrefersDark(std::uint32_t colorScheme);

private:
    // Watches the settings and the time zone while changed has listeners.
    void observersChanged(SignalObservers);

    void askPortal();
    void portalAnswered(std::optional<bool> prefersDark);

    class State;
    std::unique_ptr<State> m_state;
    // What the portal said last; none until it answers, or when it states no preference.
    std::optional<bool> m_portalPrefersDark;
    WeakHandleFactory<X11DesktopSession> m_weakFactory { *this };
};

} // namespace zembrio
