// The data source "calendar": whether the user lets widgets read the calendars, and the events from the start
// of today through the next seven days, each with its video-meeting link; "requestAccess" asks the user.
#pragma once

#include "Platform/Consent.h"
#include "Platform/EventStore.h"
#include "Platform/MainQueue.h"
#include "System/EventStoreValues.h"
#include "System/SystemProvider.h"

#include <cstddef>
#include <vector>

namespace zembrio {

// Main thread only. The queue, the store and the consent layer outlive the source.
class CalendarProvider final : public SystemProvider {
public:
    CalendarProvider(MainQueue&, EventStore&, Consent&);

    static constexpr std::size_t eventLimit = 60;

    std::string name() const override { return "calendar"; }
    std::optional<double> defaultInterval() const override { return 300; }
    double minimumInterval() const override { return 60; }

    void start(ProviderContext context) override { m_observer.start(context); }
    void stop() override { m_observer.stop(); }

    // {"access", "events": [{"id", "title", "start", "end", "allDay", "calendar", "color", "location",
    // "meetingUrl"}, ...]}; the events are read only with the user's consent.
    void sample(SampleCallback) override;

    using SystemProvider::perform;
    // "requestAccess": asks the user once and answers whether widgets may read the calendars.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // The events a payload lists at `now`: those that have not ended, and today's all-day events, earliest
    // first (equal starts in the store's order), at most eventLimit.
    static Json eventObjects(std::vector<CalendarEvent>, EventTime now);

private:
    MainQueue& m_queue;
    EventStore& m_store;
    Consent& m_consent;
    StoreObserver m_observer;
};

} // namespace zembrio
