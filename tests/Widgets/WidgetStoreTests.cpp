// The widget store: construction from the user defaults, the desktop-wide choices, rescanning and lookups,
// the change of the widgets folder, the one change operation with its batching, the preference and settings
// operations, the page reports, and what becomes of a document that cannot be read or saved.
#include "Widgets/WidgetStore.h"

#include "Support/AppPaths.h"
#include "WidgetStoreTestSupport.h"
#include "Widgets/WidgetDiscovery.h"

#include <gtest/gtest.h>
#include <regex>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

using Property = WidgetStore::Property;
using WidgetIDs = WidgetStore::WidgetIDs;

class WidgetStoreTest : public ::testing::Test, protected StoreHarness {
protected:
    // Collects the properties the store reports as changed.
    Connection observeProperties(std::vector<Property>& seen)
    {
        return store->observe([&seen](Property property) { seen.push_back(property); });
    }
};

// ---- Construction ----

TEST_F(WidgetStoreTest, ConstructionReadsTheDesktopChoicesFromTheUserDefaults)
{
    struct Case {
        const char* name;
        Json stored; // members written to the user defaults first
        bool interactionEnabled;
        bool positionsLocked;
        bool notchEnabled;
        bool notchMusic;
        NotchSize notchSize;
        WidgetTheme theme;
    };
    const Case cases[] = {
        { "absent", Json::object(), true, false, true, true, NotchSize::Medium, WidgetTheme::Frosted },
        { "stored values",
            { { "interactionEnabled", false }, { "positionsLocked", true }, { "notchEnabled", false },
                { "notchMusic", false }, { "notchSize", "large" }, { "theme", "midnight" } },
            false, true, false, false, NotchSize::Large, WidgetTheme::Midnight },
        { "liquid glass is still a theme here", { { "theme", "liquid-glass" }, { "notchSize", "small" } },
            true, false, true, true, NotchSize::Small, WidgetTheme::LiquidGlass },
        { "wrong notchSize and theme", { { "notchSize", "huge" }, { "theme", "sepia" } }, true, false, true,
            true, NotchSize::Medium, WidgetTheme::Frosted },
        { "raw values compare exactly", { { "notchSize", "Large" }, { "theme", "Midnight" } }, true, false,
            true, true, NotchSize::Medium, WidgetTheme::Frosted },
        { "not texts", { { "notchSize", 2 }, { "theme", true } }, true, false, true, true, NotchSize::Medium,
            WidgetTheme::Frosted },
        { "flags read with the defaults' Bool conversion",
            { { "interactionEnabled", "no" }, { "positionsLocked", "yes" }, { "notchEnabled", 0 },
                { "notchMusic", "1" } },
            false, true, false, true, NotchSize::Medium, WidgetTheme::Frosted },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        for (const auto& key :
            { "interactionEnabled", "positionsLocked", "notchEnabled", "notchMusic", "notchSize", "theme" })
            ASSERT_TRUE(defaults.remove(key).ok());
        for (const auto& [key, value] : testCase.stored.items())
            ASSERT_TRUE(defaults.set(key, value).ok());

        auto& store = make();
        EXPECT_EQ(store.interactionEnabled(), testCase.interactionEnabled);
        EXPECT_EQ(store.positionsLocked(), testCase.positionsLocked);
        EXPECT_EQ(store.notchEnabled(), testCase.notchEnabled);
        EXPECT_EQ(store.notchMusic(), testCase.notchMusic);
        EXPECT_EQ(store.notchSize(), testCase.notchSize);
        EXPECT_EQ(store.theme(), testCase.theme);
    }
}

TEST_F(WidgetStoreTest, RegisteredDefaultsCountAsValuesUntilOneIsStored)
{
    defaults.registerDefaults({ { "interactionEnabled", false }, { "positionsLocked", true },
        { "notchEnabled", false }, { "notchMusic", false }, { "notchSize", "small" }, { "theme", "neon" } });
    auto& store = make();
    EXPECT_FALSE(store.interactionEnabled());
    EXPECT_TRUE(store.positionsLocked());
    EXPECT_FALSE(store.notchEnabled());
    EXPECT_FALSE(store.notchMusic());
    EXPECT_EQ(store.notchSize(), NotchSize::Small);
    EXPECT_EQ(store.theme(), WidgetTheme::Neon);

    ASSERT_TRUE(defaults.set("notchMusic", true).ok());
    EXPECT_TRUE(make().notchMusic());
}

TEST_F(WidgetStoreTest, TheFolderArgumentWinsOverTheStoredFolderWhichWinsOverTheDefault)
{
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (temporary.path() / "data").string());

    EXPECT_FALSE(WidgetStore::hasChosenFolder(defaults));
    EXPECT_EQ(make(std::nullopt).folder(), temporary.path() / "data" / "Zembrio" / "widgets");

    ASSERT_TRUE(defaults.set("widgetsFolder", 42).ok());
    EXPECT_FALSE(WidgetStore::hasChosenFolder(defaults)) << "only a text names a folder";
    EXPECT_EQ(make(std::nullopt).folder(), AppPaths::defaultWidgetsFolder());

    ASSERT_TRUE(defaults.set("widgetsFolder", "/srv/widgets").ok());
    EXPECT_TRUE(WidgetStore::hasChosenFolder(defaults));
    EXPECT_EQ(make(std::nullopt).folder(), fs::path("/srv/widgets"));
    EXPECT_EQ(make(widgetsFolder).folder(), widgetsFolder);
}

