// Software updates: the app's driver of its updater, which mirrors the automatic-check setting and the date
// of the last check for the menu and the settings window, runs a check on demand and one on schedule while
// automatic checks are on. The updater here is a stand-in: it looks at a feed only when one is configured
// under feedKey, and even then installs nothing; without a feed a check ends at once. Main thread only, but
// for updateCycleFinished.
#pragma once

#include "App/AppServices.h"
#include "Platform/MainQueue.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"

#include <functional>
#include <optional>
#include <string>

namespace zembrio {

class UserDefaults;

class UpdateManager final : public AppService {
public:
    // The updater's stored settings in the user defaults: automatic checks (registered true), the seconds
    // between scheduled checks (registered 86400), the wall-clock seconds of the last check, and the feed.
    static constexpr const char* automaticChecksKey = "automaticallyChecksForUpdates";
    static constexpr const char* checkIntervalKey = "updateCheckInterval";
    static constexpr const char* lastCheckKey = "lastUpdateCheckDate";
    static constexpr const char* feedKey = "updateFeedURL";
    static constexpr double defaultCheckInterval = 86400;
    // A stored interval is kept within these bounds, so that no value makes the updater spin or sleep for
    // ever.
    static constexpr double shortestCheckInterval = 3600;
    static constexpr double longestCheckInterval = 30 * 86400;

    enum class Property { LastUpdateCheckDate, IsChecking, AutomaticallyChecksForUpdates };

    // Registers the two defaults; checks nothing until start().
    UpdateManager(MainQueue&, UserDefaults&);
    ~UpdateManager() override;
    UpdateManager(const UpdateManager&) = delete;
    UpdateManager& operator=(const UpdateManager&) = delete;

    // Called once at launch: reads the last check's date and schedules the next check while automatic checks
    // are on.
    void start() override;

    // Wall-clock seconds since the Unix epoch; none before the first check.
    std::optional<double> lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }
    // From a manual check's start until the end of the next update cycle.
    bool isChecking() const { return m_isChecking; }
    bool automaticallyChecksForUpdates() const;
    enum class AutomaticChecks { Off, On };
    void setAutomaticallyChecksForUpdates(AutomaticChecks);

    // A check the user asked for.
    void checkForUpdates();

    // The updater's report that an update cycle ended, whatever started it and whether or not it failed. Any
    // thread may call it; the work is handed to the main queue.
    void updateCycleFinished();

    // Observers hear of a property only when its value changed.
    [[nodiscard]] Connection observe(std::function<void(Property)>);

private:
    // The stand-in updater's cycle: records the date, then reports the cycle's end.
    void runUpdateCycle();
    void scheduleNextCheck();
    std::optional<double> storedLastCheck() const;
    double checkInterval() const;
    void setIsChecking(bool);
    void setLastUpdateCheckDate(std::optional<double>);

    MainQueue& m_queue;
    UserDefaults& m_defaults;
    bool m_started { false };
    std::optional<double> m_lastUpdateCheckDate;
    bool m_isChecking { false };
    // When this run last began a cycle, in wall-clock seconds.
    std::optional<double> m_lastAttempt;
    ScheduledCall m_nextCheck;
    Signal<Property> m_changed;
    WeakHandleFactory<UpdateManager> m_weakFactory { *this };
};

// The Updates section's texts: the last check's date in the user's locale with its time to the minute, or
// "Never"; and "Version " with the app's version.
std::string lastCheckedText(std::optional<double> date);
std::string versionText();

} // namespace zembrio
