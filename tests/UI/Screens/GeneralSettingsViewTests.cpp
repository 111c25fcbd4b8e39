// The General tab on the headless display: its picture light and dark, and its switches bound to the models.
#include "UI/GeneralSettingsView.h"

#include "App/AppTestSupport.h"
#include "App/GeneralSettings.h"
#include "App/LoginItem.h"
#include "App/UpdateManager.h"
#include "Platform/Testing/FakeConsent.h"
#include "UI/Screens/ScreenShots.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Answers like a user who closes the dialog without choosing, so no test waits for one.
class NoFolderChooser final : public FolderChooser {
public:
    std::optional<fs::path> chooseFolder(const fs::path&) override { return std::nullopt; }
};

// The first widget of a page, depth first, that is a label or a button reading `text`.
GtkWidget* findByText(GtkWidget* widget, const std::string& text)
{
    if (GTK_IS_LABEL(widget) && text == gtk_label_get_text(GTK_LABEL(widget)))
        return widget;
    // A button without a text has a null label, which must not be compared with a string. The
    // button is tested before its children, so a match gives the button itself and not the label
    // inside it, and callers can cast it.
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))
        && text == gtk_button_get_label(GTK_BUTTON(widget)))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    // The list is a new one that the caller frees; the widgets in it still belong to their
    // container.
    GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(widget)));
    for (GList* child = children.get(); child; child = child->next) {
        if (auto* found = findByText(GTK_WIDGET(child->data), text))
            return found;
    }
    return nullptr;
}

// The switch in the row of the title.
GtkSwitch* switchOf(GtkWidget* page, const std::string& title)
{
    GtkWidget* label = findByText(page, title);
    // Title and switch are separate widgets within a row, so the way leads from the label up to
    // the row and down again to its first switch. An unknown title gives null.
    GtkWidget* row = label ? gtk_widget_get_ancestor(label, GTK_TYPE_LIST_BOX_ROW) : nullptr;
    if (!row)
        return nullptr;
    // A std::function, because the lambda has to call itself by name.
    std::function<GtkSwitch*(GtkWidget*)> find = [&](GtkWidget* widget) -> GtkSwitch* {
        if (GTK_IS_SWITCH(widget))
            return GTK_SWITCH(widget);
        if (!GTK_IS_CONTAINER(widget))
            return nullptr;
        GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(widget)));
        for (GList* child = children.get(); child; child = child->next) {
            if (auto* found = find(GTK_WIDGET(child->data)))
                return found;
        }
        return nullptr;
    };
    return find(row);
}

class GeneralSettingsViewTest : public ::testing::Test {
protected:
    // Makes a new page on each call over the same models, so a test can set up the state first and
    // then draw it.
    GtkWidget* make() { return makeGeneralSettingsView({ model, loginItem, updates, chooser, consent }); }

    AppHarness app;
    // Made from app, as are the updates below, so app has to stay the first member.
    AppModel& model { app.make() };
    LoginItem loginItem { LoginItem::defaultFile(), "/usr/bin/zembrio" };
    UpdateManager updates { app.queue, *app.defaults };
    NoFolderChooser chooser;
    FakeConsent consent;
};

