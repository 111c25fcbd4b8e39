// The Widgets tab on the headless display over a real widget store in a temporary home: its three sections
// and their rows, the empty state, the selection bar, the display picker, rows that follow the store in
// place, and a delete confirmed through a scripted alert; with pictures of the tab, light and dark.
#include "UI/WidgetListView.h"

#include "App/AppTestSupport.h"
#include "App/WidgetListContent.h"
#include "Platform/Testing/FakeDisplayList.h"
#include "Platform/Testing/RecordingPasteboard.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetSettingsHarness.h"
#include "UI/Screens/WidgetTree.h"
#include "UI/WidgetThumbnailView.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Sets the two fields these tests rely on and leaves the rest at their defaults. The key is what a
// stored screen choice refers to and the name is what the picker shows: choosing "DELL U2720Q"
// stores the key "7".
DisplayInfo display(std::string key, std::string name)
{
    DisplayInfo info;
    info.key = std::move(key);
    info.name = std::move(name);
    return info;
}

// A test first calls makeFixture, or make alone for an empty folder, and then show. The model,
// thumbnails and hidden elements are null until make has run, and the page's callbacks use them,
// so show can't come first. Changes to the displays or preferences that the page should start with
// go before show.
class WidgetListViewTest : public ::testing::Test {
protected:
    AppHarness app;
    AppModel* model { nullptr };
    Calls calls;
    ScriptedAlerts alerts { calls };
    RecordingPasteboard pasteboard;
    RecordingWorkspace workspace;
    FakeDisplayList displays;
    AnsweredRenderer renderer;
    FakeDesktopSession session;
    ThumbnailFiles files;
    std::unique_ptr<WidgetThumbnails> thumbnails;
    std::unique_ptr<HiddenElements> hidden;
    NoPickers pickers;
    NoApps apps;
    NoPlaces places;
    // Gets the id of a copy when its settings form is built, so a test can tell which forms were
    // made and how often.
    std::vector<std::string> formsMade;
    GtkWidget* window { nullptr };

    // The destructor's body runs before the members are destroyed, so the page goes while the
    // model and services it refers to are still alive. The window stays null in a test that never
    // calls show.
    ~WidgetListViewTest() override
    {
        if (window)
            gtk_widget_destroy(window);
    }

