// The Appearance tab in GTK: a flow box of theme cards, three to a row, whose swatches are drawn by
// UI/ThemeSwatch.h in the desktop's current scheme.
#include "UI/AppearanceSettingsView.h"

#include "Support/GLibPtr.h"
#include "Support/Signal.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "UI/ThemeSwatch.h"
#include "Widgets/WidgetStore.h"

#include <string>
#include <vector>

namespace zembrio {

namespace {

// Builds the page as a scrolled flow box with one card for each theme and ties it to the store in
// both directions. An AppearanceSettingsPage hangs on the scroller under pageKey, and the draw and
// click handlers get the scroller as their data and look the page up there. A click only writes
// the theme to the store; the store's observer then calls refresh, which moves the check mark and
// redraws the swatches. A theme set elsewhere therefore reaches the cards by the same path.
constexpr const char* pageKey = "zembrio-appearance-settings";
// Holds the theme's index on both the swatch and the flow box child, so themeOf can read either
// one.
constexpr const char* themeKey = "zembrio-theme";
constexpr int swatchHeight = 96;
constexpr double swatchRadius = 12;

// The widgets belong to the flow box's tree, not to the card, so these pointers are good only
// while the page widget lives.
struct ThemeCard {
    WidgetTheme theme;
    GtkWidget* child;
    GtkWidget* swatch;
    GtkWidget* check;
};

// What the page keeps: its cards. Owned by the page widget and deleted when it is destroyed; the cards'
// handlers find it through the page, so none runs after that.
class AppearanceSettingsPage {
public:
    AppearanceSettingsPage(WidgetStore&, GtkWidget* page, GtkFlowBox*);

    // Gives null once the page widget has been destroyed, so callers check the result before using
    // it.
    static AppearanceSettingsPage* of(gpointer page)
    {
        return static_cast<AppearanceSettingsPage*>(g_object_get_data(G_OBJECT(page), pageKey));
    }

    WidgetStore& store() { return m_store; }
    // Marks the store's theme as the chosen card.
    void refresh();

private:
    WidgetStore& m_store;
    std::vector<ThemeCard> m_cards;
    // Declared last, so it is destroyed first, before the cards that its callback reads.
    Connection m_observation;
};

// A theme as the cards keep it: its place in the list of all themes.
int indexOf(WidgetTheme theme)
{
    for (std::size_t index = 0; index < WidgetTheme::allCases.size(); ++index) {
        if (WidgetTheme::allCases[index] == theme)
            return static_cast<int>(index);
    }
    // A theme missing from the list counts as the first one.
    return 0;
}

WidgetTheme themeOf(gpointer widget)
{
    // A widget without the data reads as 0 and gives the first theme. A negative number turns into
    // a huge unsigned one, which the range check below catches.
    auto index = static_cast<std::size_t>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), themeKey)));
    if (index >= WidgetTheme::allCases.size())
        return WidgetTheme::systemDefault();
    return WidgetTheme::allCases[index];
}

// The desktop draws dark when its text is light.
ColorScheme schemeOf(GtkStyleContext* style, GdkRGBA* foreground)
{
    // The text colour also goes back to the caller, which draws the plain border with it.
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), foreground);
    // The weights add up to 1, so white text gives 1 and means a dark desktop, while black text
    // gives 0 and means a light one.
    double luminance = 0.2126 * foreground->red + 0.7152 * foreground->green + 0.0722 * foreground->blue;
    return luminance > 0.5 ? ColorScheme::Dark : ColorScheme::Light;
}