TEST_F(GeneralSettingsViewTest, DrawsInLightAndDark)
{
    fs::create_directories(app.classicFolder());
    auto path = shoot("general-settings", [this] { return make(); });
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(GeneralSettingsViewTest, AFailedLoginChangeShowsItsErrorInRed)
{
    // A plain file takes the place of the folder the login entry belongs in, so the folder can't
    // be created and switching on has to fail.
    AppHarness::writeFile(LoginItem::defaultFile().parent_path(), "not a folder");
    // Puts further rows into their less common state for the same picture: with interaction off
    // the dragging switch is greyed, and Undo becomes available.
    model.store().setInteractionEnabled(false);
    model.setCanUndoArrange(true);
    // A long folder shows on one line with its middle elided.
    auto folder = app.home.path() / "Documents" / "A folder with a rather long name for desktop widgets"
        / "and one more level below it" / "widgets";
    fs::create_directories(folder);
    model.store().setFolder(folder);
    auto path = shoot("general-settings-login-error", [this] {
        GtkWidget* page = make();
        // Switched inside the callback, so the page already shows its error when it is drawn.
        gtk_switch_set_active(switchOf(page, "Open at login"), TRUE);
        return page;
    });
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(GeneralSettingsViewTest, PrivacyRowsShowTheAnswersAndResetTakesOneBack)
{
    // Answers are set for two sources only; Reminders keeps the state of having none, which the
    // check of its Reset button relies on.
    consent.states[ConsentSource::Photos] = ConsentState::Granted;
    consent.states[ConsentSource::Calendar] = ConsentState::Denied;
    auto path = shoot("general-settings-privacy", [this] { return make(); });
    EXPECT_TRUE(fs::exists(path));

    // An offscreen window gives the page a toplevel to be laid out in without putting it on the
    // display.
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* page = make();
    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show_all(window);
    // The Reset button in the row of the title.
    auto resetOf = [&](const char* title) -> GtkWidget* {
        // The search for "Reset" is limited to the row, since several rows have a button with that
        // text.
        GtkWidget* label = findByText(page, title);
        GtkWidget* row = label ? gtk_widget_get_ancestor(label, GTK_TYPE_LIST_BOX_ROW) : nullptr;
        return row ? findByText(row, "Reset") : nullptr;
    };
    GtkWidget* photos = resetOf("Photos");
    GtkWidget* reminders = resetOf("Reminders");
    ASSERT_TRUE(photos && reminders);
    EXPECT_TRUE(gtk_widget_is_sensitive(photos));
    EXPECT_FALSE(gtk_widget_is_sensitive(reminders)) << "nothing to take back";
    EXPECT_TRUE(findByText(page, "Allowed"));
    EXPECT_TRUE(findByText(page, "Not allowed"));

    gtk_button_clicked(GTK_BUTTON(photos));
    EXPECT_EQ(consent.state(ConsentSource::Photos), ConsentState::NotDetermined);
    // The same button is asked again after the click, so the row has to be updated in place; a
    // rebuilt row would leave this pointer dangling.
    EXPECT_FALSE(gtk_widget_is_sensitive(photos));
    // The search compares whole texts, so the "Not allowed" of the Calendar row doesn't count as a
    // match.
    EXPECT_FALSE(findByText(page, "Allowed"));
    gtk_widget_destroy(window);
}

TEST_F(GeneralSettingsViewTest, SwitchesFollowAndWriteTheModels)
{
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* page = make();
    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show_all(window);

    GtkSwitch* clickable = switchOf(page, "Clickable widgets");
    GtkSwitch* move = switchOf(page, "Move widgets by dragging them");
    GtkSwitch* clear = switchOf(page, "Clear the desktop while moving widgets");
    // Each search gives null when its title isn't on the page, so a renamed row stops the test
    // here rather than in a GTK call.
    ASSERT_TRUE(clickable && move && clear);
    EXPECT_TRUE(gtk_widget_is_sensitive(GTK_WIDGET(clear)));

    // A change made elsewhere shows at once.
    model.store().setInteractionEnabled(false);
    EXPECT_FALSE(gtk_switch_get_active(clickable));
    // With interaction off, the dragging switch can't be used but keeps its position: the setting
    // is only out of reach, not changed.
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(move)));
    EXPECT_TRUE(gtk_switch_get_active(move));

    // The user's switch writes the store.
    gtk_switch_set_active(clickable, TRUE);
    EXPECT_TRUE(model.store().interactionEnabled());
    // This switch is the reverse of what the store keeps: moving off means positions locked. The
    // switch for clearing the desktop depends on it and is greyed with it.
    gtk_switch_set_active(move, FALSE);
    EXPECT_TRUE(model.store().positionsLocked());
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(clear)));

    GtkWidget* undo = findByText(page, "Undo");
    ASSERT_TRUE(undo);
    EXPECT_FALSE(gtk_widget_is_sensitive(undo));
    model.setCanUndoArrange(true);
    EXPECT_TRUE(gtk_widget_is_sensitive(undo));

    // The label is kept as a pointer because its text is about to change, and it couldn't be found
    // by "Never" afterwards.
    GtkWidget* lastChecked = findByText(page, "Never");
    ASSERT_TRUE(lastChecked);
    GtkWidget* check = findByText(page, "Check for Updates");
    gtk_button_clicked(GTK_BUTTON(check));
    // The check waits in the queue, so the button stays greyed until runPending carries it out;
    // this keeps a second check from being started meanwhile.
    EXPECT_FALSE(gtk_widget_is_sensitive(check));
    app.queue.runPending();
    EXPECT_TRUE(gtk_widget_is_sensitive(check));
    EXPECT_STRNE(gtk_label_get_text(GTK_LABEL(lastChecked)), "Never");
    gtk_widget_destroy(window);

    // The page is gone and follows nothing any more.
    model.store().setInteractionEnabled(false);
    // A listener left behind by the page would touch destroyed widgets on either of these two
    // changes.
    model.setCanUndoArrange(false);
}