    // The widgets of the three sections, two of them with an added copy, and the model over them.
    void makeFixture()
    {
        // The ids used by the tests come from these paths, with the separators and dots turned
        // into dashes: Tools/Weather.widget/index.jsx is listed as Tools-Weather-widget-index-jsx.
        // Widgets in the community folder get "community-" in front.
        auto folder = app.defaultFolder();
        AppHarness::writeFile(folder / "Clock.jsx", "export const render = () => <div>12:30</div>;\n");
        AppHarness::writeFile(
            folder / "Tools/Weather.widget/index.jsx", "export const render = () => null;\n");
        AppHarness::writeFile(folder / "Tools/timer.jsx", "export const render = () => null;\n");
        AppHarness::writeFile(folder / "Legacy/battery.coffee", "command: 'pmset -g batt'\n");
        AppHarness::writeFile(
            app.communityFolder() / "notes/index.jsx", "export const render = () => null;\n");
        // Written before make, so that the model starts from these preferences. "Clock-jsx~2" is a
        // second copy that exists through its entry here and has no file of its own; the timer is
        // switched off, and the Weather widget has no entry at all.
        AppHarness::writeFile(AppPaths::prefsFile(), R"({"widgets": {
            "Clock-jsx": {"offsets": {"DP-1": {"x": 40, "y": 60}}},
            "Clock-jsx~2": {"copyOf": "Clock-jsx", "settings": {"city": "Oslo"}},
            "Tools-timer-jsx": {"enabled": false},
            "community-notes-index-jsx": {"enabled": true}}})");
        make();
    }

    void make()
    {
        model = &app.make();
        // The scan has to come before a page is made, so that the store already knows the widgets
        // when the rows are built.
        model->store().rescan();
        thumbnails = std::make_unique<WidgetThumbnails>(
            WidgetThumbnailsServices { renderer, app.home.path() / "Thumbnails", files.work, files.queue });
        hidden = std::make_unique<HiddenElements>(
            app.home.path() / "hidden.json", HiddenElementsServices { app.notifications });
    }

    WidgetListServices services()
    {
        // The callbacks capture the fixture and look up the thumbnails and hidden elements when
        // they run, not when the bundle is made. The fixture must therefore outlive every page
        // built from it.
        return { alerts, pasteboard, workspace, displays,
            [this](const WidgetCopy& copy) {
                return makeWidgetThumbnail(copy, model->store(), { *thumbnails, session });
            },
            [this](const WidgetCopy& copy) {
                formsMade.push_back(copy.id);
                return makeWidgetSettingsForm(copy, model->store(),
                    { { pickers, apps, places, app.home.path() }, *hidden, { *thumbnails, session }, {} });
            },
            {} };
    }

    GtkWidget* show()
    {
        // Call this once in a test: there is one window member, and the destructor destroys the
        // window held there. The returned page belongs to that window and must not be destroyed
        // separately.
        GtkWidget* page = makeWidgetListView(*model, services());
        window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window), page);
        gtk_widget_show_all(window);
        settle();
        return page;
    }

    // Lets the page's idle refresh and deletions run.
    void turn() { settle(); }

    // Searches the tree afresh, so a null result means that the row is gone, which the removal
    // tests rely on. Pass the result on only where the row is known to exist.
    static GtkWidget* row(GtkWidget* page, const std::string& id)
    {
        for (auto* widget : descendants(page)) {
            if (GTK_IS_LIST_BOX_ROW(widget) && gtk_widget_get_name(widget) == "widget-row-" + id)
                return widget;
        }
        return nullptr;
    }

    // Gives the rows in tree order. The prefix is 11 characters long, so "widget-row-Clock-jsx"
    // becomes "Clock-jsx"; a list row without it counts as a footer. GTK returns the type's name
    // for a widget that was given none, so the name is not null.
    static std::vector<std::string> rowNames(GtkWidget* page)
    {
        std::vector<std::string> names;
        for (auto* widget : descendants(page)) {
            if (GTK_IS_LIST_BOX_ROW(widget)) {
                std::string name = gtk_widget_get_name(widget);
                names.push_back(name.rfind("widget-row-", 0) == 0 ? name.substr(11) : "(footer)");
            }
        }
        return names;
    }

    // Walks up to the toplevel, since a widget with its own visible flag set is still hidden when
    // a parent is not visible. A stack needs the extra check: its pages keep their visible flag
    // while another page is in front. At the top the parent is null, which GTK_IS_STACK answers
    // with false.
    static bool shown(GtkWidget* widget)
    {
        for (GtkWidget* up = widget; up; up = gtk_widget_get_parent(up)) {
            if (!gtk_widget_get_visible(up))
                return false;
            if (GTK_IS_STACK(gtk_widget_get_parent(up))
                && gtk_stack_get_visible_child(GTK_STACK(gtk_widget_get_parent(up))) != up)
                return false;
        }
        return true;
    }

    // The same text can be on several labels, some of them on a hidden stack page, so one label
    // that is really shown is enough.
    static bool showsText(GtkWidget* root, const std::string& text)
    {
        for (auto* label : labelsWithText(root, text)) {
            if (shown(label))
                return true;
        }
        return false;
    }
};

