// RemindersProvider: the access states, the order and cut of the list, the payload's fields, "complete" over
// a store the test fills, and completing and reopening a reminder in a real .ics folder.
#include "System/RemindersProvider.h"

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

// Runs the source against any store; `drain` runs whatever the store's answers wait on.
struct Driver {
    // The callback writes to a local variable, so drain has to bring the answer before this
    // returns. Without an answer the payload stays null.
    Json sample()
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        drain();
        return payload;
    }

    // Fails the test when no answer came, yet still returns a failure so that the caller can go on
    // without reading an empty optional.
    SystemProvider::ActionResult perform(const std::string& action, const Json& arguments = Json::object())
    {
        std::optional<SystemProvider::ActionResult> result;
        provider.perform(
            action, arguments, {}, [&](SystemProvider::ActionResult r) { result = std::move(r); });
        drain();
        EXPECT_TRUE(result.has_value());
        return result.value_or(failure(SystemError::failed("no answer")));
    }

    // Held by reference: the provider must outlive the driver.
    RemindersProvider& provider;
    std::function<void()> drain;
};

// A provider over fakes, with consent already granted. A test about access clears the states
// first.
struct FakeSetUp {
    FakeSetUp() { consent.states[ConsentSource::Reminders] = ConsentState::Granted; }

    VirtualMainQueue queue;
    FakeConsent consent;
    FakeEventStore store { queue };
    RemindersProvider provider { store, consent };
    // The first run of the queue lets an action get as far as its question, deliver answers it,
    // and the second run passes on what that answer posted. The lambda holds this object's
    // address, so a set-up must stay where it was built.
    Driver driver { provider, [this] {
                       queue.runPending();
                       consent.deliver();
                       queue.runPending();
                   } };
};

// The id doubles as the title. A due or creation time that isn't given stays unset, which the
// ordering test relies on.
Reminder reminder(std::string id, std::optional<EventTime> due = std::nullopt,
    std::optional<EventTime> created = std::nullopt)
{
    Reminder value;
    value.id = std::move(id);
    value.title = value.id;
    if (due)
        value.due = ReminderDue { *due, true };
    value.created = created;
    value.list = "Home";
    return value;
}

// Keeps the payload's order, so comparing the result checks the order as well as the contents.
std::vector<std::string> ids(const Json& payload)
{
    std::vector<std::string> result;
    for (const Json& item : payload["reminders"])
        result.push_back(item["id"]);
    return result;
}

// The one text for each "complete" that finds no reminder, whether consent, the id or the kind of
// entry is the reason.
const std::string missing = RemindersProvider::missingReminderText;

} // namespace

TEST(RemindersProvider, AccessIsTheUsersAnswerAndNothingIsReadWithoutIt)
{
    FakeSetUp setUp;
    // Clearing the states turns the granted consent back into one never asked for. The store does
    // hold a reminder, so the empty list below comes from the missing consent.
    setUp.consent.states.clear();
    setUp.store.storedReminders = { reminder("a") };
    EXPECT_EQ(setUp.driver.sample(), Json::parse(R"({"access": "notDetermined", "reminders": []})"));
    // Nothing to complete either, without the user's consent.
    auto refused = setUp.driver.perform("complete", { { "id", "a" } });
    ASSERT_FALSE(refused);
    // Without consent the answer is the same as for an unknown id, and the store is never told to
    // complete anything.
    EXPECT_EQ(refused.error(), SystemError::invalidArgument(missing));
    EXPECT_TRUE(setUp.store.completions.empty());

    // Set before the request, because perform delivers the answer before it returns.
    setUp.consent.answer = ConsentState::Granted;
    EXPECT_EQ(setUp.driver.perform("requestAccess").value(), Json(true));
    EXPECT_EQ(setUp.consent.questions.at(0).source, ConsentSource::Reminders);
    EXPECT_EQ(ids(setUp.driver.sample()), std::vector<std::string> { "a" });
}