// The first descendant of the type.
GtkWidget* findByType(GtkWidget* widget, GType type)
{
    // Subclasses match too, and the widget itself is tested before its children.
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GUniquePtr<GList> children(gtk_container_get_children(GTK_CONTAINER(widget)));
    for (GList* child = children.get(); child; child = child->next) {
        if (auto* found = findByType(GTK_WIDGET(child->data), type))
            return found;
    }
    return nullptr;
}

TEST_F(GeneralSettingsViewTest, TheArrangeMenuListsItsItemsAndEachArranges)
{
    // The page goes into no window here, so nothing else would hold it.
    auto held = GObjectPtr<GtkWidget>::adopt(make());
    GtkWidget* page = held.get();
    GtkWidget* button = findByType(page, GTK_TYPE_MENU_BUTTON);
    ASSERT_TRUE(button);
    // The items are children of the popup, which isn't reached by walking the page.
    GtkMenu* menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(button));
    ASSERT_TRUE(menu);
    std::vector<std::string> titles;
    GUniquePtr<GList> items(gtk_container_get_children(GTK_CONTAINER(menu)));
    for (GList* item = items.get(); item; item = item->next) {
        // A separator is a menu item as well, so it has to be caught first; it is noted as "-" and
        // not activated.
        if (GTK_IS_SEPARATOR_MENU_ITEM(item->data)) {
            titles.push_back("-");
            continue;
        }
        titles.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
        gtk_menu_item_activate(GTK_MENU_ITEM(item->data));
    }
    EXPECT_EQ(titles,
        (std::vector<std::string> { "Bento", "Bento in the Middle", "Bento on the Right", "-", "Tidy Up" }));
    // Undo is greyed until the model says there is something to undo.
    model.setCanUndoArrange(true);
    gtk_button_clicked(GTK_BUTTON(findByText(page, "Undo")));
    // The first call comes from setting up the model. Then each of the four items arranges once in
    // the order of the menu, the separator adds nothing, and Undo comes last.
    EXPECT_EQ(app.calls,
        (Calls { "desktop.make", "desktop.arrange bento left 0", "desktop.arrange bento center 0",
            "desktop.arrange bento right 0", "desktop.arrange tidy left 0", "desktop.undoArrange" }));
    gtk_widget_destroy(page);
}

TEST_F(GeneralSettingsViewTest, AFailedLoginChangePutsTheSwitchBackWithoutASecondRequest)
{
    AppHarness::writeFile(LoginItem::defaultFile().parent_path(), "not a folder");
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* page = make();
    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show_all(window);
    GtkSwitch* login = switchOf(page, "Open at login");
    ASSERT_TRUE(login);

    gtk_switch_set_active(login, TRUE);
    // GTK keeps the switch's position and its underlying state apart, so both have to return to
    // off.
    EXPECT_FALSE(gtk_switch_get_active(login));
    EXPECT_FALSE(gtk_switch_get_state(login));
    // No request to switch it off followed: that would have removed the file in the folder's place.
    EXPECT_TRUE(fs::is_regular_file(LoginItem::defaultFile().parent_path()));
    // The search needs the whole message, so this fixes its wording: what failed, then the reason
    // with the folder's name.
    GtkWidget* error = findByText(page,
        "Couldn't set Zembrio to open at login. Couldn't create the folder “autostart”: a file with that "
        "name is in its place.");
    ASSERT_TRUE(error);
    // Finding the label isn't enough, as the search also returns hidden ones.
    EXPECT_TRUE(gtk_widget_get_visible(error));
    gtk_widget_destroy(window);
}

} // namespace
} // namespace zembrio::testing
