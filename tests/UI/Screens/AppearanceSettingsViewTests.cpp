// The Appearance tab over a real widget store: its cards in order, the chosen one marked, a click choosing
// a theme, and the swatches following the desktop's switch to dark.
#include "UI/AppearanceSettingsView.h"

#include "UI/Screens/ScreenShots.h"
#include "UI/Screens/WidgetTree.h"
#include "UI/ThemeSwatch.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// Collects the cards in the order of the widget tree. The tests rely on it matching the order of
// the themes, with Solid at index 3 and Terminal at index 7.
std::vector<GtkWidget*> cardsOf(GtkWidget* page)
{
    std::vector<GtkWidget*> cards;
    for (auto* widget : descendants(page)) {
        if (GTK_IS_FLOW_BOX_CHILD(widget))
            cards.push_back(widget);
    }
    return cards;
}

// The check mark after a card's name: the only image of the card.
GtkWidget* checkOf(GtkWidget* card)
{
    for (auto* widget : descendants(card)) {
        if (GTK_IS_IMAGE(widget))
            return widget;
    }
    return nullptr;
}

// Gives one flag per card, in card order. A card that is not chosen still has its image, only
// hidden, so checkOf must find one in each card.
std::vector<bool> checksShown(GtkWidget* page)
{
    std::vector<bool> shown;
    for (auto* card : cardsOf(page))
        shown.push_back(gtk_widget_get_visible(checkOf(card)));
    return shown;
}

// The colour at the middle of the top edge of a card's swatch, inside its border, in the window's picture.
std::array<int, 3> swatchCardPixel(GtkWidget* window, GtkWidget* card)
{
    // Keeps the first drawing area found and passes over later ones. The card must contain one,
    // since its size is read right after.
    GtkWidget* swatch = nullptr;
    for (auto* widget : descendants(card))
        swatch = !swatch && GTK_IS_DRAWING_AREA(widget) ? widget : swatch;
    int x = 0, y = 0;
    int width = gtk_widget_get_allocated_width(swatch);
    // For a swatch 90 pixels high the row is (90 - 70) / 2 + 4 = 14. The result is then moved into
    // the window's coordinates, because the picture is of the whole window.
    int height = gtk_widget_get_allocated_height(swatch);
    // Four pixels below the top of the 70-pixel card, which is centred in the swatch.
    gtk_widget_translate_coordinates(swatch, window, width / 2, (height - 70) / 2 + 4, &x, &y);
    // GTK hands over a new pixbuf that the caller owns, so it is adopted without taking another
    // reference.
    auto picture
        = GObjectPtr<GdkPixbuf>::adopt(gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window)));
    const guchar* pixels = gdk_pixbuf_get_pixels(picture.get());
    // Rows may be padded, so the step from row to row is the rowstride and not width times
    // channels. With four channels, x = 10 begins at byte 40 of its row. The first three bytes are
    // red, green and blue; an alpha byte is left out.
    const guchar* pixel
        = pixels + y * gdk_pixbuf_get_rowstride(picture.get()) + x * gdk_pixbuf_get_n_channels(picture.get());
    return { pixel[0], pixel[1], pixel[2] };
}

} // namespace

TEST(AppearanceSettingsView, DrawsEveryThemeWithOneChosen)
{
    CopiesHarness harness;
    auto& store = harness.make();
    store.setTheme(WidgetTheme::Solid);
    EXPECT_TRUE(std::filesystem::exists(
        shoot("appearance-settings", [&] { return makeAppearanceSettingsView(store); })));

    // The last row, scrolled to, with its last card chosen.
    store.setTheme(WidgetTheme::Pastel);
    EXPECT_TRUE(std::filesystem::exists(shoot("appearance-settings-end", [&] {
        GtkWidget* page = makeAppearanceSettingsView(store);
        g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(page)), "changed",
            G_CALLBACK(+[](GtkAdjustment* scroll, gpointer) {
                // The range is known only once the page is laid out, hence the "changed" signal.
                // The adjustment clamps the value to upper minus page size, which is the very end.
                gtk_adjustment_set_value(scroll, gtk_adjustment_get_upper(scroll));
            }),
            nullptr);
        return page;
    })));
}