// Paints the swatch first and its border over it. The selection is read from the store at each
// draw, so a queued redraw is enough to bring the border up to date.
gboolean drawSwatch(GtkWidget* area, cairo_t* context, gpointer page)
{
    auto* settings = AppearanceSettingsPage::of(page);
    if (!settings)
        return FALSE;
    WidgetTheme theme = themeOf(area);
    bool selected = settings->store().theme() == theme;
    double width = gtk_widget_get_allocated_width(area);
    double height = gtk_widget_get_allocated_height(area);
    GtkStyleContext* style = gtk_widget_get_style_context(area);
    GdkRGBA foreground;
    ColorScheme scheme = schemeOf(style, &foreground);

    // The clip must be gone before the border is stroked, hence the save here and the restore
    // after the swatch.
    cairo_save(context);
    roundedRectangle(context, 0, 0, width, height, swatchRadius);
    cairo_clip(context);
    drawThemeSwatch(context, width, height, theme, std::nullopt, scheme);
    cairo_restore(context);

    // The border lies inside the rounded shape.
    double line = selected ? 3 : 1;
    // A stroke lies half on each side of its path, so the path moves in by half the line. A
    // selected card has a line of 3: the path starts at 1.5 with a radius of 10.5, and the stroke
    // covers 0 to 3.
    roundedRectangle(context, line / 2, line / 2, width - line, height - line, swatchRadius - line / 2);
    GdkRGBA accent;
    if (selected && gtk_style_context_lookup_color(style, "theme_selected_bg_color", &accent))
        gdk_cairo_set_source_rgba(context, &accent);
    else if (selected)
        cairo_set_source_rgb(context, 0.21, 0.52, 0.89);
    else
        cairo_set_source_rgba(context, foreground.red, foreground.green, foreground.blue, 0.25);
    cairo_set_line_width(context, line);
    cairo_stroke(context);
    return FALSE;
}

// The summary's label, with the height of two lines kept even for a summary of one.
GtkWidget* summaryLabel(std::string_view summary)
{
    GtkWidget* label = form::caption(std::string(summary).c_str());
    gtk_label_set_lines(GTK_LABEL(label), 2);
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_width_chars(GTK_LABEL(label), 10);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 30);
    // Keeps a one-line summary at the top of its two-line space, so the text starts at the same
    // height in each card.
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    // Two sample lines laid out in the label's own font give the height to reserve. It is measured
    // once, when the card is built.
    auto layout = GObjectPtr<PangoLayout>::adopt(gtk_widget_create_pango_layout(label, "X\nX"));
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), nullptr, &height);
    gtk_widget_set_size_request(label, -1, height);
    return label;
}

// Builds one card and fills in the caller's ThemeCard on the way. The returned child still has to
// be added to the flow box.
GtkWidget* themeCard(WidgetTheme theme, GtkWidget* page, ThemeCard& card)
{
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);

    card.swatch = gtk_drawing_area_new();
    gtk_widget_set_size_request(card.swatch, -1, swatchHeight);
    gtk_widget_set_hexpand(card.swatch, TRUE);
    // The index itself is packed into the pointer, so there is nothing to free.
    g_object_set_data(G_OBJECT(card.swatch), themeKey, GINT_TO_POINTER(indexOf(theme)));
    g_signal_connect(card.swatch, "draw", G_CALLBACK(drawSwatch), page);
    // A switch between light and dark restyles the swatch: its solid and pastel cards change with it.
    g_signal_connect(card.swatch, "style-updated", G_CALLBACK(gtk_widget_queue_draw), nullptr);
    gtk_box_pack_start(GTK_BOX(box), card.swatch, FALSE, FALSE, 0);

    GtkWidget* title = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    GtkWidget* name = gtk_label_new(std::string(theme.name()).c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(name), "zembrio-heading");
    gtk_box_pack_start(GTK_BOX(title), name, FALSE, FALSE, 0);
    card.check = symbolImage("checkmark.circle.fill", GTK_ICON_SIZE_MENU);
    gtk_style_context_add_class(gtk_widget_get_style_context(card.check), "zembrio-accent");
    // Without this, a show_all on the window would show the check mark on every card; refresh
    // alone decides which one is visible.
    gtk_widget_set_no_show_all(card.check, TRUE);
    gtk_box_pack_start(GTK_BOX(title), card.check, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), title, FALSE, FALSE, 0);

    gtk_box_pack_start(GTK_BOX(box), summaryLabel(theme.summary()), FALSE, FALSE, 0);

    card.theme = theme;
    card.child = gtk_flow_box_child_new();
    g_object_set_data(G_OBJECT(card.child), themeKey, GINT_TO_POINTER(indexOf(theme)));
    gtk_container_add(GTK_CONTAINER(card.child), box);
    // Gives assistive technology a name for the card as a whole, the theme's name followed by
    // "theme".
    atk_object_set_name(
        gtk_widget_get_accessible(card.child), (std::string(theme.name()) + " theme").c_str());
    return card.child;
}

