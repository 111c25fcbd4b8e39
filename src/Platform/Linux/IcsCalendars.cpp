// Reading and completing iCalendar components with libical. Times with a time zone are converted through
// it, floating times and days are read in the local time zone, as the user's own calendar shows them.
#include "Platform/Linux/IcsCalendars.h"

#include "Support/DocumentFile.h"
#include "Support/FileDescriptor.h"
#include "Support/GLibPtr.h"

#include <libical/ical.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrio::Ics {

namespace {

// Steps one recurrence rule takes at most, counted from the span's start where the rule allows it.
constexpr std::size_t mostRuleSteps = 100000;
// A fixed 24 hours, though a local day lasts 23 or 25 when the clocks change. It therefore serves
// only as a default length and a safety margin; the ends of day events are counted in calendar
// days instead.
constexpr auto oneDay = std::chrono::hours(24);

// Years EventTime holds with room to spare; a date outside them counts as no date.
bool plausibleYear(int year)
{
    return year >= 1900 && year <= 2200;
}

// Takes calendar numbers as people write them (month 1 to 12, full year) and reads them in the
// process's local time zone through mktime.
std::optional<EventTime> localMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value makes mktime work out whether summer time applies on that date; 0 would
    // shift summer times by an hour.
    local.tm_isdst = -1;
    std::time_t seconds = std::mktime(&local);
    // mktime returns -1 on failure, but -1 is also the valid second before the epoch, 23:59:59 on
    // 31 December 1969 in UTC, so that date is let through.
    if (seconds == static_cast<std::time_t>(-1) && !(year == 1969 && month == 12 && day == 31))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

// Days are tested before zones, so a day becomes local midnight even if it carries a zone. Callers
// rely on the empty result both for absent dates and for the end of a recurrence.
std::optional<EventTime> momentOf(icaltimetype time)
{
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time) || !plausibleYear(time.year))
        return std::nullopt;
    if (time.is_date)
        return localMoment(time.year, time.month, time.day, 0, 0, 0);
    if (!time.zone)
        return localMoment(time.year, time.month, time.day, time.hour, time.minute, time.second);
    return std::chrono::system_clock::from_time_t(icaltime_as_timet_with_zone(time, time.zone));
}

// The moment as a time of the same kind as `like` (a day, floating, or in its zone).
icaltimetype timeLike(EventTime moment, icaltimetype like)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    if (like.zone)
        return icaltime_from_timet_with_zone(seconds, like.is_date, like.zone);
    std::tm local {};
    localtime_r(&seconds, &local);
    // The null time has no zone and is not a day, so filling in the local fields gives a floating
    // time. For a day the clock fields stay zero.
    icaltimetype time = icaltime_null_time();
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    if (like.is_date) {
        time.is_date = 1;
    } else {
        time.hour = local.tm_hour;
        time.minute = local.tm_min;
        time.second = local.tm_sec;
    }
    return time;
}