// The vitals sample is drawn by the per-widget preview only: every theme's swatch with it, for a person to
// look at.
TEST(AppearanceSettingsView, DrawsTheVitalsSampleOfEveryTheme)
{
    EXPECT_TRUE(std::filesystem::exists(shoot("theme-swatch-vitals", [] {
        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
        gtk_container_set_border_width(GTK_CONTAINER(grid), 6);
        for (std::size_t index = 0; index < WidgetTheme::allCases.size(); ++index) {
            GtkWidget* area = gtk_drawing_area_new();
            gtk_widget_set_size_request(area, 150, 96);
            // A lambda used as a C callback cannot capture, so the index travels with the widget,
            // stored in the pointer itself. Index 0 becomes a null pointer and reads back as 0.
            g_object_set_data(G_OBJECT(area), "theme", GINT_TO_POINTER(static_cast<int>(index)));
            g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* context, gpointer) {
                auto index
                    = static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(area), "theme")));
                GdkRGBA text;
                GtkStyleContext* style = gtk_widget_get_style_context(area);
                gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text);
                // The scheme is told from the text colour: light text, such as white with red at
                // 1.0, means a dark desktop, and black text means a light one.
                drawThemeSwatch(context, gtk_widget_get_allocated_width(area),
                    gtk_widget_get_allocated_height(area), WidgetTheme::allCases[index],
                    "Pack-System-Pulse-jsx", text.red > 0.5 ? ColorScheme::Dark : ColorScheme::Light);
                return FALSE;
            }),
                nullptr);
            // Five to a row: index 7 goes to column 2 of row 1, counted from zero.
            gtk_grid_attach(
                GTK_GRID(grid), area, static_cast<int>(index % 5), static_cast<int>(index / 5), 1, 1);
        }
        return grid;
    })));
}

TEST(AppearanceSettingsView, ACardClickedChoosesItsThemeAndMovesTheMark)
{
    CopiesHarness harness;
    auto& store = harness.make();
    store.setTheme(WidgetTheme::Frosted);
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* page = makeAppearanceSettingsView(store);
    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show_all(window);
    settle();

    auto cards = cardsOf(page);
    ASSERT_EQ(cards.size(), WidgetTheme::allCases.size());
    std::vector<std::string> names;
    for (auto* card : cards)
        names.push_back(atk_object_get_name(gtk_widget_get_accessible(card)));
    EXPECT_EQ(names,
        (std::vector<std::string> { "Liquid Glass theme", "Frosted theme", "Clear theme", "Solid theme",
            "Wallpaper Tint theme", "Midnight theme", "Paper theme", "Terminal theme", "Neon theme",
            "Pastel theme" }));
    // Three to a row.
    GtkAllocation first, third, fourth;
    gtk_widget_get_allocation(cards[0], &first);
    gtk_widget_get_allocation(cards[2], &third);
    gtk_widget_get_allocation(cards[3], &fourth);
    EXPECT_EQ(first.y, third.y);
    EXPECT_GT(fourth.y, first.y);
    EXPECT_EQ(checksShown(page),
        (std::vector<bool> { false, true, false, false, false, false, false, false, false, false }));

    // Activating the card stands for the click. The store has the new theme as soon as the call
    // returns, while the marks are read after the page has settled.
    gtk_widget_activate(cards[7]);
    EXPECT_EQ(store.theme(), WidgetTheme::Terminal);
    settle();
    EXPECT_EQ(checksShown(page),
        (std::vector<bool> { false, false, false, false, false, false, false, true, false, false }));

    // Whoever changes the theme, the mark follows.
    store.setTheme(WidgetTheme::LiquidGlass);
    settle();
    EXPECT_EQ(checksShown(page),
        (std::vector<bool> { true, false, false, false, false, false, false, false, false, false }));
    // The page works on the store, so it is destroyed while the harness and its store still exist.
    gtk_widget_destroy(window);
}

TEST(AppearanceSettingsView, TheSolidSwatchTurnsDarkWithTheDesktop)
{
    CopiesHarness harness;
    auto& store = harness.make();
    // The variant is set explicitly, so the first colour does not depend on what ran before.
    useVariant(Variant::Light);
    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* page = makeAppearanceSettingsView(store);
    gtk_container_add(GTK_CONTAINER(window), page);
    gtk_widget_show_all(window);
    settle();
    GtkWidget* solid = cardsOf(page)[3];
    EXPECT_EQ(swatchCardPixel(window, solid), (std::array<int, 3> { 255, 255, 255 }));

    useVariant(Variant::Dark);
    settle();
    // The same card of the same page is read again, so the swatch must have been redrawn in place.
    EXPECT_EQ(swatchCardPixel(window, solid), (std::array<int, 3> { 28, 28, 28 }));
    // Goes back to light so that the dark variant does not carry over into later tests.
    useVariant(Variant::Light);
    gtk_widget_destroy(window);
}
