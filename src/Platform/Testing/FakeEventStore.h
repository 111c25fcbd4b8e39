// The event store for tests: the events and reminders the test sets, answered on the main queue as the real
// stores answer, with a record of every completion asked for.
#pragma once

#include "Platform/EventStore.h"
#include "Platform/MainQueue.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zembrio {

// Each request is noted at once and answered by a job posted to the queue. The job reads the
// failure text and the stored lists when it runs, so whatever the test changes before then shows
// in the answer. The jobs hold a plain pointer to the store, which must live until they have run.
class FakeEventStore final : public EventStore {
public:
    explicit FakeEventStore(MainQueue& queue)
        : m_queue(queue)
    {
    }

    std::vector<CalendarEvent> storedEvents;
    std::vector<Reminder> storedReminders;
    std::optional<std::string> failure; // set: every request fails with it
    struct Span {
        EventTime from;
        EventTime to;
    };
    std::vector<Span> spans; // every span asked for
    std::vector<std::pair<std::string, Completed>> completions;

    void events(
        EventTime from, EventTime to, std::function<void(Result<std::vector<CalendarEvent>>)> done) override
    {
        spans.push_back({ from, to });
        m_queue.post([this, from, to, done = std::move(done)] {
            // The member hides the free function of the same name, hence the qualified call.
            if (failure)
                return done(zembrio::failure(*failure));
            std::vector<CalendarEvent> found;
            // Touching ends do not overlap: for a span from 10 to 11, an event from 9 to 10 is
            // left out and one from 9 to 10:30 is found.
            std::copy_if(storedEvents.begin(), storedEvents.end(), std::back_inserter(found),
                [&](const CalendarEvent& event) { return event.start < to && event.end > from; });
            done(std::move(found));
        });
    }

    void openReminders(std::function<void(Result<std::vector<Reminder>>)> done) override
    {
        m_queue.post([this, done = std::move(done)] {
            if (failure)
                return done(zembrio::failure(*failure));
            done(storedReminders);
        });
    }

    void setCompleted(const std::string& id, Completed completed,
        std::function<void(Result<void, CompleteError>)> done) override
    {
        // Noted before the outcome is known, so failed and unknown ids are recorded too. Success
        // leaves storedReminders as it was.
        completions.emplace_back(id, completed);
        m_queue.post([this, id, done = std::move(done)] {
            if (failure)
                return done(zembrio::failure(CompleteError { CompleteFailure::Failed, *failure }));
            bool known = std::any_of(storedReminders.begin(), storedReminders.end(),
                [&](const Reminder& reminder) { return reminder.id == id; });
            if (!known)
                return done(zembrio::failure(CompleteError { CompleteFailure::NotAReminder, {} }));
            done({});
        });
    }

private:
    MainQueue& m_queue;
};

} // namespace zembrio