TEST_F(WidgetStoreTest, ConstructionReadsTheDocumentAndMakesNothingOnDisk)
{
    fs::create_directories(prefsURL.parent_path());
    writeText(prefsURL, R"({"widgets": {"Clock-jsx": {"enabled": false, "settings": {"city": "Paris"}}}})");
    writeWidget("Clock.jsx");
    fs::create_directories(communityFolder);
    auto before = contentsOf(prefsURL);

    auto& store = make(temporary.path() / "not yet");
    EXPECT_FALSE(store.prefs("Clock-jsx").enabled);
    EXPECT_EQ(store.settings("Clock-jsx"), (WidgetStore::Settings { { "city", "Paris" } }));
    EXPECT_TRUE(store.widgets().empty()) << "no scan before start";
    EXPECT_FALSE(fs::exists(temporary.path() / "not yet"));
    EXPECT_EQ(contentsOf(prefsURL), before);
    EXPECT_EQ(layoutChanges, 0);
}

TEST_F(WidgetStoreTest, ConstructionRemovesWhatASaveKilledBeforeItsRenameLeftBehind)
{
    fs::create_directories(prefsURL.parent_path());
    writeText(prefsURL, R"({"widgets": {"Clock-jsx": {"enabled": false}}})");
    auto leftover = prefsURL.parent_path() / ".widget-settings.json.tmp-Ab3XyZ";
    writeText(leftover, R"({"widgets": {"Clock-jsx": )");

    auto& store = make();
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(store.prefs("Clock-jsx").enabled);
}

TEST_F(WidgetStoreTest, NoDocumentStartsEmptyAndTheFirstChangeMakesFolderAndFile)
{
    auto& store = make();
    EXPECT_EQ(store.prefsFile(), PrefsFile());
    EXPECT_FALSE(fs::exists(prefsURL.parent_path()));

    EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.at("city"), JSONValue("Oslo"));
}

// ---- Desktop-wide choices ----

TEST_F(WidgetStoreTest, EveryDesktopFlagAssignmentWritesTheKeyAndCallsBackButNotifiesOnlyAChange)
{
    struct Case {
        const char* key;
        bool (WidgetStore::*get)() const;
        void (WidgetStore::*set)(bool);
    };
    const Case cases[] = {
        { "interactionEnabled", &WidgetStore::interactionEnabled, &WidgetStore::setInteractionEnabled },
        { "positionsLocked", &WidgetStore::positionsLocked, &WidgetStore::setPositionsLocked },
        { "notchEnabled", &WidgetStore::notchEnabled, &WidgetStore::setNotchEnabled },
        { "notchMusic", &WidgetStore::notchMusic, &WidgetStore::setNotchMusic },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.key);
        auto& store = make();
        resetCounts();
        std::vector<Property> seen;
        auto connection = observeProperties(seen);
        bool current = (store.*testCase.get)();

        ASSERT_FALSE(defaults.has(testCase.key));
        (store.*testCase.set)(current);
        EXPECT_TRUE(defaults.has(testCase.key)) << "the same value is written too";
        EXPECT_EQ(defaults.object(testCase.key), Json(current));
        EXPECT_EQ(layoutChanges, 1);
        EXPECT_TRUE(seen.empty());

        (store.*testCase.set)(!current);
        EXPECT_EQ((store.*testCase.get)(), !current);
        EXPECT_EQ(defaults.object(testCase.key), Json(!current));
        EXPECT_EQ(layoutChanges, 2);
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_EQ(posts, 0);
        EXPECT_FALSE(fs::exists(prefsURL));

        EXPECT_EQ((make().*testCase.get)(), !current) << "read back by the next store";
        ASSERT_TRUE(defaults.remove(testCase.key).ok());
    }
}

TEST_F(WidgetStoreTest, ThemeAndNotchSizeAreStoredAsTheirRawValues)
{
    auto& store = make();
    store.setTheme(WidgetTheme::Paper, "Clock-jsx");
    resetCounts();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);

    store.setTheme(WidgetTheme::Midnight);
    store.setNotchSize(NotchSize::Large);
    EXPECT_EQ(defaults.stringValue("theme"), "midnight");
    EXPECT_EQ(defaults.stringValue("notchSize"), "large");
    EXPECT_EQ(layoutChanges, 2);
    EXPECT_EQ(seen, (std::vector<Property> { Property::Theme, Property::NotchSize }));
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(store.prefs("Clock-jsx").theme, "paper") << "a copy's own theme stays";

    store.setNotchSize(NotchSize::Large);
    EXPECT_EQ(layoutChanges, 3);
    EXPECT_EQ(seen.size(), 2u);

    auto& again = make();
    EXPECT_EQ(again.theme(), WidgetTheme::Midnight);
    EXPECT_EQ(again.notchSize(), NotchSize::Large);
}

