// The Notch tab over a real widget store: what it shows with the island off and with notch copies, and that
// its controls change the store and follow it.
#include "UI/NotchSettingsView.h"

#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// A store with a clock in the notch, a second weather copy in the notch, more copies to add and a legacy
// widget, which is never offered.
class NotchFixture {
public:
    // The widget files and the prefs go in through the harness before make() is called, so the
    // store finds both when it is built. The schema needs the store itself and therefore comes
    // last.
    NotchFixture()
    {
        for (const auto* file : { "Clock.jsx", "Weather.jsx", "Old.coffee" })
            harness.writeWidget(file);
        // Two copies start in the notch, Clock-jsx and Weather-jsx~2. Weather-jsx and
        // Weather-jsx~3 are left out of it, so the Add Widget menu starts with "Weather" and
        // "Weather (Lisbon)". Changing a flag or a city here changes the labels and counts that
        // the tests below expect.
        harness.writePrefs(R"({"widgets": {
            "Clock-jsx": {"notch": true, "notchFrame": {"x": 0, "y": 0, "width": 80, "height": 40}},
            "Weather-jsx": {"settings": {"city": "Paris"}},
            "Weather-jsx~2": {"copyOf": "Weather-jsx", "notch": true, "settings": {"city": "Oslo"}},
            "Weather-jsx~3": {"copyOf": "Weather-jsx", "settings": {"city": "Lisbon"}}}})");
        store = &harness.make();
        store->setSchema({ schemaField("city", SettingField::Kind::Text) }, "Weather-jsx");
    }

    CopiesHarness harness;
    WidgetStore* store = nullptr;
};

// The page in an offscreen window, shown and laid out; destroyed with the window.
std::vector<std::string> menuLabels(GtkWidget* addButton)
{
    // The labels are copied into strings, so the result stays valid after the page replaces its
    // menu.
    std::vector<std::string> labels;
    GtkMenu* menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(addButton));
    // GTK gives the caller the list but keeps the menu items, so the pointer holds the list alone.
    GUniquePtr<GList> items(gtk_container_get_children(GTK_CONTAINER(menu)));
    for (GList* item = items.get(); item; item = item->next)
        labels.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
    return labels;
}

// The button is looked up anew on each call, so a test can ask again after a change without
// holding an old pointer.
GtkWidget* addButton(GtkWidget* page)
{
    return findWithLabel(page, GTK_TYPE_MENU_BUTTON, "Add Widget");
}

// Takes the heading label's direct parent as the section, so the tests rely on the heading and the
// dimming meeting in that one container. Gives null when no label has the text.
GtkWidget* sectionOf(GtkWidget* page, const char* heading)
{
    auto labels = labelsWithText(page, heading);
    return labels.empty() ? nullptr : gtk_widget_get_parent(labels.front());
}

} // namespace

TEST(NotchSettingsView, DrawsWithTheIslandOffAndWithNotchCopies)
{
    // shoot() calls the lambda once for each variant, so two pages are built one after the other
    // over the same store. The path it returns is the dark picture's.
    NotchFixture fixture;
    EXPECT_TRUE(std::filesystem::exists(
        shoot("notch-settings", [&] { return makeNotchSettingsView(*fixture.store); })));

    NotchFixture off;
    off.store->setNotchEnabled(false);
    // These are the two copies the fixture puts in the notch, so the second picture shows the
    // empty list as well as the island off.
    for (const auto* copy : { "Clock-jsx", "Weather-jsx~2" })
        off.store->updatePrefs(copy, [](WidgetPrefs& prefs) { prefs.notch = false; });
    EXPECT_TRUE(std::filesystem::exists(
        shoot("notch-settings-off", [&] { return makeNotchSettingsView(*off.store); })));
}