TEST_F(WidgetListViewTest, ListsTheThreeSectionsWithTheirRows)
{
    makeFixture();
    GtkWidget* page = show();
    for (const char* heading : { "Zembrio Community", "Your Widgets", "Not Supported Yet" })
        EXPECT_TRUE(showsText(page, heading)) << heading;
    EXPECT_TRUE(showsText(page, "Add more from the Gallery. Switching one off removes it from the desktop."));
    // The order is part of the check. The two Clock copies stand together, and the timer comes
    // before Weather, although by plain byte order "W" (0x57) would come before "t" (0x74). The
    // footers follow the community row and the unsupported one; the user's own widgets have none.
    EXPECT_EQ(rowNames(page),
        (std::vector<std::string> { "community-notes-index-jsx", "(footer)", "Clock-jsx", "Clock-jsx~2",
            "Tools-timer-jsx", "Tools-Weather-widget-index-jsx", "Legacy-battery-coffee", "(footer)" }));

    // Only the first copies of the user's own widgets, and the classic one, offer deleting.
    for (const auto& [id, deletable] : std::vector<std::pair<std::string, bool>> {
             { "community-notes-index-jsx", false }, { "Clock-jsx", true }, { "Clock-jsx~2", false },
             { "Tools-timer-jsx", true }, { "Legacy-battery-coffee", true } })
        EXPECT_EQ(withTooltip(row(page, id), "Delete this widget (moves it to the Trash)").size(),
            deletable ? 1u : 0u)
            << id;
    // Being unselectable keeps the classic widget out of the selection bar's actions.
    EXPECT_FALSE(gtk_list_box_row_get_selectable(GTK_LIST_BOX_ROW(row(page, "Legacy-battery-coffee"))));
    EXPECT_TRUE(showsText(row(page, "community-notes-index-jsx"), "Zembrio Community"));
    // A copy may be told apart by one of its settings or by its number, and either label passes.
    EXPECT_TRUE(showsText(row(page, "Clock-jsx~2"), "Oslo") || showsText(row(page, "Clock-jsx~2"), "Copy 2"));
    EXPECT_TRUE(showsText(page, AppPaths::displayPath(model->store().folder())));

    // A classic row reveals its file; a copy's button shows the one the store names.
    gtk_button_clicked(GTK_BUTTON(withTooltip(row(page, "Clock-jsx"), "Show in Files").at(0)));
    EXPECT_EQ(workspace.revealed(), (std::vector<fs::path> { app.defaultFolder() / "Clock.jsx" }));
    // The copy switched off has its picker dimmed and its reset button too.
    auto* timer = row(page, "Tools-timer-jsx");
    // Unlike the toggle row's test, this reads the picker's own flag, so the picker itself has to
    // be switched off; dimming a parent would not pass.
    EXPECT_FALSE(gtk_widget_get_sensitive(withTooltip(timer, "Display").at(0)));
    EXPECT_FALSE(
        gtk_widget_get_sensitive(withTooltip(timer, "Move back to where the widget places itself").at(0)));
    // The contrast to the timer: this copy is on and has an offset saved for DP-1, so there is a
    // position to reset.
    EXPECT_TRUE(gtk_widget_get_sensitive(
        withTooltip(row(page, "Clock-jsx"), "Move back to where the widget places itself").at(0)));
}

TEST_F(WidgetListViewTest, RowsFollowTheStoreInPlace)
{
    makeFixture();
    GtkWidget* page = show();
    // Kept so that the row found after the refresh can be compared with it. The rest of the test
    // also goes on using this pointer, which works only while rows are updated and not rebuilt.
    GtkWidget* clock = row(page, "Clock-jsx");
    // The status is set once, under the widget's id, and the second copy is expected to show it as
    // well.
    model->store().setStatus(WidgetStatus::error("TypeError: undefined is not a function"), "Clock-jsx");
    turn();
    // The same row, now with the error and its button, on both copies.
    EXPECT_EQ(row(page, "Clock-jsx"), clock);
    EXPECT_TRUE(showsText(clock, "TypeError: undefined is not a function"));
    EXPECT_TRUE(showsText(row(page, "Clock-jsx~2"), "TypeError: undefined is not a function"));
    EXPECT_EQ(withTooltip(clock, "Error").size(), 1u);

    GtkWidget* copyError = findWithLabel(clock, GTK_TYPE_BUTTON, "Copy Error for AI");
    ASSERT_TRUE(copyError);
    gtk_button_clicked(GTK_BUTTON(copyError));
    ASSERT_EQ(pasteboard.texts.size(), 1u);
    EXPECT_NE(pasteboard.texts[0].find("Error:\nTypeError: undefined is not a function"), std::string::npos);
    // The copied text carries the widget's source along with the error; this piece comes from the
    // Clock.jsx that makeFixture wrote.
    EXPECT_NE(pasteboard.texts[0].find("<div>12:30</div>"), std::string::npos);

    // Switching the first copy off keeps it listed, with no status and no error.
    GtkWidget* toggle = nullptr;
    for (auto* widget : descendants(clock))
        if (GTK_IS_SWITCH(widget))
            toggle = widget;
    ASSERT_TRUE(toggle);
    gtk_switch_set_active(GTK_SWITCH(toggle), FALSE);
    turn();
    // The switch turns the copy off but marks it to be kept in the list, so the row remains and
    // can be switched on again.
    EXPECT_FALSE(model->store().prefs("Clock-jsx").enabled);
    EXPECT_EQ(model->store().prefs("Clock-jsx").keptInList, true);
    EXPECT_FALSE(showsText(clock, "TypeError: undefined is not a function"));
    EXPECT_EQ(withTooltip(clock, "Removed from the desktop").size(), 1u);

    // Duplicating adds a row of its own.
    gtk_button_clicked(
        GTK_BUTTON(withTooltip(clock, "Add another copy of this widget, with its own settings").at(0)));
    turn();
    // The bare id is the first copy and "~2" is taken by the preferences file, so the new copy
    // gets "~3".
    EXPECT_TRUE(row(page, "Clock-jsx~3"));

    // The settings button opens the copy's form in a popover.
    gtk_button_clicked(
        GTK_BUTTON(withTooltip(row(page, "Clock-jsx"), "Change this widget's theme and settings").at(0)));
    turn();
    // Exactly one entry also shows that forms are built on the click and not along with the rows.
    EXPECT_EQ(formsMade, (std::vector<std::string> { "Clock-jsx" }));
}