// ---- Rescanning and lookups ----

TEST_F(WidgetStoreTest, StartMakesTheFolderAndListsUserWidgetsBeforeCommunityWidgets)
{
    widgetsFolder = temporary.path() / "deep" / "er" / "widgets";
    writeFileBelow(communityFolder, "Weather/index.jsx", "");
    writeFileBelow(communityFolder, "Alarm.jsx", "");
    auto& store = make();
    store.start();
    EXPECT_TRUE(fs::is_directory(widgetsFolder));
    ASSERT_EQ(store.widgets().size(), 2u);
    EXPECT_EQ(layoutChanges, 1);

    writeWidget("Zed.jsx");
    writeWidget("Alpha.widget/index.jsx");
    store.rescan();
    std::vector<std::pair<std::string, Widget::Source>> listed;
    for (const auto& widget : store.widgets())
        listed.emplace_back(widget.relativePath, widget.source);
    EXPECT_EQ(listed,
        (std::vector<std::pair<std::string, Widget::Source>> {
            { "Alpha.widget/index.jsx", Widget::Source::User }, { "Zed.jsx", Widget::Source::User },
            { "Alarm.jsx", Widget::Source::Community },
            { "Weather/index.jsx", Widget::Source::Community } }));
    EXPECT_EQ(store.widgets()[2].id, "community-Alarm-jsx");
    EXPECT_EQ(layoutChanges, 2);
}

TEST_F(WidgetStoreTest, ARescanThatFindsTheSameChangesNothingAndARenameDropsTheOldStatus)
{
    writeWidget("Clock.jsx");
    writeWidget("Notes.jsx");
    auto& store = make();
    store.rescan();
    store.setStatus(WidgetStatus::error("boom"), "Clock-jsx");
    store.setStatus(WidgetStatus::ok(), "Notes-jsx");
    store.setStatus(WidgetStatus::ok(), "Gone-jsx");
    resetCounts();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);

    store.rescan();
    EXPECT_EQ(layoutChanges, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(store.statuses().size(), 3u) << "statuses are pruned only when the list changes";

    fs::rename(widgetsFolder / "Clock.jsx", widgetsFolder / "Watch.jsx");
    store.rescan();
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(
        store.statuses(), (std::map<std::string, WidgetStatus> { { "Notes-jsx", WidgetStatus::ok() } }));
    EXPECT_EQ(seen, (std::vector<Property> { Property::Widgets, Property::Statuses }));
    EXPECT_TRUE(store.widget("Watch-jsx"));
    EXPECT_FALSE(store.widget("Clock-jsx"));
}

TEST_F(WidgetStoreTest, EachWidgetOfTheOlderFormatIsLoggedOnceAsNotSupported)
{
    writeWidget("Clock.jsx");
    writeWidget("old.js");
    writeWidget("Notes.widget/widget.coffee");
    auto& store = make();
    LogCapture log;
    store.rescan();
    writeWidget("later.COFFEE");
    store.rescan();
    store.rescan();
    auto line = [](const std::string& path) {
        return "[Zembrio] widget not supported: " + path
            + " (CoffeeScript and classic .js widgets use an older format; Zembrio runs .jsx widgets)";
    };
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            line("Notes.widget/widget.coffee"), line("old.js"), line("later.COFFEE") }));
}

TEST_F(WidgetStoreTest, MissingFoldersScanAsEmpty)
{
    auto& store = make(temporary.path() / "a file" / "widgets");
    writeText(temporary.path() / "a file", "not a folder");
    store.start();
    EXPECT_TRUE(store.widgets().empty());
    EXPECT_EQ(layoutChanges, 0);
}

TEST_F(WidgetStoreTest, LookupsReduceCopyIdsAndFindCommunityWidgetsByTheirFolder)
{
    writeWidget("Clock.jsx");
    writeWidget("Clock.widget/index.jsx");
    writeFileBelow(communityFolder, "Clock.jsx", "");
    writeFileBelow(communityFolder, "Moon Phase/index.jsx", "");
    auto& store = make();
    store.rescan();

    auto clock = store.widget("Clock-jsx~2");
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->relativePath, "Clock.jsx");
    EXPECT_EQ(store.fileURL(*clock), widgetsFolder / "Clock.jsx");
    EXPECT_FALSE(store.widget("Clock"));

    auto moon = store.communityWidget("Moon Phase");
    ASSERT_TRUE(moon);
    EXPECT_EQ(moon->relativePath, "Moon Phase/index.jsx");
    EXPECT_EQ(store.root(*moon), communityFolder);
    EXPECT_EQ(store.fileURL(*moon), communityFolder / "Moon Phase" / "index.jsx");
    EXPECT_EQ(store.communityWidget("Clock.jsx")->source, Widget::Source::Community);
    EXPECT_FALSE(store.communityWidget("Clock.widget")) << "a user widget's folder is not a community one";
    EXPECT_FALSE(store.communityWidget("Moon"));
}

// ---- Changing the widgets folder ----

