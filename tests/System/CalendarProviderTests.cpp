// CalendarProvider: the access states of the consent layer, the week's events of a real .ics folder
// (all-day, recurring, moved and left-out occurrences, meeting links), the payload's rules over a store the
// test fills, and both sources over a real Evolution Data Server.
#include "System/CalendarProvider.h"

#include "CalendarFixtures.h"
#include "Platform/Linux/EdsEventStore.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/IcsFolderEventStore.h"
#include "Platform/SerialWorkQueue.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeEventStore.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "PrivateBus.h"
#include "System/RemindersProvider.h"

#include <gtest/gtest.h>
#include <libecal/libecal.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Drives CalendarProvider by hand: a test sets the consent, fills a store, asks for a sample and
// compares the JSON payload that comes back. CalendarSetUp joins the provider to a fake store and
// fake consent over one virtual main queue, whose wall clock stands at the fixture's noon, and its
// helpers run that queue until the answer is in. The folder test puts a real .ics store in the
// fake's place, so a reading passes through a work queue before the main queue delivers it. The
// data server test uses the real clock and real queues, so it waits for answers instead of
// draining queues.
struct CalendarSetUp {
    CalendarSetUp() { queue.setWallNow(seconds(fixtureNow())); }

    // The callback writes to a local, so the queue has to run before the return; without an answer
    // the payload stays null and the comparison in the test fails.
    Json sample()
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        queue.runPending();
        return payload;
    }

    // Consent is answered between two runs of the queue: the first lets the action reach its
    // question, deliver() hands over the answer, and the second brings the result back. An action
    // that asks nothing passes through the same steps.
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

    // The order of these members matters: the store is built on the queue, and the provider on all
    // three, so the provider must be declared last and is destroyed first.
    VirtualMainQueue queue;
    FakeConsent consent;
    FakeEventStore store { queue };
    CalendarProvider provider { queue, store, consent };
};

// The title repeats the id, and the calendar and colour are filled in, so a test changes just the
// field it is about.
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

// Keeps the payload's order, so one comparison checks both which events were kept and how they
// were sorted. The payload must have an "events" list.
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
    // An event is in the store from the start, so an empty list below comes from the missing
    // consent and not from an empty store.
    setUp.store.storedEvents = { event("a", fixtureNow(), fixtureNow() + std::chrono::hours(1)) };
    EXPECT_EQ(setUp.sample(), Json::parse(R"({"access": "notDetermined", "events": []})"));

    setUp.consent.answer = ConsentState::Denied;
    // A refusal is a successful action whose value is false, not an error.
    EXPECT_EQ(setUp.perform("requestAccess").value(), Json(false));
    EXPECT_EQ(setUp.sample(), Json::parse(R"({"access": "denied", "events": []})"));
    // The store notes the span of each read; none after two samples shows that the provider held
    // back the query itself instead of hiding its result.
    EXPECT_TRUE(setUp.store.spans.empty());
    // Two samples and one request have run by now, so a single question means that sampling does
    // not ask the user.
    ASSERT_EQ(setUp.consent.questions.size(), 1u);
    EXPECT_EQ(setUp.consent.questions[0].source, ConsentSource::Calendar);

    // Forgets the refusal, so that the next request puts the question again and can get the other
    // answer.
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
    // "complete" is an action of the reminders source; here it must come back as an error that
    // names this source and the action.
    auto result = setUp.perform("complete");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SystemError::unknownAction("calendar", "complete"));
}