// Keeps an absent value (null) apart from an empty one, and copies the characters so that the
// result does not depend on libical's memory.
std::optional<std::string> text(const char* value)
{
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> propertyText(icalproperty* property)
{
    icalvalue* value = icalproperty_get_value(property);
    if (!value)
        return std::nullopt;
    // Text and X- values are taken as they are. Other kinds go through libical's serialised form,
    // which is the only text they have in common.
    switch (icalvalue_isa(value)) {
    case ICAL_TEXT_VALUE:
        return text(icalvalue_get_text(value));
    case ICAL_X_VALUE:
        return text(icalvalue_get_x(value));
    default:
        return text(icalvalue_as_ical_string(value));
    }
}

// Collects the candidates first and chooses afterwards, so the order of the properties in the file
// does not matter. If a property is repeated, the last one counts.
CalendarInfo calendarInfo(icalcomponent* calendar, const std::string& fallbackTitle)
{
    CalendarInfo info;
    std::optional<std::string> name, wrName, color, appleColor;
    for (icalproperty* property = icalcomponent_get_first_property(calendar, ICAL_ANY_PROPERTY); property;
         property = icalcomponent_get_next_property(calendar, ICAL_ANY_PROPERTY)) {
        const char* propertyName = icalproperty_get_property_name(property);
        if (!propertyName)
            continue;
        if (!strcasecmp(propertyName, "NAME"))
            name = propertyText(property);
        else if (!strcasecmp(propertyName, "X-WR-CALNAME"))
            wrName = propertyText(property);
        else if (!strcasecmp(propertyName, "COLOR"))
            color = propertyText(property);
        else if (!strcasecmp(propertyName, "X-APPLE-CALENDAR-COLOR"))
            appleColor = propertyText(property);
    }
    // NAME wins over X-WR-CALNAME, and the fallback ensures there is a title. The colour has no
    // fallback and may stay empty.
    info.title = name ? name : wrName ? wrName : std::optional<std::string>(fallbackTitle);
    info.color = color ? color : appleColor;
    return info;
}

// Whether the text nests components no deeper than deepestNesting. Lines are unfolded as the parser unfolds
// them, so a folded "BEGIN:" counts too.
bool shallowEnough(const std::string& contents)
{
    int depth = 0;
    std::string head; // the first characters of the current unfolded line
    // Judges the line collected in `head` once it is known to be complete, that is, when the next
    // unfolded line starts or the text ends. The first call sees an empty head and changes
    // nothing.
    auto finish = [&]() {
        // The depth stops at zero, so stray END: lines cannot build up a negative balance that
        // would hide later nesting. With deepestNesting at 16, the seventeenth open BEGIN: makes
        // the check fail.
        if (head.size() >= 6 && !strncasecmp(head.c_str(), "BEGIN:", 6))
            ++depth;
        else if (head.size() >= 4 && !strncasecmp(head.c_str(), "END:", 4))
            depth = std::max(0, depth - 1);
        head.clear();
        return depth <= deepestNesting;
    };
    std::size_t at = 0;
    while (at < contents.size()) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos)
            end = contents.size();
        std::string_view line(contents.data() + at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // A leading space or tab marks a folded line, and that one character is dropped. "BEG"
        // followed by " IN:VEVENT" thus collects "BEG" and then "IN:", which counts as "BEGIN:".
        bool continued = !line.empty() && (line.front() == ' ' || line.front() == '\t');
        if (continued) {
            line.remove_prefix(1);
        } else if (!finish()) {
            return false;
        }
        // Six characters are enough to recognise "BEGIN:", so long lines are not copied.
        if (head.size() < 6)
            head.append(line.substr(0, 6 - head.size()));
        at = end + 1;
    }
    // The last line has no successor to trigger its check, so it is judged here.
    return finish();
}

// The file's text: a regular file no larger than largestFile, opened without waiting so a pipe cannot
// stall the reader.
std::optional<std::string> readCalendarFile(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    // The checks use the open descriptor rather than the path, so they describe the very file that
    // is read below, even if the path is replaced meanwhile.
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<std::uintmax_t>(status.st_size) > largestFile)
        return std::nullopt;
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
        // The size is checked again because the file may have grown since fstat. At most one
        // buffer beyond the limit is held before giving up.
        if (contents.size() > largestFile)
            return std::nullopt;
    }
    return contents;
}

// The .ics files of the folder in name order, at most mostFiles; none when there is no folder.
std::vector<std::filesystem::path> calendarFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return files;
    for (const auto& entry : entries) {
        std::string extension = entry.path().extension().string();
        // Lower-casing lets "Work.ICS" count as well. Names that start with a dot are left out
        // below.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (extension != ".ics" || entry.path().filename().string().starts_with("."))
            continue;
        files.push_back(entry.path());
    }
    // A directory is listed in no particular order. Sorting before the cut makes each reading of
    // an unchanged folder keep the same files.
    std::sort(files.begin(), files.end());
    if (files.size() > mostFiles)
        files.resize(mostFiles);
    return files;
}

