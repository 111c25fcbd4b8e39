// The Widgets tab over a real widget store: which widgets each section lists and in which order, the
// selection and its theme and removal actions, and the delete confirmation, its message and its failure,
// answered by a scripted alert presenter; and one deletion into the real Trash of a temporary home.
#include "App/WidgetListContent.h"

#include "App/AppTestSupport.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace content = zembrio::WidgetListContent;
namespace fs = std::filesystem;

namespace {

// Keeps the order and any duplicates, so comparing the result also checks how a section is sorted.
// The classic section needs it because it holds widgets, while the other two are read with
// idsOf().
std::vector<std::string> widgetIDs(const std::vector<Widget>& widgets)
{
    std::vector<std::string> ids;
    for (const auto& widget : widgets)
        ids.push_back(widget.id);
    return ids;
}

// The alerts refer to the calls, so the calls must be declared first. A test fills the list of
// answers with button indexes, which are used up one per alert; an alert shown with no answer left
// counts as closed without a choice.
struct ListHarness : CopiesHarness {
    Calls calls;
    ScriptedAlerts alerts { calls };
};

} // namespace

// Covers each reason for listing or leaving out a widget in one store. An ID is the path with
// slashes and dots turned into hyphens, so "placed/index.jsx" in the community folder becomes
// "community-placed-index-jsx".
TEST(WidgetListContent, SectionsListOwnClassicAndPlacedCommunityWidgets)
{
    ListHarness harness;
    for (const char* path :
        { "Clock.jsx", "Broken.jsx", "Loading.jsx", "Plain.jsx", "Old.coffee", "Older.js" })
        harness.writeWidget(path);
    for (const char* path :
        { "placed/index.jsx", "never/index.jsx", "kept/index.jsx", "elsewhere/index.jsx" })
        harness.writeWidget(path, harness.communityFolder);
    // A community widget is listed when it is enabled or kept in the list. "never" has no entry at
    // all, and "elsewhere" is off the desktop: its menu bar and lock screen settings do not bring
    // it into the section.
    harness.writePrefs(R"({"widgets": {
        "Clock-jsx~2": {"copyOf": "Clock-jsx"},
        "community-placed-index-jsx": {"enabled": true},
        "community-kept-index-jsx": {"enabled": false, "keptInList": true},
        "community-elsewhere-index-jsx": {"enabled": false, "menuBar": true, "lockScreen": true}}})");
    auto& store = harness.make();
    // Not being a widget takes a file out of its section, whether own (Plain) or classic (Older).
    // An error or unfinished loading does not, so Broken and Loading stay listed.
    store.setStatus(WidgetStatus::notWidget(), "Plain-jsx");
    store.setStatus(WidgetStatus::error("boom"), "Broken-jsx");
    store.setStatus(WidgetStatus::loading(), "Loading-jsx");
    store.setStatus(WidgetStatus::notWidget(), "Older-js");

    auto sections = content::sections(store, WidgetSort::Name);
    EXPECT_EQ(idsOf(sections.community),
        (std::vector<std::string> { "community-kept-index-jsx", "community-placed-index-jsx" }));
    EXPECT_EQ(idsOf(sections.own),
        (std::vector<std::string> { "Broken-jsx", "Clock-jsx", "Clock-jsx~2", "Loading-jsx" }));
    EXPECT_EQ(widgetIDs(sections.classic), (std::vector<std::string> { "Old-coffee" }));
    EXPECT_FALSE(sections.empty());
}

TEST(WidgetListContent, OnlyNotWidgetsLeaveTheListEmpty)
{
    ListHarness harness;
    harness.writeWidget("Note.jsx");
    harness.writeWidget("idle/index.jsx", harness.communityFolder);
    auto& store = harness.make();
    // Checked before the status is set, to show that the status is what empties the list.
    EXPECT_FALSE(content::sections(store, WidgetSort::Name).empty());
    store.setStatus(WidgetStatus::notWidget(), "Note-jsx");
    // A community widget never placed is not listed either.
    EXPECT_TRUE(content::sections(store, WidgetSort::Name).empty());
}

