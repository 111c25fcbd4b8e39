// CalendarProvider: the access states of the consent layer, the week's events of a real .ics folder
// (all-day, recurring, moved and left-out occurrences, meeting links), and the payload's rules over a store
// the test fills.
#include "System/CalendarProvider.h"

#include "CalendarFixtures.h"
#include "Platform/Linux/IcsFolderEventStore.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeEventStore.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

struct CalendarSetUp {
    CalendarSetUp() { queue.setWallNow(seconds(fixtureNow())); }

    Json sample()
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        queue.runPending();
        return payload;
    }

    SystemProvider::ActionResult perform(const std::string& action)
    {
        std::optional<SystemProvider::ActionResult> result;
        provider.perform(
            action, Json::object(), {}, [&](SystemProvider::ActionResult r) { result = std::move(r); });
        queue.runPending();
        consent.deliver();
        queue.runPending();
        EXPECT_TRUE(result.has_value());
        return result.value_or(failure(SystemError::failed("no answer")));
    }

    VirtualMainQueue queue;
    FakeConsent consent;
    FakeEventStore store { queue };
    CalendarProvider provider { queue, store, consent };
};

CalendarEvent event(std::string id, EventTime start, EventTime end)
{
    CalendarEvent value;
    value.id = std::move(id);
    value.title = value.id;
    value.start = start;
    value.end = end;
    value.calendar = "Home";
    value.color = "#00ff00";
    return value;
}

std::vector<std::string> ids(const Json& payload)
{
    std::vector<std::string> result;
    for (const Json& event : payload["events"])
        result.push_back(event["id"]);
    return result;
}

} // namespace

TEST(CalendarProvider, AccessIsTheUsersAnswerAndNothingIsReadWithoutIt)
{
    CalendarSetUp setUp;
    setUp.store.storedEvents = { event("a", fixtureNow(), fixtureNow() + std::chrono::hours(1)) };
    EXPECT_EQ(setUp.sample(), Json::parse(R"({"access": "notDetermined", "events": []})"));

    setUp.consent.answer = ConsentState::Denied;
    EXPECT_EQ(setUp.perform("requestAccess").value(), Json(false));
    EXPECT_EQ(setUp.sample(), Json::parse(R"({"access": "denied", "events": []})"));
    EXPECT_TRUE(setUp.store.spans.empty());
    ASSERT_EQ(setUp.consent.questions.size(), 1u);
    EXPECT_EQ(setUp.consent.questions[0].source, ConsentSource::Calendar);

    setUp.consent.reset(ConsentSource::Calendar);
    setUp.consent.answer = ConsentState::Granted;
    EXPECT_EQ(setUp.perform("requestAccess").value(), Json(true));
    Json granted = setUp.sample();
    EXPECT_EQ(granted["access"], "granted");
    EXPECT_EQ(ids(granted), std::vector<std::string> { "a" });
}

TEST(CalendarProvider, UnknownActionsFail)
{
    CalendarSetUp setUp;
    auto result = setUp.perform("complete");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SystemError::unknownAction("calendar", "complete"));
}

TEST(CalendarProvider, ReadsTodayAndTheNextSevenDays)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    setUp.sample();
    ASSERT_EQ(setUp.store.spans.size(), 1u);
    EXPECT_EQ(setUp.store.spans[0].from, localTime(2026, 3, 10));
    EXPECT_EQ(setUp.store.spans[0].to, localTime(2026, 3, 18));
}

TEST(CalendarProvider, KeepsWhatHasNotEndedAndTodaysAllDayEventsEarliestFirst)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    auto now = fixtureNow();
    auto ended = event("ended", localTime(2026, 3, 10, 8), localTime(2026, 3, 10, 9));
    auto allDay = event("allDay", localTime(2026, 3, 10), localTime(2026, 3, 10, 11));
    allDay.allDay = true; // ends before now, but is today's
    auto endsNow = event("endsNow", localTime(2026, 3, 10, 11), now);
    auto later = event("later", localTime(2026, 3, 12, 9), localTime(2026, 3, 12, 10));
    auto running = event("running", localTime(2026, 3, 10, 11), localTime(2026, 3, 10, 13));
    auto sameStart = event("sameStart", localTime(2026, 3, 10, 11), localTime(2026, 3, 10, 14));
    setUp.store.storedEvents = { later, ended, running, allDay, endsNow, sameStart };
    EXPECT_EQ(ids(setUp.sample()), (std::vector<std::string> { "allDay", "running", "sameStart", "later" }));
}

