// The widget context menu's rows for copies of a fixture document (a plain copy, a floating second copy, a
// stacked copy, a lone resizable community widget, two screens), and what choosing them does to the store.
#include "Desktop/WidgetMenuContent.h"
#include "Platform/Testing/FakeDisplayList.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

using Lines = std::vector<std::string>;

// The rows as text, one line each: submenu rows indented below their row, "✓ " before a ticked title, "
// (off)" after a row that cannot be chosen, "—" for a separator.
void describe(const StatusMenu& rows, const std::string& indent, Lines& lines)
{
    // Walks depth first, so a row's line comes directly before those of its submenu, and each
    // level adds two spaces of indent. The expected lists in the tests rely on this order.
    for (const StatusMenuItem& row : rows) {
        // A separator is done here, before the checks below, which would otherwise mark it as off
        // for having no action.
        if (row.kind == StatusMenuItem::Kind::Separator) {
            lines.push_back(indent + "—");
            continue;
        }
        std::string line = indent + (row.tick == StatusMenuItem::Tick::On ? "✓ " : "") + row.title;
        // A row with a submenu gets " >" and never " (off)", even if it is disabled. For a row
        // without one, a missing action counts as off just as the disabled state does, so headings
        // and hints show as "(off)" too.
        if (!row.submenu.empty())
            line += " >";
        else if (row.enabled == StatusMenuItem::Enabled::No || !row.action)
            line += " (off)";
        lines.push_back(line);
        describe(row.submenu, indent + "  ", lines);
    }
}

Lines describe(const StatusMenu& rows)
{
    Lines lines;
    describe(rows, "", lines);
    return lines;
}

// The lines of one submenu, without its indent.
Lines submenuLines(const StatusMenu& rows, const std::string& title)
{
    // Looks at the top level alone and takes the first row with the title. The submenu is
    // described from an empty indent, so its lines compare directly with the expected ones.
    for (const StatusMenuItem& row : rows) {
        if (row.title == title)
            return describe(row.submenu);
    }
    // A missing row gives the same empty list as a row without a submenu, so a test must expect at
    // least one line to notice that the row is gone.
    return {};
}

// The fixture: user widgets Clock, Notes and Timer, a community widget, and a document of copies.
struct MenuHarness : CopiesHarness {
    MenuHarness(const std::string& document = R"({"widgets": {}})", bool community = false)
    {
        // The community widget is written without the other three, which leaves it alone on the
        // desktop. The case with the row "No other widgets on the desktop" depends on that.
        if (community) {
            writeWidget("Pack/Radio.jsx", communityFolder);
        } else {
            for (const auto* path : { "Clock.jsx", "Notes.jsx", "Timer.jsx" })
                writeWidget(path);
        }
        // The widget files and the document are in place before make(), and the tests use the
        // store after it.
        writePrefs(document);
        make();
        // With this single screen, "Show On" lists just the main display and all displays; the
        // screens' names appear as rows in the case with two.
        displays.screens = { { .key = "A", .name = "Built-in Display" } };
    }

    // The display is the one the menu is asked for on: "Reset Position" is judged by the copy's
    // offset there. Each call builds the rows from the store's present state and from the actions
    // and services as they are now.
    WidgetMenuContent menu(const std::string& copyID, const std::string& displayID = "A")
    {
        std::optional<Widget> widget = store->widget(copyID);
        // An ASSERT macro needs a function returning void, so an unknown copy is reported by an
        // exception before the empty optional is read.
        if (!widget)
            throw std::logic_error("no such widget");
        return WidgetMenuContent::make({ *widget, copyID }, displayID, *store, actions, services);
    }

