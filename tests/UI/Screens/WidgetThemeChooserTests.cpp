// The theme chooser on the headless X server: its header, the cards' marks, choosing a card, the pictures it
// asks the cache for (only the drawn cards', the Desktop card sharing its theme's), and a picture of it light
// and dark with rendered previews on some cards and theme swatches on the others.
#include "UI/WidgetThemeChooser.h"

#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetSettingsHarness.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>
#include <set>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Destroying the window destroys the chooser with it, so the caller has one thing to clean up. The
// 480 by 560 request leaves the lower cards out of view, which the drawing test relies on, and
// settle lets the first draw happen before the chooser is returned.
GtkWidget* chooserIn(GtkWidget* window, SettingsHarness& harness, const char* copyID = "Clock-jsx")
{
    GtkWidget* chooser = makeWidgetThemeChooser(
        harness.copy(copyID), *harness.store, { harness.thumbnails, harness.session });
    gtk_widget_set_size_request(chooser, 480, 560);
    gtk_container_set_border_width(GTK_CONTAINER(window), 16);
    gtk_container_add(GTK_CONTAINER(window), chooser);
    gtk_widget_show_all(window);
    settle();
    return chooser;
}

// The card buttons in grid order.
std::vector<GtkWidget*> cards(GtkWidget* chooser)
{
    // The parent check keeps out buttons that are not grid cards. Index 0 is the Desktop card and,
    // as the test below uses it, index 9 is Neon.
    std::vector<GtkWidget*> found;
    for (auto* widget : descendants(chooser)) {
        if (GTK_IS_BUTTON(widget) && GTK_IS_FLOW_BOX_CHILD(gtk_widget_get_parent(widget)))
            found.push_back(widget);
    }
    return found;
}

bool checked(GtkWidget* card)
{
    return gtk_widget_get_state_flags(card) & GTK_STATE_FLAG_CHECKED;
}

} // namespace

TEST(WidgetThemeChooser, ChoosingACardStoresTheThemeAndMovesTheMark)
{
    SettingsHarness harness;
    // Without a copy ID this sets the desktop's theme, which the copy follows as long as it has
    // none of its own.
    harness.store->setTheme(WidgetTheme::Midnight);
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* chooser = chooserIn(window, harness, "Clock-jsx~2");
    EXPECT_FALSE(labelsWithText(chooser, "\u201cClock \u00b7 Copy 2\u201d").empty());
    EXPECT_FALSE(labelsWithText(chooser, "Following the desktop theme: Midnight").empty());
    auto all = cards(chooser);
    // One Desktop card and ten themes; asserted because indices 0 and 9 are used below.
    ASSERT_EQ(all.size(), 11u);
    EXPECT_TRUE(checked(all[0])) << "Desktop";
    EXPECT_FALSE(checked(all[9]));

    gtk_button_clicked(GTK_BUTTON(all[9]));
    settle();
    EXPECT_EQ(harness.store->prefs("Clock-jsx~2").theme, "neon");
    EXPECT_FALSE(labelsWithText(chooser, "Using Neon just for this widget").empty());
    EXPECT_TRUE(checked(all[9]));
    EXPECT_FALSE(checked(all[0]));
    gtk_button_clicked(GTK_BUTTON(all[0]));
    settle();
    EXPECT_EQ(harness.store->prefs("Clock-jsx~2").theme, std::nullopt) << "Desktop removes the copy's theme";
    gtk_widget_destroy(window);
}

TEST(WidgetThemeChooser, OnlyDrawnCardsAskForTheirPicturesAndDesktopSharesOne)
{
    SettingsHarness harness;
    GtkWidget* window = gtk_offscreen_window_new();
    chooserIn(window, harness);
    // The first answers can lead to further draws and requests once settled, so a second round
    // answers those before the requests are checked.
    harness.renderer.answerAll();
    settle();
    harness.renderer.answerAll();
    std::set<std::string> themes;
    // The Desktop card stands for frosted here, so without sharing, frosted would be asked for
    // twice and insert would report the second one as a duplicate.
    for (const auto& request : harness.renderer.requests) {
        EXPECT_EQ(request.settle, 0.45);
        EXPECT_TRUE(themes.insert(std::string(request.theme.rawValue())).second)
            << "asked twice: " << request.theme.rawValue();
    }
    EXPECT_TRUE(themes.contains("frosted")) << "the Desktop card's (the desktop's theme) and frosted's";
    EXPECT_LT(themes.size(), 10u) << "the cards below the fold are not drawn, so not asked for";
    EXPECT_GE(themes.size(), 4u);
    gtk_widget_destroy(window);
}

TEST(WidgetThemeChooser, APictureOfTheChooser)
{
    SettingsHarness harness;
    harness.store->setTheme(WidgetTheme::Frosted);
    harness.store->setTheme(WidgetTheme::Neon, "Clock-jsx");
    // The first cards have their rendered pictures; the others show their swatches.
    for (WidgetTheme theme : { WidgetTheme::Frosted, WidgetTheme::LiquidGlass, WidgetTheme::Clear })
        harness.thumbnails.loadTheme(theme, harness.copy(), *harness.store, ThumbnailAppearance::Light);
    // Answered before the chooser is built, and for the light appearance alone. Requests the
    // chooser makes during shoot stay unanswered, so those cards keep their swatches.
    harness.renderer.answerAll();
    auto picture = shoot("widget-theme-chooser", [&] {
        // The session is given GTK's current dark preference before the chooser is built;
        // otherwise the cards could ask for pictures of the other appearance than the one being
        // shot.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        harness.session.dark = dark;
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_set_border_width(GTK_CONTAINER(box), 16);
        GtkWidget* chooser
            = makeWidgetThemeChooser(harness.copy(), *harness.store, { harness.thumbnails, harness.session });
        gtk_widget_set_size_request(chooser, 480, 560);
        gtk_box_pack_start(GTK_BOX(box), chooser, TRUE, TRUE, 0);
        return box;
    });
    EXPECT_TRUE(std::filesystem::exists(picture));
}