TEST_F(WidgetListViewTest, TheDisplayPickerOffersTheConnectedScreens)
{
    // Set before the page is built, so that the pickers are filled with these screens.
    displays.screens = { display("3f1c2a9e", "Built-in Display"), display("7", "DELL U2720Q") };
    makeFixture();
    // "gone" matches neither of the two keys, which puts the copy on a screen that is not
    // connected.
    model->store().updatePrefs(
        "Clock-jsx", [](WidgetPrefs& prefs) { prefs.screen = ScreenChoice::display("gone"); });
    GtkWidget* page = show();
    auto* picker = GTK_COMBO_BOX(withTooltip(row(page, "Clock-jsx"), "Display").at(0));
    GtkTreeModel* items = gtk_combo_box_get_model(picker);
    std::vector<std::string> titles;
    GtkTreeIter iter;
    // Column 0 holds the title and column 1 marks a divider. gtk_tree_model_get hands out its own
    // copy of the string, so it is held for freeing while the vector makes another. The divider is
    // tested first because its title may be null, and a std::string can't be made from null.
    for (bool more = gtk_tree_model_get_iter_first(items, &iter); more;
         more = gtk_tree_model_iter_next(items, &iter)) {
        gchar* title = nullptr;
        gboolean divider = FALSE;
        gtk_tree_model_get(items, &iter, 0, &title, 1, &divider, -1);
        GUniquePtr<char> held(title);
        titles.push_back(divider ? "—" : title);
    }
    EXPECT_EQ(titles,
        (std::vector<std::string> { "Main Display", "All Displays", "—", "Built-in Display", "DELL U2720Q",
            "Disconnected Display" }));
    // The divider takes up an index as well: Main Display is 0, All Displays 1, the divider 2, the
    // two screens 3 and 4, and the disconnected one 5.
    EXPECT_EQ(gtk_combo_box_get_active(picker), 5);

    auto offsets = model->store().prefs("Clock-jsx").offsets;
    // Index 4 is the second screen, whose key is "7". The store is read straight afterwards
    // without a turn, so the choice has to be written within the signal.
    gtk_combo_box_set_active(picker, 4);
    EXPECT_EQ(model->store().prefs("Clock-jsx").screen, ScreenChoice::display("7"));
    // Choosing another screen must leave the saved positions alone, here the one for DP-1 at 40,
    // 60.
    EXPECT_EQ(model->store().prefs("Clock-jsx").offsets, offsets);
    gtk_combo_box_set_active(picker, 1);
    EXPECT_EQ(model->store().prefs("Clock-jsx").screen, ScreenChoice::all());
}