TEST_F(WidgetStoreTest, SettingTheSameFolderStoresItsPathAndChangesNothingElse)
{
    writeWidget("Clock.jsx");
    auto& store = make();
    store.start();
    store.setStatus(WidgetStatus::notWidget(), "Clock-jsx");
    resetCounts();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);

    for (const auto& same :
        { widgetsFolder / ".", fs::path(widgetsFolder.string() + "/"), widgetsFolder / "sub" / ".." }) {
        SCOPED_TRACE(same.string());
        store.setFolder(same);
        EXPECT_EQ(defaults.stringValue("widgetsFolder"), same.string());
    }
    EXPECT_EQ(store.folder(), widgetsFolder);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(layoutChanges, 0);
    EXPECT_TRUE(reloads.empty());
    EXPECT_EQ(store.statuses().size(), 1u);
}

TEST_F(WidgetStoreTest, AnotherFolderClearsStatusesRescansAndReloadsEverything)
{
    writeWidget("Clock.jsx");
    auto other = temporary.path() / "other widgets";
    writeFileBelow(other, "Notes.jsx", "");
    auto& store = make();
    store.start();
    store.setStatus(WidgetStatus::ok(), "Clock-jsx");
    resetCounts();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);

    store.setFolder(other);
    EXPECT_EQ(store.folder(), other);
    EXPECT_EQ(defaults.stringValue("widgetsFolder"), other.string());
    EXPECT_TRUE(store.statuses().empty());
    ASSERT_EQ(store.widgets().size(), 1u);
    EXPECT_EQ(store.widgets()[0].id, "Notes-jsx");
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(reloads, (std::vector<std::optional<WidgetIDs>> { std::nullopt }));
    EXPECT_EQ(seen, (std::vector<Property> { Property::Folder, Property::Statuses, Property::Widgets }));
    EXPECT_EQ(make(std::nullopt).folder(), other) << "the next launch uses it";
}

TEST_F(WidgetStoreTest, SettingAFolderThatIsMissingMakesIt)
{
    auto& store = make();
    store.start();
    auto fresh = temporary.path() / "fresh" / "widgets";
    store.setFolder(fresh);
    EXPECT_TRUE(fs::is_directory(fresh));
    EXPECT_EQ(reloads.size(), 1u);
}

// ---- Affected widgets ----

TEST(WidgetStoreAffectedWidgets, FollowTheTopLevelItemOfEachChangedPath)
{
    auto userWidget = [](std::string path) {
        return Widget { WidgetDiscovery::widgetID(path), path, Widget::Kind::JSX, Widget::Source::User };
    };
    std::vector<Widget> widgets { userWidget("Clock.jsx"), userWidget("Weather.widget/index.jsx"),
        userWidget("Weather.widget/radar.jsx") };
    std::map<std::string, Widget> previous;
    for (const auto& widget : widgets)
        previous.emplace(widget.id, widget);
    auto gone = userWidget("Old.widget/index.jsx");
    previous.emplace(gone.id, gone);

    const std::string clock = widgets[0].id;
    const WidgetIDs weather { widgets[1].id, widgets[2].id };
    struct Case {
        std::set<std::string> changed;
        std::optional<WidgetIDs> expected;
    };
    const Case cases[] = {
        { { "Clock.jsx" }, WidgetIDs { clock } },
        { { "Weather.widget/icons/sun.svg" }, weather },
        { { "Weather.widget" }, weather },
        { { "notes.txt" }, WidgetIDs {} },
        { { "shared/colors.css" }, std::nullopt },
        { { ".git/index" }, WidgetIDs {} },
        { { "Weather.widget/.cache/x" }, WidgetIDs {} },
        { { "Old.widget/icons/moon.svg" }, WidgetIDs {} },
        { { "", "/", "//" }, WidgetIDs {} },
        { { "//Clock.jsx/" }, WidgetIDs { clock } },
        { { "Clock.jsx", ".git/index", "notes.txt", "Weather.widget/index.jsx" },
            WidgetIDs { clock, widgets[1].id, widgets[2].id } },
        { { "Clock.jsx", "shared/colors.css" }, std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.changed));
        EXPECT_EQ(WidgetStore::affectedWidgets(testCase.changed, widgets, previous), testCase.expected);
    }
}

// ---- The change operation and batches ----

TEST_F(WidgetStoreTest, AnUpdateThatChangesNothingStillSavesCallsBackAndPostsOnce)
{
    auto& store = make();
    store.updatePrefs("Clock-jsx", [](WidgetPrefs&) {});
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(PrefsFile::load(prefsURL).widgets.count("Clock-jsx"), 1u) << "the copy gains an entry";

    fs::remove(prefsURL);
    std::vector<Property> seen;
    auto connection = observeProperties(seen);
    store.updatePrefs("Clock-jsx", [](WidgetPrefs&) {});
    EXPECT_EQ(layoutChanges, 2);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(fs::exists(prefsURL));
    EXPECT_TRUE(seen.empty()) << "observers hear only of a document that differs";
}

