// One row of the Widgets tab over a real widget store: what it shows of a copy on and off the desktop, its
// context menu, the switch's and buttons' changes, the fix report it copies, the status badge, and the
// display picker's items with one, two and missing screens.
#include "App/WidgetRowContent.h"

#include "Platform/Testing/RecordingPasteboard.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace row = zembrio::WidgetRowContent;
namespace fs = std::filesystem;
using Action = row::Action;

namespace {

// Turns a menu into one line of text per item: a leading dash marks a divider before it, and
// "(off)" a disabled item. Other flags are not included, so tests that need them compare the
// MenuItem itself.
std::vector<std::string> titles(const std::vector<row::MenuItem>& items)
{
    std::vector<std::string> result;
    for (const auto& item : items)
        result.push_back((item.dividerBefore ? "— " : "") + item.title + (item.enabled ? "" : " (off)"));
    return result;
}

// Fills in just the key and the name; the other fields keep their defaults.
DisplayInfo screen(std::string key, std::string name)
{
    DisplayInfo info;
    info.key = std::move(key);
    info.name = std::move(name);
    return info;
}

// Files and preferences are written before make(), so the store starts with them. The first Clock
// copy has an offset on the desktop, the second only one for the lock screen, and the classic
// widget has no entry at all.
struct RowHarness : CopiesHarness {
    RowHarness()
    {
        writeWidget("Clock.jsx");
        writeWidget("Old.coffee");
        writeWidget("shared/index.jsx", communityFolder);
        writePrefs(R"({"widgets": {
            "Clock-jsx": {"offsets": {"DP-1": {"x": 4, "y": 5}}},
            "Clock-jsx~2": {"copyOf": "Clock-jsx", "lockOffsets": {"DP-1": {"x": 1, "y": 1}}},
            "community-shared-index-jsx": {"enabled": true}}})");
        make();
    }
    // Takes the ID of a copy and finds its widget from it: "Clock-jsx~2" gives the widget
    // "Clock-jsx" while the copy keeps the full ID.
    WidgetCopy copy(const char* id) { return { widget(WidgetCopies::widgetID(id)), id }; }
};

} // namespace

TEST(WidgetRowContent, ARowShowsItsCopyAndTheWidgetsStatusOnlyWhileOnTheDesktop)
{
    RowHarness harness;
    auto& store = *harness.store;
    // Set once, under the widget's ID. The status belongs to the widget, so the added copy shows
    // it as well.
    store.setStatus(WidgetStatus::error("ReferenceError: x is not defined"), "Clock-jsx");

    // Both copies show the widget's error; only the first offers deleting and resetting its place.
    auto first = row::row(harness.copy("Clock-jsx"), store, row::Deletable::Yes);
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.name, "Clock");
    // A first copy has no summary; an added one is told apart by its number, as "Copy 2" below.
    EXPECT_EQ(first.summary, std::nullopt);
    EXPECT_EQ(first.origin, "Clock.jsx");
    EXPECT_EQ(first.error, "ReferenceError: x is not defined");
    EXPECT_TRUE(first.canResetPosition);
    EXPECT_EQ(first.file, harness.widgetsFolder / "Clock.jsx");
    auto second = row::row(harness.copy("Clock-jsx~2"), store, row::Deletable::No);
    EXPECT_EQ(second.summary, "Copy 2");
    EXPECT_EQ(second.error, first.error);
    EXPECT_EQ(row::badge(second.status), row::badge(first.status));
    // Lock-screen offsets alone leave nothing to reset.
    EXPECT_FALSE(second.canResetPosition);

    // The store's status is not touched here, so it is the row that drops the error once the copy
    // is off the desktop.
    store.updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.enabled = false; });
    auto off = row::row(harness.copy("Clock-jsx"), store, row::Deletable::Yes);
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.status, std::nullopt);
    EXPECT_EQ(off.error, std::nullopt);

    // A community widget shows a fixed origin in place of its file name, while its path still
    // leads into the community folder.
    auto community = row::row(harness.copy("community-shared-index-jsx"), store, row::Deletable::No);
    EXPECT_EQ(community.origin, "Zembrio Community");
    EXPECT_EQ(community.file, harness.communityFolder / "shared/index.jsx");
}