TEST_F(WidgetListViewTest, TheSelectionBarActsOnTheSelectedCopies)
{
    makeFixture();
    GtkWidget* page = show();
    GtkListBox* list = GTK_LIST_BOX(gtk_widget_get_parent(row(page, "Clock-jsx")));
    EXPECT_FALSE(showsText(page, "1 selected"));
    gtk_list_box_select_row(list, GTK_LIST_BOX_ROW(row(page, "Clock-jsx~2")));
    EXPECT_TRUE(showsText(page, "1 selected"));
    // This row is from another section but goes through the same list box, so the sections must
    // share one for a selection to span them. The count of 2 shows that selecting adds to the
    // selection.
    gtk_list_box_select_row(list, GTK_LIST_BOX_ROW(row(page, "community-notes-index-jsx")));
    EXPECT_TRUE(showsText(page, "2 selected"));

    // The theme menu's items, the desktop's theme first.
    GtkWidget* themeButton = nullptr;
    // The loop keeps the last menu button in the tree, so another one placed after it would be
    // picked up instead.
    for (auto* widget : descendants(page))
        if (GTK_IS_MENU_BUTTON(widget))
            themeButton = widget;
    ASSERT_TRUE(themeButton);
    GtkMenu* menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(themeButton));
    // The caller owns the list that gtk_container_get_children returns but not the items in it, so
    // freeing the list leaves the menu whole.
    GUniquePtr<GList> entries(gtk_container_get_children(GTK_CONTAINER(menu)));
    ASSERT_EQ(g_list_length(entries.get()), 12u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries.get()->data)),
        WidgetListContent::desktopThemeTitle(model->store()).c_str());
    // Found by position, so adding or moving a theme shifts it; the label check below catches that
    // before the item is activated.
    GtkMenuItem* paper = GTK_MENU_ITEM(g_list_nth_data(entries.get(), 8));
    EXPECT_STREQ(gtk_menu_item_get_label(paper), "Paper");
    gtk_menu_item_activate(paper);
    EXPECT_EQ(model->store().prefs("Clock-jsx~2").theme, "paper");
    EXPECT_EQ(model->store().prefs("community-notes-index-jsx").theme, "paper");
    // The first Clock copy was not selected, so its theme stays unset even though the copy beside
    // it belongs to the same widget.
    EXPECT_EQ(model->store().prefs("Clock-jsx").theme, std::nullopt);
    turn();
    // The selection has to survive the refresh that follows the theme change.
    EXPECT_TRUE(showsText(page, "2 selected"));

    // Removing asks first; cancelled, nothing changes; confirmed, the duplicate is gone and the bar too.
    GtkWidget* remove = findWithLabel(page, GTK_TYPE_BUTTON, "Remove from Desktop");
    // The answers are used up in order, one for each alert: the first click gets 0 and changes
    // nothing, the second gets 1 and goes through. The button is looked up once, so it must
    // outlast the cancelled attempt.
    alerts.answers = { 0, 1 };
    gtk_button_clicked(GTK_BUTTON(remove));
    turn();
    EXPECT_TRUE(model->store().prefsFile().widgets.contains("Clock-jsx~2"));
    gtk_button_clicked(GTK_BUTTON(remove));
    turn();
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown[1].message, "Remove 2 widgets from the desktop?");
    // Removing a duplicate takes its whole entry out of the preferences, not just its place on the
    // desktop.
    EXPECT_FALSE(model->store().prefsFile().widgets.contains("Clock-jsx~2"));
    EXPECT_FALSE(row(page, "Clock-jsx~2"));
    EXPECT_FALSE(row(page, "community-notes-index-jsx"));
    EXPECT_FALSE(showsText(page, "2 selected"));

    gtk_list_box_select_row(list, GTK_LIST_BOX_ROW(row(page, "Clock-jsx")));
    EXPECT_TRUE(showsText(page, "1 selected"));
    gtk_button_clicked(GTK_BUTTON(findWithLabel(page, GTK_TYPE_BUTTON, "Clear")));
    EXPECT_FALSE(showsText(page, "1 selected"));
    // Clear drops the selection and nothing else; the copy that was selected is still on.
    EXPECT_TRUE(model->store().prefs("Clock-jsx").enabled);
}

