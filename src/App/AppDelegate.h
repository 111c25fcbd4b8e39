// The app's launch sequence (the first-launch choice of the widgets folder, the welcome widget, Dock
// presence, the model's start, the offer to retire an old widget pack) and the routing of URLs and files
// opened with the app. Main thread only.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class AlertPresenter;
class AppModel;

struct LaunchServices {
    AppModel& model;
    // Starts showing the app in the taskbar only while one of its titled windows is open.
    std::function<void()> startDockPresence;
    AlertPresenter& alerts;
    // Reads a variable of the process environment.
    std::function<std::optional<std::string>(const char* name)> environment = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
};

class AppDelegate {
public:
    // Present in the environment (with any value), it makes the launch sequence do nothing.
    static constexpr const char* testConfigurationVariable = "XCTestConfigurationFilePath";
    static constexpr const char* packFolderName = "Zembrio Widgets";

    explicit AppDelegate(LaunchServices);

    // The launch sequence; the alerts it shows are modal, so it returns once they are answered.
    void applicationDidFinishLaunching();
    // Routes each URL in order: "zembrio://install…" links and files go to the import coordinator, every
    // other URL is ignored without a message.
    void open(const std::vector<std::string>& urls);

private:
    void chooseInitialFolderIfNeeded();
    void migrateInstalledPackIfNeeded();

    LaunchServices m_services;
};

} // namespace zembrio
