// The calendars the calendar and reminders tests read: a folder of .ics files around a fixed "now", Tuesday
// 10 March 2026 at noon local time, with all-day and recurring events, meeting links and reminders.
#pragma once

#include "Platform/EventStore.h"
#include "TestSupport.h"

#include <ctime>
#include <filesystem>

namespace zembrio::testing {

// A local time on the test's calendar.
inline EventTime localTime(int year, int month, int day, int hour = 0, int minute = 0)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

inline double seconds(EventTime time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

inline double milliseconds(EventTime time)
{
    return seconds(time) * 1000;
}

inline EventTime fixtureNow()
{
    return localTime(2026, 3, 10, 12);
}

// Work: today's all-day holiday, a breakfast that ended this morning, a standup on Mondays, Wednesdays and
// Fridays with one occurrence moved and one left out, and an untitled review whose notes hold a fake link
// and a real one.
inline constexpr const char* workCalendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Zembrio tests//EN
X-WR-CALNAME:Work
COLOR:#FF8000
BEGIN:VEVENT
UID:holiday
DTSTAMP:20260301T000000Z
SUMMARY:Holiday
DTSTART;VALUE=DATE:20260310
DTEND;VALUE=DATE:20260311
END:VEVENT
BEGIN:VEVENT
UID:breakfast
DTSTAMP:20260301T000000Z
SUMMARY:Breakfast
DTSTART:20260310T080000
DTEND:20260310T090000
END:VEVENT
BEGIN:VEVENT
UID:standup
DTSTAMP:20260301T000000Z
SUMMARY:Standup
DTSTART:20250106T093000
DTEND:20250106T094500
RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR
EXDATE:20260316T093000
LOCATION:Room 4
DESCRIPTION:Join at <https://acme.zoom.us/j/123456?pwd=abc> or dial in.
END:VEVENT
BEGIN:VEVENT
UID:standup
DTSTAMP:20260301T000000Z
RECURRENCE-ID:20260311T093000
SUMMARY:Standup (moved)
DTSTART:20260311T140000
DTEND:20260311T141500
END:VEVENT
BEGIN:VEVENT
UID:review
DTSTAMP:20260301T000000Z
DTSTART:20260312T150000
DURATION:PT1H
URL:https://wiki.example/review
DESCRIPTION:Notes: https://evil.example/?u=zoom.us/j/1 then https://meet.google.com/abc-defg-hij see you
END:VEVENT
END:VCALENDAR
)";

// Errands: reminders due at a time, due on a day, without a due date (one created later than the other),
// and one completed.
inline constexpr const char* errandsList = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Zembrio tests//EN
X-WR-CALNAME:Errands
X-APPLE-CALENDAR-COLOR:#1BADF8
BEGIN:VTODO
UID:someday-old
DTSTAMP:20260301T000000Z
SUMMARY:Learn the cello
CREATED:20250101T000000Z
END:VTODO
BEGIN:VTODO
UID:taxes
DTSTAMP:20260301T000000Z
SUMMARY:File taxes
DUE;VALUE=DATE:20260315
PRIORITY:5
END:VTODO
BEGIN:VTODO
UID:milk
DTSTAMP:20260301T000000Z
SUMMARY:Buy milk
DUE:20260310T170000
PRIORITY:1
CREATED:20260301T100000Z
END:VTODO
BEGIN:VTODO
UID:someday-new
DTSTAMP:20260301T000000Z
CREATED:20260101T000000Z
END:VTODO
BEGIN:VTODO
UID:done
DTSTAMP:20260301T000000Z
SUMMARY:Done already
STATUS:COMPLETED
COMPLETED:20260302T100000Z
PERCENT-COMPLETE:100
END:VTODO
END:VCALENDAR
)";

// A calendar that names itself nowhere: its file's name is its title, and it has no colour.
inline constexpr const char* personalCalendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Zembrio tests//EN
BEGIN:VEVENT
UID:dentist
DTSTAMP:20260301T000000Z
SUMMARY:Dentist
DTSTART:20260317T080000Z
DTEND:20260317T083000Z
LOCATION:https://teams.microsoft.com/l/meetup-join/19%3ameeting
END:VEVENT
END:VCALENDAR
)";

inline void writeCalendars(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    writeText(folder / "work.ics", workCalendar);
    writeText(folder / "errands.ics", errandsList);
    writeText(folder / "Personal.ics", personalCalendar);
}

} // namespace zembrio::testing