TEST_F(WidgetStoreTest, APlacementChangeStampsLastUsedAndOtherChangesKeepIt)
{
    const double stamp = referenceDateSeconds(clock);
    struct Case {
        const char* name;
        std::function<void(WidgetPrefs&)> mutation;
        bool stamps;
    };
    const Case cases[] = {
        { "onTop on", [](WidgetPrefs& p) { p.onTop = true; }, true },
        { "enabled off", [](WidgetPrefs& p) { p.enabled = false; }, true },
        { "menuBar on", [](WidgetPrefs& p) { p.menuBar = true; }, true },
        { "notch on", [](WidgetPrefs& p) { p.notch = true; }, true },
        { "lockScreen on", [](WidgetPrefs& p) { p.lockScreen = true; }, true },
        { "offsets",
            [](WidgetPrefs& p) {
                p.offsets["D1"] = { 1, 2 };
            },
            false },
        { "settings", [](WidgetPrefs& p) { p.settings["a"] = 1; }, false },
        { "theme", [](WidgetPrefs& p) { p.theme = "neon"; }, false },
        { "a flag set to what it was", [](WidgetPrefs& p) { p.enabled = true; }, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto& store = make();
        store.restorePrefs({});
        store.updatePrefs("Clock-jsx", [](WidgetPrefs& p) { p.lastUsed = 5; });
        store.updatePrefs("Clock-jsx", testCase.mutation);
        EXPECT_EQ(store.prefs("Clock-jsx").lastUsed, testCase.stamps ? stamp : 5.0);
        EXPECT_EQ(
            PrefsFile::load(prefsURL).widgets.at("Clock-jsx").lastUsed, store.prefs("Clock-jsx").lastUsed);
    }
}

TEST_F(WidgetStoreTest, ABatchSavesCallsBackAndPostsOnceAfterItsBody)
{
    auto& store = make();
    store.batchUpdate([&] {
        store.setColor("accent", "#112233", "Clock-jsx");
        store.setOffset(WidgetOffset { 4, 5 }, "Clock-jsx", "D1");
        store.setTheme(WidgetTheme::Neon, "Notes-jsx");
        EXPECT_TRUE(store.batching());
        EXPECT_FALSE(fs::exists(prefsURL));
        EXPECT_EQ(layoutChanges + posts, 0);
    });
    EXPECT_FALSE(store.batching());
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 1);
    auto saved = PrefsFile::load(prefsURL);
    EXPECT_EQ(saved.widgets.at("Clock-jsx").colors.at("accent"), "#112233");
    EXPECT_EQ(saved.widgets.at("Clock-jsx").offsets.at("D1"), (WidgetOffset { 4, 5 }));
    EXPECT_EQ(saved.widgets.at("Notes-jsx").theme, "neon");
}

TEST_F(WidgetStoreTest, OnlyTheOutermostOfNestedBatchesSavesCallsBackAndPosts)
{
    auto& store = make();
    store.batchUpdate([&] {
        store.batchUpdate([&] { EXPECT_TRUE(setSetting(store, "a", JSONValue(1), "Clock-jsx").ok()); });
        EXPECT_TRUE(store.batching()) << "the inner end leaves the outer batch open";
        EXPECT_TRUE(setSetting(store, "b", JSONValue(2), "Clock-jsx").ok());
        store.batchUpdate([] {});
        EXPECT_FALSE(fs::exists(prefsURL));
        EXPECT_EQ(layoutChanges + posts, 0);
    });
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.size(), 2u);

    store.batchUpdate([] {});
    EXPECT_EQ(layoutChanges, 2) << "an empty batch still saves, calls back and posts";
    EXPECT_EQ(posts, 2);
}

// ---- Reading a copy's state ----

TEST_F(WidgetStoreTest, ACopyWithoutAnEntryReadsAsTheDefaultsAndGainsNone)
{
    auto& store = make();
    EXPECT_FALSE(store.prefs("community-Moon-jsx").enabled);
    EXPECT_FALSE(store.prefs("community-Moon-jsx~2").enabled);
    EXPECT_TRUE(store.prefs("Clock-jsx").enabled);
    EXPECT_TRUE(store.prefs("Community-Moon-jsx").enabled);
    EXPECT_EQ(store.prefs("Clock-jsx").screen, ScreenChoice::main());
    EXPECT_TRUE(store.prefsFile().widgets.empty());
    EXPECT_FALSE(fs::exists(prefsURL));
}

TEST_F(WidgetStoreTest, ThemeOfACopyFallsBackToTheStoreThemeUnlessItNamesATheme)
{
    auto& store = make();
    store.setTheme(WidgetTheme::Terminal);
    store.updatePrefs("A-jsx", [](WidgetPrefs& p) { p.theme = "sepia"; });
    store.updatePrefs("B-jsx", [](WidgetPrefs& p) { p.theme = "pastel"; });
    EXPECT_EQ(store.theme("A-jsx"), WidgetTheme::Terminal);
    EXPECT_EQ(store.theme("B-jsx"), WidgetTheme::Pastel);
    EXPECT_EQ(store.theme("C-jsx"), WidgetTheme::Terminal);

    store.setTheme(std::nullopt, "B-jsx");
    EXPECT_EQ(store.prefs("B-jsx").theme, std::nullopt);
    EXPECT_EQ(store.theme("B-jsx"), WidgetTheme::Terminal);
}

