// The data source "reminders": whether the user lets widgets read the reminders, and the open reminders of
// all lists, those due soonest first; "requestAccess" asks the user, "complete" completes or reopens one.
#pragma once

#include "Platform/Consent.h"
#include "Platform/EventStore.h"
#include "System/EventStoreValues.h"
#include "System/SystemProvider.h"

#include <cstddef>
#include <vector>

namespace zembrio {

// Main thread only. The store and the consent layer outlive the source.
class RemindersProvider final : public SystemProvider {
public:
    RemindersProvider(EventStore&, Consent&);

    static constexpr std::size_t reminderLimit = 50;
    static constexpr const char* missingReminderText = "complete needs the id of a reminder";

    std::string name() const override { return "reminders"; }
    std::optional<double> defaultInterval() const override { return 300; }
    double minimumInterval() const override { return 60; }

    void start(ProviderContext context) override { m_observer.start(context); }
    void stop() override { m_observer.stop(); }

    // {"access", "reminders": [{"id", "title", "due", "dueHasTime", "list", "color", "priority",
    // "flagged"}, ...]}; the reminders are read only with the user's consent.
    void sample(SampleCallback) override;

    using SystemProvider::perform;
    // "requestAccess" asks the user once and answers whether widgets may read the reminders; "complete"
    // {"id", "completed" (default true)} sets a reminder's completed state and answers true.
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // The reminders a payload lists: due soonest first, those without a due date last, equal due moments the
    // most recently created first; at most reminderLimit.
    static Json reminderObjects(std::vector<Reminder>);

private:
    EventStore& m_store;
    Consent& m_consent;
    StoreObserver m_observer;
};

} // namespace zembrio
