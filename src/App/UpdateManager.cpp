// The updater's driver and its stand-in updater.
#include "App/UpdateManager.h"

#include "Support/GLibPtr.h"
#include "Support/Log.h"
#include "Support/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <glib.h>

namespace zembrio {

namespace {

// The last second of the year 9999.
constexpr double latestDate = 253402300799;
// Of a feed address, what a log line shows.
constexpr std::size_t maximumLoggedFeed = 200;

} // namespace

UpdateManager::UpdateManager(MainQueue& queue, UserDefaults& defaults)
    : m_queue(queue)
    , m_defaults(defaults)
{
    m_defaults.registerDefaults({ { automaticChecksKey, true }, { checkIntervalKey, defaultCheckInterval } });
}

UpdateManager::~UpdateManager()
{
    m_weakFactory.revokeAll();
}

void UpdateManager::start()
{
    if (m_started)
        return;
    m_started = true;
    setLastUpdateCheckDate(storedLastCheck());
    scheduleNextCheck();
}

bool UpdateManager::automaticallyChecksForUpdates() const
{
    return m_defaults.boolValue(automaticChecksKey);
}

void UpdateManager::setAutomaticallyChecksForUpdates(AutomaticChecks checks)
{
    bool on = checks == AutomaticChecks::On;
    bool changed = on != automaticallyChecksForUpdates();
    if (auto saved = m_defaults.set(automaticChecksKey, on); !saved)
        logLine("couldn't save the automatic update checks: ", saved.error());
    scheduleNextCheck();
    if (changed)
        m_changed.emit(Property::AutomaticallyChecksForUpdates);
}

void UpdateManager::checkForUpdates()
{
    setIsChecking(true);
    runUpdateCycle();
}

void UpdateManager::updateCycleFinished()
{
    m_queue.post([self = m_weakFactory.handle()] {
        auto* manager = self.get();
        if (!manager)
            return;
        manager->setIsChecking(false);
        manager->setLastUpdateCheckDate(manager->storedLastCheck());
        manager->scheduleNextCheck();
    });
}

Connection UpdateManager::observe(std::function<void(Property)> observer)
{
    return m_changed.connect(std::move(observer));
}

void UpdateManager::runUpdateCycle()
{
    m_lastAttempt = m_queue.wallNow();
    auto feed = m_defaults.stringValue(feedKey);
    if (feed && !feed->empty()) {
        // Nothing here reads a feed: a configured one is not checked, and the last check's date stays.
        logLine("update feeds are not read by this build; not checking ", feed->substr(0, maximumLoggedFeed));
    } else if (auto saved = m_defaults.set(lastCheckKey, m_queue.wallNow()); !saved) {
        logLine("couldn't save the date of the update check: ", saved.error());
    }
    updateCycleFinished();
}

void UpdateManager::scheduleNextCheck()
{
    m_nextCheck.cancel();
    if (!m_started || !automaticallyChecksForUpdates())
        return;
    // A cycle that could not record a date still waits a whole interval before the next, and a date ahead
    // of the clock (set back since) waits no longer than one.
    auto last = storedLastCheck();
    if (m_lastAttempt)
        last = std::max(last.value_or(0), *m_lastAttempt);
    double delay = 0;
    if (last)
        delay = std::clamp(*last + checkInterval() - m_queue.wallNow(), 0.0, checkInterval());
    m_nextCheck = m_queue.schedule(delay, [self = m_weakFactory.handle()] {
        if (auto* manager = self.get())
            manager->runUpdateCycle();
    });
}

std::optional<double> UpdateManager::storedLastCheck() const
{
    auto value = m_defaults.doubleValue(lastCheckKey);
    // A stored value from outside the calendar's years 1970 to 9999 counts as no check.
    if (!value || !std::isfinite(*value) || *value < 0 || *value > latestDate)
        return std::nullopt;
    return value;
}

double UpdateManager::checkInterval() const
{
    auto value = m_defaults.doubleValue(checkIntervalKey).value_or(defaultCheckInterval);
    if (!std::isfinite(value))
        value = defaultCheckInterval;
    return std::clamp(value, shortestCheckInterval, longestCheckInterval);
}

void UpdateManager::setIsChecking(bool checking)
{
    if (checking == m_isChecking)
        return;
    m_isChecking = checking;
    m_changed.emit(Property::IsChecking);
}

void UpdateManager::setLastUpdateCheckDate(std::optional<double> date)
{
    if (date == m_lastUpdateCheckDate)
        return;
    m_lastUpdateCheckDate = date;
    m_changed.emit(Property::LastUpdateCheckDate);
}

std::string lastCheckedText(std::optional<double> date)
{
    if (!date || !std::isfinite(*date) || *date < 0 || *date > latestDate)
        return "Never";
    GUniquePtr<GDateTime> time(g_date_time_new_from_unix_local(static_cast<gint64>(*date)));
    if (!time)
        return "Never";
    // The locale's own short date, and the time to the minute.
    GUniquePtr<char> text(g_date_time_format(time.get(), "%x %R"));
    return text ? text.get() : "Never";
}

std::string versionText()
{
    return std::string("Version ") + ZEMBRIO_VERSION;
}

} // namespace zembrio