TEST_F(WidgetStoreTest, ValueFallsBackToTheFieldDefaultAndKeepsAMarker)
{
    auto& store = make();
    SettingField city("city", SettingField::Kind::Text, "City", JSONValue("Paris"));
    EXPECT_EQ(store.value(city, "Clock-jsx"), JSONValue("Paris"));
    EXPECT_TRUE(setSetting(store, "city", JSONValue("Rome"), "Clock-jsx").ok());
    EXPECT_TRUE(setSetting(store, "token", JSONValue("@keychain"), "Clock-jsx").ok());
    EXPECT_EQ(store.value(city, "Clock-jsx"), JSONValue("Rome"));
    EXPECT_EQ(store.value(field("token", SettingField::Kind::Secret), "Clock-jsx"), JSONValue("@keychain"));
}

// ---- Small mutations ----

TEST_F(WidgetStoreTest, SetColorStoresHexColoursAndRemovesTheOverrideOtherwise)
{
    struct Case {
        std::optional<std::string> text;
        bool stored;
    };
    const Case cases[] = {
        { "#a1B2c3", true },
        { "#A1B2C3D4", true },
        { "#abcde", false },
        { "#abcdef0", false },
        { "#abc", false },
        { "a1b2c3", false },
        { " #a1b2c3", false },
        { "#a1b2cg", false },
        { "", false },
        { std::nullopt, false },
    };
    auto& store = make();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text.value_or("(none)"));
        store.setColor("accent", "#000000", "Clock-jsx");
        store.setColor("text", "#ffffff", "Clock-jsx");
        store.setColor("accent", testCase.text, "Clock-jsx");
        auto expected = std::map<std::string, std::string> { { "text", "#ffffff" } };
        if (testCase.stored)
            expected["accent"] = *testCase.text;
        EXPECT_EQ(store.colors("Clock-jsx"), expected);
        EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").colors, expected);
    }
}

TEST_F(WidgetStoreTest, OffsetsAndSettingsAreSetAndRemovedOneByOne)
{
    auto& store = make();
    store.setOffset(WidgetOffset { 1, 2 }, "Clock-jsx", "D1");
    store.setOffset(WidgetOffset { 3, 4 }, "Clock-jsx", "D2");
    store.updatePrefs("Clock-jsx", [](WidgetPrefs& p) {
        p.lockOffsets["D1"] = { 5, 6 };
        p.topOffsets["D1"] = { 7, 8 };
    });
    store.setOffset(std::nullopt, "Clock-jsx", "D2");
    EXPECT_EQ(store.prefs("Clock-jsx").offsets, (std::map<std::string, WidgetOffset> { { "D1", { 1, 2 } } }));
    store.resetPosition("Clock-jsx");
    auto saved = PrefsFile::load(prefsURL).widgets.at("Clock-jsx");
    EXPECT_TRUE(saved.offsets.empty());
    EXPECT_EQ(saved.lockOffsets.size(), 1u);
    EXPECT_EQ(saved.topOffsets.size(), 1u);

    EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    EXPECT_TRUE(setSetting(store, "units", JSONValue("metric"), "Clock-jsx").ok());
    EXPECT_TRUE(setSetting(store, "city", std::nullopt, "Clock-jsx").ok());
    EXPECT_EQ(store.settings("Clock-jsx"), (WidgetStore::Settings { { "units", "metric" } }));
    store.resetSettings("Clock-jsx");
    EXPECT_TRUE(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.empty());
}

TEST_F(WidgetStoreTest, WidgetFilesWhoseNamesAreNotUTF8KeepTheirOwnStateAcrossARestart)
{
    writeWidget("caf\xE9.jsx");
    writeWidget("caf\xE8.jsx");
    auto& store = make();
    store.start();
    ASSERT_EQ(store.widgets().size(), 2u);
    std::string first = store.widgets()[0].id;
    std::string second = store.widgets()[1].id;
    store.setOffset(WidgetOffset { 1, 2 }, first, "D1");
    store.setOffset(WidgetOffset { 3, 4 }, second, "D1");

    auto& restarted = make();
    restarted.start();
    ASSERT_EQ(restarted.widgets().size(), 2u);
    EXPECT_EQ(restarted.widgets()[0].id, first);
    using Offsets = std::map<std::string, WidgetOffset>;
    EXPECT_EQ(restarted.prefs(first).offsets, (Offsets { { "D1", { 1, 2 } } }));
    EXPECT_EQ(restarted.prefs(second).offsets, (Offsets { { "D1", { 3, 4 } } }));
}

// ---- Page reports ----

