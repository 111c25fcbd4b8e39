// The .ics folder store: recurrence rules read around the span, time zones, hostile files that are skipped
// without holding up the rest, and the folder's changes reported while anyone listens.
#include "Platform/Linux/IcsFolderEventStore.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zembrio {
namespace {

using namespace std::chrono_literals;

// timegm reads the fields as UTC whatever zone the machine is in, so the expected instants are the
// same everywhere. A std::tm counts years from 1900 and months from 0: utc(2026, 3, 10) fills in
// 126, 2 and 10.
EventTime utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    std::tm time {};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    return std::chrono::system_clock::from_time_t(timegm(&time));
}

// The components must end in a line break of their own, as END:VCALENDAR is put straight behind
// them. An empty string gives a calendar without events.
std::string calendar(const std::string& components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zembrio tests//EN\r\n" + components
        + "END:VCALENDAR\r\n";
}

// The store comes last because its initializer uses the queue, the work queue and the folder; it
// is also destroyed before them.
struct StoreSetUp {
    std::vector<CalendarEvent> events(EventTime from, EventTime to)
    {
        std::optional<Result<std::vector<CalendarEvent>>> answer;
        store.events(from, to, [&](Result<std::vector<CalendarEvent>> found) { answer = std::move(found); });
        // The order counts: the work reads the folder, and its answer reaches the callback through
        // the main queue.
        work->runPending();
        queue.runPending();
        EXPECT_TRUE(answer && answer->ok());
        // A missing or failed answer has already failed the check above; the empty list lets the
        // test go on without reading a value that is not there.
        return answer && answer->ok() ? answer->value() : std::vector<CalendarEvent> {};
    }

    testing::TemporaryFolder folder;
    VirtualMainQueue queue;
    std::shared_ptr<InlineWorkQueue> work { std::make_shared<InlineWorkQueue>() };
    IcsFolderEventStore store { queue, work, folder.path() };
};

TEST(IcsFolderEventStore, RulesAreReadAroundTheSpanWithCountsAndZones)
{
    StoreSetUp setUp;
    // The daily rule starts 26 years before the span and must still reach it, while the counted
    // one ends on 3 January 2000.
    testing::writeText(setUp.folder.path() / "rules.ics",
        calendar("BEGIN:VEVENT\r\nUID:daily\r\nDTSTART:20000101T090000Z\r\nDTEND:20000101T100000Z\r\n"
                 "RRULE:FREQ=DAILY\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:counted\r\nDTSTART:20000101T090000Z\r\nDURATION:PT1H\r\n"
                 "RRULE:FREQ=DAILY;COUNT=3\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:berlin\r\nDTSTART;TZID=Europe/Berlin:20260310T100000\r\n"
                 "DTEND;TZID=Europe/Berlin:20260310T110000\r\nEND:VEVENT\r\n"
                 "BEGIN:VEVENT\r\nUID:cancelled\r\nSTATUS:CANCELLED\r\nDTSTART:20260310T090000Z\r\n"
                 "END:VEVENT\r\n"));
    auto events = setUp.events(utc(2026, 3, 10), utc(2026, 3, 13));
    std::map<std::string, std::vector<EventTime>> byID;
    for (const auto& event : events)
        byID[event.id].push_back(event.start);
    for (auto& [id, starts] : byID)
        std::sort(starts.begin(), starts.end());
    // The span stops at midnight on the 13th, so the 09:00 occurrence of that day is left out.
    EXPECT_EQ(byID["daily"],
        (std::vector<EventTime> { utc(2026, 3, 10, 9), utc(2026, 3, 11, 9), utc(2026, 3, 12, 9) }));
    // count() looks without adding; the brackets would insert an empty entry for a missing id.
    EXPECT_EQ(byID.count("counted"), 0u);
    // Berlin is still on winter time on 10 March, one hour ahead of UTC, so 10:00 there is 09:00
    // here.
    EXPECT_EQ(byID["berlin"], std::vector<EventTime> { utc(2026, 3, 10, 9) });
    EXPECT_EQ(byID.count("cancelled"), 0u);
    // An occurrence that began before the span and still runs in it is in it.
    std::vector<std::string> running;
    for (const auto& event : setUp.events(utc(2026, 3, 10, 9, 30), utc(2026, 3, 10, 9, 45)))
        running.push_back(event.id);
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running, (std::vector<std::string> { "berlin", "daily" }));
}