TEST(RemindersProvider, DueSoonestFirstThenTheUndatedNewestFirst)
{
    FakeSetUp setUp;
    auto day = [](int d) { return localTime(2026, 3, d); };
    setUp.store.storedReminders = {
        reminder("undatedOld", std::nullopt, day(1)),
        reminder("late", day(20)),
        reminder("undatedNever"),
        reminder("early", day(11)),
        reminder("undatedNew", std::nullopt, day(5)),
        reminder("sameDueOlder", day(20), day(1)),
        reminder("sameDueNewer", day(20), day(2)),
    };
    // Equal due times are ordered by creation, newest first, and a reminder without a creation
    // time comes after those with one: "late" follows "sameDueOlder". The undated ones follow the
    // same rule among themselves, which puts "undatedNever" last.
    EXPECT_EQ(ids(setUp.driver.sample()),
        (std::vector<std::string> {
            "early", "sameDueNewer", "sameDueOlder", "late", "undatedNew", "undatedOld", "undatedNever" }));
}

TEST(RemindersProvider, ListsTheFiftyFirst)
{
    FakeSetUp setUp;
    // Stored latest first, with each id the number of hours until it is due. The list must be
    // sorted before it is cut: of the 51, "50" is dropped, while cutting first would lose "0".
    for (int i = 50; i >= 0; --i)
        setUp.store.storedReminders.push_back(
            reminder(std::to_string(i), fixtureNow() + std::chrono::hours(i)));
    auto listed = ids(setUp.driver.sample());
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front(), "0");
    EXPECT_EQ(listed.back(), "49");
}

TEST(RemindersProvider, FlaggedIsPriorityOne)
{
    FakeSetUp setUp;
    // 12 is brought down to 9 and -3 up to 0, and only exactly 1 is flagged. None of these has a
    // due or creation time, so all tie and the expected list relies on ties staying in stored
    // order.
    for (int priority : { 0, 1, 2, 9, 12, -3 }) {
        auto value = reminder("p" + std::to_string(priority));
        value.priority = priority;
        setUp.store.storedReminders.push_back(value);
    }
    std::vector<std::pair<int, bool>> seen;
    Json payload = setUp.driver.sample();
    for (const Json& item : payload["reminders"])
        seen.emplace_back(item["priority"], item["flagged"]);
    // Out of range stays in range.
    EXPECT_EQ(seen,
        (std::vector<std::pair<int, bool>> {
            { 0, false }, { 1, true }, { 2, false }, { 9, false }, { 9, false }, { 0, false } }));
}

TEST(RemindersProvider, CompleteTakesTheIdOfAReminder)
{
    FakeSetUp setUp;
    setUp.store.storedReminders = { reminder("a") };
    // Leaving out "completed" means yes.
    EXPECT_EQ(setUp.driver.perform("complete", { { "id", "a" } }).value(), Json(true));
    EXPECT_EQ(
        setUp.driver.perform("complete", { { "id", "a" }, { "completed", false } }).value(), Json(true));
    // A value that isn't a boolean counts as left out, so even the text "no" completes the
    // reminder.
    EXPECT_EQ(setUp.driver.perform("complete", { { "id", "a" }, { "completed", "no" } }).value(), Json(true));
    EXPECT_EQ(setUp.store.completions,
        (std::vector<std::pair<std::string, EventStore::Completed>> { { "a", EventStore::Completed::Yes },
            { "a", EventStore::Completed::No }, { "a", EventStore::Completed::Yes } }));

    // A missing id, one of the wrong type, an unknown, empty or very long one, and arguments that
    // aren't an object all end in the same error. The array has no keys, so it must be refused
    // rather than looked into.
    for (const Json& arguments : { Json::object(), Json { { "id", 7 } }, Json { { "id", "unknown" } },
             Json { { "id", "" } }, Json { { "id", std::string(5000, 'a') } }, Json::array() }) {
        auto result = setUp.driver.perform("complete", arguments);
        ASSERT_FALSE(result) << arguments.dump();
        EXPECT_EQ(result.error(), SystemError::invalidArgument(missing)) << arguments.dump();
    }

    setUp.store.failure = "Couldn't save “errands.ics”: No space left on device.";
    auto failed = setUp.driver.perform("complete", { { "id", "a" } });
    ASSERT_FALSE(failed);
    // The store's own text reaches the caller unchanged, as a failure and not as an invalid
    // argument.
    EXPECT_EQ(failed.error(), SystemError::failed(*setUp.store.failure));

    auto unknown = setUp.driver.perform("delete", { { "id", "a" } });
    ASSERT_FALSE(unknown);
    // The id is a valid one, so the error can only come from the action's name.
    EXPECT_EQ(unknown.error(), SystemError::unknownAction("reminders", "delete"));
}

