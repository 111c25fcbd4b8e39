// Running apps for tests: the list, the active app, icons and installed apps as the test sets them, and a
// record of every activation, launch and icon drawn.
#pragma once

#include "Platform/RunningApps.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

class FakeRunningApps final : public RunningApps {
public:
    std::vector<RunningApp> apps;
    // The active app, which need not be in apps.
    std::optional<RunningApp> activeApp;
    // Icons by bundle id.
    std::map<std::string, std::string> icons;
    std::set<std::string> installed;
    // What activate answers for a running app.
    bool activationTaken { true };
    // The launch's failure text; none for a launch that works.
    std::optional<std::string> launchFailure;

    std::vector<std::string> activations;
    std::vector<std::string> launches;
    std::vector<std::string> iconsDrawn;

    bool watching() const { return changed.hasObservers(); }
    void report() { changed.emit(); }

    std::vector<RunningApp> running() override { return apps; }
    std::optional<RunningApp> active() override { return activeApp; }

    std::optional<std::string> icon(const RunningApp& app, int pixels) override
    {
        iconsDrawn.push_back(app.bundleID + " " + std::to_string(pixels));
        auto found = icons.find(app.bundleID);
        if (found == icons.end())
            return std::nullopt;
        return found->second;
    }

    std::optional<bool> activate(const std::string& bundleID) override
    {
        activations.push_back(bundleID);
        bool runs = std::any_of(
            apps.begin(), apps.end(), [&](const RunningApp& app) { return app.bundleID == bundleID; });
        if (!runs)
            return std::nullopt;
        return activationTaken;
    }

    bool isInstalled(const std::string& bundleID) override { return installed.contains(bundleID); }

    void launch(const std::string& bundleID, LaunchCallback done) override
    {
        launches.push_back(bundleID);
        if (launchFailure)
            return done(failure(*launchFailure));
        done(Status {});
    }
};

} // namespace zembrio
