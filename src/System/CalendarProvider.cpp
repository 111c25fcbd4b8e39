// The calendar source: the user's consent first, then the week's events from the event store.
#include "System/CalendarProvider.h"

#include "Support/Log.h"
#include "System/PayloadValues.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace zembrio {

namespace {

// The start of the local day `days` days after the one that holds `moment`; nothing when the calendar
// cannot make it.
std::optional<EventTime> startOfLocalDay(EventTime moment, int days = 0)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return std::nullopt;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // The day may run past the end of the month, since mktime carries it over: 28 January plus 8
    // is day 36, which becomes 5 February.
    local.tm_mday += days;
    // Lets mktime work out whether summer time holds on the target day. Keeping the flag of
    // `moment` could put midnight an hour off across a clock change.
    local.tm_isdst = -1;
    std::time_t start = std::mktime(&local);
    if (start == static_cast<std::time_t>(-1))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(start);
}

EventTime wallTime(const MainQueue& queue)
{
    double seconds = queue.wallNow();
    // Converting an infinite or NaN count to the integer clock type is undefined, so such a time
    // becomes the epoch.
    if (!std::isfinite(seconds))
        seconds = 0;
    return EventTime(std::chrono::duration_cast<EventTime::duration>(std::chrono::duration<double>(seconds)));
}

Json payload(ConsentState access, Json events)
{
    return Json { { "access", accessName(access) }, { "events", std::move(events) } };
}

} // namespace

CalendarProvider::CalendarProvider(MainQueue& queue, EventStore& store, Consent& consent)
    : m_queue(queue)
    , m_store(store)
    , m_consent(consent)
    , m_observer(store)
{
}

void CalendarProvider::sample(SampleCallback done)
{
    ConsentState access = m_consent.state(ConsentSource::Calendar);
    // Without consent the store is not asked at all; the payload names the state and has an empty
    // list.
    if (access != ConsentState::Granted)
        return done(payload(access, Json::array()));
    EventTime now = wallTime(m_queue);
    EventTime from = startOfLocalDay(now).value_or(now);
    // Midnight eight days on closes the range after today and seven whole days, however late in
    // the day it is now.
    EventTime to = startOfLocalDay(now, 8).value_or(now);
    // The callback holds `now` and not the provider: the events are filtered by the same moment
    // that set the range, and a late answer does not touch a destroyed source.
    m_store.events(from, to, [done = std::move(done), now](Result<std::vector<CalendarEvent>> events) {
        // A failed read is logged and still reported as granted, because consent is not what
        // failed.
        if (!events) {
            logLine("Couldn't read the calendars", events.error());
            return done(payload(ConsentState::Granted, Json::array()));
        }
        done(payload(ConsentState::Granted, eventObjects(std::move(events.value()), now)));
    });
}

Json CalendarProvider::eventObjects(std::vector<CalendarEvent> events, EventTime now)
{
    EventTime today = startOfLocalDay(now).value_or(now);
    EventTime tomorrow = startOfLocalDay(now, 1).value_or(now);
    std::erase_if(events, [&](const CalendarEvent& event) {
        // An event that ends exactly now counts as ended. An all-day event that has ended is still
        // kept if it started today.
        if (event.end > now)
            return false;
        return !(event.allDay && event.start >= today && event.start < tomorrow);
    });
    std::stable_sort(events.begin(), events.end(),
        [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    // Cutting after the sort means the latest starts are the ones dropped.
    if (events.size() > eventLimit)
        events.resize(eventLimit);
    Json objects = Json::array();
    for (const CalendarEvent& event : events) {
        objects.push_back(Json {
            { "id", event.id },
            { "title", event.title.value_or("Untitled") },
            { "start", jsTimestamp(event.start) },
            { "end", jsTimestamp(event.end) },
            { "allDay", event.allDay },
            { "calendar", event.calendar.value_or("") },
            { "color", event.calendar ? hex(event.color) : Json(nullptr) },
            { "location", js(event.location) },
            { "meetingUrl", js(meetingURL(event.url, event.location, event.notes)) },
        });
    }
    return objects;
}

void CalendarProvider::perform(
    const std::string& action, const Json&, const ActionCaller& caller, ActionCallback done)
{
    if (action != "requestAccess")
        return done(failure(SystemError::unknownAction(name(), action)));
    // A refusal is a successful answer of false; only an unknown action is answered as a failure
    // here.
    m_consent.request({ ConsentSource::Calendar, caller.widgetName },
        [done = std::move(done)](ConsentState answer) { done(Json(answer == ConsentState::Granted)); });
}

} // namespace zembrio
