// The data source "activity": today's key presses, left clicks, switches between apps, active seconds and
// pointer travel, the typing pace of the last minute and the seconds since the last input. The day's totals
// survive a restart in "activity-today.json" and start again from zero on a new day.
#pragma once

#include "Platform/DesktopSession.h"
#include "Platform/InputCounters.h"
#include "Platform/MainQueue.h"
#include "Platform/RunningApps.h"
#include "Support/WeakHandle.h"
#include "System/SystemProvider.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zembrio {

// The totals of one calendar day.
struct ActivityTally {
    std::string day;
    std::int64_t keys { 0 };
    std::int64_t clicks { 0 };
    std::int64_t switches { 0 };
    double activeSeconds { 0 };
    double mouseMillimeters { 0 };

    bool operator==(const ActivityTally&) const = default;

    // The local calendar day of a wall-clock time (seconds since 1970), "2024-05-07".
    static std::string dayString(double wallSeconds);
    // A new day: every count back to 0.
    void rollOver(std::string newDay);
    // One tick: the counts and the distance (a negative or not-a-number distance adds nothing); dt counts as
    // active, at most 60 s of it, when the user was idle for less than 60 s.
    void add(std::uint64_t keyDelta, std::uint64_t clickDelta, double millimeters, double dt,
        std::optional<double> idleSeconds);

    // The document's six keys.
    Json json() const;
    // None unless the value is an object with all six keys of the right kinds.
    static std::optional<ActivityTally> fromJson(const Json&);
};

// The key presses of the last minute.
struct TypingPace {
    // (seconds on the steady clock, keys), oldest first.
    std::vector<std::pair<double, std::int64_t>> samples;

    // Records the keys (none for 0) and forgets what lies more than 60 s before the time.
    void add(std::int64_t keys, double at);
    // Words (five keys each) per minute over the keys of the last 60 s, measured over at least 15 s.
    std::int64_t wordsPerMinute(double now) const;
};

// Main thread only. Ticks once a second while it runs; the hub samples the totals the ticks leave.
class ActivityProvider final : public SystemProvider {
public:
    struct Services {
        MainQueue& queue;
        InputCounters& input;
        DesktopSession& session;
        RunningApps& apps;
        // "activity-today.json"; an empty path keeps the totals in memory only.
        std::filesystem::path file;
        // This program's own process: activating it is no switch.
        std::int64_t ownPID;
    };

    static constexpr const char* documentName = "activity-today.json";

    explicit ActivityProvider(Services);
    ~ActivityProvider() override;

    std::string name() const override { return "activity"; }
    std::optional<double> defaultInterval() const override { return 2; }
    double minimumInterval() const override { return 1; }

    void start(ProviderContext) override;
    void stop() override;
    // {"day", "keys", "clicks", "wordsPerMinute", "appSwitches", "mouseMeters", "activeSeconds",
    // "idleSeconds"}; "idleSeconds" is null where no display tells.
    void sample(SampleCallback) override;

    // What a counter adds between two readings: nothing when it went backwards (a new count began).
    static std::uint64_t countDelta(std::uint64_t last, std::uint64_t now)
    {
        return now >= last ? now - last : 0;
    }
    // The pointer's travel between two positions in pixels at the scale (millimetres per pixel; 0.25 when
    // unknown); a jump of 4000 pixels or more is no travel.
    static double millimeters(ScreenPoint from, ScreenPoint to, std::optional<double> scale);

    const ActivityTally& tally() const { return m_tally; }

private:
    void tick();
    void readBaseline();
    void save();
    void noteActiveApp();

    Services m_services;
    ActivityTally m_tally;
    TypingPace m_pace;
    double m_lastTick { 0 };
    double m_lastSaved { 0 };
    InputCount m_lastCount;
    std::optional<ScreenPoint> m_lastPointer;
    std::int64_t m_pendingSwitches { 0 };
    // Whether the document was read before: what an interrupted save left behind is removed the first time.
    bool m_readBefore { false };
    // The app that was active at the last change report, to tell a switch from a report about the same app.
    std::optional<std::int64_t> m_activePID;
    std::unique_ptr<InputCounters::Counting> m_counting;
    Connection m_appChanges;
    ScheduledCall m_timer;
    WeakHandleFactory<ActivityProvider> m_weakFactory { *this };
};

} // namespace zembrio