// Every hostile file is skipped and the good one still read: nesting deeper than the parser should free
// recursively (folded to hide its BEGIN lines), a file above the size bound, a pipe that nobody writes, text
// that is no calendar, and a rule that would step every second for ever.
TEST(IcsFolderEventStore, HostileFilesAreSkipped)
{
    StoreSetUp setUp;
    const auto& folder = setUp.folder.path();
    std::string deep;
    // A line break followed by a space is taken out when lines are unfolded, so each turn adds one
    // BEGIN:X-DEEP, and none of them is closed.
    for (int i = 0; i < 10000; ++i)
        deep += "BEG\r\n IN:X-DEEP\r\n";
    testing::writeText(folder / "a-deep.ics", calendar(deep));
    testing::writeText(folder / "b-huge.ics", calendar(std::string(9 * 1024 * 1024, 'x')));
    // A plain open of a pipe for reading blocks until someone opens it for writing, which would
    // hang the test here.
    ASSERT_EQ(::mkfifo((folder / "c-pipe.ics").c_str(), 0600), 0);
    testing::writeText(folder / "d-garbage.ics", "\x01\x02 not a calendar {{{");
    // 999999999 seconds are about 31.7 years, so the rule ends in 1931, long before the span;
    // learning that by stepping takes nearly a billion steps.
    testing::writeText(folder / "e-seconds.ics",
        calendar("BEGIN:VEVENT\r\nUID:seconds\r\nDTSTART:19000101T000000Z\r\nRRULE:FREQ=SECONDLY;COUNT="
                 "999999999\r\n"
                 "END:VEVENT\r\n"));
    testing::writeText(folder / "f-far.ics",
        calendar("BEGIN:VEVENT\r\nUID:far\r\nDTSTART:99991231T000000Z\r\nEND:VEVENT\r\n"));
    testing::writeText(folder / "z-good.ics",
        calendar("BEGIN:VEVENT\r\nUID:good\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nEND:"
                 "VEVENT\r\n"));
    // The prefixes put the good file last by name, so a reader going in that order meets the
    // hostile ones first.
    auto events = setUp.events(utc(2026, 3, 10), utc(2026, 3, 11));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, "good");
    EXPECT_EQ(events[0].calendar, "z-good");
}

TEST(IcsFolderEventStore, NoFolderIsNoEvents)
{
    VirtualMainQueue queue;
    auto work = std::make_shared<InlineWorkQueue>();
    IcsFolderEventStore store(queue, work, "/nonexistent/zembrio-calendars");
    std::optional<std::size_t> count;
    // 99 stands for a failed result, which must not pass for the expected 0.
    store.events(utc(2026, 1, 1), utc(2027, 1, 1),
        [&](Result<std::vector<CalendarEvent>> found) { count = found ? found.value().size() : 99; });
    EXPECT_FALSE(count) << "answers only on the main loop";
    work->runPending();
    queue.runPending();
    EXPECT_EQ(count, 0u);
}

TEST(IcsFolderEventStore, ReportsTheFoldersChangesWhileObserved)
{
    testing::TemporaryFolder folder;
    GLibMainQueue queue;
    auto work = std::make_shared<InlineWorkQueue>();
    IcsFolderEventStore store(queue, work, folder.path());
    int changes = 0;
    auto connection = store.changed.connect([&] { ++changes; });
    testing::writeText(folder.path() / "new.ics", calendar(""));
    // One written file may be reported more than once, as created and then as changed, so the
    // count is a lower bound.
    testing::runUntil([&] { return changes >= 1; });

    connection.reset();
    int before = changes;
    testing::writeText(folder.path() / "other.ics", calendar(""));
    // Stops at the first turn that dispatches nothing, and after 20 turns at the latest.
    for (int i = 0; i < 20 && g_main_context_iteration(nullptr, FALSE); ++i) { }
    EXPECT_EQ(changes, before);
}

} // namespace
} // namespace zembrio