TEST_F(WidgetListViewTest, DeletingAWidgetInASharedFolderTrashesOnlyItsItem)
{
    makeFixture();
    std::vector<fs::path> trashed;
    // Stands in for the real Trash and notes what it is asked to move. It also deletes the item,
    // so that a later scan no longer finds the file. The empty optional reports success without a
    // new location.
    model->store().trashItem = [&](const fs::path& item) -> Result<std::optional<fs::path>> {
        trashed.push_back(item);
        fs::remove_all(item);
        return std::optional<fs::path>();
    };
    GtkWidget* page = show();
    alerts.answers = { 1 };
    gtk_button_clicked(GTK_BUTTON(
        withTooltip(row(page, "Tools-timer-jsx"), "Delete this widget (moves it to the Trash)").at(0)));
    turn();
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].message, "Delete \u201cTools / timer\u201d?");
    EXPECT_EQ(alerts.shown[0].informativeText, "\u201cTools/timer.jsx\u201d will be moved to the Trash.");
    // The whole vector is compared, so trashing the Tools folder itself, or a second item, would
    // fail. Weather lives in the same folder and must still have its row and its file.
    EXPECT_EQ(trashed, (std::vector<fs::path> { app.defaultFolder() / "Tools/timer.jsx" }));
    EXPECT_FALSE(row(page, "Tools-timer-jsx"));
    EXPECT_TRUE(row(page, "Tools-Weather-widget-index-jsx"));
    EXPECT_TRUE(fs::exists(app.defaultFolder() / "Tools/Weather.widget/index.jsx"));
}

TEST_F(WidgetListViewTest, WithNothingToListTheEmptyStateShows)
{
    // No widget files are written first, so the scan finds nothing to list.
    make();
    GtkWidget* page = show();
    EXPECT_TRUE(showsText(page, "No Widgets"));
    EXPECT_TRUE(
        showsText(page, "Put .jsx widgets in your widgets folder, or install some from the gallery."));
    EXPECT_TRUE(showsText(page, "Sort By") == false);
    GtkWidget* openFolder = findWithLabel(page, GTK_TYPE_BUTTON, "Open Widgets Folder");
    ASSERT_TRUE(openFolder);
    gtk_button_clicked(GTK_BUTTON(openFolder));
    // This is the harness's workspace, not the fixture's member of the same name: the button opens
    // the folder through the model, while the rows reveal files through the services.
    EXPECT_EQ(app.workspace->opened().size(), 1u);
    EXPECT_TRUE(showsText(page, "Refresh All"));

    // The picture is taken of a new page, since the one above already sits in the offscreen
    // window.
    auto picture = shoot("widgets-tab-empty", [&] { return makeWidgetListView(*model, services()); });
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(WidgetListViewTest, APictureOfTheTab)
{
    displays.screens = { display("3f1c2a9e", "Built-in Display"), display("7", "DELL U2720Q") };
    makeFixture();
    auto& store = model->store();
    // The statuses differ so that the picture holds working rows as well as a failing one, whose
    // message runs over two lines.
    store.setStatus(WidgetStatus::ok(), "Clock-jsx");
    store.setStatus(WidgetStatus::ok(), "community-notes-index-jsx");
    store.setStatus(
        WidgetStatus::error("ReferenceError: forecast is not defined\n    at render (index.jsx:4:10)"),
        "Tools-Weather-widget-index-jsx");
    store.updatePrefs("Clock-jsx~2", [](WidgetPrefs& prefs) { prefs.screen = ScreenChoice::display("7"); });
    // Requested for both appearances and answered before the shoot, since the page is drawn light
    // and dark and nothing answers the renderer while that happens.
    for (const auto& widget : store.widgets()) {
        for (const auto& copy : store.copies(widget)) {
            thumbnails->load(copy, store, ThumbnailAppearance::Light);
            thumbnails->load(copy, store, ThumbnailAppearance::Dark);
        }
    }
    renderer.answerAll();
    auto picture = shoot("widgets-tab", [&] {
        // A gboolean is an int, and g_object_get writes a full one, so a C++ bool would be too
        // small here.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        // Set before the page is built, so that the thumbnails made for its rows match the theme
        // GTK is drawing with.
        session.dark = dark;
        // Tall enough to show every row, as a window on a tall screen would.
        GtkWidget* page = makeWidgetListView(*model, services());
        int width = -1;
        // The page's own width request is read and passed back unchanged, so only the height is
        // replaced. If the page had asked for no width, the value would be -1, which again means
        // none.
        gtk_widget_get_size_request(page, &width, nullptr);
        gtk_widget_set_size_request(page, width, 860);
        return page;
    });
    EXPECT_TRUE(fs::exists(picture));
}

} // namespace
} // namespace zembrio::testing