TEST(NotchSettingsView, WithTheIslandOffEverythingButItsSwitchIsDimmed)
{
    NotchFixture fixture;
    // Switched off before the page is built, which tests the state a new page starts in. The
    // switch further down tests the change while the page is shown.
    fixture.store->setNotchEnabled(false);
    ShownWidget shown(makeNotchSettingsView(*fixture.store));
    auto* island = findWithLabel(shown.widget, GTK_TYPE_LIST_BOX_ROW, "Show Dynamic Island");
    ASSERT_TRUE(island);
    // gtk_widget_is_sensitive() also looks at the ancestors, so this fails if the page as a whole
    // is dimmed instead of its separate sections.
    EXPECT_TRUE(gtk_widget_is_sensitive(island));
    for (const auto* heading : { "Widgets in the Notch", "New Widget Size", "Music" }) {
        ASSERT_TRUE(sectionOf(shown.widget, heading)) << heading;
        EXPECT_FALSE(gtk_widget_is_sensitive(sectionOf(shown.widget, heading))) << heading;
    }

    GtkWidget* toggle = nullptr;
    for (auto* widget : descendants(island))
        toggle = GTK_IS_SWITCH(widget) ? widget : toggle;
    ASSERT_TRUE(toggle);
    // The store must have the new value as soon as the switch changes, before the main loop runs.
    // The sections are checked after settle(), which gives the page time to follow the store.
    gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
    EXPECT_TRUE(fixture.store->notchEnabled());
    settle();
    EXPECT_TRUE(gtk_widget_is_sensitive(sectionOf(shown.widget, "Music")));
}

TEST(NotchSettingsView, RemovingAndAddingMoveACopyBetweenTheListAndTheMenu)
{
    NotchFixture fixture;
    ShownWidget shown(makeNotchSettingsView(*fixture.store));
    EXPECT_TRUE(labelsWithText(shown.widget,
        "No widgets yet. Add one below, or right-click a widget on the desktop "
        "and choose Show in Notch.")
                    .empty());
    EXPECT_EQ(labelsWithText(shown.widget, "Clock").size(), 1u);
    EXPECT_EQ(labelsWithText(shown.widget, "Weather (Oslo)").size(), 1u);
    // The menu lists the copies outside the notch. Old.coffee is missing although its file exists,
    // because legacy widgets are not offered.
    EXPECT_EQ(
        menuLabels(addButton(shown.widget)), (std::vector<std::string> { "Weather", "Weather (Lisbon)" }));

    auto removes = withTooltip(shown.widget, "Remove from the notch");
    ASSERT_EQ(removes.size(), 2u);
    EXPECT_EQ(gtk_button_get_relief(GTK_BUTTON(removes[0])), GTK_RELIEF_NONE);
    EXPECT_EQ(gtk_button_get_label(GTK_BUTTON(removes[0])), nullptr) << "the symbol only";
    // The first remove button belongs to the clock, as the next check confirms: the buttons follow
    // the order of the list.
    gtk_button_clicked(GTK_BUTTON(removes[0]));
    EXPECT_FALSE(fixture.store->prefs("Clock-jsx").notch);
    settle();
    EXPECT_TRUE(labelsWithText(shown.widget, "Clock").empty());
    EXPECT_EQ(menuLabels(addButton(shown.widget)),
        (std::vector<std::string> { "Clock", "Weather", "Weather (Lisbon)" }));

    // The popup is fetched again because removing the clock changed the menu. It now reads Clock,
    // Weather, Weather (Lisbon), so index 2 is Weather-jsx~3.
    GtkMenu* menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(addButton(shown.widget)));
    GUniquePtr<GList> items(gtk_container_get_children(GTK_CONTAINER(menu)));
    gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items.get(), 2)));
    EXPECT_TRUE(fixture.store->prefs("Weather-jsx~3").notch);
    settle();
    EXPECT_EQ(labelsWithText(shown.widget, "Weather (Lisbon)").size(), 1u);
    EXPECT_EQ(menuLabels(addButton(shown.widget)), (std::vector<std::string> { "Clock", "Weather" }));
}