// One parsed file and its calendars (a file may hold several VCALENDARs, or bare components).
struct ParsedFile {
    std::filesystem::path path;
    // Owns the whole component tree. The pointers in `calendars` lead into it and must not be
    // freed or used after it is gone.
    GUniquePtr<icalcomponent> root;
    std::vector<icalcomponent*> calendars;
};

std::optional<ParsedFile> parse(const std::filesystem::path& path)
{
    auto contents = readCalendarFile(path);
    if (!contents || !shallowEnough(*contents))
        return std::nullopt;
    ParsedFile parsed { path, GUniquePtr<icalcomponent>(icalparser_parse_string(contents->c_str())), {} };
    if (!parsed.root)
        return std::nullopt;
    // libical wraps several top-level components in an XROOT. With a single one the root is that
    // component itself, perhaps a bare VEVENT, which forEachComponent handles.
    if (icalcomponent_isa(parsed.root.get()) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* calendar
             = icalcomponent_get_first_component(parsed.root.get(), ICAL_VCALENDAR_COMPONENT);
             calendar;
             calendar = icalcomponent_get_next_component(parsed.root.get(), ICAL_VCALENDAR_COMPONENT))
            parsed.calendars.push_back(calendar);
    } else {
        parsed.calendars.push_back(parsed.root.get());
    }
    return parsed;
}

// Visits the component itself if it is of the kind, otherwise its direct children of that kind.
// The position is kept inside `calendar`, so the visitor must not add, remove or walk that
// component's children.
template <typename Visit> void forEachComponent(icalcomponent* calendar, icalcomponent_kind kind, Visit visit)
{
    if (icalcomponent_isa(calendar) == kind) {
        visit(calendar);
        return;
    }
    for (icalcomponent* component = icalcomponent_get_first_component(calendar, kind); component;
         component = icalcomponent_get_next_component(calendar, kind))
        visit(component);
}

// A missing UID becomes an empty string, as a std::string cannot be built from null.
std::string uidOf(icalcomponent* component)
{
    const char* uid = icalcomponent_get_uid(component);
    return uid ? uid : "";
}

bool hasRecurrenceID(icalcomponent* component)
{
    return icalcomponent_get_first_property(component, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// Goes through the local calendar date rather than rounding to 86400 seconds, since local midnight
// is rarely a multiple of that. The result equals what momentOf gives for the same day, so the two
// can be compared directly.
std::optional<EventTime> startOfLocalDay(EventTime moment)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return std::nullopt;
    return localMoment(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
}

} // namespace

std::optional<EventTime> moment(const icaltimetype& time)
{
    return momentOf(time);
}

CalendarEvent eventValues(icalcomponent* event, const CalendarInfo& info)
{
    CalendarEvent value;
    value.id = uidOf(event);
    value.title = text(icalcomponent_get_summary(event));
    value.calendar = info.title;
    value.color = info.color;
    value.location = text(icalcomponent_get_location(event));
    value.notes = text(icalcomponent_get_description(event));
    if (icalproperty* url = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY))
        value.url = text(icalproperty_get_url(url));
    return value;
}

void markCompleted(icalcomponent* todo, EventStore::Completed completed)
{
    // Old values go in both directions: completing again must not leave two, and openReminder
    // takes any COMPLETED property as done, so reopening has to remove it.
    for (icalproperty_kind kind : { ICAL_COMPLETED_PROPERTY, ICAL_PERCENTCOMPLETE_PROPERTY }) {
        // Removal hands the property back to the caller, who must free it. Asking for the first
        // one again each time avoids stepping on from a removed property.
        while (icalproperty* old = icalcomponent_get_first_property(todo, kind)) {
            icalcomponent_remove_property(todo, old);
            icalproperty_free(old);
        }
    }
    if (completed == EventStore::Completed::Yes) {
        icalcomponent_set_status(todo, ICAL_STATUS_COMPLETED);
        // iCalendar requires COMPLETED to be in UTC, hence the explicit zone.
        icalcomponent_add_property(todo,
            icalproperty_new_completed(icaltime_current_time_with_zone(icaltimezone_get_utc_timezone())));
        icalcomponent_add_property(todo, icalproperty_new_percentcomplete(100));
    } else {
        icalcomponent_set_status(todo, ICAL_STATUS_NEEDSACTION);
    }
}

