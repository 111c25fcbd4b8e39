// The apps that run in the session, as the window manager lists their windows: each app's process, its
// desktop-file id (the "bundle identifier" of the data sources), name and icon, the active app, and a change
// report whenever apps come, go, are activated, hidden or shown again. The Linux implementation is
// X11RunningApps (the EWMH client list); tests use FakeRunningApps.
#pragma once

#include "Support/Result.h"
#include "Support/Signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct RunningApp {
    std::int64_t pid { 0 };
    // The desktop-file id without ".desktop" ("org.gnome.Nautilus"), else the program's file name; empty
    // when neither is known.
    std::string bundleID;
    // The name the desktop file gives, else the window class; none when neither is known.
    std::optional<std::string> name;
    // Every window of the app is minimised.
    bool isHidden { false };
    // The app owns the active window.
    bool isActive { false };
    // The app has a window a task bar would show (a normal window or dialog that does not skip the task
    // bar); apps with only panels, docks or desktop windows are not regular.
    bool isRegular { true };

    bool operator==(const RunningApp&) const = default;
};

// Main thread only.
class RunningApps {
public:
    using LaunchCallback = std::function<void(Status)>;

    virtual ~RunningApps() = default;

    // Every app with a window in the window manager's list, each once, in the order its first window was
    // mapped.
    virtual std::vector<RunningApp> running() = 0;
    // The app of the active window, whatever kind of window it is; none when no window is active.
    virtual std::optional<RunningApp> active() = 0;

    // The app's icon as a PNG of exactly pixels × pixels; none when it has no desktop file or the theme
    // cannot draw it.
    virtual std::optional<std::string> icon(const RunningApp&, int pixels) = 0;

    // Asks the window manager to activate the topmost window of the first running app with that id. None when
    // no such app runs; otherwise whether the request was sent.
    virtual std::optional<bool> activate(const std::string& bundleID) = 0;

    // Whether an app with that desktop-file id is installed.
    virtual bool isInstalled(const std::string& bundleID) = 0;
    // Launches the installed app; answers on the main thread once it was started, or with the reason why it
    // could not be (a whole sentence).
    virtual void launch(const std::string& bundleID, LaunchCallback) = 0;

    // Emitted on the main thread, at most once per turn of the main loop, after an app came or went, the
    // active window changed, or a window was minimised or shown again.
    Signal<> changed;

protected:
    // Told when the first listener of changed connects and when the last one leaves.
    explicit RunningApps(Signal<>::ObserversCallback observersChanged = {})
        : changed(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