TEST(WidgetListContent, TheSortReordersTheFirstTwoSectionsButNotTheClassicOne)
{
    ListHarness harness;
    for (const char* path : { "Zed.jsx", "Able.jsx", "Zoo.coffee", "Ant.coffee" })
        harness.writeWidget(path);
    // The times are the reverse of the alphabet: by name Able comes before Zed, by last use 500
    // comes before 10.
    harness.writePrefs(R"({"widgets": {"Zed-jsx": {"lastUsed": 500}, "Able-jsx": {"lastUsed": 10}}})");
    auto& store = harness.make();
    auto byName = content::sections(store, WidgetSort::Name);
    auto byUse = content::sections(store, WidgetSort::Recent);
    EXPECT_EQ(idsOf(byName.own), (std::vector<std::string> { "Able-jsx", "Zed-jsx" }));
    EXPECT_EQ(idsOf(byUse.own), (std::vector<std::string> { "Zed-jsx", "Able-jsx" }));
    // The two results are compared with each other first, then with the order by name, so the
    // classic section is shown to ignore the sort.
    EXPECT_EQ(widgetIDs(byName.classic), widgetIDs(byUse.classic));
    EXPECT_EQ(widgetIDs(byName.classic), (std::vector<std::string> { "Ant-coffee", "Zoo-coffee" }));
}

TEST(WidgetListContent, TheSelectionKeepsExistingCopiesInCodePointOrder)
{
    ListHarness harness;
    harness.writeWidget("b.jsx");
    // Differs from the file above only in case, so this test needs a file system that tells the
    // two apart.
    harness.writeWidget("B.jsx");
    harness.writeWidget("a.jsx");
    harness.writePrefs(R"({"widgets": {"a-jsx~2": {"copyOf": "a-jsx"}}})");
    auto& store = harness.make();
    // Two IDs drop out: "gone-jsx" has no file and "a-jsx~3" has no entry in the preferences. The
    // rest sort by code point, B (66) before a (97) before b (98), where an order that ignores
    // case would put a-jsx~2 first.
    EXPECT_EQ(content::selectedCopies({ "b-jsx", "gone-jsx", "a-jsx~2", "B-jsx", "a-jsx~3" }, store),
        (std::vector<std::string> { "B-jsx", "a-jsx~2", "b-jsx" }));
    EXPECT_TRUE(content::selectedCopies({ "gone-jsx" }, store).empty());
}

TEST(WidgetListContent, TheSelectionBarsTexts)
{
    ListHarness harness;
    auto& store = harness.make();
    // One row per count; 1 is the case in which the noun must be singular.
    struct Case {
        std::size_t count;
        const char* selected;
        const char* removal;
    };
    const Case cases[] = {
        { 1, "1 selected", "Remove 1 widget from the desktop?" },
        { 2, "2 selected", "Remove 2 widgets from the desktop?" },
        { 12, "12 selected", "Remove 12 widgets from the desktop?" },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(content::selectionCount(test.count), test.selected);
        EXPECT_EQ(content::removalTitle(test.count), test.removal);
    }
    store.setTheme(WidgetTheme::Midnight);
    EXPECT_EQ(content::desktopThemeTitle(store), "Desktop Theme (Midnight)");
}

TEST(WidgetListContent, ThemesFromTheBarChangeEverySelectedCopy)
{
    ListHarness harness;
    harness.writeWidget("a.jsx");
    harness.writeWidget("b.jsx");
    // One copy starts with a theme of its own and the other with none, so the test covers both
    // replacing and adding.
    harness.writePrefs(R"({"widgets": {"b-jsx": {"theme": "paper"}}})");
    auto& store = harness.make();
    content::setTheme(WidgetTheme::Neon, { "a-jsx", "b-jsx" }, store);
    EXPECT_EQ(store.prefs("a-jsx").theme, "neon");
    EXPECT_EQ(store.prefs("b-jsx").theme, "neon");
    // One layout change per copy, not one for the whole selection.
    EXPECT_EQ(harness.layoutChanges, 2);
    // No theme clears each copy's own setting, including the "paper" that b-jsx had at first; the
    // old value does not return.
    content::setTheme(std::nullopt, { "a-jsx", "b-jsx" }, store);
    EXPECT_EQ(store.prefs("a-jsx").theme, std::nullopt);
    EXPECT_EQ(store.prefs("b-jsx").theme, std::nullopt);
}