// Works in two stages: it gathers candidate starts from DTSTART, the rules and the RDATEs, then
// drops those outside the span, repeated, replaced or excluded. Results keep the order of
// gathering, which need not be the order of time.
std::vector<CalendarEvent> occurrences(icalcomponent* event, const CalendarInfo& info, EventTime from,
    EventTime to, const std::vector<EventTime>& overridden, std::size_t limit)
{
    std::vector<CalendarEvent> found;
    icaltimetype start = icalcomponent_get_dtstart(event);
    std::optional<EventTime> startMoment = momentOf(start);
    if (!startMoment || limit == 0)
        return found;
    // The length: to DTEND or by DURATION; a day for a day without either, nothing for a time.
    icaltimetype endTime = icalcomponent_get_dtend(event);
    // An end before the start is ignored like a missing one, so the length is never negative.
    std::optional<EventTime> endMoment = momentOf(endTime);
    EventTime::duration length {};
    if (endMoment && *endMoment >= *startMoment)
        length = *endMoment - *startMoment;
    else if (start.is_date)
        length = oneDay;
    // Rounding absorbs clock changes: a two-day event over a 23-hour day lasts 47 hours, or 1.96
    // days, and counts as 2.
    int lengthDays = static_cast<int>(std::lround(std::chrono::duration<double>(length).count() / 86400.0));

    std::vector<icaltimetype> starts;
    bool recurs = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
    // Both ends are open to neighbours. For a span from 10:00 to 12:00, an event from 9:30 to
    // 10:30 is in, while one that ends at 10:00 or starts at 12:00 is out.
    auto inSpan = [&](EventTime occurrence) { return occurrence < to && occurrence + length > from; };
    if (!recurs) {
        starts.push_back(start);
    } else {
        starts.push_back(start); // the start is always an occurrence, whether the rule gives it or not
        for (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); rule;
             rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
            GUniquePtr<icalrecur_iterator> iterator(icalrecur_iterator_new(recurrence, start));
            if (!iterator)
                continue;
            // Rules without a count may start at the span, less the event's length and a day for the
            // zones, rather than step through the years before it.
            EventTime skipTo = from - length - oneDay;
            // A rule with a COUNT must be stepped from its beginning, because the occurrences
            // before the span use up part of the count. Without one, a two-hour event and a span
            // from 10 June 00:00 skip to 8 June 22:00.
            if (recurrence.count == 0 && skipTo > *startMoment)
                icalrecur_iterator_set_start(iterator.get(), timeLike(skipTo, start));
            // The list is shared by all rules and already holds the start. Twice the limit leaves
            // some room for candidates that are dropped later: a limit of 5 allows 11 starts.
            for (std::size_t step = 0; step < mostRuleSteps && starts.size() < limit * 2 + 1; ++step) {
                icaltimetype next = icalrecur_iterator_next(iterator.get());
                std::optional<EventTime> nextMoment = momentOf(next);
                // The iterator ends with a null time, which has no moment. Its times ascend, so
                // the first one at or past `to` ends the rule too.
                if (!nextMoment || *nextMoment >= to)
                    break;
                if (inSpan(*nextMoment))
                    starts.push_back(next);
            }
        }
        for (icalproperty* date = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); date;
             date = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            // An RDATE holds either a time or a period; for a period the time is null and the
            // period's start is used. The span is checked later, with the other starts.
            icaldatetimeperiodtype value = icalproperty_get_rdate(date);
            starts.push_back(icaltime_is_null_time(value.time) ? value.period.start : value.time);
        }
    }
    // Excluded dates: a time excludes that moment, a day every occurrence on that day.
    std::vector<EventTime> excludedMoments = overridden;
    std::vector<EventTime> excludedDays;
    for (icalproperty* exclusion = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); exclusion;
         exclusion = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        icaltimetype excluded = icalproperty_get_exdate(exclusion);
        if (auto excludedMoment = momentOf(excluded))
            (excluded.is_date ? excludedDays : excludedMoments).push_back(*excludedMoment);
    }

    std::vector<EventTime> seen;
    for (const icaltimetype& occurrence : starts) {
        std::optional<EventTime> occurrenceStart = momentOf(occurrence);
        if (!occurrenceStart || !inSpan(*occurrenceStart))
            continue;
        // A rule usually gives DTSTART as well, and an RDATE may repeat a rule's date. Moments are
        // compared, so the same instant written in two zones counts once.
        if (std::find(seen.begin(), seen.end(), *occurrenceStart) != seen.end())
            continue;
        seen.push_back(*occurrenceStart);
        if (std::find(excludedMoments.begin(), excludedMoments.end(), *occurrenceStart)
            != excludedMoments.end())
            continue;
        // An EXDATE that is a day was stored as local midnight, so an occurrence at 15:00 is
        // matched through the midnight of its own day.
        auto day = startOfLocalDay(*occurrenceStart);
        if (day && std::find(excludedDays.begin(), excludedDays.end(), *day) != excludedDays.end())
            continue;
        CalendarEvent value = eventValues(event, info);
        value.start = *occurrenceStart;
        value.allDay = start.is_date;
        if (start.is_date) {
            // Adds calendar days so that the end falls on local midnight across clock changes.
            // From 30 January, 3 days give day 33, which normalises to 2 February. If the end has
            // no moment, for instance past the year 2200, the plain length is used.
            icaltimetype endDay = occurrence;
            endDay.day += lengthDays;
            endDay = icaltime_normalize(endDay);
            value.end = momentOf(endDay).value_or(*occurrenceStart + length);
        } else {
            value.end = *occurrenceStart + length;
        }
        found.push_back(std::move(value));
        if (found.size() >= limit)
            break;
    }
    return found;
}