    // Chooses the row at the path of titles, in a menu made afresh.
    void choose(const std::string& copyID, const Lines& path)
    {
        // The menu is held in a local because rows points into it and then into its nested
        // submenus.
        WidgetMenuContent content = menu(copyID);
        const StatusMenu* rows = &content.items;
        // For { "Stack", "Notes" }, the first round finds "Stack" and steps into its submenu, and
        // the second finds "Notes" and runs its action.
        for (std::size_t depth = 0; depth < path.size(); ++depth) {
            // Titles are compared whole and without the "✓ " that describe() puts before them, so
            // a path stays the same whether or not the row is ticked.
            auto found = std::find_if(rows->begin(), rows->end(),
                [&](const StatusMenuItem& row) { return row.title == path[depth]; });
            // A failed ASSERT leaves choose() but not the test that called it. The test goes on
            // with the action not run, so later expectations may fail as a consequence.
            ASSERT_NE(found, rows->end()) << path[depth];
            if (depth + 1 < path.size()) {
                rows = &found->submenu;
                continue;
            }
            // The enabled state and the action are checked on the last row alone; the rows on the
            // way there just have to exist.
            ASSERT_EQ(found->enabled, StatusMenuItem::Enabled::Yes) << path[depth];
            ASSERT_TRUE(found->action) << path[depth];
            found->action();
        }
    }

    FakeDisplayList displays;
    RecordingWorkspace workspace;
    std::vector<std::string> changedWithAI;
    // Built from displays and workspace, which must stay declared above it, since members are
    // initialised in the order of their declaration. The callback captures this, so a harness must
    // stay where it was made.
    WidgetMenuServices services { displays, workspace,
        [this](const WidgetCopy& copy) { changedWithAI.push_back(copy.id); } };
    // The names of the surface actions in the order they ran, so a test can check both which were
    // called and their sequence.
    std::vector<std::string> calls;
    // The last action is left empty, so "Reset Position" falls back to changing the store until a
    // test assigns resetPosition.
    WidgetMenu::Actions actions { [this] { calls.push_back("refresh"); },
        [this] { calls.push_back("openSettings"); }, [this] { calls.push_back("editSettings"); }, {} };
};

} // namespace

TEST(WidgetMenuContent, AWholeMenuListsEveryActionOfTheCopyWithItsTicksAndEnabledStates)
{
    struct Case {
        const char* name;
        const char* document;
        const char* copyID;
        Lines lines;
    };
    // The two documents differ in what decides each row. The first has an offset for display B
    // alone, and the menu is asked for on A, so "Reset Position" is off; the second has one for A,
    // so it is on. A scale of 1.004 still ticks 100%. The click-through row appears just for the
    // copy kept on top, and the last row removes either the widget from the desktop or the one
    // copy.
    const Case cases[] = {
        { "a plain first copy", R"({"widgets": {"Clock-jsx": {"offsets": {"B": {"x": 1, "y": 2}}}}})",
            "Clock-jsx",
            { "Clock (off)", "Edit Widget", "Change with AI", "Duplicate", "Refresh", "Reset Position (off)",
                "Show On >", "  ✓ Main Display", "  All Displays", "Size >", "  75%", "  ✓ 100%", "  125%",
                "  150%", "  200%", "  —", "  Drag the corner of a widget to resize it (off)", "Stack >",
                "  Stack With (off)", "  Notes", "  Timer", "Add to Menu Bar", "Show in Notch", "Keep on Top",
                "—", "Open Code", "Show in Files", "—", "Lock Widget Positions", "Widget Settings", "—",
                "Remove from Desktop" } },
        { "a floating second copy", R"({"widgets": {"Clock-jsx~2": {"copyOf": "Clock-jsx", "onTop": true,
            "onTopClickThrough": true, "menuBar": true, "notch": true, "scale": 1.004, "screen": {"all": {}},
            "offsets": {"A": {"x": 1, "y": 2}}}}})",
            "Clock-jsx~2",
            { "Clock — Copy 2 (off)", "Edit Widget", "Change with AI", "Duplicate", "Refresh",
                "Reset Position", "Show On >", "  Main Display", "  ✓ All Displays", "Size >", "  75%",
                "  ✓ 100%", "  125%", "  150%", "  200%", "  —",
                "  Drag the corner of a widget to resize it (off)", "Stack >", "  Stack With (off)",
                "  Clock", "  Notes", "  Timer", "Remove from Menu Bar", "✓ Show in Notch", "✓ Keep on Top",
                "✓ Let Clicks Through (Hold ⌘ to Use)", "—", "Open Code", "Show in Files", "—",
                "Lock Widget Positions", "Widget Settings", "—", "Remove This Copy" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MenuHarness harness(test.document);
        WidgetMenuContent content = harness.menu(test.copyID);
        // The menu's title is the widget's name for both copies; the number of the copy shows in
        // the first row instead.
        EXPECT_EQ(content.title, "Clock");
        EXPECT_EQ(describe(content.items), test.lines);
    }
}