// Mixes a first copy, an added copy and a community widget, since removal treats each differently
// once it is confirmed.
TEST(WidgetListContent, RemovingTheSelectionAsksFirst)
{
    ListHarness harness;
    harness.writeWidget("a.jsx");
    harness.writeWidget("gone/index.jsx", harness.communityFolder);
    harness.writePrefs(R"({"widgets": {"a-jsx~2": {"copyOf": "a-jsx"}, "community-gone-index-jsx": {}}})");
    auto& store = harness.make();
    std::vector<std::string> ids { "a-jsx", "a-jsx~2", "community-gone-index-jsx" };

    // Cancelled, or closed without an answer: nothing changes.
    harness.alerts.answers = { 0 };
    // The script holds a single answer, 0 for Cancel. The first call uses it up, so the second
    // sees an alert closed without a choice, and both must give No.
    EXPECT_EQ(content::confirmRemoval(ids, store, harness.alerts), content::Removed::No);
    EXPECT_EQ(content::confirmRemoval(ids, store, harness.alerts), content::Removed::No);
    EXPECT_TRUE(store.prefs("a-jsx").enabled);
    ASSERT_EQ(harness.alerts.shown.size(), 2u);
    EXPECT_EQ(harness.alerts.shown[0],
        (Alert { "Remove 3 widgets from the desktop?",
            "They stay installed and keep their settings. Add them back from the Gallery or the Widgets "
            "list.",
            { "Cancel", "Remove from Desktop" }, 1 }));

    // Index 1 is the second button, "Remove from Desktop".
    harness.alerts.answers = { 1 };
    EXPECT_EQ(content::confirmRemoval(ids, store, harness.alerts), content::Removed::Yes);
    // The first copy stays, switched off; the duplicate is gone; the community widget leaves its section, as
    // nothing kept it in the list.
    EXPECT_FALSE(store.prefs("a-jsx").enabled);
    // Looks in the file's own entries, because asking for the preferences of an ID with no entry
    // could not show that the entry is gone.
    EXPECT_FALSE(store.prefsFile().widgets.contains("a-jsx~2"));
    auto sections = content::sections(store, WidgetSort::Name);
    EXPECT_EQ(idsOf(sections.own), (std::vector<std::string> { "a-jsx" }));
    EXPECT_TRUE(sections.community.empty());
}

