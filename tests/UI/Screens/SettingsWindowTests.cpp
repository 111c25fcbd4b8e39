// The settings window on the headless display: its tabs bound to the app model both ways, hiding on close and
// coming back on the tab last shown.
#include "UI/SettingsWindow.h"

#include "App/AppTestSupport.h"
#include "App/LoginItem.h"
#include "App/UpdateManager.h"
#include "UI/Screens/ScreenShots.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

class SettingsWindowTest : public ::testing::Test {
protected:
    AppHarness app;
    AppModel& model { app.make() };
    LoginItem loginItem { LoginItem::defaultFile(), "/usr/bin/zembrio" };
    UpdateManager updates { app.queue, *app.defaults };
};

TEST_F(SettingsWindowTest, ShowsTheBuiltTabsUnderItsTitle)
{
    SettingsWindow window({ model, loginItem, updates });
    EXPECT_STREQ(gtk_window_get_title(window.window()), "Zembrio Settings");
    EXPECT_EQ(window.tabs(), (std::vector { SettingsTab::General }));
    EXPECT_EQ(window.visibleTab(), SettingsTab::General);
}

TEST_F(SettingsWindowTest, TheVisibleTabAndTheModelFollowEachOther)
{
    SettingsWindow window({ model, loginItem, updates });
    window.present();
    testing::settle();
    // Every tab the window has, set on the model, shows; chosen in the window, it is written back.
    for (auto tab : window.tabs()) {
        model.setSettingsTab(tab);
        EXPECT_EQ(window.visibleTab(), tab);
        window.chooseTab(tab);
        EXPECT_EQ(model.settingsTab(), tab);
    }
    // A tab whose page is not built is not shown: the model learns which tab is.
    model.setSettingsTab(SettingsTab::Moods);
    EXPECT_EQ(window.visibleTab(), SettingsTab::General);
    EXPECT_EQ(model.settingsTab(), SettingsTab::General);
}

TEST_F(SettingsWindowTest, ClosingHidesItAndShowSettingsBringsItBack)
{
    SettingsWindow window({ model, loginItem, updates });
    model.openSettingsAction = [&window] { window.present(); };
    model.showSettings(model.settingsTab());
    testing::settle();
    ASSERT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
    int width = 0;
    gtk_window_get_size(window.window(), &width, nullptr);
    // The window is as wide as the General page.
    EXPECT_GE(width, 520);

    GdkEvent* close = gdk_event_new(GDK_DELETE);
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window.window()))));
    gtk_main_do_event(close);
    gdk_event_free(close);
    testing::settle();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.window())));

    model.showSettings(model.settingsTab());
    testing::settle();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
    EXPECT_EQ(window.visibleTab(), SettingsTab::General);
}

TEST_F(SettingsWindowTest, DrawsItsHeaderBarAndPageInLightAndDark)
{
    for (auto variant : { Variant::Light, Variant::Dark }) {
        useVariant(variant);
        SettingsWindow window({ model, loginItem, updates });
        window.present();
        testing::settle();
        GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(window.window()));
        auto picture = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
            drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn)));
        ASSERT_TRUE(picture);
        auto path = shotsFolder()
            / (variant == Variant::Dark ? "settings-window-dark.png" : "settings-window-light.png");
        EXPECT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr));
    }
    useVariant(Variant::Light);
}

} // namespace
} // namespace zembrio::testing
