// AppModel: the start-up order, the community catalogue handed to the store, the routing of new package
// files, the mixer's conditions, the services the gallery, the menu and the settings use, and the refusal
// to be made without one of its services.
#include "AppTestSupport.h"

#include "App/NotBuiltYetServices.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// The harness puts recording services under a real model and a real store, so most tests compare
// one list of calls, in order, with what the model should have asked for. Tests that need a
// different service set it on the harness before make(), since the model gets its services there.
class AppModelTest : public ::testing::Test {
protected:
    // A user widget in the default folder and two community widgets, so that starting the store is seen.
    void SetUp() override
    {
        AppHarness::writeFile(app.defaultFolder() / "Clock.jsx", "export const render = () => null;\n");
        AppHarness::writeFile(
            app.communityFolder() / "weather" / "index.jsx", "export const render = () => 1;\n");
        AppHarness::writeFile(
            app.communityFolder() / "notes" / "index.jsx", "export const render = () => 2;\n");
    }

    // Records the store's first scan, with whether the model had routed package files and named the
    // community widgets by then.
    void recordStoreStart(AppModel& model)
    {
        m_storeObservation = model.store().observe([this, &model](WidgetStore::Property property) {
            // The store reports other properties through the same observer. Starting the scan is
            // seen by the change of its widgets alone.
            if (property != WidgetStore::Property::Widgets)
                return;
            bool routed = model.store().widgetFileAdded.hasObservers();
            bool named = !model.store().communityNames().empty();
            app.calls.push_back(
                std::string("store.start") + (routed ? " routed" : "") + (named ? " named" : ""));
        });
    }

    // Builds an entry as the gallery would hand it over. The widget is found by the folder, so the
    // made-up name plays no part in the tests.
    static CommunityEntry entry(std::string folder) { return { folder, "Name of " + folder }; }

    AppHarness app;

private:
    // Keeps the observation alive after recordStoreStart returns. Declared after the harness, it
    // is destroyed before the model it observes.
    Connection m_storeObservation;
};

TEST_F(AppModelTest, StartBringsEverythingUpInOrder)
{
    app.catalog = { { "weather", "Weather" } };
    app.communityArchive = "/app/resources/ZembrioWidgets.zip";
    auto& model = app.make();
    recordStoreStart(model);
    ASSERT_FALSE(model.liveActivity());

    model.start();

    auto community = app.communityFolder().string();
    // The order carries rules. The archive is unpacked before its catalogue is read, and the store
    // scans only after the names are set and new package files have a receiver, so that neither is
    // missed by the first scan. The desktop starts after the scan, and the mixer comes last.
    Calls expected { "loginEnvironment after activity",
        "community.sync /app/resources/ZembrioWidgets.zip " + community, "community.catalog " + community,
        "store.start routed named", "desktop.make", "desktop.start", "updates.start", "moods.start",
        "textCapture.start", "toolHost.start", "mixer.make", "mixer.listen", "mixer.reconcile" };
    EXPECT_EQ(app.calls, expected);
    EXPECT_EQ(model.liveActivity(), (AppModel::ProcessActivity { 0xEFFFFF, "Desktop widgets stay live" }));
    // Clock from the user's folder, with weather and notes from the community folder.
    EXPECT_EQ(model.store().widgets().size(), 3u);
}

// The desktop is made on first use, so reading it early only moves its making to the front. Its
// start must still wait for its place in the sequence, directly before the updates.
TEST_F(AppModelTest, DesktopReadBeforeStartIsMadeOnceAndStartedInItsPlace)
{
    auto& model = app.make();
    model.desktop();
    model.start();
    EXPECT_EQ(std::count(app.calls.begin(), app.calls.end(), "desktop.make"), 1);
    EXPECT_EQ(app.calls.front(), "desktop.make");
    auto started = std::find(app.calls.begin(), app.calls.end(), "desktop.start");
    ASSERT_NE(started, app.calls.end());
    EXPECT_EQ(*(started + 1), "updates.start");
}

TEST_F(AppModelTest, CatalogueGivesTheStoreTheFirstNameOfEachFolder)
{
    // The folder "weather" comes twice, to show which name wins. The model's catalogue keeps all
    // three entries, while the store gets two names, with "Weather" and not "Second Weather".
    app.catalog = { { "weather", "Weather" }, { "notes", "Notes" }, { "weather", "Second Weather" } };
    auto& model = app.make();
    int catalogueChanges = 0;
    auto observation = model.observe([&](AppModel::Property property) {
        // The comparison adds 1 for the catalogue and 0 for any other property.
        catalogueChanges += property == AppModel::Property::CommunityCatalog;
    });
    model.start();

    EXPECT_EQ(model.communityCatalog(), app.catalog);
    EXPECT_EQ(catalogueChanges, 1);
    std::map<std::string, std::string> names { { "weather", "Weather" }, { "notes", "Notes" } };
    EXPECT_EQ(model.store().communityNames(), names);
}

