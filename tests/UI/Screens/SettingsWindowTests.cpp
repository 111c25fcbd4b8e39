// The settings window on the headless display: its tabs bound to the app model both ways, hiding on close and
// coming back on the tab last shown.
#include "UI/SettingsWindow.h"

#include "App/AppTestSupport.h"
#include "App/LoginItem.h"
#include "App/UpdateManager.h"
#include "Moods/MoodTestSupport.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeDisplayList.h"
#include "Platform/Testing/RecordingPasteboard.h"
#include "UI/Screens/ScreenShots.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// The declaration order matters: C++ builds members from top to bottom and destroys them in
// reverse. The harness comes first because the later members take its queue, defaults and home
// folder, and the mood controller also needs the model and the fakes above it. Each test makes its
// window as a local, so the window is gone before the members it was given.
class SettingsWindowTest : public ::testing::Test {
protected:
    AppHarness app;
    AppModel& model { app.make() };
    LoginItem loginItem { LoginItem::defaultFile(), "/usr/bin/zembrio" };
    UpdateManager updates { app.queue, *app.defaults };
    FakeConsent consent;
    MoodFakes moodFakes { app.queue };
    MoodController moods { moodFakes.moodServices(
        *app.defaults, model.store(), app.home.path() / "Moods", app.queue) };
    Calls calls;
    ScriptedAlerts alerts { calls };
    RecordingPasteboard pasteboard;
    RecordingWorkspace workspace;
    FakeDisplayList displays;

    // The bundle hands the window the fixture's own fakes, so a test can drive the model and see
    // the window react. The empty braces at the end are value-initialised services, which is the
    // state the AI tab is opened in below.
    SettingsWindowServices services()
    {
        return { model, loginItem, updates, consent, moods,
            { alerts, pasteboard, workspace, displays, {}, {}, {} } };
    }
};

TEST_F(SettingsWindowTest, ShowsTheBuiltTabsUnderItsTitle)
{
    SettingsWindow window(services());
    EXPECT_STREQ(gtk_window_get_title(window.window()), "Zembrio Settings");
    // Moods comes before Appearance on screen; the tabs not built are left out.
    EXPECT_EQ(window.tabs(),
        (std::vector { SettingsTab::General, SettingsTab::Widgets, SettingsTab::Moods,
            SettingsTab::Appearance, SettingsTab::Notch, SettingsTab::AI, SettingsTab::MCP }));
    EXPECT_EQ(window.visibleTab(), SettingsTab::General);
}

TEST_F(SettingsWindowTest, TheVisibleTabAndTheModelFollowEachOther)
{
    SettingsWindow window(services());
    window.present();
    testing::settle();
    // A tab set on the model shows; one chosen in the window is written back.
    model.setSettingsTab(SettingsTab::Notch);
    // There is no settle between setting the tab and reading it, so the window has to follow the
    // model within the call itself.
    EXPECT_EQ(window.visibleTab(), SettingsTab::Notch);
    model.setSettingsTab(SettingsTab::Appearance);
    EXPECT_EQ(window.visibleTab(), SettingsTab::Appearance);
    // The other direction: the window is on Appearance at this point, so General is a real change,
    // and the second choice shows that the write-back works more than once.
    window.chooseTab(SettingsTab::General);
    EXPECT_EQ(model.settingsTab(), SettingsTab::General);
    window.chooseTab(SettingsTab::Notch);
    EXPECT_EQ(model.settingsTab(), SettingsTab::Notch);

    // Every tab is built now; the AI tab without the builder's services says so.
    model.setSettingsTab(SettingsTab::AI);
    EXPECT_EQ(window.visibleTab(), SettingsTab::AI);
    EXPECT_EQ(model.settingsTab(), SettingsTab::AI);
}

TEST_F(SettingsWindowTest, TheWindowTakesTheSizeOfTheVisiblePage)
{
    SettingsWindow window(services());
    window.present();
    testing::settle();
    // A new size takes effect in the main loop, so the loop has to run before the window is
    // measured.
    auto size = [&] {
        testing::settle();
        int width = 0, height = 0;
        gtk_window_get_size(window.window(), &width, &height);
        return std::pair { width, height };
    };
    auto general = size();
    // A lower bound, since the page may come out wider with another font or theme.
    EXPECT_GE(general.first, 520);
    model.setSettingsTab(SettingsTab::Appearance);
    auto appearance = size();
    EXPECT_GE(appearance.first, 640);
    model.setSettingsTab(SettingsTab::General);
    // Going back must give the first size exactly. A window that grows for a larger page and never
    // shrinks again would fail here.
    EXPECT_EQ(size(), general);
}

TEST_F(SettingsWindowTest, ClosingHidesItAndReopeningShowsTheLastTab)
{
    SettingsWindow window(services());
    // Nothing else in this test presents the window, so its becoming visible shows that
    // showSettings went through this action. It has to be set before the first showSettings.
    model.openSettingsAction = [&window] { window.present(); };
    // At launch it opens on General.
    model.showSettings(model.settingsTab());
    testing::settle();
    ASSERT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
    EXPECT_EQ(window.visibleTab(), SettingsTab::General);
    window.chooseTab(SettingsTab::Notch);

    GdkEvent* close = gdk_event_new(GDK_DELETE);
    // The event owns a reference to its window and gdk_event_free drops it, so one is added here;
    // without it the window's own reference would be lost. The GdkWindow exists because the window
    // has been shown by now.
    close->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window.window()))));
    gtk_main_do_event(close);
    gdk_event_free(close);
    testing::settle();
    // Unhandled, a delete event makes GTK destroy the window. That it can still be asked about its
    // visibility, and shown again below, depends on the window handling the event by hiding.
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window.window())));

    // Opened by a path that asks for no tab of its own.
    model.showSettings(model.settingsTab());
    testing::settle();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window.window())));
    EXPECT_EQ(window.visibleTab(), SettingsTab::Notch);
}

TEST_F(SettingsWindowTest, DrawsEachTabWithItsHeaderBarInLightAndDark)
{
    // The second part goes into the file name: Notch in the dark variant gives
    // settings-window-notch-dark.png.
    const std::pair<SettingsTab, const char*> names[]
        = { { SettingsTab::General, "general" }, { SettingsTab::Widgets, "widgets" },
              { SettingsTab::Appearance, "appearance" }, { SettingsTab::Notch, "notch" } };
    for (auto variant : { Variant::Light, Variant::Dark }) {
        // The variant is set before the window is built, and each variant gets a window of its
        // own, so no styling carries over from the light pass.
        useVariant(variant);
        SettingsWindow window(services());
        for (auto [tab, name] : names) {
            model.setSettingsTab(tab);
            window.present();
            testing::settle();
            GdkWindow* drawn = gtk_widget_get_window(GTK_WIDGET(window.window()));
            // gdk_pixbuf_get_from_window returns a new reference, which adopt takes over without
            // adding another. It returns null when the window can't be read, hence the assertion
            // before saving.
            auto picture = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(
                drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn)));
            ASSERT_TRUE(picture);
            auto path = shotsFolder()
                / (std::string("settings-window-") + name
                    + (variant == Variant::Dark ? "-dark.png" : "-light.png"));
            EXPECT_TRUE(gdk_pixbuf_save(picture.get(), path.c_str(), "png", nullptr, nullptr));
        }
    }
    // Leaves the light variant for the tests that run next in the same process.
    useVariant(Variant::Light);
}

} // namespace
} // namespace zembrio::testing
