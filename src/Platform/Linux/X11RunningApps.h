// The running apps on Linux: the window manager's client list (_NET_CLIENT_LIST) with each window's
// _NET_WM_PID, WM_CLASS and GTK application id, the active window (_NET_ACTIVE_WINDOW), desktop files found
// through GIO for ids and names, and icons drawn by the system icons; read on GDK's own X connection.
#pragma once

#include "Platform/RunningApps.h"
#include "Platform/SystemIcons.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace zembrio {

// Needs GTK initialised on an X display; without one no app runs. Main thread only.
class X11RunningApps final : public RunningApps {
public:
    // The icons outlive the apps.
    explicit X11RunningApps(SystemIcons&);
    ~X11RunningApps() override;
    X11RunningApps(const X11RunningApps&) = delete;
    X11RunningApps& operator=(const X11RunningApps&) = delete;

    std::vector<RunningApp> running() override;
    std::optional<RunningApp> active() override;
    std::optional<std::string> icon(const RunningApp&, int pixels) override;
    std::optional<bool> activate(const std::string& bundleID) override;
    bool isInstalled(const std::string& bundleID) override;
    void launch(const std::string& bundleID, LaunchCallback) override;

    // What a window says about its app, as read from its properties.
    struct WindowClass {
        std::string gtkApplicationID;
        std::string instance;
        std::string className;
        std::string program;
    };
    // The names to look a desktop file up by, most telling first, each once.
    static std::vector<std::string> desktopIDCandidates(const WindowClass&);

private:
    struct Identity {
        std::string bundleID;
        std::optional<std::string> name;
        bool hasDesktopFile { false };
    };
    struct Window;
    std::vector<Window> clientWindows(const char* listName);
    // False for a window that is gone.
    bool readWindow(_XDisplay*, Window&);
    const Identity& identity(const WindowClass&);

    class Watch;
    SystemIcons& m_icons;
    std::map<std::string, Identity> m_identities;
    // What was read once of each listed window, by window id.
    std::map<unsigned long, Window> m_windows;
    // Desktop files by the lower-case StartupWMClass they declare, read once.
    std::optional<std::map<std::string, std::string>> m_startupClasses;
    std::unique_ptr<Watch> m_watch;
};

} // namespace zembrio
