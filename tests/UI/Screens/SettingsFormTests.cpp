// The grouped form's building blocks: a toggle row greys out as one, and a form page draws in both variants.
#include "UI/SettingsForm.h"

#include "UI/Screens/ScreenShots.h"

#include <gtest/gtest.h>

using namespace zembrio;

// gtk_widget_is_sensitive counts the flags of the parents as well as the widget's own. The switch
// therefore reads insensitive although the test changes nothing but the row;
// gtk_widget_get_sensitive would miss this.
TEST(SettingsForm, AToggleRowGreysOutItsTitleCaptionAndSwitchTogether)
{
    GtkWidget* window = gtk_offscreen_window_new();
    GtkBox* page = form::page(520);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page));
    auto section = form::section(page, "Behavior");
    auto row = form::addToggleRow(section, "Clickable widgets", "When on, widgets respond to clicks.");
    gtk_widget_set_sensitive(GTK_WIDGET(row.row), FALSE);
    EXPECT_FALSE(gtk_widget_is_sensitive(GTK_WIDGET(row.toggle)));
    gtk_widget_set_sensitive(GTK_WIDGET(row.row), TRUE);
    EXPECT_TRUE(gtk_widget_is_sensitive(GTK_WIDGET(row.toggle)));
    // GTK keeps its own reference to a toplevel window, so it has to be destroyed by hand; the
    // page and its rows go with it.
    gtk_widget_destroy(window);
}

TEST(SettingsForm, APageOfSectionsDrawsInLightAndDark)
{
    // The builder captures nothing and makes a new page from scratch, so it can be run again for
    // another picture. The check is that a file came out, not what it looks like.
    auto path = zembrio::testing::shoot("settings-form", [] {
        GtkBox* page = form::page(520);
        auto first = form::section(page, "Widgets Folder");
        form::addLabelledRow(first, "Location", gtk_label_new("~/Widgets"));
        auto second = form::section(page, "Behavior", "A footer under the section.");
        form::addToggleRow(second, "Clickable widgets", "A caption below the toggle.");
        return GTK_WIDGET(page);
    });
    EXPECT_TRUE(std::filesystem::exists(path));
}
