// The widget store following its widgets folder: real files changed under a started store, the real folder
// watcher reading them on the GLib default main context, and the virtual clock standing in for the pause
// after which the store hears of them.
#include "Widgets/WidgetStore.h"

#include "WidgetStoreTestSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

using WidgetIDs = WidgetStore::WidgetIDs;
using Reloads = std::vector<std::optional<WidgetIDs>>;

// A test changes real files under widgetsFolder and then calls deliverChanges, which moves two
// separate clocks: it turns the GLib context until the watcher has scheduled a report on the
// virtual queue, then advances that queue. The counters come from the harness and add up, so
// resetCounts belongs after the set-up and before the change that is measured.
class WidgetStoreFilesTest : public ::testing::Test, protected StoreHarness {
protected:
    WidgetStore& startStore()
    {
        writeWidget("Clock.jsx");
        writeWidget("Notes.jsx");
        writeWidget("Weather.widget/index.jsx");
        auto& store = make();
        store.start();
        // Drops whatever starting the store counted, because deliverChanges insists on zero until
        // the delay is over.
        resetCounts();
        return store;
    }

    // Lets the watcher read what the file system reported until it has scheduled its report, then checks
    // that the report comes exactly when the changes have paused for the store's delay.
    void deliverChanges()
    {
        // The events of a change are queued by the time the change returns; the limit only keeps a watcher
        // that hears nothing from hanging the test.
        for (int iteration = 0; iteration < 1'000'000 && queue.scheduledCount() == 0; ++iteration)
            g_main_context_iteration(nullptr, FALSE);
        // A failed ASSERT leaves this helper but not the test that called it, which is why the
        // tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_GT(queue.scheduledCount(), 0u) << "the watcher reported nothing";
        // Reads the remaining events while the virtual clock stands still, so several files
        // changed together fall into the same pause.
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);

        // Stops 0.01 short of the delay, where nothing may have arrived; the second advance adds
        // the missing 0.01.
        queue.advance(WidgetStore::rescanDelay - 0.01);
        EXPECT_EQ(layoutChanges, 0) << "too early";
        EXPECT_TRUE(reloads.empty()) << "too early";
        EXPECT_TRUE(addedFiles.empty()) << "too early";
        queue.advance(0.01);
        // Nothing may stay scheduled, so one pause ends in one report.
        EXPECT_EQ(queue.scheduledCount(), 0u);
    }
};

TEST_F(WidgetStoreFilesTest, SavingAWidgetFileReloadsOnlyThatWidgetAndClearsItsNotWidgetStatus)
{
    auto& store = startStore();
    store.setStatus(WidgetStatus::notWidget(), "Clock-jsx");
    store.setStatus(WidgetStatus::notWidget(), "Notes-jsx");
    resetCounts();

    writeWidget("Clock.jsx", "export const render = () => 'tick';\n");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    // Each entry of reloads is one report: a set names the widgets to reload, an empty set reloads
    // none, and nullopt stands for every widget.
    EXPECT_EQ(reloads, (Reloads { WidgetIDs { "Clock-jsx" } }));
    EXPECT_EQ(layoutChanges, 1) << "one call for the stale status, none from the unchanged rescan";
    EXPECT_EQ(store.statuses(),
        (std::map<std::string, WidgetStatus> { { "Notes-jsx", WidgetStatus::notWidget() } }));

    resetCounts();
    // The svg is no widget itself, but it lies in Weather.widget, so the widget of that folder
    // reloads. No status is stale this time, hence no layout change.
    writeWidget("Weather.widget/icons/sun.svg", "<svg/>");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(reloads, (Reloads { WidgetIDs { "Weather-widget-index-jsx" } }));
    EXPECT_EQ(layoutChanges, 0);
}

TEST_F(WidgetStoreFilesTest, TwoFilesWithTheSameIdStillReloadThatId)
{
    // Both names give the id "My_Clock-jsx": the space turns into an underscore and the dot into a
    // hyphen. The two widgets then share one entry in the reload set.
    writeWidget("My Clock.jsx");
    writeWidget("My_Clock.jsx");
    auto& store = make();
    store.start();
    ASSERT_EQ(store.widgets().size(), 2u);
    ASSERT_EQ(store.widgets()[0].id, store.widgets()[1].id);
    resetCounts();

    writeWidget("My Clock.jsx", "changed");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(reloads, (Reloads { WidgetIDs { "My_Clock-jsx" } }));
}

TEST_F(WidgetStoreFilesTest, ANewWidgetFileIsScannedButReloadsNothing)
{
    auto& store = startStore();
    writeWidget("Timer.jsx");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    // The id was unknown before this rescan, so the report comes with an empty set; the layout
    // change announces the longer widget list.
    EXPECT_EQ(reloads, (Reloads { WidgetIDs {} }));
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_TRUE(store.widget("Timer-jsx"));
}