// The fixture folder: reminders due at a time and on a day, undated ones ordered by creation, a completed one
// left out; completing one takes it off the list and reopening the completed one brings it back, in the file.
TEST(RemindersProvider, TheRemindersOfAnIcsFolder)
{
    TemporaryFolder folder;
    writeCalendars(folder.path());
    VirtualMainQueue queue;
    auto work = std::make_shared<InlineWorkQueue>();
    IcsFolderEventStore store(queue, work, folder.path());
    FakeConsent consent;
    consent.states[ConsentSource::Reminders] = ConsentState::Granted;
    RemindersProvider provider(store, consent);
    // The folder is read and written on the work queue and the answers come back through the main
    // queue, so the work has to run first.
    Driver driver { provider, [&] {
                       work->runPending();
                       queue.runPending();
                   } };

    // "milk" is due at an hour and "taxes" on a day, given as that day's local midnight with
    // "dueHasTime" false. Undated reminders have a null due and also "dueHasTime" false. A
    // reminder without a title is still listed, with an empty one.
    Json expected = Json::array({
        { { "id", "milk" }, { "title", "Buy milk" }, { "due", milliseconds(localTime(2026, 3, 10, 17)) },
            { "dueHasTime", true }, { "list", "Errands" }, { "color", "#1badf8" }, { "priority", 1 },
            { "flagged", true } },
        { { "id", "taxes" }, { "title", "File taxes" }, { "due", milliseconds(localTime(2026, 3, 15)) },
            { "dueHasTime", false }, { "list", "Errands" }, { "color", "#1badf8" }, { "priority", 5 },
            { "flagged", false } },
        { { "id", "someday-new" }, { "title", "" }, { "due", nullptr }, { "dueHasTime", false },
            { "list", "Errands" }, { "color", "#1badf8" }, { "priority", 0 }, { "flagged", false } },
        { { "id", "someday-old" }, { "title", "Learn the cello" }, { "due", nullptr },
            { "dueHasTime", false }, { "list", "Errands" }, { "color", "#1badf8" }, { "priority", 0 },
            { "flagged", false } },
    });
    Json payload = driver.sample();
    EXPECT_EQ(payload["access"], "granted");
    EXPECT_EQ(payload["reminders"], expected) << payload["reminders"].dump(1);

    EXPECT_EQ(driver.perform("complete", { { "id", "milk" } }).value(), Json(true));
    EXPECT_NE(contentsOf(folder.path() / "errands.ics").find("COMPLETED:"), std::string::npos);
    EXPECT_EQ(driver.perform("complete", { { "id", "done" }, { "completed", false } }).value(), Json(true));
    // "milk" is gone and "done", once reopened, is listed after the other two undated ones.
    EXPECT_EQ(
        ids(driver.sample()), (std::vector<std::string> { "taxes", "someday-new", "someday-old", "done" }));

    // An event is not a reminder.
    writeText(folder.path() / "work.ics", workCalendar);
    // The id belongs to an event in the file just written, and it gets the same error as an
    // unknown one.
    auto event = driver.perform("complete", { { "id", "standup" } });
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error(), SystemError::invalidArgument(missing));
}
