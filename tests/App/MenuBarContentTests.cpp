// MenuBarContent: the menu's entries in order, the titles, ticks and enabled states that follow the model,
// and what each entry calls.
#include "AppTestSupport.h"

#include "App/MenuBarContent.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace zembrio::testing {
namespace {

// One line per row: "-" for a separator, else the title, "[x]" when ticked, "(off)" when disabled and the
// shortcut after a tab; a submenu's rows follow indented.
void describe(const StatusMenu& menu, const std::string& indent, Calls& lines)
{
    for (const auto& item : menu) {
        if (item.kind == StatusMenuItem::Kind::Separator) {
            lines.push_back(indent + "-");
            // A separator is described by its kind alone, so whatever else the item holds is left
            // out of the line.
            continue;
        }
        std::string line = indent + item.title;
        if (item.tick == StatusMenuItem::Tick::On)
            line += " [x]";
        if (item.enabled == StatusMenuItem::Enabled::No)
            line += " (off)";
        if (!item.shortcut.empty())
            line += "\t" + item.shortcut;
        lines.push_back(line);
        // An entry without a submenu has an empty one, so the recursion adds nothing for it. Each
        // level indents by two more spaces, which is how "  Left" is told from a top-level "Left".
        describe(item.submenu, indent + "  ", lines);
    }
}

Calls describe(const StatusMenu& menu)
{
    Calls lines;
    describe(menu, "", lines);
    return lines;
}

// The entry reached by the titles, from the top level down through submenus.
const StatusMenuItem& find(const StatusMenu& menu, std::vector<std::string> path)
{
    // level is the menu searched next and found the last entry matched. The path needs at least
    // one title, because found stays null for an empty one. Where two entries of a level share a
    // title, the first wins.
    const StatusMenu* level = &menu;
    const StatusMenuItem* found = nullptr;
    for (const auto& title : path) {
        auto it = std::find_if(
            level->begin(), level->end(), [&](const auto& item) { return item.title == title; });
        // Throwing lets a test check with EXPECT_NO_THROW that a title is there and with
        // EXPECT_THROW that it is not.
        if (it == level->end())
            throw std::runtime_error("no entry " + title);
        found = &*it;
        level = &it->submenu;
    }
    return *found;
}

// The hooks write to app.calls, the same list that receives the "desktop." lines, so one
// comparison checks both what was called and in what order.
class MenuBarContentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both mood hooks read the fixture's members when they are called, so a test that assigns
        // activeMood sees the change in the next menu it builds.
        hooks.moods = [this] { return moods; };
        hooks.activeMood = [this] { return activeMood; };
        hooks.applyMood = [this](const std::string& id) { app.calls.push_back("applyMood " + id); };
        hooks.turnOffMood = [this] { app.calls.push_back("turnOffMood"); };
        hooks.openGallery = [this] { app.calls.push_back("openGallery"); };
        hooks.checkForUpdates = [this] { app.calls.push_back("checkForUpdates"); };
        hooks.quit = [this] { app.calls.push_back("quit"); };
    }

    // Uses the model a test has already made and makes one only if there is none, so a test may
    // set up the harness first. The menu is built anew on each call, which is how changes of state
    // show up.
    StatusMenu menu() { return menuBarContent(app.model ? *app.model : app.make(), hooks); }
    // The temporary menu lives until the end of this full expression, so the entry found in it
    // still exists while its action runs.
    void choose(std::vector<std::string> path) { find(menu(), path).action(); }

    AppHarness app;
    MenuBarHooks hooks;
    // The ids differ from the titles, so "applyMood night_owl" can only come from the id. The
    // underscore in the second title has to reach the menu unchanged.
    std::vector<MoodEntry> moods { { "focus", "Focus" }, { "night_owl", "Night_Owl" } };
    std::optional<std::string> activeMood;
};

