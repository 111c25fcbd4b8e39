// The thumbnail view on the headless X server: a spinner while the picture is made, the widget's icon when
// that failed, the picture with its tooltip once there, the larger view's size, the appearance in the key,
// and a picture of the three states light and dark.
#include "UI/WidgetThumbnailView.h"

#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetSettingsHarness.h"
#include "UI/Screens/WidgetTree.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// The GType does the matching at run time and Type is just what the pointer is cast to, so the two
// must name the same class; the compiler does not check it.
template <typename Type> Type* shown(GtkWidget* root, GType type)
{
    for (auto* widget : descendants(root)) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_is_visible(widget))
            return reinterpret_cast<Type*>(widget);
    }
    return nullptr;
}

// An image that holds no icon name leaves name null and is passed over. The string belongs to the
// image, so it is returned as a std::string copy.
std::string iconName(GtkWidget* root)
{
    for (auto* widget : descendants(root)) {
        if (GTK_IS_IMAGE(widget) && gtk_widget_is_visible(widget)) {
            const char* name = nullptr;
            gtk_image_get_icon_name(GTK_IMAGE(widget), &name, nullptr);
            if (name)
                return name;
        }
    }
    return {};
}

} // namespace

TEST(WidgetThumbnailView, TheLargerViewKeepsWithin520By420)
{
    struct Case {
        double width, height, shownWidth, shownHeight;
    };
    // Both sides share one scale, the smaller of 520/width and 420/height and at most 1: for
    // 1600x1000 that is 0.325, giving 520x325; for 300x900 it is 420/900, giving 140x420. 200x100
    // fits and stays as it is, and a width of 0 gives 0x0.
    for (const auto& test : { Case { 200, 100, 200, 100 }, Case { 1600, 1000, 520, 325 },
             Case { 300, 900, 140, 420 }, Case { 0, 10, 0, 0 } }) {
        auto size = enlargedSize(test.width, test.height);
        EXPECT_EQ(size.width, test.shownWidth) << test.width << "x" << test.height;
        EXPECT_EQ(size.height, test.shownHeight) << test.width << "x" << test.height;
    }
}

TEST(WidgetThumbnailView, LoadingFailedAndShown)
{
    SettingsHarness harness;
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* view
        = makeWidgetThumbnail(harness.copy(), *harness.store, { harness.thumbnails, harness.session });
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    settle();
    ASSERT_EQ(harness.renderer.requests.size(), 1u) << "drawn once, asked once";
    EXPECT_EQ(harness.renderer.requests[0].settle, 1.2);
    EXPECT_NE(shown<GtkSpinner>(view, GTK_TYPE_SPINNER), nullptr);
    // The getter returns an allocated string or null; null is expected here, so there is nothing
    // to free.
    EXPECT_EQ(gtk_widget_get_tooltip_text(view), nullptr);

    // A failed render shows the widget's symbol, "square.dashed" without one.
    harness.renderer.pending.front().second(std::nullopt);
    // The callback was run while its entry stayed in the queue, so without this answerAll would
    // answer the same request a second time.
    harness.renderer.pending.clear();
    settle();
    EXPECT_EQ(shown<GtkSpinner>(view, GTK_TYPE_SPINNER), nullptr);
    EXPECT_EQ(iconName(view), "image-x-generic-symbolic");

    // The dark appearance is another key: asked for again, and the picture shows.
    harness.session.dark = true;
    // The dark flag is set first, so that whoever hears the announcement reads the new value.
    harness.session.announceChange();
    settle();
    ASSERT_EQ(harness.renderer.requests.size(), 2u);
    EXPECT_EQ(harness.renderer.requests[1].appearance, ThumbnailAppearance::Dark);
    harness.renderer.answerAll();
    settle();
    // GTK hands over a newly allocated string, which GUniquePtr frees.
    GUniquePtr<char> tooltip(gtk_widget_get_tooltip_text(view));
    ASSERT_NE(tooltip, nullptr);
    EXPECT_STREQ(tooltip.get(), "Show a larger preview");
    gtk_widget_destroy(window);
}

TEST(WidgetThumbnailView, APictureOfTheThreeStates)
{
    SettingsHarness harness;
    harness.writeWidget("Weather.jsx");
    harness.writeWidget("Notes.jsx");
    // The new files become widgets through this rescan; the lookups below dereference their
    // result, so it has to come first.
    harness.store->rescan();
    WidgetMeta meta;
    meta.icon = "cloud.sun";
    // Gives Weather a symbol of its own to show when its render fails.
    harness.store->setMeta(meta, "Weather-jsx");
    WidgetCopy clock = harness.copy();
    WidgetCopy weather { *harness.store->widget("Weather-jsx"), "Weather-jsx" };
    WidgetCopy notes { *harness.store->widget("Notes-jsx"), "Notes-jsx" };
    auto picture = shoot("widget-thumbnails", [&] {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        gtk_container_set_border_width(GTK_CONTAINER(row), 12);
        for (const auto* copy : { &clock, &weather, &notes }) {
            gtk_box_pack_start(GTK_BOX(row),
                makeWidgetThumbnail(*copy, *harness.store, { harness.thumbnails, harness.session }), FALSE,
                FALSE, 0);
        }
        GtkWidget* wide = makeWidgetThumbnail(
            clock, *harness.store, { harness.thumbnails, harness.session }, { 0, 76 }, Fills::Yes);
        gtk_widget_set_size_request(wide, 260, -1);
        gtk_box_pack_start(GTK_BOX(row), wide, TRUE, TRUE, 0);
        // The clock's picture arrives, the weather's render fails, the notes' is still on its way.
        g_idle_add(
            [](gpointer data) {
                // The default priority of g_idle_add comes after GTK's redraws, so the thumbnails
                // can be drawn and ask for their pictures first. The harness arrives as a raw
                // pointer, which holds because the test keeps it alive past shoot.
                auto& harness = *static_cast<SettingsHarness*>(data);
                while (!harness.renderer.pending.empty()) {
                    // Moved out before the pop, which destroys the queue's entry. A Notes request
                    // matches neither branch, so its callback is dropped without an answer and the
                    // spinner stays.
                    auto next = std::move(harness.renderer.pending.front());
                    harness.renderer.pending.pop_front();
                    if (next.first.entry == "Clock.jsx")
                        next.second(AnsweredRenderer::cardPicture(next.first.theme));
                    else if (next.first.entry == "Weather.jsx")
                        next.second(std::nullopt);
                }
                return G_SOURCE_REMOVE;
            },
            &harness);
        return row;
    });
    EXPECT_TRUE(std::filesystem::exists(picture));
}