TEST(CalendarProvider, ReadsTodayAndTheNextSevenDays)
{
    CalendarSetUp setUp;
    // Sets the stored answer directly, which skips the request that the access test goes through.
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    setUp.sample();
    ASSERT_EQ(setUp.store.spans.size(), 1u);
    // The span starts at midnight, not at the current noon, so that today's all-day events fall
    // inside it. It ends at midnight on the 18th: the 10th plus the seven days from the 11th to
    // the 17th.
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
    // Ends exactly at noon, the current time, and is dropped: an event has to end after now to be
    // kept.
    auto endsNow = event("endsNow", localTime(2026, 3, 10, 11), now);
    auto later = event("later", localTime(2026, 3, 12, 9), localTime(2026, 3, 12, 10));
    auto running = event("running", localTime(2026, 3, 10, 11), localTime(2026, 3, 10, 13));
    // Starts together with "running" but ends an hour later, and is expected behind it.
    auto sameStart = event("sameStart", localTime(2026, 3, 10, 11), localTime(2026, 3, 10, 14));
    // Stored out of order, with the latest event first, so the expected order can't come from the
    // store.
    setUp.store.storedEvents = { later, ended, running, allDay, endsNow, sameStart };
    EXPECT_EQ(ids(setUp.sample()), (std::vector<std::string> { "allDay", "running", "sameStart", "later" }));
}

TEST(CalendarProvider, ListsTheSixtyEarliest)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    // Makes 61 events, latest first, one a minute from now on and each an hour long, so none has
    // ended. Cutting the list to 60 before sorting it would lose "0", the earliest; sorting first
    // drops "60".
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
    // A missing title becomes "Untitled", while an empty one is kept as it is: the payload tells
    // absent from empty.
    untitled.title.reset();
    untitled.calendar.reset();
    // Both events start now; this one ends an hour later and is stored second, so the indexes
    // below are settled.
    auto emptyTitle = event("empty", fixtureNow(), fixtureNow() + std::chrono::hours(2));
    emptyTitle.title = "";
    setUp.store.storedEvents = { untitled, emptyTitle };
    Json events = setUp.sample()["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["title"], "Untitled");
    EXPECT_EQ(events[0]["calendar"], "");
    // The event still has the colour that event() gave it, but without a calendar the payload
    // leaves the colour null.
    EXPECT_EQ(events[0]["color"], nullptr);
    EXPECT_EQ(events[1]["title"], "");
    EXPECT_EQ(events[1]["color"], "#00ff00");
}