std::optional<Reminder> openReminder(icalcomponent* todo, const CalendarInfo& info)
{
    icalproperty_status status = icalcomponent_get_status(todo);
    // A COMPLETED property closes the reminder even when the status is missing or says otherwise.
    if (status == ICAL_STATUS_COMPLETED || status == ICAL_STATUS_CANCELLED
        || icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY))
        return std::nullopt;
    Reminder reminder;
    reminder.id = uidOf(todo);
    reminder.title = text(icalcomponent_get_summary(todo));
    // libical can also derive a due time from a start and a duration, so the property is looked
    // for first and only an explicit DUE counts.
    if (icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY)) {
        icaltimetype due = icalcomponent_get_due(todo);
        if (auto dueMoment = momentOf(due))
            reminder.due = ReminderDue { *dueMoment, !due.is_date };
    }
    if (icalproperty* priority = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY)) {
        int value = icalproperty_get_priority(priority);
        // iCalendar priorities run from 0 to 9, where 0 means undefined; values outside become 0.
        reminder.priority = value >= 0 && value <= 9 ? value : 0;
    }
    if (icalproperty* created = icalcomponent_get_first_property(todo, ICAL_CREATED_PROPERTY))
        reminder.created = momentOf(icalproperty_get_created(created));
    reminder.list = info.title;
    reminder.color = info.color;
    return reminder;
}

