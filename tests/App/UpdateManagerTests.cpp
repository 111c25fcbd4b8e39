// UpdateManager on a virtual clock: the last check's date, the manual check's state, scheduled checks and the
// persisted automatic-check setting.
#include "App/UpdateManager.h"

#include "Platform/Testing/VirtualMainQueue.h"
#include "Support/UserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

namespace zembrio::testing {
namespace {

using Property = UpdateManager::Property;

// Each test gets its own temporary folder, a defaults file inside it and a queue whose wall clock
// starts at wallStart. The tests drive time by hand: queued work waits until runPending() or
// advance() runs it, so the state in between can be checked. Members are destroyed in reverse
// order, so the connection goes before the list its observer writes to.
class UpdateManagerTest : public ::testing::Test {
protected:
    UpdateManagerTest() { queue.setWallNow(wallStart); }

    // Observes the manager before a test can call start(), so changes reported from there on land
    // in the list. The connection is kept in the fixture, and a second call would replace it.
    std::unique_ptr<UpdateManager> make()
    {
        auto manager = std::make_unique<UpdateManager>(queue, defaults);
        connection = manager->observe([this](Property property) { changes.push_back(property); });
        return manager;
    }

    // Seconds, as a double. Whole numbers of this size are exact in a double, so sums such as
    // wallStart - 86400 + 100 can be compared for equality.
    static constexpr double wallStart = 1'800'000'000;
    TemporaryFolder folder;
    // Must stay below the folder, because its path is built from it.
    UserDefaults defaults { folder.path() / "defaults.json" };
    VirtualMainQueue queue;
    std::vector<Property> changes;
    Connection connection;
};

TEST_F(UpdateManagerTest, WithNothingStoredChecksAutomaticallyOnceADay)
{
    auto updates = make();
    EXPECT_TRUE(updates->automaticallyChecksForUpdates());
    EXPECT_EQ(defaults.doubleValue(UpdateManager::checkIntervalKey), 86400);
    // The key is still absent, so the true above comes from a fallback and not from a stored
    // choice.
    EXPECT_FALSE(defaults.has(UpdateManager::automaticChecksKey));
}

TEST_F(UpdateManagerTest, AManualCheckRunsUntilItsCycleEndsAndRecordsTheDate)
{
    // Switched off first, because without a stored date a scheduled check would be due at once and
    // mix with the manual one.
    ASSERT_TRUE(defaults.set(UpdateManager::automaticChecksKey, false));
    auto updates = make();
    updates->start();
    EXPECT_EQ(updates->lastUpdateCheckDate(), std::nullopt);

    updates->checkForUpdates();
    EXPECT_TRUE(updates->isChecking());
    EXPECT_EQ(updates->lastUpdateCheckDate(), std::nullopt);
    queue.runPending();
    EXPECT_FALSE(updates->isChecking());
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart);
    // The first IsChecking is the start of the check and the second its end; the date is reported
    // after that.
    EXPECT_EQ(
        changes, (std::vector { Property::IsChecking, Property::IsChecking, Property::LastUpdateCheckDate }));

    // A later run reads the date back.
    auto again = std::make_unique<UpdateManager>(queue, defaults);
    again->start();
    EXPECT_EQ(again->lastUpdateCheckDate(), wallStart);
}

TEST_F(UpdateManagerTest, ScheduledChecksRunEachIntervalWithoutACheckInProgress)
{
    // The last check lies 86300 seconds back, so with an interval of 86400 the next is due 100
    // seconds from now.
    ASSERT_TRUE(defaults.set(UpdateManager::lastCheckKey, wallStart - 86400 + 100));
    auto updates = make();
    updates->start();
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart - 86400 + 100);
    changes.clear();

    // Stops one second short of the due time, to show that the check does not run early.
    queue.advance(99);
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart - 86400 + 100);
    queue.advance(1);
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart + 100);
    EXPECT_FALSE(updates->isChecking());
    // A manual check reports IsChecking twice; a scheduled one reports just the new date.
    EXPECT_EQ(changes, (std::vector { Property::LastUpdateCheckDate }));

    queue.advance(86400);
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart + 100 + 86400);
}