TEST_F(MenuBarContentTest, ListsEveryEntryInOrder)
{
    // Reset is off here because nothing has been arranged yet that could be undone.
    Calls expected { "Refresh All Widgets\tCtrl+R", "-", "Moods", "  Focus", "  Night_Owl", "  -",
        "  Moods Settings", "Widget Gallery", "Arrange Widgets", "  Left", "  Center", "  Right", "  -",
        "  Tidy Up", "  -", "  Reset to Saved Positions (off)", "Hide All Widgets\tCtrl+Alt+H",
        "Hide Desktop Icons", "Hide Dynamic Island", "-", "Check for Updates", "Settings\tCtrl+,",
        "Quit Zembrio\tCtrl+Q" };
    EXPECT_EQ(describe(menu()), expected);
    EXPECT_EQ(find(menu(), { "Moods", "Night_Owl" }).id, "night_owl");
}

TEST_F(MenuBarContentTest, EmptyHooksLeaveOutTheirEntriesOrDoNothing)
{
    // Without hooks the gallery and update entries go, and Moods keeps only its separator and
    // settings. Quit stays in the menu, so choosing it must cope with an empty hook instead of
    // throwing.
    hooks = {};
    Calls expected { "Refresh All Widgets\tCtrl+R", "-", "Moods", "  -", "  Moods Settings",
        "Arrange Widgets", "  Left", "  Center", "  Right", "  -", "  Tidy Up", "  -",
        "  Reset to Saved Positions (off)", "Hide All Widgets\tCtrl+Alt+H", "Hide Desktop Icons",
        "Hide Dynamic Island", "-", "Settings\tCtrl+,", "Quit Zembrio\tCtrl+Q" };
    EXPECT_EQ(describe(menu()), expected);
    choose({ "Quit Zembrio" });
    EXPECT_EQ(app.calls, Calls {});
}