TEST(WidgetMenuContent, TheSubmenusFollowTheStackTheScreensAndTheWidgetsSize)
{
    struct Case {
        const char* name;
        const char* document;
        // Chooses the widget files written and also the copy asked about: the community widget
        // when true, Clock when false.
        bool community;
        // The widget reported resizable.
        bool resizable;
        // An empty list keeps the harness's own single screen.
        std::vector<DisplayInfo> screens;
        const char* submenu;
        Lines lines;
    };
    // The active member is Notes while the menu is opened on Clock, so the tick must follow the
    // stack and not the copy that was clicked.
    const char* stacked = R"({"stackActive": {"S": "Notes-jsx"},
        "widgets": {"Clock-jsx": {"stack": "S"}, "Notes-jsx": {"stack": "S"}}})";
    std::vector<DisplayInfo> two { { .key = "A", .name = "Built-in Display" },
        { .key = "B", .name = "DELL U2720Q" } };
    // With Timer disabled no candidate is left, and the heading "Add to This Stack" goes together
    // with its separator. A resizable widget gets "Reset Size" in place of the percentages. The
    // tick on a percentage allows a small difference: 1.245 counts as 125%.
    const Case cases[] = {
        { "a stacked copy", stacked, false, false, {}, "Stack",
            { "Show Next", "Clock", "✓ Notes", "—", "Add to This Stack (off)", "Timer", "—",
                "Remove from Stack" } },
        { "a stacked copy with no other copy to add", R"({"stackActive": {"S": "Notes-jsx"},
            "widgets": {"Clock-jsx": {"stack": "S"}, "Notes-jsx": {"stack": "S"}, "Timer-jsx": {"enabled": false}}})",
            false, false, {}, "Stack", { "Show Next", "Clock", "✓ Notes", "—", "Remove from Stack" } },
        { "a copy alone on the desktop", R"({"widgets": {}})", true, false, {}, "Stack",
            { "No other widgets on the desktop (off)" } },
        { "a resizable widget without a size", R"({"widgets": {}})", true, true, {}, "Size",
            { "Reset Size (off)", "—", "Drag the corner of a widget to resize it (off)",
                "Hold ⌥ while dragging to stretch it freely (off)" } },
        { "a resizable widget with a size", R"({"widgets": {"Clock-jsx": {"size": {"width": 3, "height": 4},
            "scale": 1.5}}})",
            false, true, {}, "Size",
            { "Reset Size", "—", "Drag the corner of a widget to resize it (off)",
                "Hold ⌥ while dragging to stretch it freely (off)" } },
        { "a scaled copy", R"({"widgets": {"Clock-jsx": {"scale": 1.245}}})", false, false, {}, "Size",
            { "75%", "100%", "✓ 125%", "150%", "200%", "—",
                "Drag the corner of a widget to resize it (off)" } },
        { "two screens", R"({"widgets": {"Clock-jsx": {"screen": {"display": {"_0": "B"}}}}})", false, false,
            two, "Show On", { "Main Display", "All Displays", "Built-in Display", "✓ DELL U2720Q" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MenuHarness harness(test.document, test.community);
        // A widget's id comes from its path with slashes and dots turned into dashes: "Clock.jsx"
        // gives "Clock-jsx", and the community one gets its prefix as well.
        std::string copyID = test.community ? "community-Pack-Radio-jsx" : "Clock-jsx";
        // Set on the finished store, before the menu is made, because the documents do not say
        // whether a widget is resizable.
        if (test.resizable)
            harness.store->setResizable(true, copyID);
        if (!test.screens.empty())
            harness.displays.screens = test.screens;
        // The rows are taken out of the temporary menu by value, so they outlive it for the checks
        // below.
        StatusMenu items = harness.menu(copyID).items;
        EXPECT_EQ(submenuLines(items, test.submenu), test.lines);
        // Only a widget of the user's own folder has its code offered; every widget can be shown in Files.
        bool opensCode = std::any_of(
            items.begin(), items.end(), [](const StatusMenuItem& row) { return row.title == "Open Code"; });
        EXPECT_EQ(opensCode, !test.community);
        EXPECT_TRUE(std::any_of(items.begin(), items.end(),
            [](const StatusMenuItem& row) { return row.title == "Show in Files"; }));
    }
}