// Compares whole menus, so an item that is missing, extra or out of order fails as well as a wrong
// title.
TEST(WidgetRowContent, TheContextMenuFollowsTheCopy)
{
    RowHarness harness;
    auto& store = *harness.store;
    // Off the desktop, the added copy offers "Show on Desktop" first; it is switched on again
    // further down for the other title.
    store.updatePrefs("Clock-jsx~2", [](WidgetPrefs& prefs) { prefs.enabled = false; });
    struct Case {
        const char* id;
        row::Deletable deletable;
        std::vector<std::string> menu;
    };
    // "Delete Widget" depends on the flag passed in, "Reset Position" on there being a desktop
    // offset, and "Open Code" is absent for the community widget.
    const Case cases[] = {
        { "Clock-jsx", row::Deletable::Yes,
            { "Remove from Desktop", "Edit Settings", "Duplicate", "Reset Position", "Open Code",
                "Show in Files", "— Delete Widget" } },
        { "Clock-jsx~2", row::Deletable::No,
            { "Show on Desktop", "Edit Settings", "Duplicate", "Reset Position (off)", "Open Code",
                "Show in Files" } },
        { "community-shared-index-jsx", row::Deletable::No,
            { "Remove from Desktop", "Edit Settings", "Duplicate", "Reset Position (off)",
                "Show in Files" } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(titles(row::menu(row::row(harness.copy(test.id), store, test.deletable))), test.menu)
            << test.id;

    store.updatePrefs("Clock-jsx~2", [](WidgetPrefs& prefs) { prefs.enabled = true; });
    auto added = row::menu(row::row(harness.copy("Clock-jsx~2"), store, row::Deletable::No));
    // The title warns that an added copy will be deleted, where a first copy reads "Remove from
    // Desktop".
    EXPECT_EQ(added.front(), (row::MenuItem { "Remove This Copy", Action::TurnOff }));
    auto deletable = row::menu(row::row(harness.copy("Clock-jsx"), store, row::Deletable::Yes));
    // Compared as an item and not as text, to cover the flag that titles() leaves out.
    EXPECT_EQ(deletable.back(), (row::MenuItem { "Delete Widget", Action::Delete, true, true, true }));

    // A classic widget's copy offers no settings.
    WidgetCopy classic { harness.widget("Old-coffee"), "Old-coffee" };
    auto classicMenu = titles(row::menu(row::row(classic, store, row::Deletable::No)));
    // Counting to zero proves the absence without fixing the rest of this menu.
    EXPECT_EQ(std::count(classicMenu.begin(), classicMenu.end(), "Edit Settings"), 0);
}

// Switching off means two things: a first copy stays with its settings, while an added copy loses
// its entry.
TEST(WidgetRowContent, SwitchingOffKeepsAFirstCopyListedAndDeletesAnAddedOne)
{
    RowHarness harness;
    auto& store = *harness.store;
    row::turnOff(harness.copy("community-shared-index-jsx"), store);
    auto prefs = store.prefs("community-shared-index-jsx");
    EXPECT_FALSE(prefs.enabled);
    // This mark is what keeps a community widget listed while it is off; without it the row would
    // vanish under the user's switch.
    EXPECT_EQ(prefs.keptInList, true);

    row::turnOff(harness.copy("Clock-jsx~2"), store);
    EXPECT_FALSE(store.prefsFile().widgets.contains("Clock-jsx~2"));
    EXPECT_TRUE(store.prefs("Clock-jsx").enabled);
    // Removing the second copy leaves the first one as it was, with no mark added.
    EXPECT_EQ(store.prefs("Clock-jsx").keptInList, std::nullopt);

    row::turnOn(harness.copy("community-shared-index-jsx"), store);
    prefs = store.prefs("community-shared-index-jsx");
    EXPECT_TRUE(prefs.enabled);
    // Switching on does not clear the mark, so the widget also stays listed when it later leaves
    // the desktop.
    EXPECT_EQ(prefs.keptInList, true);
}

TEST(WidgetRowContent, TheButtonsChangeOnlyWhatTheySay)
{
    RowHarness harness;
    auto& store = *harness.store;
    // Taken before any change, so the offsets can be compared after the screen is chosen.
    auto before = store.prefs("Clock-jsx");
    row::chooseScreen(harness.copy("Clock-jsx"), store, ScreenChoice::display("LG-1"));
    auto chosen = store.prefs("Clock-jsx");
    EXPECT_EQ(chosen.screen, ScreenChoice::display("LG-1"));
    // The offsets are stored per display, so choosing another one keeps the place saved for DP-1.
    EXPECT_EQ(chosen.offsets, before.offsets);

    row::resetPosition(harness.copy("Clock-jsx"), store);
    EXPECT_TRUE(store.prefs("Clock-jsx").offsets.empty());
    // The reset reaches neither the other copy nor its lock-screen place.
    EXPECT_FALSE(store.prefs("Clock-jsx~2").lockOffsets.empty());

    row::duplicate(harness.copy("Clock-jsx"), store);
    harness.answerKeyring();
    // Numbers 1 and 2 are taken, so the duplicate becomes "~3" and is listed last.
    EXPECT_EQ(idsOf(store.copies(harness.widget("Clock-jsx"))),
        (std::vector<std::string> { "Clock-jsx", "Clock-jsx~2", "Clock-jsx~3" }));
}

TEST(WidgetRowContent, TheFixReportCarriesTheWholeErrorAndTheCodeWhenReadable)
{
    RowHarness harness;
    auto& store = *harness.store;
    // Five lines, to show that the report carries the error in full.
    std::string longError = "line 1\nline 2\nline 3\nline 4\nline 5";
    RecordingPasteboard pasteboard;
    // Asked for the second copy, yet the report names the widget without a copy number.
    row::copyFixReport(harness.copy("Clock-jsx~2"), store, longError, pasteboard);
    ASSERT_EQ(pasteboard.texts.size(), 1u);
    EXPECT_EQ(pasteboard.texts[0],
        "My Zembrio widget \u201cClock\u201d doesn't work. Please fix it and reply with the complete "
        "corrected "
        "file only.\n\nError:\n"
            + longError + "\n\nWidget code:\n```jsx\n" + CopiesHarness::widgetText
            + "\n```\n\nFollow the Zembrio widget guide (llms.txt).");

    // Not UTF-8, too large, or gone: the report has no code part.
    struct Case {
        const char* name;
        // Changes the widget's file in place before the report is made, so the code is seen to be
        // read at that moment.
        std::function<void(const fs::path&)> spoil;
    };
    // The bytes 0xff and 0xfe cannot occur in UTF-8. The large file is a single byte over the
    // limit, which pins the limit itself.
    const Case cases[] = {
        { "not UTF-8", [](const fs::path& file) { writeText(file, "const a = \"\xff\xfe\";"); } },
        { "too large",
            [](const fs::path& file) { writeText(file, std::string(row::maximumCodeSize + 1, 'a')); } },
        { "gone", [](const fs::path& file) { fs::remove(file); } },
    };
    for (const auto& test : cases) {
        test.spoil(harness.widgetsFolder / "Clock.jsx");
        auto report = row::fixReport(harness.copy("Clock-jsx"), store, "boom");
        EXPECT_EQ(report.find("Widget code:"), std::string::npos) << test.name;
        // The closing line follows the error after one blank line, so leaving out the code leaves
        // no gap or empty heading.
        EXPECT_NE(report.find("Error:\nboom\n\nFollow"), std::string::npos) << test.name;
    }
}

// An error without a message still gets its badge: the kind of status decides, not the text.
// Loading, not being a widget and having no status show none.
TEST(WidgetRowContent, TheBadgeShowsRunningAndErrorOnly)
{
    struct Case {
        std::optional<WidgetStatus> status;
        std::optional<row::Badge> badge;
    };
    row::Badge running { "checkmark.circle.fill", "Running", row::Badge::Tone::Success };
    row::Badge error { "exclamationmark.triangle.fill", "Error", row::Badge::Tone::Warning };
    const Case cases[] = {
        { WidgetStatus::ok(), running },
        { WidgetStatus::error("a"), error },
        { WidgetStatus::error(""), error },
        { WidgetStatus::loading(), std::nullopt },
        { WidgetStatus::notWidget(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& test : cases)
        EXPECT_EQ(row::badge(test.status), test.badge);
}

// The expected picker holds the items, then the index of the first item for a particular display,
// or nothing when there is none, and last the index of the selected item. With two screens and "7"
// chosen, the items are Main, All, laptop and monitor, which gives 2 and 3.
TEST(WidgetRowContent, TheScreenPickerOffersScreensWhenThereAreTwoOrOneIsMissing)
{
    using Items = std::vector<row::ScreenItem>;
    row::ScreenItem main { "Main Display", ScreenChoice::main() };
    row::ScreenItem all { "All Displays", ScreenChoice::all() };
    // Has letters in its key, so that the last case can ask for the same key in capitals.
    auto laptop = screen("3f1c2a9e-0000-4000-8000-00000000000a", "Built-in Display");
    auto monitor = screen("7", "DELL U2720Q");
    // Gives the stored choice and the displays connected, with the picker and the missing flag
    // expected from them.
    struct Case {
        const char* name;
        ScreenChoice selection;
        std::vector<DisplayInfo> displays;
        row::ScreenPicker picker;
        bool missing;
    };
    // With one screen and no particular display chosen, naming that screen would add nothing, so
    // only Main and All are offered. A chosen display that is not connected gets an item of its
    // own at the end, which keeps the selection visible: after Main, All, laptop and monitor it
    // has index 4.
    const Case cases[] = {
        { "one screen, main", ScreenChoice::main(), { laptop }, { Items { main, all }, std::nullopt, 0 },
            false },
        { "one screen, all", ScreenChoice::all(), { laptop }, { Items { main, all }, std::nullopt, 1 },
            false },
        { "two screens, the second chosen by its number", ScreenChoice::display("7"), { laptop, monitor },
            { Items { main, all, { "Built-in Display", ScreenChoice::display(laptop.key) },
                  { "DELL U2720Q", ScreenChoice::display("7") } },
                2, 3 },
            false },
        { "one screen, the chosen one unplugged", ScreenChoice::display("unplugged"), { laptop },
            { Items { main, all, { "Built-in Display", ScreenChoice::display(laptop.key) },
                  { "Disconnected Display", ScreenChoice::display("unplugged") } },
                2, 3 },
            true },
        { "no screen known, a display chosen", ScreenChoice::display("7"), {},
            { Items { main, all, { "Disconnected Display", ScreenChoice::display("7") } }, 2, 2 }, true },
        // Keys compare as exact text.
        { "a key in another case is another display",
            ScreenChoice::display("3F1C2A9E-0000-4000-8000-00000000000A"), { laptop, monitor },
            { Items { main, all, { "Built-in Display", ScreenChoice::display(laptop.key) },
                  { "DELL U2720Q", ScreenChoice::display("7") },
                  { "Disconnected Display", ScreenChoice::display("3F1C2A9E-0000-4000-8000-00000000000A") } },
                2, 4 },
            true },
    };
    for (const auto& test : cases) {
        // Checked apart from the picker: Main and All are not missing, since they name no
        // particular display.
        EXPECT_EQ(row::isSpecificDisplayMissing(test.selection, test.displays), test.missing) << test.name;
        EXPECT_EQ(row::screenPicker(test.selection, test.displays), test.picker) << test.name;
    }
}