TEST_F(MenuBarContentTest, HideAndShowTitlesFollowTheStore)
{
    // The reference stays good for the whole test, because menu() goes on using the model made
    // here.
    auto& store = app.make().store();
    choose({ "Hide All Widgets" });
    EXPECT_TRUE(store.allHidden());
    EXPECT_NO_THROW(find(menu(), { "Show All Widgets" }));
    choose({ "Hide Dynamic Island" });
    EXPECT_FALSE(store.notchEnabled());
    EXPECT_NO_THROW(find(menu(), { "Show Dynamic Island" }));

    // Changed elsewhere, the titles follow when the menu is next built.
    store.setAllHidden(false);
    store.setNotchEnabled(true);
    // The whole list is searched, not single entries, because the old titles must also be gone: a
    // menu with both the Hide and the Show title would pass the first loop and fail the second.
    auto titles = describe(menu());
    for (const auto* title : { "Hide All Widgets\tCtrl+Alt+H", "Hide Dynamic Island" })
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
    for (const auto* title : { "Show All Widgets\tCtrl+Alt+H", "Show Dynamic Island" })
        EXPECT_EQ(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
}

TEST_F(MenuBarContentTest, EntriesCallTheDesktopAndTheHooks)
{
    auto& model = app.make();
    for (auto path :
        std::vector<std::vector<std::string>> { { "Refresh All Widgets" }, { "Arrange Widgets", "Left" },
            { "Arrange Widgets", "Center" }, { "Arrange Widgets", "Right" }, { "Arrange Widgets", "Tidy Up" },
            { "Widget Gallery" }, { "Check for Updates" }, { "Quit Zembrio" } })
        choose(path);
    // "desktop.make" comes once, ahead of the first desktop call: the desktop is made by the first
    // entry that needs it. The test with empty hooks also makes a model and builds menus, yet
    // records no such line. Tidy Up passes "left" too, though it stands under no side.
    Calls expected { "desktop.make", "desktop.refreshAll", "desktop.arrange bento left 0",
        "desktop.arrange bento center 0", "desktop.arrange bento right 0", "desktop.arrange tidy left 0",
        "openGallery", "checkForUpdates", "quit" };
    EXPECT_EQ(app.calls, expected);

    // Enabled once the desktop says an arrangement can be undone.
    app.calls.clear();
    // The choices above have to come first, since they are what had the desktop made. The signal
    // reaches the model, and the menu takes the enabled state from there.
    app.desktop->canUndoArrangeChanged.emit(true);
    EXPECT_TRUE(model.canUndoArrange());
    const auto& reset = find(menu(), { "Arrange Widgets", "Reset to Saved Positions" });
    EXPECT_EQ(reset.enabled, StatusMenuItem::Enabled::Yes);
    reset.action();
    EXPECT_EQ(app.calls, Calls { "desktop.resetToSavedPositions" });
}

// A ticked mood works as a switch: choosing it again calls turnOffMood, while choosing another
// applies that one directly, with no turnOffMood before it. The Turn Off entry and its separator
// appear only while a catalogue mood is active.
TEST_F(MenuBarContentTest, MoodsTickTheActiveCatalogueMood)
{
    struct Case {
        std::optional<std::string> active;
        Calls moodsMenu;
        // What choosing "Focus", then "Night_Owl", calls.
        Calls chosen;
    };
    for (const auto& test : {
             Case { std::nullopt, { "Focus", "Night_Owl", "-", "Moods Settings" },
                 { "applyMood focus", "applyMood night_owl" } },
             Case { "focus",
                 { "Focus [x]", "Night_Owl", "-", "Turn Off & Restore My Desktop", "-", "Moods Settings" },
                 { "turnOffMood", "applyMood night_owl" } },
             // An id that names no mood of the catalogue is no active mood.
             Case { "gone", { "Focus", "Night_Owl", "-", "Moods Settings" },
                 { "applyMood focus", "applyMood night_owl" } },
         }) {
        SCOPED_TRACE(test.active.value_or("none"));
        activeMood = test.active;
        app.calls.clear();
        // The description starts at the submenu itself, so its rows carry no indent here.
        EXPECT_EQ(describe(find(menu(), { "Moods" }).submenu), test.moodsMenu);
        choose({ "Moods", "Focus" });
        choose({ "Moods", "Night_Owl" });
        EXPECT_EQ(app.calls, test.chosen);
    }

    // With the second mood active, the Turn Off entry must call the same hook as choosing the
    // ticked mood does.
    activeMood = "night_owl";
    app.calls.clear();
    choose({ "Moods", "Turn Off & Restore My Desktop" });
    EXPECT_EQ(app.calls, Calls { "turnOffMood" });
}

TEST_F(MenuBarContentTest, SettingsOpenOnTheirTabs)
{
    auto& model = app.make();
    int opened = 0;
    model.openSettingsAction = [&opened] { ++opened; };
    // Starting on the Notch tab shows the difference between the two entries: Settings leaves the
    // tab as it was, while Moods Settings changes it. Both open the window, hence the count of 2.
    model.setSettingsTab(SettingsTab::Notch);

    choose({ "Settings" });
    EXPECT_EQ(model.settingsTab(), SettingsTab::Notch);
    choose({ "Moods", "Moods Settings" });
    EXPECT_EQ(model.settingsTab(), SettingsTab::Moods);
    EXPECT_EQ(opened, 2);
}

TEST_F(MenuBarContentTest, DesktopIconsSwitch)
{
    // Set before make(), so that the model starts out with the icons hidden and the tick is on
    // without any report.
    app.iconsHidden = true;
    auto& model = app.make();
    EXPECT_EQ(find(menu(), { "Hide Desktop Icons" }).tick, StatusMenuItem::Tick::On);
    // The title says Hide in both states, unlike that of the widgets and the island, so only the
    // tick tells whether the icons are hidden. Choosing the ticked entry shows them again.
    choose({ "Hide Desktop Icons" });
    EXPECT_FALSE(model.desktopIconsHidden());
    EXPECT_FALSE(app.iconsHidden);
    EXPECT_EQ(find(menu(), { "Hide Desktop Icons" }).tick, StatusMenuItem::Tick::None);

    // Changed outside the app, the tick follows.
    app.scriptedIcons->report(true);
    EXPECT_EQ(find(menu(), { "Hide Desktop Icons" }).tick, StatusMenuItem::Tick::On);

    // A second make() is needed, because the model in use was made with working icons. The entry
    // is then left out altogether, not just disabled, so find throws.
    app.icons = AppHarness::Icons::Unavailable;
    app.make();
    EXPECT_THROW(find(menu(), { "Hide Desktop Icons" }), std::runtime_error);
}

} // namespace
} // namespace zembrio::testing