TEST_F(AppModelTest, FailedRefillAndMissingCatalogueAreLoggedOnceAndStartGoesOn)
{
    // The refill fails and no catalogue is set on the harness, so both troubles meet in one start.
    app.communitySync = failure("The archive is damaged.");
    auto& model = app.make();
    LogCapture log;
    model.start();

    // One line for both: the failed refill is logged, and the missing catalogue adds no second
    // message.
    EXPECT_EQ(
        log.lines(), (std::vector<std::string> { "[Zembrio] community widgets: The archive is damaged." }));
    EXPECT_TRUE(model.communityCatalog().empty());
    EXPECT_TRUE(model.store().communityNames().empty());
    // The last step of the sequence was reached, so the failure cut nothing short.
    EXPECT_EQ(app.calls.back(), "mixer.reconcile");
}

TEST_F(AppModelTest, MixerListensOnlyWhereSupportedWithSavedSettings)
{
    struct Case {
        bool supported;
        bool saved;
        bool listens;
    };
    // Both conditions have to hold. Dropping either one leaves the mixer made but neither
    // listening nor reconciled, which is why the last call is then "mixer.make".
    for (auto c : { Case { true, true, true }, Case { true, false, false }, Case { false, true, false } }) {
        app.calls.clear();
        app.perAppAudioSupported = c.supported;
        app.mixerHasSavedSettings = c.saved;
        app.make().start();
        EXPECT_EQ(app.calls.back(), c.listens ? "mixer.reconcile" : "mixer.make")
            << "supported " << c.supported << ", saved " << c.saved;
    }
}

TEST_F(AppModelTest, PackageFilesThatAppearGoToTheImporterForRemoval)
{
    auto& model = app.make();
    // The start connects the importer to the store's signal. Its calls are cleared, so that only
    // those caused by the new files remain.
    model.start();
    app.calls.clear();
    // The same path is sent twice on purpose: the importer is made for the first and used again
    // for the second, and repeated files aren't filtered out. The word "remove" in the calls sets
    // these apart from files the user opens, which are kept.
    model.store().widgetFileAdded.emit("/widgets/gift.zbwidget");
    model.store().widgetFileAdded.emit("/widgets/gift.zbwidget");
    EXPECT_EQ(app.calls,
        (Calls { "importer.make", "importFile remove /widgets/gift.zbwidget",
            "importFile remove /widgets/gift.zbwidget" }));
}

TEST_F(AppModelTest, DesktopSignalsReachTheModel)
{
    auto& model = app.make();
    // The harness's desktop exists only once the model has made it, so the signals can be sent
    // only after the start.
    model.start();
    app.desktop->canUndoArrangeChanged.emit(true);
    EXPECT_TRUE(model.canUndoArrange());
    app.calls.clear();
    // The desktop's request takes the same way as a direct showSettings call: the tab is selected
    // and the app brought forward, here with no action set that opens a window.
    app.desktop->widgetsSettingsRequested.emit();
    EXPECT_EQ(model.settingsTab(), SettingsTab::Widgets);
    EXPECT_EQ(app.calls, (Calls { "activate", "keepOnPointerScreen" }));
}

TEST_F(AppModelTest, ShowSettingsSelectsActivatesAndOpens)
{
    auto& model = app.make();
    int opened = 0;
    int tabChanges = 0;
    auto observation = model.observe(
        [&](AppModel::Property property) { tabChanges += property == AppModel::Property::SettingsTab; });

    // Before anything can open the window, the tab is selected and the app activated only.
    model.showSettings(SettingsTab::Notch);
    EXPECT_EQ(model.settingsTab(), SettingsTab::Notch);
    EXPECT_EQ(app.calls, (Calls { "activate", "keepOnPointerScreen" }));

    model.openSettingsAction = [&] { ++opened; };
    model.showSettings(SettingsTab::Notch);
    EXPECT_EQ(opened, 1);
    // The second call asks for the tab already selected, so observers hear of one change for two
    // calls. The window is still opened and the app activated again, which makes four recorded
    // calls.
    EXPECT_EQ(tabChanges, 1);
    EXPECT_EQ(app.calls.size(), 4u);
}

