// The Moods tab and the mood editor over a real widget store and a mood controller with recording desktop
// fakes: the cards follow the active mood and the customisations, a picture puts its mood on, the turn-off
// button shows only while a mood is on, and the editor's controls change the customisation.
#include "UI/MoodsSettingsView.h"

#include "Moods/MoodTestSupport.h"
#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

class MoodsTabTest : public ::testing::Test, public MoodHarness {
protected:
    MoodsTabTest()
    {
        for (const char* folder :
            { "focus.widget", "clock.widget", "todo.widget", "daylight.widget", "quote.widget" })
            writeFileBelow(communityFolder, std::string(folder) + "/index.jsx", widgetText);
        for (const char* file : { "Notes.jsx", "Old.coffee", "Broken.jsx" })
            writeFileBelow(widgetsFolder, file, widgetText);
        make().rescan();
        store->setStatus(WidgetStatus::notWidget(), "Broken-jsx");
        makeController().start();
    }

    static const Mood& focus() { return Mood::catalogue().front(); }
    static bool shown(GtkWidget* widget) { return widget && gtk_widget_get_visible(widget); }

    // The page in an offscreen window, shown and laid out.
    GtkWidget* showPage()
    {
        window = gtk_offscreen_window_new();
        page = makeMoodsSettingsView(*controller, *store);
        gtk_container_add(GTK_CONTAINER(window), page);
        gtk_widget_show_all(window);
        zembrio::testing::settle();
        return page;
    }
    ~MoodsTabTest() override
    {
        if (window)
            gtk_widget_destroy(window);
    }

    GtkWidget* window { nullptr };
    GtkWidget* page { nullptr };
};

TEST_F(MoodsTabTest, TheCardsFollowTheActiveMoodAndTheCustomisations)
{
    showPage();
    GtkWidget* turnOff = findWithLabel(page, GTK_TYPE_BUTTON, "Turn Off & Restore My Desktop");
    ASSERT_TRUE(turnOff);
    EXPECT_FALSE(shown(turnOff));
    EXPECT_EQ(labelsWithText(page, "Default").size(), 6u);
    for (const Mood& mood : Mood::catalogue())
        EXPECT_EQ(labelsWithText(page, mood.tagline).size(), 1u) << mood.id;

    // A click on a picture puts its mood on; the turn-off button appears.
    GtkWidget* picture = findWithLabel(page, GTK_TYPE_BUTTON, "Focus");
    ASSERT_TRUE(picture);
    gtk_button_clicked(GTK_BUTTON(picture));
    zembrio::testing::settle();
    EXPECT_EQ(controller->activeID(), "focus");
    EXPECT_TRUE(shown(turnOff));
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(picture)), "Focus mood");

    controller->edit(Mood::catalogue()[1], [](MoodCustomization& custom) { custom.anchor = "right"; });
    zembrio::testing::settle();
    EXPECT_EQ(labelsWithText(page, "Customized").size(), 1u);

    gtk_button_clicked(GTK_BUTTON(turnOff));
    zembrio::testing::settle();
    EXPECT_EQ(controller->activeID(), std::nullopt);
    EXPECT_FALSE(shown(turnOff));
}

TEST_F(MoodsTabTest, TheEditorChangesTheCustomisation)
{
    showPage();
    GtkWidget* dialog = openMoodEditor(page, "focus");
    ASSERT_TRUE(dialog);
    gtk_widget_show_all(dialog);
    zembrio::testing::settle();
    GtkWidget* reset = findWithLabel(dialog, GTK_TYPE_BUTTON, "Reset to Default");
    ASSERT_TRUE(reset);
    EXPECT_FALSE(gtk_widget_get_sensitive(reset));
    EXPECT_EQ(labelsWithText(dialog, "4 selected").size(), 1u);
    // Legacy widgets and pages that are not widgets are not offered.
    EXPECT_TRUE(labelsWithText(dialog, "Old").empty());
    EXPECT_TRUE(labelsWithText(dialog, "Broken").empty());
    EXPECT_EQ(labelsWithText(dialog, "Notes").size(), 1u);

    GtkWidget* right = findWithLabel(dialog, GTK_TYPE_RADIO_BUTTON, "Right");
    ASSERT_TRUE(right);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(right), TRUE);
    zembrio::testing::settle();
    EXPECT_EQ(controller->custom().at("focus").anchor, "right");
    EXPECT_TRUE(gtk_widget_get_sensitive(reset));
    gtk_button_clicked(GTK_BUTTON(reset));
    zembrio::testing::settle();
    EXPECT_FALSE(controller->custom().count("focus"));
    EXPECT_FALSE(gtk_widget_get_sensitive(reset));
}

TEST_F(MoodsTabTest, Pictures)
{
    controller->apply(focus());
    shoot("moods-tab", [this] { return makeMoodsSettingsView(*controller, *store); });
    // The editor of the active mood, with one more widget chosen.
    controller->edit(focus(), [this](MoodCustomization& custom) {
        custom.widgets = controller->widgetIDs(focus());
        custom.widgets->push_back("Notes-jsx");
    });
    for (Variant variant : { Variant::Light, Variant::Dark }) {
        useVariant(variant);
        showPage();
        GtkWidget* dialog = openMoodEditor(page, "focus");
        gtk_window_move(GTK_WINDOW(dialog), 0, 0);
        gtk_widget_show_all(dialog);
        zembrio::testing::settle();
        zembrio::testing::settle();
        GdkWindow* shownWindow = gtk_widget_get_window(dialog);
        auto picture = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
            shownWindow, 0, 0, gdk_window_get_width(shownWindow), gdk_window_get_height(shownWindow)));
        ASSERT_TRUE(picture);
        auto path = shotsFolder()
            / (std::string("mood-editor") + (variant == Variant::Dark ? "-dark.png" : "-light.png"));
        gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr);
        gtk_widget_destroy(window);
        window = nullptr;
    }
    useVariant(Variant::Light);
}

} // namespace
