// The user's calendars and task lists, as the calendar and reminders sources read them: the events of a span
// of time with recurring events expanded, the open reminders, and completing a reminder. On Linux it is
// Evolution Data Server where it runs, else a folder of .ics files.
#pragma once

#include "Support/Result.h"
#include "Support/Signal.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

using EventTime = std::chrono::system_clock::time_point;

// One occurrence of an event: a recurring event gives one of these for each occurrence in the span asked for,
// each with the event's identifier.
struct CalendarEvent {
    std::string id;
    std::optional<std::string> title; // absent when the event has none
    EventTime start;
    EventTime end;
    // All-day events start and end at the start of a day in the local time zone.
    bool allDay { false };
    std::optional<std::string> calendar; // the calendar's title; absent when the event has no calendar
    // The calendar's colour as the store keeps it ("#rrggbb" and the like); absent when it has none.
    std::optional<std::string> color;
    std::optional<std::string> location;
    std::optional<std::string> notes;
    std::optional<std::string> url;
};

struct ReminderDue {
    // A due day without a time is the start of that day in the local time zone.
    EventTime moment;
    bool hasTime { false };
};

struct Reminder {
    std::string id;
    std::optional<std::string> title;
    std::optional<ReminderDue> due;
    std::optional<std::string> list; // the task list's title
    std::optional<std::string> color; // the list's colour, as for events
    int priority { 0 }; // 0 none, 1 the highest to 9 the lowest
    std::optional<EventTime> created;
};

// Main thread only; every answer comes on the main loop, never inside the call.
class EventStore {
public:
    enum class CompleteFailure { NotAReminder, Failed };
    struct CompleteError {
        CompleteFailure failure { CompleteFailure::Failed };
        std::string message; // a whole sentence, for Failed
    };

    virtual ~EventStore() = default;

    // The occurrences of all calendars' events that end after `from` and start before `to`, in no set order.
    virtual void events(EventTime from, EventTime to, std::function<void(Result<std::vector<CalendarEvent>>)>)
        = 0;
    // The reminders of all lists that are not completed, in no set order.
    virtual void openReminders(std::function<void(Result<std::vector<Reminder>>)>) = 0;
    // Marks the reminder with that identifier completed, or open again, and saves it. NotAReminder when no
    // reminder has the identifier (an event's included).
    enum class Completed { No, Yes };
    virtual void setCompleted(
        const std::string& id, Completed, std::function<void(Result<void, CompleteError>)>)
        = 0;

    // Emitted on the main thread after the calendars or reminders changed.
    Signal<> changed;

protected:
    // Told when the first listener of changed connects and when the last one leaves.
    explicit EventStore(Signal<>::ObserversCallback observersChanged = {})
        : changed(std::move(observersChanged))
    {
    }
};

} // namespace zembrio