TEST_F(AppModelTest, CommunityWidgetsGoOnAndOffTheDesktop)
{
    auto& model = app.make();
    model.start();
    auto& store = model.store();
    auto weather = entry("weather");
    // Read after the start, because the store knows the community widget only once it has scanned.
    const std::string weatherID = store.communityWidget("weather")->id;

    // Looks the widget up anew at each call, so the number is the current one. It counts the
    // copies the store holds, on the desktop or not, unlike copiesOnDesktop.
    auto copies = [&] { return store.copies(*store.communityWidget("weather")).size(); };

    // A community widget's first copy without stored preferences counts as the store's default: off.
    EXPECT_EQ(model.copiesOnDesktop(weather), 0);
    // Adding another copy while the first is off the desktop brings back the first one only.
    model.addAnotherCopy(weather);
    // One on the desktop and still one in the store: the first copy was switched on and no second
    // was made.
    EXPECT_EQ(model.copiesOnDesktop(weather), 1);
    EXPECT_EQ(copies(), 1u);
    // With the first on the desktop, a new copy comes with empty settings.
    store.updatePrefs(
        weatherID, [](WidgetPrefs& prefs) { prefs.settings["city"] = JSONValue(std::string("Oslo")); });
    model.addAnotherCopy(weather);
    // Stops the test on failure, since the second copy is read by index below. The city given to
    // the first copy is what makes the check for empty settings mean something.
    ASSERT_EQ(copies(), 2u);
    EXPECT_EQ(model.copiesOnDesktop(weather), 2);
    EXPECT_TRUE(store.settings(store.copies(*store.communityWidget("weather"))[1].id).empty());

    // Taking it off removes every copy in one batch and clears the first copy's list mark.
    int posts = 0;
    auto observation
        = app.notifications.addObserver(WidgetStore::prefsDidChangeNotification, [&] { ++posts; });
    store.updatePrefs(weatherID, [](WidgetPrefs& prefs) { prefs.keptInList = true; });
    // Set back to zero because the update just above may post as well; only the removal is to be
    // counted.
    posts = 0;
    model.setOnDesktop(weather, AppModel::OnDesktop::No);
    EXPECT_EQ(model.copiesOnDesktop(weather), 0);
    // Two copies went away with a single notification. A change for each copy would have posted
    // twice.
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(store.prefs(weatherID).keptInList);

    // Showing it again brings back the first copy only.
    model.setOnDesktop(weather, AppModel::OnDesktop::Yes);
    EXPECT_EQ(model.copiesOnDesktop(weather), 1);
    EXPECT_TRUE(store.prefs(weatherID).enabled);
}

TEST_F(AppModelTest, EntriesWithoutACommunityWidgetChangeNothing)
{
    auto& model = app.make();
    model.start();
    // The whole set of preferences is compared before and after, so a stray entry written for the
    // unknown folder would show even if no widget used it.
    auto before = model.store().prefsFile();
    auto missing = entry("gone");
    EXPECT_EQ(model.copiesOnDesktop(missing), 0);
    model.setOnDesktop(missing, AppModel::OnDesktop::Yes);
    model.setOnDesktop(missing, AppModel::OnDesktop::No);
    model.addAnotherCopy(missing);
    EXPECT_EQ(model.store().prefsFile(), before);
}

TEST_F(AppModelTest, DesktopIconsFlagEndsAsTheDesktopReportsIt)
{
    using Icons = AppHarness::Icons;
    struct Case {
        Icons icons;
        std::optional<std::string> refusal;
        bool expected;
        std::vector<std::string> log;
    };
    // The first case succeeds, the second is refused by the desktop, the third has no icons
    // service that can hide anything. In both failures the flag must end as false, with the reason
    // in the log.
    for (const auto& c : { Case { Icons::Scripted, std::nullopt, true, {} },
             Case { Icons::Scripted, "The desktop has no icons to hide.", false,
                 { "[Zembrio] couldn't change desktop icons: The desktop has no icons to hide." } },
             // A desktop without icons to hide changes nothing, and says so.
             Case { Icons::Unavailable, std::nullopt, false,
                 { "[Zembrio] couldn't change desktop icons: This desktop has no icons Zembrio can "
                   "hide." } } }) {
        // Set before make(), as the model takes its icons service then.
        app.icons = c.icons;
        app.iconsHidden = false;
        app.iconsRefusal = c.refusal;
        auto& model = app.make();
        std::vector<bool> seen;
        auto observation = model.observe([&](AppModel::Property property) {
            if (property == AppModel::Property::DesktopIconsHidden)
                seen.push_back(model.desktopIconsHidden());
        });
        LogCapture log;
        model.setDesktopIconsHidden(true);
        EXPECT_EQ(model.desktopIconsHidden(), c.expected);
        // The flag goes to true at once, before the outcome is known, so a switch in the settings
        // follows the user's click. A refusal then sets it back, which is why the first value seen
        // is true even where the last is false.
        EXPECT_EQ(seen.front(), true);
        EXPECT_EQ(log.lines(), c.log);
        // Being able to hide icons depends on the service alone: it stays true in the case where
        // the desktop refused.
        EXPECT_EQ(model.canHideDesktopIcons(), c.icons == Icons::Scripted);
    }
}