TEST_F(UpdateManagerTest, TogglingPersistsAndStopsOrResumesTheSchedule)
{
    auto updates = make();
    updates->start();
    // Runs what is due now without moving the clock, hence a date of exactly wallStart.
    queue.advance(0);
    ASSERT_EQ(updates->lastUpdateCheckDate(), wallStart);

    updates->setAutomaticallyChecksForUpdates(UpdateManager::AutomaticChecks::Off);
    // A second UserDefaults on the same file shows that the value reached the disk, not just the
    // manager's memory.
    EXPECT_EQ(UserDefaults(defaults.file()).object(UpdateManager::automaticChecksKey), Json(false));
    EXPECT_FALSE(updates->automaticallyChecksForUpdates());
    // Switching off also takes the pending check out of the queue.
    EXPECT_EQ(queue.scheduledCount(), 0u);
    queue.advance(2 * 86400);
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart);

    changes.clear();
    updates->setAutomaticallyChecksForUpdates(UpdateManager::AutomaticChecks::On);
    // Setting the value it already has reports nothing, so one change is expected for two calls.
    updates->setAutomaticallyChecksForUpdates(UpdateManager::AutomaticChecks::On);
    EXPECT_EQ(changes, (std::vector { Property::AutomaticallyChecksForUpdates }));
    EXPECT_EQ(UserDefaults(defaults.file()).object(UpdateManager::automaticChecksKey), Json(true));
    // Overdue since the last check, so it checks at once.
    queue.advance(0);
    // The date is the moment of the catch-up check, 172800 seconds after the start, not the time
    // at which the missed check was due.
    EXPECT_EQ(updates->lastUpdateCheckDate(), wallStart + 2 * 86400);
}

TEST_F(UpdateManagerTest, AConfiguredFeedIsNotReadAndItsChecksDoNotSpin)
{
    ASSERT_TRUE(defaults.set(UpdateManager::feedKey, "https://updates.invalid/feed.xml"));
    LogCapture log;
    auto updates = make();
    updates->start();
    queue.advance(0);
    updates->checkForUpdates();
    queue.runPending();
    EXPECT_FALSE(updates->isChecking());
    EXPECT_EQ(updates->lastUpdateCheckDate(), std::nullopt);
    // One line comes from the scheduled check at the start and one from the manual check. Neither
    // records a date.
    EXPECT_EQ(log.lines().size(), 2u);
    // The next scheduled check waits a whole interval.
    queue.advance(86399);
    // With no date recorded, a schedule worked out from the date alone would be due again at once
    // and log without end. At 86399 seconds there must still be no third line.
    EXPECT_EQ(log.lines().size(), 2u);
    queue.advance(1);
    EXPECT_EQ(log.lines().size(), 3u);
}

TEST_F(UpdateManagerTest, ACycleEndReportedFromAnotherThreadIsHandledOnTheMainQueue)
{
    auto updates = make();
    updates->start();
    queue.advance(0);
    updates->checkForUpdates();
    // The stand-in's own report is posted; a second one from elsewhere changes nothing more.
    std::thread([&] { updates->updateCycleFinished(); }).join();
    // The thread has already finished, yet the check still counts as running: the report takes
    // effect when the queue runs, not on the calling thread.
    EXPECT_TRUE(updates->isChecking());
    queue.runPending();
    EXPECT_FALSE(updates->isChecking());
    // Leaves a report in the queue, then destroys the manager before the queue runs again.
    updates->updateCycleFinished();
    updates.reset();
    // A report still queued for a manager that is gone does nothing.
    queue.runPending();
}

TEST(UpdateManagerTexts, LastCheckedReadsNeverWithoutADateThatCanBeShown)
{
    EXPECT_EQ(lastCheckedText(std::nullopt), "Never");
    EXPECT_EQ(lastCheckedText(1e300), "Never");
    EXPECT_EQ(lastCheckedText(-1), "Never");
    EXPECT_NE(lastCheckedText(1'800'000'000), "Never");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(versionText().rfind("Version ", 0), 0u);
}

TEST_F(UpdateManagerTest, AStoredDateOutsideTheCalendarCountsAsNoCheck)
{
    ASSERT_TRUE(defaults.set(UpdateManager::lastCheckKey, 1e300));
    // Keeps start() from running a check of its own, which would replace the unusable date with a
    // new one.
    ASSERT_TRUE(defaults.set(UpdateManager::automaticChecksKey, false));
    auto updates = make();
    updates->start();
    EXPECT_EQ(updates->lastUpdateCheckDate(), std::nullopt);
}

} // namespace
} // namespace zembrio::testing