TEST(WidgetListContent, TheDeleteConfirmationNamesTheItemAndTheWidgetsInside)
{
    // A row gives the files to create, the ID of the widget to delete, and the exact title and
    // message expected.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string deleted;
        const char* title;
        std::string message;
    };
    // Builds one bundle with main.jsx and the given number of further widgets, so others(6) makes
    // seven files.
    auto others = [](int count) {
        std::vector<std::string> files { "Pack.widget/main.jsx" };
        for (int i = 1; i <= count; ++i)
            files.push_back("Pack.widget/w" + std::to_string(i) + ".jsx");
        return files;
    };
    // What goes to the Trash is the innermost ".widget" folder around the file, or the file alone
    // when there is none. The message counts the other widgets in that item and names at most
    // five: with six it lists w1 to w5 and ends in "and 1 more".
    const Case cases[] = {
        { "a single file at the top", { "Clock.jsx", "Other.jsx" }, "Clock-jsx", "Delete \u201cClock\u201d?",
            "\u201cClock.jsx\u201d will be moved to the Trash." },
        // A file in a plain folder is its own item: its neighbours and the folder stay.
        { "a file inside a plain folder", { "Tools/clock.jsx", "Tools/timer.jsx" }, "Tools-clock-jsx",
            "Delete \u201cTools / clock\u201d?", "\u201cTools/clock.jsx\u201d will be moved to the Trash." },
        { "one of two widgets in a bundle", { "Pair.widget/a.jsx", "Pair.widget/b.jsx" }, "Pair-widget-a-jsx",
            "Delete \u201cPair / a\u201d?",
            "\u201cPair.widget\u201d will be moved to the Trash. It also contains 1 other widget (Pair / b), "
            "which "
            "will be deleted too." },
        { "the innermost bundle", { "Tools/Weather.widget/index.jsx", "Tools/clock.jsx" },
            "Tools-Weather-widget-index-jsx", "Delete \u201cWeather\u201d?",
            "\u201cTools/Weather.widget\u201d will be moved to the Trash." },
        { "five others are all named", others(5), "Pack-widget-main-jsx", "Delete \u201cPack / main\u201d?",
            "\u201cPack.widget\u201d will be moved to the Trash. It also contains 5 other widgets (Pack / "
            "w1, "
            "Pack / w2, Pack / w3, Pack / w4, Pack / w5), which will be deleted too." },
        { "six others count the rest", others(6), "Pack-widget-main-jsx", "Delete \u201cPack / main\u201d?",
            "\u201cPack.widget\u201d will be moved to the Trash. It also contains 6 other widgets (Pack / "
            "w1, "
            "Pack / w2, Pack / w3, Pack / w4, Pack / w5, and 1 more), which will be deleted too." },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh store for each row, so that files from an earlier row are not counted as further
        // widgets.
        ListHarness harness;
        for (const auto& file : test.files)
            harness.writeWidget(file);
        auto& store = harness.make();
        auto widget = harness.widget(test.deleted);
        EXPECT_EQ(content::deleteTitle(widget), test.title);
        // The last argument is the folder of another widget app. It differs from the widgets
        // folder here, so no sentence about sharing is added.
        EXPECT_EQ(
            content::deleteMessage(widget, store, harness.temporary.path() / "elsewhere"), test.message);
    }
}

// The folder is passed with an extra "." and a trailing slash. It is still the widgets folder, so
// a plain comparison of the path text would miss the match and leave out the second sentence.
TEST(WidgetListContent, TheOtherAppsFolderIsNamedInTheMessage)
{
    ListHarness harness;
    harness.writeWidget("Clock.jsx");
    auto& store = harness.make();
    auto message
        = content::deleteMessage(harness.widget("Clock-jsx"), store, harness.widgetsFolder / "." / "");
    EXPECT_EQ(message,
        "\u201cClock.jsx\u201d will be moved to the Trash. Another widget app uses this folder too.");
}