TEST_F(AppModelTest, DesktopIconsFlagFollowsTheDesktopsReports)
{
    auto& model = app.make();
    std::vector<bool> seen;
    auto observation = model.observe([&](AppModel::Property property) {
        if (property == AppModel::Property::DesktopIconsHidden)
            seen.push_back(model.desktopIconsHidden());
    });
    app.scriptedIcons->report(true);
    // A repeated report changes nothing and reaches no observer, so three reports give two
    // entries.
    app.scriptedIcons->report(true);
    app.scriptedIcons->report(false);
    EXPECT_EQ(seen, (std::vector<bool> { true, false }));
}

TEST_F(AppModelTest, OpenWidgetsFolderOpensItsFileAddress)
{
    auto& model = app.make();
    model.openWidgetsFolder();
    ASSERT_EQ(app.workspace->opened().size(), 1u);
    EXPECT_EQ(app.workspace->opened()[0], "file://" + app.defaultFolder().string());
}

// The suite's name ends in DeathTest so that GoogleTest runs it ahead of the others, before they
// can leave threads behind that disturb the child processes.
TEST(AppModelDeathTest, AModelMadeWithoutAServiceEndsTheProcessNamingIt)
{
    struct Case {
        const char* name;
        std::function<void(AppServices&)> leaveOut;
    };
    // Each case empties exactly one service in an otherwise whole set, and its name is the one the
    // message must give. A service newly required by the model needs a row here.
    const Case cases[] {
        { "makeDesktop", [](AppServices& c) { c.makeDesktop = nullptr; } },
        { "makeImporter", [](AppServices& c) { c.makeImporter = nullptr; } },
        { "makeMixer", [](AppServices& c) { c.makeMixer = nullptr; } },
        { "perAppAudioSupported", [](AppServices& c) { c.perAppAudioSupported = nullptr; } },
        { "community", [](AppServices& c) { c.community.reset(); } },
        { "captureLoginEnvironment", [](AppServices& c) { c.captureLoginEnvironment = nullptr; } },
        { "updates", [](AppServices& c) { c.updates.reset(); } },
        { "moods", [](AppServices& c) { c.moods.reset(); } },
        { "textCapture", [](AppServices& c) { c.textCapture.reset(); } },
        { "toolHost", [](AppServices& c) { c.toolHost.reset(); } },
        { "desktopIcons", [](AppServices& c) { c.desktopIcons.reset(); } },
        { "activateApp", [](AppServices& c) { c.activateApp = nullptr; } },
        { "keepOnPointerScreen", [](AppServices& c) { c.keepOnPointerScreen = nullptr; } },
        { "workspace", [](AppServices& c) { c.workspace.reset(); } },
    };
    for (const Case& testCase : cases) {
        AppHarness app;
        app.adjustServices = testCase.leaveOut;
        // The call runs in a child process, whose error output must match the text. The test's own
        // process goes on to the next case with a fresh harness.
        EXPECT_DEATH(app.make(), std::string("the app model was made without: ") + testCase.name)
            << testCase.name;
    }
    // The not-built-yet services with the caller's workspace, desktop icons and mixer are a whole set.
    AppHarness app;
    app.adjustServices = [](AppServices& services) {
        // The four services are moved out first, because the assignment below replaces the whole
        // struct and would drop them. They are put back afterwards, over whatever the new set
        // holds in their places.
        auto workspace = std::move(services.workspace);
        auto desktopIcons = std::move(services.desktopIcons);
        auto makeMixer = std::move(services.makeMixer);
        auto perAppAudioSupported = std::move(services.perAppAudioSupported);
        services = notBuiltYetServices();
        services.workspace = std::move(workspace);
        services.desktopIcons = std::move(desktopIcons);
        services.makeMixer = std::move(makeMixer);
        services.perAppAudioSupported = std::move(perAppAudioSupported);
    };
    // Runs in the test's own process, without a death check: a service still missing would end the
    // test program here.
    app.make();
}

} // namespace
} // namespace zembrio::testing