TEST_F(WidgetStoreFilesTest, ARenamedWidgetFileDropsTheStatusFiledUnderItsOldId)
{
    auto& store = startStore();
    // No resetCounts follows, so deliverChanges also shows that an ok status causes no layout
    // change.
    store.setStatus(WidgetStatus::ok(), "Clock-jsx");
    store.setStatus(WidgetStatus::ok(), "Notes-jsx");
    fs::rename(widgetsFolder / "Clock.jsx", widgetsFolder / "Watch.jsx");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(
        store.statuses(), (std::map<std::string, WidgetStatus> { { "Notes-jsx", WidgetStatus::ok() } }));
    EXPECT_EQ(reloads, (Reloads { WidgetIDs {} }))
        << "the gone widget and the new one have no page to reload";
}

TEST_F(WidgetStoreFilesTest, MainCssReloadsEveryWidgetAndClearsEveryNotWidgetStatus)
{
    auto& store = startStore();
    store.setStatus(WidgetStatus::notWidget(), "Clock-jsx");
    // No file has this id, yet its status must go too, while the error filed for Notes-jsx stays.
    store.setStatus(WidgetStatus::notWidget(), "Gone-jsx");
    store.setStatus(WidgetStatus::error("Oops"), "Notes-jsx");
    resetCounts();

    writeWidget("main.css", "body { color: red; }");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(reloads, (Reloads { std::nullopt }));
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(store.statuses(),
        (std::map<std::string, WidgetStatus> { { "Notes-jsx", WidgetStatus::error("Oops") } }));
}

TEST_F(WidgetStoreFilesTest, AFileInASharedFolderReloadsEveryWidget)
{
    fs::create_directories(widgetsFolder / "shared");
    startStore();
    writeWidget("shared/colors.css", ":root {}");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(reloads, (Reloads { std::nullopt }));
}

TEST_F(WidgetStoreFilesTest, APackageFileThatAppearsIsHandedOverAndOneThatGoesIsNot)
{
    startStore();
    writeWidget("gift.zbwidget", "PK");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(addedFiles, (std::vector<fs::path> { widgetsFolder / "gift.zbwidget" }));
    EXPECT_EQ(reloads, (Reloads { WidgetIDs {} })) << "it takes part in the rescan and finds no widget";
    EXPECT_EQ(layoutChanges, 0);

    // Removing the package is a change as well and must schedule a report, but a path that is gone
    // may not be handed over.
    resetCounts();
    fs::remove(widgetsFolder / "gift.zbwidget");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_TRUE(addedFiles.empty());
    EXPECT_EQ(layoutChanges, 0);
}

TEST_F(WidgetStoreFilesTest, OnlyVisiblePackageFilesWithTheExactExtensionAreHandedOver)
{
    fs::create_directories(widgetsFolder / "inbox");
    startStore();
    // Four of these five fail on one point each: a hidden folder, a hidden name, the upper case
    // extension and a further suffix. The visible inbox folder is no obstacle.
    writeWidget(".hidden/gift.zbwidget", "PK");
    writeWidget(".gift.zbwidget", "PK");
    writeWidget("gift.ZBWIDGET", "PK");
    writeWidget("gift.zbwidget.part", "PK");
    writeWidget("inbox/gift.zbwidget", "PK");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(addedFiles, (std::vector<fs::path> { widgetsFolder / "inbox/gift.zbwidget" }));
}

TEST_F(WidgetStoreFilesTest, APackageFileInsideAHiddenFolderIsIgnored)
{
    startStore();
    writeWidget(".hidden/gift.zbwidget", "PK");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_TRUE(addedFiles.empty());
    EXPECT_EQ(reloads, (Reloads { WidgetIDs {} }));
}

TEST_F(WidgetStoreFilesTest, AnotherFolderIsWatchedInsteadOfTheFirst)
{
    auto& store = startStore();
    auto other = temporary.path() / "other";
    // Radio.jsx exists before the switch, so writing it again later changes a known widget and
    // yields its id instead of an empty set.
    writeFileBelow(other, "Radio.jsx", "");
    store.setFolder(other);
    resetCounts();

    // This still writes to the first folder; were that one watched, Clock-jsx would turn up in the
    // set.
    writeWidget("Clock.jsx", "changed");
    writeFileBelow(other, "Radio.jsx", "changed");
    ASSERT_NO_FATAL_FAILURE(deliverChanges());
    EXPECT_EQ(reloads, (Reloads { WidgetIDs { "Radio-jsx" } }));
}

TEST_F(WidgetStoreFilesTest, ChangesPendingWhenTheStoreGoesAreNeverReported)
{
    startStore();
    writeWidget("Clock.jsx", "changed");
    // The first half of deliverChanges without moving the virtual clock, so that the store goes
    // while its report is still scheduled.
    for (int iteration = 0; iteration < 1'000'000 && queue.scheduledCount() == 0; ++iteration)
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_GT(queue.scheduledCount(), 0u);

    // This is the harness's owning pointer. A report left on the queue would run for a destroyed
    // store, so destroying it has to take the report off.
    store.reset();
    queue.advance(1);
    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(queue.scheduledCount(), 0u);
}

} // namespace