TEST(WidgetMenuContent, TheStackRowsStackStepSelectAndUnstackTheCopy)
{
    MenuHarness harness;
    WidgetStore& store = *harness.store;

    // Neither copy is in a stack yet, so this choice makes one. The copy whose menu was used comes
    // first and stays the active one.
    harness.choose("Clock-jsx", { "Stack", "Notes" });
    std::optional<StackInfo> stack = store.stackInfo("Clock-jsx");
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->members, (Lines { "Clock-jsx", "Notes-jsx" }));
    EXPECT_EQ(stack->active, "Clock-jsx");

    // One step moves from Clock to Notes. The next choice picks Clock by name from the menu of
    // Notes, so any member's menu can change the active one.
    harness.choose("Clock-jsx", { "Stack", "Show Next" });
    EXPECT_EQ(store.stackInfo("Clock-jsx")->active, "Notes-jsx");
    harness.choose("Notes-jsx", { "Stack", "Clock" });
    EXPECT_EQ(store.stackInfo("Clock-jsx")->active, "Clock-jsx");

    // A candidate chosen from a stacked copy joins that copy's stack.
    harness.choose("Notes-jsx", { "Stack", "Timer" });
    // The newcomer goes to the end, after the members already there.
    EXPECT_EQ(store.stackInfo("Timer-jsx")->members, (Lines { "Clock-jsx", "Notes-jsx", "Timer-jsx" }));

    // Three members become two, which is still a stack, and those left keep their order. The copy
    // taken out has no stack at all, not a stack of one.
    harness.choose("Clock-jsx", { "Stack", "Remove from Stack" });
    EXPECT_EQ(store.stackInfo("Clock-jsx"), std::nullopt);
    EXPECT_EQ(store.stackInfo("Notes-jsx")->members, (Lines { "Notes-jsx", "Timer-jsx" }));
}

TEST(WidgetMenuContent, TheTogglesFlipTheFlagAsItIsWhenChosen)
{
    MenuHarness harness;
    WidgetStore& store = *harness.store;
    struct Case {
        Lines path;
        // A pointer to the member lets one loop check three different flags of the preferences.
        bool WidgetPrefs::*flag;
    };
    // Each row chosen twice, from a menu made afresh each time: on, then off again.
    const Case cases[] = {
        { { "Add to Menu Bar" }, &WidgetPrefs::menuBar },
        { { "Show in Notch" }, &WidgetPrefs::notch },
        { { "Keep on Top" }, &WidgetPrefs::onTop },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.front());
        harness.choose("Notes-jsx", test.path);
        EXPECT_TRUE(store.prefs("Notes-jsx").*test.flag);
        // The menu bar row changes its title once the flag is on, so the second choice has to look
        // for the new one. The other two keep their title and gain a tick.
        Lines again = test.path;
        if (again.front() == "Add to Menu Bar")
            again.front() = "Remove from Menu Bar";
        harness.choose("Notes-jsx", again);
        EXPECT_FALSE(store.prefs("Notes-jsx").*test.flag);
    }

    // Letting clicks through is offered, and so can be switched, only while the copy is kept on top.
    harness.choose("Notes-jsx", { "Keep on Top" });
    harness.choose("Notes-jsx", { "Let Clicks Through (Hold ⌘ to Use)" });
    EXPECT_TRUE(store.prefs("Notes-jsx").onTopClickThrough);

    // Locking positions is the store's own setting, for every copy.
    harness.choose("Notes-jsx", { "Lock Widget Positions" });
    EXPECT_TRUE(store.positionsLocked());
    // Set from the menu of Notes and read from that of Clock, which shows that the lock belongs to
    // no single copy.
    Lines clockLines = describe(harness.menu("Clock-jsx").items);
    EXPECT_NE(std::find(clockLines.begin(), clockLines.end(), "✓ Lock Widget Positions"), clockLines.end());
    harness.choose("Clock-jsx", { "Lock Widget Positions" });
    EXPECT_FALSE(store.positionsLocked());
}