// Goes through cancelling, a refused move and a successful one on the same store, so the number of
// alerts shown adds up from step to step.
TEST(WidgetListContent, DeletingMovesTheItemOnlyWhenConfirmedAndReportsAFailure)
{
    ListHarness harness;
    harness.writeWidget("Tools/clock.jsx");
    harness.writeWidget("Tools/timer.jsx");
    auto& store = harness.make();
    std::vector<fs::path> trashed;
    std::optional<std::string> refusal;
    // Replaces the move to the Trash. It reads the refusal by reference, so the test can switch
    // between failing and succeeding. Success carries an empty path, meaning that no place in the
    // Trash is reported.
    store.trashItem = [&](const fs::path& item) -> Result<std::optional<fs::path>> {
        if (refusal)
            return failure(*refusal);
        trashed.push_back(item);
        fs::remove_all(item);
        return std::optional<fs::path>();
    };
    auto clock = harness.widget("Tools-clock-jsx");

    harness.alerts.answers = { 0 };
    // Cancelled by the scripted 0, then closed without an answer; neither may reach trashItem.
    content::confirmDelete(clock, store, harness.alerts);
    content::confirmDelete(clock, store, harness.alerts);
    EXPECT_TRUE(trashed.empty());

    refusal = "The file “clock.jsx” couldn’t be moved to the Trash.";
    harness.alerts.answers = { 1 };
    content::confirmDelete(clock, store, harness.alerts);
    // Two alerts from the calls that were not confirmed, then this call's question and its failure
    // message.
    ASSERT_EQ(harness.alerts.shown.size(), 4u);
    EXPECT_EQ(harness.alerts.shown[2],
        (Alert { "Delete \u201cTools / clock\u201d?",
            "\u201cTools/clock.jsx\u201d will be moved to the Trash.", { "Cancel", "Move to Trash" }, 1 }));
    EXPECT_EQ(harness.alerts.shown[3], (Alert { "Couldn't Delete Widget", *refusal, {} }));
    // After a failed move the file is still there, so the store must go on listing the widget.
    EXPECT_TRUE(store.widget("Tools-clock-jsx"));

    refusal.reset();
    harness.alerts.answers = { 1 };
    content::confirmDelete(clock, store, harness.alerts);
    // The path is the file itself; moving the "Tools" folder would have taken timer.jsx along.
    EXPECT_EQ(trashed, (std::vector<fs::path> { harness.widgetsFolder / "Tools/clock.jsx" }));
    // Just the question was added: a successful deletion shows no second alert.
    EXPECT_EQ(harness.alerts.shown.size(), 5u);
    EXPECT_FALSE(store.widget("Tools-clock-jsx"));
    EXPECT_TRUE(store.widget("Tools-timer-jsx"));
}

// GLib reads the home and data folders at its first call, so this test sets them first thing; CTest runs it
// in a process of its own.
TEST(WidgetListContent, ADeletedWidgetInASharedFolderGoesToTheTrashAlone)
{
    TemporaryFolder root;
    ScopedEnvironment environment;
    auto dataHome = root.path() / "home" / "data";
    fs::create_directories(dataHome);
    environment.set("HOME", (root.path() / "home").string());
    environment.set("XDG_DATA_HOME", dataHome.string());
    // GLib keeps the folders it read first. If that happened before the variables were set, the
    // deletion would go to the Trash of the user running the tests, so the test is skipped.
    if (fs::path(g_get_user_data_dir()) != dataHome)
        GTEST_SKIP() << "GLib read its user folders before this test set them";

    ListHarness harness;
    harness.writeWidget("Tools/clock.jsx");
    harness.writeWidget("Tools/timer.jsx");
    harness.writeWidget("Tools/Weather.widget/index.jsx");
    auto& store = harness.make();
    // trashItem is left as the store set it, so confirming performs a real move.
    harness.alerts.answers = { 1 };
    content::confirmDelete(harness.widget("Tools-clock-jsx"), store, harness.alerts);

    EXPECT_EQ(harness.alerts.shown.size(), 1u);
    // The Trash keeps deleted items under "Trash/files" in the data folder, by their own name
    // without the folder they came from.
    EXPECT_TRUE(fs::exists(dataHome / "Trash/files/clock.jsx"));
    EXPECT_FALSE(fs::exists(dataHome / "Trash/files/Tools"));
    EXPECT_FALSE(fs::exists(harness.widgetsFolder / "Tools/clock.jsx"));
    EXPECT_TRUE(fs::exists(harness.widgetsFolder / "Tools/timer.jsx"));
    EXPECT_TRUE(fs::exists(harness.widgetsFolder / "Tools/Weather.widget/index.jsx"));
    // Sorted by the name shown, "Tools / timer" before "Weather". By the code points of the IDs
    // the second would come first, as "W" is lower than "t".
    EXPECT_EQ(idsOf(content::sections(store, WidgetSort::Name).own),
        (std::vector<std::string> { "Tools-timer-jsx", "Tools-Weather-widget-index-jsx" }));
}