// Each calendar is walked twice, because a replacement may stand before or after the recurring
// event it belongs to. A missing folder gives an empty list, not a failure.
Result<std::vector<CalendarEvent>> folderEvents(
    const std::filesystem::path& folder, EventTime from, EventTime to)
{
    std::vector<CalendarEvent> events;
    for (const auto& path : calendarFiles(folder)) {
        auto parsed = parse(path);
        if (!parsed)
            continue;
        for (icalcomponent* calendar : parsed->calendars) {
            // A calendar without a name is titled after its file: "Work.ics" gives "Work".
            CalendarInfo info = calendarInfo(calendar, path.stem().string());
            // The occurrences that components with a RECURRENCE-ID replace, by event.
            std::map<std::string, std::vector<EventTime>> overridden;
            forEachComponent(calendar, ICAL_VEVENT_COMPONENT, [&](icalcomponent* event) {
                if (!hasRecurrenceID(event))
                    return;
                if (auto replaced = momentOf(icalcomponent_get_recurrenceid(event)))
                    overridden[uidOf(event)].push_back(*replaced);
            });
            forEachComponent(calendar, ICAL_VEVENT_COMPONENT, [&](icalcomponent* event) {
                // A cancelled replacement adds nothing here, but the first pass has recorded the
                // occurrence it replaces, so that one disappears. The size check also keeps the
                // subtraction below from wrapping around.
                if (events.size() >= mostOccurrences
                    || icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED)
                    return;
                static const std::vector<EventTime> none;
                // A replacement is not checked against the replaced starts. If only its title
                // differs, it starts at the very moment it replaces and would otherwise remove
                // itself. `none` is static so that the reference has something lasting to bind to.
                const auto& replaced = hasRecurrenceID(event) ? none : overridden[uidOf(event)];
                auto found = occurrences(event, info, from, to, replaced, mostOccurrences - events.size());
                std::move(found.begin(), found.end(), std::back_inserter(events));
            });
        }
    }
    return events;
}

// The cap counts the reminders kept, so completed and cancelled ones do not use it up.
Result<std::vector<Reminder>> folderOpenReminders(const std::filesystem::path& folder)
{
    std::vector<Reminder> reminders;
    for (const auto& path : calendarFiles(folder)) {
        auto parsed = parse(path);
        if (!parsed)
            continue;
        for (icalcomponent* calendar : parsed->calendars) {
            CalendarInfo info = calendarInfo(calendar, path.stem().string());
            forEachComponent(calendar, ICAL_VTODO_COMPONENT, [&](icalcomponent* todo) {
                if (reminders.size() >= mostOccurrences)
                    return;
                if (auto reminder = openReminder(todo, info))
                    reminders.push_back(std::move(*reminder));
            });
        }
    }
    return reminders;
}

// Looks through the files in the order the reading uses and changes the first VTODO with this UID,
// then stops; later files with the same UID stay as they are.
Result<void, EventStore::CompleteError> setCompleted(
    const std::filesystem::path& folder, const std::string& id, EventStore::Completed completed)
{
    using Error = EventStore::CompleteError;
    for (const auto& path : calendarFiles(folder)) {
        auto parsed = parse(path);
        if (!parsed)
            continue;
        for (icalcomponent* calendar : parsed->calendars) {
            icalcomponent* found = nullptr;
            forEachComponent(calendar, ICAL_VTODO_COMPONENT, [&](icalcomponent* todo) {
                // The walk cannot be ended early, so `!found` keeps the first match.
                if (!found && uidOf(todo) == id)
                    found = todo;
            });
            if (!found)
                continue;
            // The change is made in the parsed tree, and the whole root is written back, so the
            // file's other calendars and components are kept.
            markCompleted(found, completed);
            // The ring buffer's text belongs to libical; it is copied at once.
            std::string contents = icalcomponent_as_ical_string(parsed->root.get());
            if (Status saved = writeFileAtomically(path, contents); !saved)
                return failure(Error { EventStore::CompleteFailure::Failed, saved.error() });
            return {};
        }
    }
    // Reached when no readable file holds a VTODO with this identifier, which includes a missing
    // folder and an identifier that belongs to an event.
    return failure(Error { EventStore::CompleteFailure::NotAReminder, {} });
}

} // namespace zembrio::Ics