// Runs before the page is attached to the scroller, so nothing in here may look it up with
// AppearanceSettingsPage::of.
AppearanceSettingsPage::AppearanceSettingsPage(WidgetStore& store, GtkWidget* page, GtkFlowBox* grid)
    : m_store(store)
{
    for (WidgetTheme theme : WidgetTheme::allCases) {
        ThemeCard card { theme, nullptr, nullptr, nullptr };
        gtk_container_add(GTK_CONTAINER(grid), themeCard(theme, page, card));
        m_cards.push_back(card);
    }
    g_signal_connect(grid, "child-activated",
        G_CALLBACK(+[](GtkFlowBox*, GtkFlowBoxChild* child, gpointer page) {
            if (auto* settings = AppearanceSettingsPage::of(page))
                settings->store().setTheme(themeOf(child));
        }),
        page);
    // The callback captures this, so the observation must not outlast the page object.
    m_observation = m_store.observe([this](WidgetStore::Property property) {
        if (property == WidgetStore::Property::Theme)
            refresh();
    });
    // Sets the first check mark, since the cards are built without one.
    refresh();
}

// Goes through all cards because a change touches two of them: the old choice loses its mark and
// thick border, the new one gains them.
void AppearanceSettingsPage::refresh()
{
    for (const auto& card : m_cards) {
        bool selected = m_store.theme() == card.theme;
        gtk_widget_set_visible(card.check, selected);
        gtk_widget_queue_draw(card.swatch);
    }
}

} // namespace

GtkWidget* makeAppearanceSettingsView(WidgetStore& store)
{
    form::installAppStyle();
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // Only the height scrolls; the width always has room for the three columns.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
    gtk_widget_set_size_request(scroller, 640, 560);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_container_set_border_width(GTK_CONTAINER(column), 22);
    GtkWidget* heading = gtk_label_new("Theme");
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(heading), "zembrio-heading");
    gtk_box_pack_start(GTK_BOX(column), heading, FALSE, FALSE, 0);
    GtkWidget* description
        = form::caption("Applies to the built-in widgets and to widgets made with Zembrio's design "
                        "kit. To give one widget its own theme, right-click it and choose Edit "
                        "Widget");
    // Takes away the caption's style class but keeps the label's other settings.
    gtk_style_context_remove_class(gtk_widget_get_style_context(description), "zembrio-caption");
    gtk_label_set_max_width_chars(GTK_LABEL(description), 90);
    gtk_box_pack_start(GTK_BOX(column), description, FALSE, FALSE, 0);

    GtkWidget* grid = gtk_flow_box_new();
    GtkFlowBox* flow = GTK_FLOW_BOX(grid);
    gtk_flow_box_set_homogeneous(flow, TRUE);
    // An equal minimum and maximum hold the grid at three columns whatever the width.
    gtk_flow_box_set_min_children_per_line(flow, 3);
    gtk_flow_box_set_max_children_per_line(flow, 3);
    gtk_flow_box_set_column_spacing(flow, 14);
    gtk_flow_box_set_row_spacing(flow, 14);
    // The flow box keeps no selection of its own, as the store says which card is chosen. Cards
    // can still be activated, by a single click as set below.
    gtk_flow_box_set_selection_mode(flow, GTK_SELECTION_NONE);
    gtk_flow_box_set_activate_on_single_click(flow, TRUE);
    // Keeps the rows at their own height instead of stretching them down the page.
    gtk_widget_set_valign(grid, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(column), grid, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(scroller), column);

    // The next statement hands this object to the scroller, whose data destructor deletes it.
    auto* settings = new AppearanceSettingsPage(store, scroller, flow);
    g_object_set_data_full(G_OBJECT(scroller), pageKey, settings,
        [](gpointer settings) { delete static_cast<AppearanceSettingsPage*>(settings); });
    // Clearing the data deletes the page object as soon as the widget is destroyed, even if
    // someone still holds a reference to the widget. The handler runs before the scroller lets its
    // children go, so the observation ends while the cards still exist. Once cleared, the data is
    // not deleted a second time.
    g_signal_connect(scroller, "destroy",
        G_CALLBACK(+[](GtkWidget* page, gpointer) { g_object_set_data(G_OBJECT(page), pageKey, nullptr); }),
        nullptr);
    return scroller;
}

} // namespace zembrio