TEST(CalendarProvider, AStoreThatFailsGivesNoEvents)
{
    CalendarSetUp setUp;
    setUp.consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    // A failed read must not look like missing consent: access stays "granted", the list is empty,
    // and the failure leaves one line in the log.
    setUp.store.failure = "The calendar service is not running.";
    LogCapture log;
    EXPECT_EQ(setUp.sample(), Json::parse(R"({"access": "granted", "events": []})"));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CalendarProvider, AStoreChangeSamplesTheRunningSourceUntilItStops)
{
    CalendarSetUp setUp;
    int refreshes = 0;
    // The second function of the context is the request for a new sample; it is counted here, and
    // no sample is taken.
    setUp.provider.start({ [](Json) {}, [&] { ++refreshes; } });
    setUp.store.changed.emit();
    EXPECT_EQ(refreshes, 1);
    setUp.provider.stop();
    setUp.store.changed.emit();
    EXPECT_EQ(refreshes, 1);
    // A second stop must be harmless, and the provider must leave no observer behind on a store
    // that outlives it.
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
    // The store reads the folder on this queue, which runs when the test says so.
    auto work = std::make_shared<InlineWorkQueue>();
    IcsFolderEventStore store(queue, work, folder.path());
    FakeConsent consent;
    consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    CalendarProvider provider(queue, store, consent);

    Json payload;
    provider.sample([&](Json value) { payload = std::move(value); });
    // The order is needed: the reading runs first and posts its answer, which the main queue then
    // delivers. The other way round the payload would still be null.
    work->runPending();
    queue.runPending();

    // For events written without a zone, which are read as local time; the expected values then
    // hold in whatever zone the test runs.
    auto at = [](int day, int hour, int minute = 0) {
        return milliseconds(localTime(2026, 3, day, hour, minute));
    };
    // This event's times end in Z, so its start is a fixed moment and is given as epoch seconds
    // instead of a local time.
    double dentist = milliseconds(std::chrono::system_clock::from_time_t(1773734400)); // 2026-03-17 08:00 UTC
    // Breakfast ended at 9:00 and is missing. The standup falls on Wednesday the 11th, moved from
    // 9:30 to 14:00, and on Friday the 13th; Monday the 16th is excluded and the 18th is past the
    // span. The moved occurrence has its own fields and does not inherit the series' room or link.
    // The review's end comes from its one-hour duration, and its wiki URL is not taken for a
    // meeting. Colours come out in lower case, and the tasks in errands.ics are not events.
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

// Under a private session bus of the data server (tests/System/with-data-server.sh): an event and a task
// made through libecal in the built-in calendar and task list appear in the payloads, a new event is
// reported while the store is observed, and completing the task saves it in the data server.
TEST(CalendarDataServer, WhatLibecalMakesAppearsInThePayloads)
{
    // The test writes to the session's built-in calendar and task list, so it stops here unless
    // the private session is announced.
    if (!std::getenv("ZEMBRIO_DATA_SERVER_SESSION"))
        GTEST_SKIP() << "runs under with-data-server.sh";
    GUniqueOutPtr<GError> error;
    auto registry = GObjectPtr<ESourceRegistry>::adopt(e_source_registry_new_sync(nullptr, error.out()));
    ASSERT_TRUE(registry) << (error ? error->message : "");
    // Adopts the new reference that the registry's ref functions return. It waits up to a second
    // for the backend to connect. A lambda that returns a value can't use ASSERT, so a failure is
    // noted here and stops the test below.
    auto connect = [&](ESource* source, ECalClientSourceType type) {
        auto held = GObjectPtr<ESource>::adopt(source);
        auto client = GObjectPtr<ECalClient>::adopt(
            E_CAL_CLIENT(e_cal_client_connect_sync(held.get(), type, 1, nullptr, error.out())));
        EXPECT_TRUE(client) << (error ? error->message : "");
        return client;
    };
    auto calendar
        = connect(e_source_registry_ref_builtin_calendar(registry.get()), E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    auto tasks
        = connect(e_source_registry_ref_builtin_task_list(registry.get()), E_CAL_CLIENT_SOURCE_TYPE_TASKS);
    ASSERT_TRUE(calendar && tasks);

    // The real clock counts here, so the times are set relative to now: one that starts in an hour
    // is inside the span and has not ended.
    auto now = std::chrono::system_clock::now();
    // The call is synchronous: when it returns, the server has accepted the component or an error
    // is reported.
    auto create = [&](ECalClient* client, const std::string& text) {
        auto component = GObjectPtr<ICalComponent>::adopt(i_cal_component_new_from_string(text.c_str()));
        EXPECT_TRUE(component);
        GUniqueOutPtr<char> uid;
        EXPECT_TRUE(e_cal_client_create_object_sync(
            client, component.get(), E_CAL_OPERATION_FLAG_NONE, uid.out(), nullptr, error.out()))
            << (error ? error->message : "");
    };
    // Writes the UTC form of iCalendar, such as 20260317T080000Z; the text does not depend on the
    // machine's zone.
    auto utcText = [](EventTime time) {
        std::time_t seconds = std::chrono::system_clock::to_time_t(time);
        std::tm parts {};
        gmtime_r(&seconds, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
        return std::string(text);
    };
    create(calendar.get(),
        "BEGIN:VEVENT\r\nUID:zembrio-planning\r\nSUMMARY:Planning\r\nDTSTART:"
            + utcText(now + std::chrono::hours(1)) + "\r\nDTEND:" + utcText(now + std::chrono::hours(2))
            + "\r\nDESCRIPTION:Call <https://meet.google.com/abc-defg-hij>\r\nEND:VEVENT\r\n");
    create(tasks.get(),
        "BEGIN:VTODO\r\nUID:zembrio-milk\r\nSUMMARY:Buy milk\r\nPRIORITY:1\r\nDUE:"
            + utcText(now + std::chrono::hours(3)) + "\r\nEND:VTODO\r\n");

    GLibMainQueue queue;
    TemporaryFolder fallback;
    EdsEventStore store(queue, std::make_shared<SerialWorkQueue>("zembrio-test-eds"), fallback.path());
    FakeConsent consent;
    consent.states[ConsentSource::Calendar] = ConsentState::Granted;
    consent.states[ConsentSource::Reminders] = ConsentState::Granted;
    CalendarProvider events(queue, store, consent);
    RemindersProvider reminders(store, consent);
    // Answers come from another thread through the GLib loop, so the loop runs until the payload
    // is there, where the fakes need just a drained queue.
    auto sample = [&](SystemProvider& provider) {
        std::optional<Json> payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        runUntil([&] { return payload.has_value(); });
        return payload.value_or(Json());
    };

    Json calendarPayload = sample(events);
    // Shows that the sample came from the server and not from the fallback folder.
    EXPECT_EQ(store.backend(), EdsEventStore::Backend::DataServer);
    ASSERT_EQ(calendarPayload["events"].size(), 1u) << calendarPayload.dump();
    Json planning = calendarPayload["events"][0];
    EXPECT_EQ(planning["id"], "zembrio-planning");
    EXPECT_EQ(planning["title"], "Planning");
    EXPECT_EQ(planning["meetingUrl"], "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(planning["allDay"], false);
    // The test does not choose the built-in calendar's name, so it checks just that there is one.
    EXPECT_TRUE(planning["calendar"].is_string());

    Json remindersPayload = sample(reminders);
    ASSERT_EQ(remindersPayload["reminders"].size(), 1u) << remindersPayload.dump();
    EXPECT_EQ(remindersPayload["reminders"][0]["id"], "zembrio-milk");
    // The task was made with priority 1, which the payload shows as flagged, and with a due date
    // that has a time of day.
    EXPECT_EQ(remindersPayload["reminders"][0]["flagged"], true);
    EXPECT_EQ(remindersPayload["reminders"][0]["dueHasTime"], true);

    // While observed, a new event is reported. The views report what they hold when they start, the event
    // there already included; then the new one.
    int refreshes = 0;
    events.start({ [](Json) {}, [&] { ++refreshes; } });
    runUntil([&] { return refreshes > 0; });
    // Counts from here, so that the report made at the start is not taken for the new event's.
    int before = refreshes;
    create(calendar.get(),
        "BEGIN:VEVENT\r\nUID:zembrio-review\r\nSUMMARY:Review\r\nDTSTART:"
            + utcText(now + std::chrono::hours(4)) + "\r\nDTEND:" + utcText(now + std::chrono::hours(5))
            + "\r\nEND:VEVENT\r\n");
    runUntil([&] { return refreshes > before; });
    events.stop();
    // Sampling still works after stop(), which ends the observing but not the reading.
    EXPECT_EQ(sample(events)["events"].size(), 2u);

    std::optional<SystemProvider::ActionResult> completed;
    reminders.perform("complete", { { "id", "zembrio-milk" } }, {},
        [&](SystemProvider::ActionResult result) { completed = std::move(result); });
    runUntil([&] { return completed.has_value(); });
    // Checks first that an answer came and then that it is a success; the message reads the error
    // just when there is one.
    ASSERT_TRUE(completed && *completed)
        << (completed && !*completed ? completed->error().description() : "");
    EXPECT_TRUE(sample(reminders)["reminders"].empty());
    // Reads the task back through the test's own client, past the store, so the status is what the
    // server holds. The call hands over a reference, which is adopted once it has succeeded.
    ICalComponent* saved = nullptr;
    ASSERT_TRUE(e_cal_client_get_object_sync(tasks.get(), "zembrio-milk", nullptr, &saved, nullptr, nullptr));
    auto savedTask = GObjectPtr<ICalComponent>::adopt(saved);
    EXPECT_EQ(i_cal_component_get_status(savedTask.get()), I_CAL_STATUS_COMPLETED);
}