TEST(NotchSettingsView, TheEmptyListShowsItsLineAndDisablesAddingAndResetting)
{
    NotchFixture fixture;
    // Puts the three weather copies in the notch beside the clock. With all four there, nothing is
    // left to add.
    fixture.store->batchUpdate([&] {
        for (const auto& copy : fixture.store->copies(fixture.harness.widget("Weather-jsx")))
            fixture.store->updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.notch = true; });
    });
    ShownWidget shown(makeNotchSettingsView(*fixture.store));
    EXPECT_TRUE(gtk_widget_is_sensitive(findWithLabel(shown.widget, GTK_TYPE_BUTTON, "Reset Notch Layout")));
    EXPECT_FALSE(gtk_widget_is_sensitive(addButton(shown.widget))) << "every copy is in the notch";

    // Resetting drops the saved frame, 80 by 40 for the clock, but leaves the widget in the notch.
    gtk_button_clicked(GTK_BUTTON(findWithLabel(shown.widget, GTK_TYPE_BUTTON, "Reset Notch Layout")));
    EXPECT_FALSE(fixture.store->prefs("Clock-jsx").notchFrame);
    EXPECT_TRUE(fixture.store->prefs("Clock-jsx").notch);

    // The buttons are gathered once and clicked with no main loop run between them, so the rows
    // must outlive the click handlers. A page that freed its rows inside a click would leave the
    // remaining pointers dangling.
    for (auto* remove : withTooltip(shown.widget, "Remove from the notch"))
        gtk_button_clicked(GTK_BUTTON(remove));
    settle();
    EXPECT_TRUE(fixture.store->notchCopies().empty());
    EXPECT_EQ(labelsWithText(shown.widget,
                  "No widgets yet. Add one below, or right-click a widget on the desktop and "
                  "choose Show in Notch.")
                  .size(),
        1u);
    EXPECT_FALSE(gtk_widget_is_sensitive(findWithLabel(shown.widget, GTK_TYPE_BUTTON, "Reset Notch Layout")));
    EXPECT_TRUE(gtk_widget_is_sensitive(addButton(shown.widget)));
}

TEST(NotchSettingsView, TheSizeButtonsAndTheMusicSwitchAreTheStores)
{
    NotchFixture fixture;
    ShownWidget shown(makeNotchSettingsView(*fixture.store));
    auto* large = findWithLabel(shown.widget, GTK_TYPE_TOGGLE_BUTTON, "Large");
    auto* medium = findWithLabel(shown.widget, GTK_TYPE_TOGGLE_BUTTON, "Medium");
    ASSERT_TRUE(large && medium && findWithLabel(shown.widget, GTK_TYPE_TOGGLE_BUTTON, "Small"));
    // The fixture's prefs name no size, so Medium is what the store gives by default.
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(medium)));
    gtk_button_clicked(GTK_BUTTON(large));
    EXPECT_EQ(fixture.store->notchSize(), NotchSize::Large);

    // The opposite direction: the store changes and the page has to follow once the loop has run.
    fixture.store->setNotchSize(NotchSize::Medium);
    fixture.store->setNotchMusic(false);
    settle();
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(medium)));
    GtkWidget* music = nullptr;
    for (auto* widget :
        descendants(findWithLabel(shown.widget, GTK_TYPE_LIST_BOX_ROW, "Show what's playing")))
        music = GTK_IS_SWITCH(widget) ? widget : music;
    ASSERT_TRUE(music);
    EXPECT_FALSE(gtk_switch_get_active(GTK_SWITCH(music)));
    // Setting a toggle button from code emits the same signal as a click. A refresh that did not
    // tell the two apart could write a size back to the store.
    EXPECT_EQ(fixture.store->notchSize(), NotchSize::Medium)
        << "showing the store's value writes nothing back";
}

TEST(NotchSettingsView, ADestroyedPageNoLongerFollowsTheStore)
{
    NotchFixture fixture;
    GtkWidget* page = makeNotchSettingsView(*fixture.store);
    // The extra reference keeps the page's memory alive after its window is destroyed. The page
    // must therefore stop following the store when it is destroyed, not when its last reference
    // goes.
    auto held = GObjectPtr<GtkWidget>::retain(page);
    {
        ShownWidget shown(page);
    }
    // Both changes would reach a page that was still listening, and settle() runs whatever they
    // queued. The test passes if that does no harm and the store keeps its value.
    fixture.store->setNotchEnabled(false);
    fixture.store->updatePrefs("Clock-jsx", [](WidgetPrefs& prefs) { prefs.notch = false; });
    settle();
    EXPECT_FALSE(fixture.store->notchEnabled());
}