TEST_F(WidgetStoreTest, StatusNotWidgetCallsBackOnlyWhenItIsNew)
{
    auto& store = make();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);
    store.setStatus(WidgetStatus::ok(), "Clock-jsx");
    store.setStatus(WidgetStatus::ok(), "Clock-jsx");
    EXPECT_EQ(layoutChanges, 0);
    EXPECT_EQ(seen.size(), 1u) << "the same status again is no change";

    store.setStatus(WidgetStatus::notWidget(), "Clock-jsx");
    store.setStatus(WidgetStatus::notWidget(), "Clock-jsx");
    EXPECT_EQ(layoutChanges, 1);
    store.setStatus(WidgetStatus::error("Oops"), "Clock-jsx");
    store.setStatus(WidgetStatus::notWidget(), "Clock-jsx");
    store.setStatus(WidgetStatus::notWidget(), "Other-jsx");
    EXPECT_EQ(layoutChanges, 3);
    EXPECT_EQ(store.statuses().at("Clock-jsx"), WidgetStatus::notWidget());
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(fs::exists(prefsURL));
}

TEST_F(WidgetStoreTest, ReportsEqualToWhatIsStoredWriteNothing)
{
    auto& store = make();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);
    WidgetMeta meta;
    meta.name = "Clock";
    store.setMeta(meta, "Clock-jsx");
    store.setMeta(meta, "Clock-jsx");
    std::vector<SettingField> schema { field("city", SettingField::Kind::Text) };
    store.setSchema(schema, "Clock-jsx");
    store.setSchema(schema, "Clock-jsx");
    store.setResizable(true, "Clock-jsx");
    store.setResizable(true, "Clock-jsx");
    store.setResizable(false, "Notes-jsx");
    store.setThemed(false, "Clock-jsx");
    store.setThemed(false, "Clock-jsx");
    store.setThemed(true, "Notes-jsx");
    EXPECT_EQ(seen,
        (std::vector<Property> {
            Property::Metas, Property::Schemas, Property::Resizable, Property::Unthemed }));
    EXPECT_EQ(store.resizable(), (WidgetIDs { "Clock-jsx" }));
    EXPECT_EQ(store.unthemed(), (WidgetIDs { "Clock-jsx" }));

    store.setResizable(false, "Clock-jsx");
    store.setThemed(true, "Clock-jsx");
    EXPECT_TRUE(store.resizable().empty());
    EXPECT_TRUE(store.unthemed().empty());
    EXPECT_EQ(layoutChanges + posts, 0);
    EXPECT_FALSE(fs::exists(prefsURL));
}

// ---- Validated settings ----

class WidgetStoreApplyTest : public WidgetStoreTest {
protected:
    WidgetStore& makeWithWidgets()
    {
        writeWidget("Clock.jsx");
        writeWidget("Weather.jsx");
        auto& store = make();
        store.rescan();
        store.setSchema(
            { field("city", SettingField::Kind::Text), field("count", SettingField::Kind::Number) },
            "Clock-jsx");
        resetCounts();
        return store;
    }
};

TEST_F(WidgetStoreApplyTest, AnyProblemFailsWithEveryLineAndStoresNothing)
{
    struct Case {
        const char* copyID;
        WidgetStore::Settings values;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "Clock-jsx", { { "zzz", 1 }, { "city", "Paris" } },
            { "zzz: no such setting. Settings: city, count" } },
        { "Clock-jsx", { { "count", "many" } }, { "count: expected a number" } },
        { "Clock-jsx~2", { { "count", "x" }, { "nope", true }, { "city", 3 } },
            { "count: expected a number", "nope: no such setting. Settings: city, count" } },
        { "Weather-jsx", { { "zzz", 1 }, { "a", 2 } },
            { "a: no such setting (this widget has no settings)",
                "zzz: no such setting (this widget has no settings)" } },
        { "Ghost-jsx~2", { { "city", "Paris" } }, { "No widget with id Ghost-jsx~2" } },
    };
    auto& store = makeWithWidgets();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.copyID);
        auto result = applySettings(store, testCase.values, testCase.copyID);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().lines, testCase.lines);
    }
    EXPECT_EQ((SettingsUpdateError { { "a", "b" } }).description(), "a\nb");
    EXPECT_TRUE(store.prefsFile().widgets.empty());
    EXPECT_FALSE(fs::exists(prefsURL));
    EXPECT_EQ(layoutChanges + posts, 0);
}

TEST_F(WidgetStoreApplyTest, ValidValuesAreStoredAsValidatedInOneSave)
{
    auto& store = makeWithWidgets();
    EXPECT_TRUE(setSetting(store, "kept", JSONValue("yes"), "Clock-jsx~2").ok());
    resetCounts();
    auto result = applySettings(store, { { "city", 3 }, { "count", "4" } }, "Clock-jsx~2");
    ASSERT_TRUE(result.ok());
    WidgetStore::Settings expected { { "city", "3" }, { "count", 4 }, { "kept", "yes" } };
    EXPECT_EQ(result.value(), expected);
    EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx~2").settings, expected);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(store.prefsFile().widgets.count("Clock-jsx"));

    auto empty = applySettings(store, {}, "Weather-jsx");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
    EXPECT_EQ(layoutChanges, 2) << "an empty request still saves and notifies once";
    EXPECT_EQ(posts, 2);
}

// ---- Whole-document operations ----