TEST(CalendarProvider, ListsTheSixtyEarliest)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    for (int i = 60; i >= 0; --i) {
        auto start = fixtureNow() + std::chrono::minutes(i);
        setUp.store.storedEvents.push_back(event(std::to_string(i), start, start + std::chrono::hours(1)));
    }
    auto listed = ids(setUp.sample());
    ASSERT_EQ(listed.size(), 60u);
    EXPECT_EQ(listed.front(), "0");
    EXPECT_EQ(listed.back(), "59");
}

TEST(CalendarProvider, AnEventWithoutTitleOrCalendar)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    auto untitled = event("untitled", fixtureNow(), fixtureNow() + std::chrono::hours(1));
    untitled.title.reset();
    untitled.calendar.reset();
    auto emptyTitle = event("empty", fixtureNow(), fixtureNow() + std::chrono::hours(2));
    emptyTitle.title = "";
    setUp.store.storedEvents = { untitled, emptyTitle };
    Json events = setUp.sample()["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["title"], "Untitled");
    EXPECT_EQ(events[0]["calendar"], "");
    EXPECT_EQ(events[0]["color"], nullptr);
    EXPECT_EQ(events[1]["title"], "");
    EXPECT_EQ(events[1]["color"], "#00ff00");
}

TEST(CalendarProvider, AStoreThatFailsGivesNoEvents)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    setUp.store.failure = "The calendar service is not running.";
    LogCapture log;
    EXPECT_EQ(setUp.sample(), Json::parse(R"({"access": "granted", "events": []})"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CalendarProvider, AStoreChangeSamplesTheRunningSourceUntilItStops)
{
    CalendarSetUp setUp;
    int refreshes = 0;
    setUp.provider.start({ [](Json) {}, [&] { ++refreshes; } });
    setUp.store.changed.emit();
    EXPECT_EQ(refreshes, 1);
    setUp.provider.stop();
    setUp.store.changed.emit();
    EXPECT_EQ(refreshes, 1);
    setUp.provider.stop();
    EXPECT_FALSE(setUp.store.changed.hasObservers());
}

// The fixture folder read through libical: all-day today, a timed event that ended this morning, a weekly
// event with one occurrence moved and one excluded, and meeting links in angle brackets, in notes behind a
// fake one, and in a location.
TEST(CalendarProvider, TheWeekOfAnIcsFolder)
{
    TemporaryFolder folder;
    writeCalendars(folder.path());
    VirtualMainQueue queue;
    queue.setWallNow(seconds(fixtureNow()));
    auto work = std::make_shared<InlineWorkQueue>();
    IcsFolderEventStore store(queue, work, folder.path());
    FakeConsent consent;
    consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    CalendarProvider provider(queue, store, consent);

    Json payload;
    provider.sample([&](Json value) { payload = std::move(value); });
    work->runPending();
    queue.runPending();

    auto at = [](int day, int hour, int minute = 0) {
        return milliseconds(localTime(2026, 3, day, hour, minute));
    };
    double dentist = milliseconds(std::chrono::system_clock::from_time_t(1773734400)); // 2026-03-17 08:00 UTC
    Json expected = Json::array({
        { { "id", "holiday" }, { "title", "Holiday" }, { "start", at(10, 0) }, { "end", at(11, 0) },
            { "allDay", true }, { "calendar", "Work" }, { "color", "#ff8000" }, { "location", nullptr },
            { "meetingUrl", nullptr } },
        { { "id", "standup" }, { "title", "Standup (moved)" }, { "start", at(11, 14) },
            { "end", at(11, 14, 15) }, { "allDay", false }, { "calendar", "Work" }, { "color", "#ff8000" },
            { "location", nullptr }, { "meetingUrl", nullptr } },
        { { "id", "review" }, { "title", "Untitled" }, { "start", at(12, 15) }, { "end", at(12, 16) },
            { "allDay", false }, { "calendar", "Work" }, { "color", "#ff8000" }, { "location", nullptr },
            { "meetingUrl", "https://meet.google.com/abc-defg-hij" } },
        { { "id", "standup" }, { "title", "Standup" }, { "start", at(13, 9, 30) }, { "end", at(13, 9, 45) },
            { "allDay", false }, { "calendar", "Work" }, { "color", "#ff8000" }, { "location", "Room 4" },
            { "meetingUrl", "https://acme.zoom.us/j/123456?pwd=abc" } },
        { { "id", "dentist" }, { "title", "Dentist" }, { "start", dentist },
            { "end", dentist + 30 * 60 * 1000 }, { "allDay", false }, { "calendar", "Personal" },
            { "color", nullptr }, { "location", "https://teams.microsoft.com/l/meetup-join/19%3ameeting" },
            { "meetingUrl", "https://teams.microsoft.com/l/meetup-join/19%3ameeting" } },
    });
    EXPECT_EQ(payload["access"], "granted");
    EXPECT_EQ(payload["events"], expected) << payload["events"].dump(1);
}
