// The data source "apps": the running apps, the one in front with its icon, and the action "activate",
// which brings an app forward or starts it.
#pragma once

#include "Platform/RunningApps.h"
#include "System/SystemProvider.h"

#include <map>

namespace zembrio {

// Main thread only. Never sampled on a timer: it asks the hub for a sample whenever the running apps report
// a change.
class AppsProvider final : public SystemProvider {
public:
    // The apps outlive the source.
    explicit AppsProvider(RunningApps&);

    // The edge of the frontmost app's icon, in pixels.
    static constexpr int iconPixels = 64;
    static constexpr const char* missingBundleIDText
        = "activate needs a bundleId, e.g. \"org.gnome.Nautilus\"";
    static std::string missingAppText(const std::string& bundleID)
    {
        return "No app with bundle id " + bundleID;
    }

    std::string name() const override { return "apps"; }

    void start(ProviderContext) override;
    void stop() override;

    // {"frontmost": {"name", "bundleId", "pid", "icon"} or null, "running": [{"name", "bundleId", "pid",
    // "isActive", "isHidden"}, ...]}; the running list holds the regular apps only, the frontmost app is
    // whichever owns the active window.
    void sample(SampleCallback) override;

    using SystemProvider::perform;
    // "activate" {"bundleId"}: true when the app's window was asked to come forward (false when the window
    // manager could not be asked); an app that is not running is started, for a page that may run commands,
    // and answers true once it was.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

private:
    std::optional<std::string> icon(const RunningApp&);

    RunningApps& m_apps;
    // The icon address of each app, by bundle id (by process id for an app without one); made once each.
    std::map<std::string, std::string> m_icons;
    Connection m_changes;
};

} // namespace zembrio