TEST_F(WidgetStoreTest, AllHiddenSavesAndCallsBackOnlyWhenItChanges)
{
    auto& store = make();
    store.setAllHidden(false);
    EXPECT_EQ(layoutChanges, 0);
    EXPECT_FALSE(fs::exists(prefsURL));

    store.setAllHidden(true);
    EXPECT_TRUE(store.allHidden());
    EXPECT_TRUE(PrefsFile::load(prefsURL).allHidden);
    EXPECT_EQ(layoutChanges, 1);
    store.setAllHidden(true);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 0);
}

TEST_F(WidgetStoreTest, RestorePrefsReplacesTheDocumentSavesAndCallsBackWithoutPosting)
{
    auto& store = make();
    EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    auto snapshot = store.snapshotPrefs();
    EXPECT_TRUE(setSetting(store, "city", JSONValue("Rome"), "Clock-jsx").ok());
    store.setAllHidden(true);
    resetCounts();
    std::vector<Property> seen;
    auto connection = observeProperties(seen);

    store.restorePrefs(snapshot);
    EXPECT_EQ(store.prefsFile(), snapshot);
    EXPECT_EQ(PrefsFile::load(prefsURL), snapshot);
    EXPECT_EQ(layoutChanges, 1);
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(seen, (std::vector<Property> { Property::PrefsFile }));
}

// ---- A document that cannot be read or saved ----

TEST_F(WidgetStoreTest, AnUnreadableDocumentIsSetAsideBeforeTheFirstSaveWithOneLogLine)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "not JSON", "{\"widgets\": {" },
        { "a value of the wrong type", R"({"widgets": {"Clock-jsx": {"enabled": "yes"}}})" },
        { "not an object", "[1, 2]" },
        { "a setting nested 30,000 deep",
            R"({"widgets": {"Clock-jsx": {"settings": {"city": )" + nestedArrays(30'000) + "}}}}" },
    };
    const std::regex asideName(R"(widget-settings\.json\.unreadable-\d{8}T\d{6}Z)");
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(prefsURL.parent_path());
        fs::create_directories(prefsURL.parent_path());
        writeText(prefsURL, testCase.text);
        LogCapture log;

        auto& store = make();
        EXPECT_TRUE(store.prefsFile().widgets.empty());
        EXPECT_TRUE(log.lines().empty()) << "reading logs nothing";
        EXPECT_EQ(
            temporary.names(prefsURL.parent_path()), (std::set<std::string> { "widget-settings.json" }));

        EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
        auto names = temporary.names(prefsURL.parent_path());
        ASSERT_EQ(names.size(), 2u);
        names.erase("widget-settings.json");
        ASSERT_TRUE(std::regex_match(*names.begin(), asideName)) << *names.begin();
        EXPECT_EQ(contentsOf(prefsURL.parent_path() / *names.begin()), testCase.text);
        EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.at("city"), JSONValue("Oslo"));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(*names.begin()), std::string::npos) << log.lines()[0];

        EXPECT_TRUE(setSetting(store, "city", JSONValue("Rome"), "Clock-jsx").ok());
        EXPECT_EQ(temporary.names(prefsURL.parent_path()).size(), 2u) << "set aside once";
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

TEST_F(WidgetStoreTest, AMissingOrReadableDocumentIsNeverSetAside)
{
    LogCapture log;
    auto& store = make();
    EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    EXPECT_TRUE(setSetting(make(), "city", JSONValue("Rome"), "Clock-jsx").ok());
    EXPECT_EQ(temporary.names(prefsURL.parent_path()), (std::set<std::string> { "widget-settings.json" }));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WidgetStoreTest, AnUnreadableDocumentRemovedMeanwhileDoesNotStopSaving)
{
    fs::create_directories(prefsURL.parent_path());
    writeText(prefsURL, "garbage");
    auto& store = make();
    fs::remove(prefsURL);
    LogCapture log;

    EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    EXPECT_EQ(PrefsFile::load(prefsURL).widgets.at("Clock-jsx").settings.at("city"), JSONValue("Oslo"));
    EXPECT_EQ(temporary.names(prefsURL.parent_path()), (std::set<std::string> { "widget-settings.json" }));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(WidgetStoreTest, AFailedSaveIsLoggedAndTheNextChangeTriesAgain)
{
    writeText(temporary.path() / "support", "a file where the folder should be");
    auto& store = make();
    LogCapture log;

    EXPECT_TRUE(setSetting(store, "city", JSONValue("Oslo"), "Clock-jsx").ok());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("[Zembrio] "), std::string::npos);
    EXPECT_EQ(layoutChanges, 1) << "the change still holds and is announced";
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(store.settings("Clock-jsx").at("city"), JSONValue("Oslo"));

    store.setAllHidden(true);
    EXPECT_EQ(log.lines().size(), 2u);

    fs::remove(temporary.path() / "support");
    EXPECT_TRUE(setSetting(store, "units", JSONValue("metric"), "Clock-jsx").ok());
    auto saved = PrefsFile::load(prefsURL);
    EXPECT_TRUE(saved.allHidden);
    EXPECT_EQ(saved.widgets.at("Clock-jsx").settings.size(), 2u);
    EXPECT_EQ(log.lines().size(), 2u);
}

} // namespace
