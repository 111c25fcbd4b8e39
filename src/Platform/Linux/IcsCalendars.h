// iCalendar data read through libical: the events and open reminders of a folder of .ics files (each file
// one calendar or task list), completing a reminder in its file, and the turning of one component into the
// event store's values, which the Evolution Data Server store shares. Blocking: for a worker thread. Files
// are untrusted: their count, size and nesting are bounded, and a file that cannot be read is skipped.
#pragma once

#include "Platform/EventStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern "C" {
typedef struct icalcomponent_impl icalcomponent;
struct icaltimetype;
}

namespace zembrio {

namespace Ics {

// What a calendar tells about itself: its title (NAME, X-WR-CALNAME) and colour (COLOR,
// X-APPLE-CALENDAR-COLOR).
struct CalendarInfo {
    std::optional<std::string> title;
    std::optional<std::string> color;
};

inline constexpr std::size_t mostFiles = 256;
inline constexpr std::uintmax_t largestFile = 8 * 1024 * 1024;
inline constexpr int deepestNesting = 16;
// Occurrences of one event, and of all events together, that one reading gives at most.
inline constexpr std::size_t mostOccurrences = 20000;

Result<std::vector<CalendarEvent>> folderEvents(
    const std::filesystem::path& folder, EventTime from, EventTime to);
Result<std::vector<Reminder>> folderOpenReminders(const std::filesystem::path& folder);
Result<void, EventStore::CompleteError> setCompleted(
    const std::filesystem::path& folder, const std::string& id, EventStore::Completed);

// The occurrences of one VEVENT that overlap the span, recurring rules expanded, at most `limit`; a
// component without a start gives none. `overridden` holds the starts of occurrences that other components
// of the same event replace.
std::vector<CalendarEvent> occurrences(icalcomponent* event, const CalendarInfo&, EventTime from,
    EventTime to, const std::vector<EventTime>& overridden, std::size_t limit);
// A VTODO as a reminder; nothing when it is completed or cancelled.
std::optional<Reminder> openReminder(icalcomponent* todo, const CalendarInfo&);
// A VEVENT's own values (identifier, title, location, notes, address) with its calendar's, for an occurrence
// whose times the caller sets.
CalendarEvent eventValues(icalcomponent* event, const CalendarInfo&);
// Sets a VTODO's completed state: its status, and the moment and percentage of completion.
void markCompleted(icalcomponent* todo, EventStore::Completed);
// The moment a time denotes: in its own zone, or in the local one when it is a day or floating; nothing for
// no time or one outside the years 1900 to 2200.
std::optional<EventTime> moment(const icaltimetype&);

} // namespace Ics

} // namespace zembrio