TEST(WidgetMenuContent, TheOtherRowsActOnTheStoreTheWorkspaceOrTheSurface)
{
    MenuHarness harness(R"({"widgets": {"Clock-jsx": {"scale": 2, "scaleY": 3,
        "offsets": {"A": {"x": 1, "y": 2}, "B": {"x": 3, "y": 4}}},
        "Clock-jsx~2": {"copyOf": "Clock-jsx"}}})");
    WidgetStore& store = *harness.store;

    // A percentage scales both directions alike, so the separate scaleY of 3 must go when 1.5 is
    // stored, or the widget would stay stretched.
    harness.choose("Clock-jsx", { "Size", "150%" });
    EXPECT_EQ(store.prefs("Clock-jsx").scale, 1.5);
    EXPECT_EQ(store.prefs("Clock-jsx").scaleY, std::nullopt);
    harness.choose("Clock-jsx", { "Size", "100%" });
    // Full size is stored as no scale at all, not as 1.
    EXPECT_EQ(store.prefs("Clock-jsx").scale, std::nullopt);

    harness.choose("Clock-jsx", { "Show On", "All Displays" });
    EXPECT_EQ(store.prefs("Clock-jsx").screen, ScreenChoice::all());

    // Without a reset of the surface's own, the offset of the asking display goes; with one, it is called.
    harness.choose("Clock-jsx", { "Reset Position" });
    // The menu is asked for on display A, so the offset of A is dropped and that of B stays.
    EXPECT_EQ(store.prefs("Clock-jsx").offsets.size(), 1u);
    EXPECT_TRUE(store.prefs("Clock-jsx").offsets.count("B"));
    // The offset for A is put back because "Reset Position" is off without one, and choose()
    // refuses a row that is off.
    store.setOffset(WidgetOffset { 5, 6 }, "Clock-jsx", "A");
    harness.actions.resetPosition = [&] { harness.calls.push_back("resetPosition"); };
    harness.choose("Clock-jsx", { "Reset Position" });
    // Both offsets are still there: when the surface has its own reset, the row leaves the store
    // alone.
    EXPECT_EQ(store.prefs("Clock-jsx").offsets.size(), 2u);

    harness.choose("Clock-jsx", { "Edit Widget" });
    harness.choose("Clock-jsx", { "Refresh" });
    harness.choose("Clock-jsx", { "Widget Settings" });
    // The titles and the action names cross over: "Edit Widget" runs editSettings and "Widget
    // Settings" runs openSettings. The reset comes first because it was chosen earlier.
    EXPECT_EQ(harness.calls, (Lines { "resetPosition", "editSettings", "refresh", "openSettings" }));
    harness.choose("Clock-jsx~2", { "Change with AI" });
    // The callback gets the copy that was clicked, with its own id, not the first copy of the
    // widget.
    EXPECT_EQ(harness.changedWithAI, (Lines { "Clock-jsx~2" }));

    harness.choose("Clock-jsx", { "Open Code" });
    harness.choose("Clock-jsx", { "Show in Files" });
    // Opening the code hands over a file URL, while showing the file hands over a plain path.
    EXPECT_EQ(
        harness.workspace.opened(), (Lines { "file://" + (harness.widgetsFolder / "Clock.jsx").string() }));
    EXPECT_EQ(harness.workspace.revealed(),
        (std::vector<std::filesystem::path> { harness.widgetsFolder / "Clock.jsx" }));

    harness.choose("Clock-jsx", { "Duplicate" });
    harness.answerKeyring();
    // The document starts with two copies, so the duplicate makes three, and removing the second
    // copy below leaves two.
    EXPECT_EQ(store.copies(*store.widget("Clock-jsx")).size(), 3u);
    harness.choose("Clock-jsx~2", { "Remove This Copy" });
    EXPECT_EQ(store.copies(*store.widget("Clock-jsx")).size(), 2u);
    // The copy's entry is erased from the preferences, not merely marked as disabled.
    EXPECT_FALSE(store.prefsFile().widgets.count("Clock-jsx~2"));
}
