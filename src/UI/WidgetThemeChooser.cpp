// The theme chooser: a scrolled header and flow box of cards, updated in place from the store.
#include "UI/WidgetThemeChooser.h"

#include "App/ThemeChooserContent.h"
#include "Platform/DesktopSession.h"
#include "UI/ScreenStyle.h"
#include "UI/SettingsForm.h"
#include "UI/SymbolImage.h"
#include "UI/ThemeSwatch.h"
#include "Widgets/WidgetStore.h"

#include <memory>
#include <vector>

namespace zembrio {

namespace {

// Builds a scrolled header and a two-column grid of theme buttons for one widget copy, and keeps
// them in step with the store. The constructor makes the widgets once, with one Card per entry of
// themeChooserContent; refresh() then rewrites their texts, marks and visibility in place. A click
// only writes the choice to the store, and the store's notification brings the visible change back
// through refresh(). Pictures take a separate path: drawing a card asks the cache for its picture,
// and the cache's signal marks the card for decoding and redraws it. The root widget owns the
// Chooser object.
constexpr const char* chooserKey = "zembrio-theme-chooser";
// Only the height is requested; the width comes from the flow box, so drawPicture() reads the real
// size from the allocation.
constexpr double pictureHeight = 70;
constexpr double pictureRadius = 9;

void addClass(GtkWidget* widget, const char* name)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// The format must hold exactly one %s for the text. The text is escaped first, so an ampersand or
// angle bracket in it shows as itself instead of making the markup invalid.
GtkWidget* markupLabel(const char* format, const std::string& text)
{
    GtkWidget* label = gtk_label_new(nullptr);
    GUniquePtr<char> markup(g_markup_printf_escaped(format, text.c_str()));
    gtk_label_set_markup(GTK_LABEL(label), markup.get());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    return label;
}

// Signal handlers and store observers hold raw pointers to this object and to its cards, so it
// must stay at one address; it is made with new and deleted with its root widget.
class Chooser {
public:
    Chooser(const WidgetCopy& copy, WidgetStore& store, ThumbnailViewServices services)
        : m_copy(copy)
        , m_store(store)
        , m_services(services)
    {
        form::installAppStyle();
        m_scroller = gtk_scrolled_window_new(nullptr, nullptr);
        // Without horizontal scrolling the scroller asks for the full width of its content, and
        // only the height can be cut short.
        gtk_scrolled_window_set_policy(
            GTK_SCROLLED_WINDOW(m_scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_widget_set_hexpand(m_scroller, TRUE);
        gtk_widget_set_vexpand(m_scroller, TRUE);
        GtkWidget* stack = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
        gtk_widget_set_margin_bottom(stack, 10);

        GtkWidget* header = gtk_box_new(GTK_ORIENTATION_VERTICAL, 3);
        GtkWidget* heading = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        gtk_box_pack_start(
            GTK_BOX(heading), symbolImage("paintpalette.fill", GTK_ICON_SIZE_BUTTON), FALSE, FALSE, 0);
        GtkWidget* headingText = gtk_label_new(ThemeChooserContent::heading);
        addClass(headingText, "zembrio-heading");
        gtk_box_pack_start(GTK_BOX(heading), headingText, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(header), heading, FALSE, FALSE, 0);
        m_target = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(m_target), 0);
        gtk_label_set_line_wrap(GTK_LABEL(m_target), TRUE);
        // The limit of two lines works only together with wrapping and an ellipsize mode, so the
        // three settings belong together.
        gtk_label_set_lines(GTK_LABEL(m_target), 2);
        gtk_label_set_ellipsize(GTK_LABEL(m_target), PANGO_ELLIPSIZE_END);
        gtk_box_pack_start(GTK_BOX(header), m_target, FALSE, FALSE, 0);
        m_current = form::caption("");
        gtk_box_pack_start(GTK_BOX(header), m_current, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(stack), header, FALSE, FALSE, 0);

        m_note = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* info = symbolImage("info.circle", GTK_ICON_SIZE_MENU);
        addClass(info, "dim-label");
        gtk_widget_set_valign(info, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(m_note), info, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(m_note), form::caption(ThemeChooserContent::unthemedNote), TRUE, TRUE, 0);
        // The order matters: the children are shown first, then the box is shut out of later
        // show-all calls. A presenter's gtk_widget_show_all therefore cannot reveal the note, and
        // refresh() needs to toggle only the box.
        gtk_widget_show_all(m_note);
        gtk_widget_set_no_show_all(m_note, TRUE);
        gtk_box_pack_start(GTK_BOX(stack), m_note, FALSE, FALSE, 0);

        GtkWidget* cardsHeading = markupLabel("<b>%s</b>", ThemeChooserContent::cardsHeading);
        addClass(cardsHeading, "dim-label");
        addClass(cardsHeading, "zembrio-caption");
        gtk_widget_set_margin_top(cardsHeading, 4);
        gtk_box_pack_start(GTK_BOX(stack), cardsHeading, FALSE, FALSE, 0);

        m_grid = gtk_flow_box_new();
        // The flow box keeps no selection of its own; the choice is shown by the button's checked
        // state, the check mark and the border, which follow the store.
        gtk_flow_box_set_selection_mode(GTK_FLOW_BOX(m_grid), GTK_SELECTION_NONE);
        gtk_flow_box_set_homogeneous(GTK_FLOW_BOX(m_grid), TRUE);
        // Equal minimum and maximum fix the grid at two columns whatever the width: eleven cards
        // make five full rows and a sixth with one card.
        gtk_flow_box_set_min_children_per_line(GTK_FLOW_BOX(m_grid), 2);
        gtk_flow_box_set_max_children_per_line(GTK_FLOW_BOX(m_grid), 2);
        gtk_flow_box_set_column_spacing(GTK_FLOW_BOX(m_grid), 8);
        gtk_flow_box_set_row_spacing(GTK_FLOW_BOX(m_grid), 10);
        gtk_box_pack_start(GTK_BOX(stack), m_grid, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(m_scroller), stack);

        // Used here only for the number of cards. The cards stay without content until refresh()
        // fills them, which therefore has to run after this loop.
        auto content = themeChooserContent(m_store, m_copy);
        for (std::size_t index = 0; index < content.cards.size(); ++index)
            m_cards.push_back(makeCard(index));
        refresh();

        // Only these four properties lead to a refresh; a change of another kind leaves the cards
        // as they are.
        m_storeChanges = m_store.observe([this](WidgetStore::Property property) {
            if (property == WidgetStore::Property::PrefsFile || property == WidgetStore::Property::Theme
                || property == WidgetStore::Property::Unthemed || property == WidgetStore::Property::Widgets)
                refresh();
        });
        // The signal names one picture, so only a card whose theme gives that id drops its decoded
        // state; the others keep their pixbuf and are not redrawn.
        m_pictures = m_services.thumbnails.changed.connect([this](const std::string& imageID) {
            for (auto& card : m_cards) {
                if (WidgetThumbnails::themeImageID(m_copy, card->content.theme) == imageID) {
                    card->decoded = false;
                    gtk_widget_queue_draw(card->picture);
                }
            }
        });
        // A redraw is enough here, since drawPicture() asks for the current appearance itself. The
        // pixbuf already decoded stays on screen until the cache announces another.
        m_appearanceChanges = m_services.session.changed.connect([this] { redrawPictures(); });
    }

    GtkWidget* widget() const { return m_scroller; }

private:
    // Held through unique_ptr, so its address stays the same while m_cards grows; the draw and
    // click handlers receive that address as their data.
    struct Card {
        Chooser* chooser;
        // The card's place in content.cards. refresh() uses it without a bounds check, so
        // themeChooserContent must keep returning at least as many entries, in the same order, as
        // when the cards were made.
        std::size_t index;
        GtkWidget* button;
        GtkWidget* picture;
        GtkWidget* title;
        GtkWidget* check;
        GtkWidget* subtitle;
        ThemeChoiceCardContent content;
        // The decoded picture of the card's theme, until the cache tells of a new one.
        GObjectPtr<GdkPixbuf> pixbuf;
        // Means that the cache has been looked up, not that a picture was found: true with an
        // empty pixbuf keeps the swatch without another lookup at the next drawing.
        bool decoded { false };
    };

    // Builds the widgets and handlers of one card and adds its button to the grid. Texts, check
    // mark and selection are left to refresh(), so creation and update share one path.
    std::unique_ptr<Card> makeCard(std::size_t index)
    {
        auto card = std::make_unique<Card>();
        card->chooser = this;
        card->index = index;
        card->button = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(card->button), GTK_RELIEF_NONE);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
        card->picture = gtk_drawing_area_new();
        gtk_widget_set_size_request(card->picture, -1, static_cast<int>(pictureHeight));
        gtk_widget_set_hexpand(card->picture, TRUE);
        g_signal_connect(card->picture, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cairo, Card* card) {
            card->chooser->drawPicture(*card, area, cairo);
            return FALSE;
        }),
            card.get());
        gtk_box_pack_start(GTK_BOX(box), card->picture, FALSE, FALSE, 0);
        GtkWidget* titleRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
        card->title = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(card->title), 0);
        gtk_label_set_ellipsize(GTK_LABEL(card->title), PANGO_ELLIPSIZE_END);
        addClass(card->title, "zembrio-caption");
        gtk_box_pack_start(GTK_BOX(titleRow), card->title, FALSE, FALSE, 0);
        card->check = symbolImage("checkmark.circle.fill", GTK_ICON_SIZE_MENU);
        addClass(card->check, "zembrio-accent");
        // Keeps a show-all on the chooser from revealing the check mark on unselected cards;
        // refresh() alone decides its visibility.
        gtk_widget_set_no_show_all(card->check, TRUE);
        gtk_box_pack_start(GTK_BOX(titleRow), card->check, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), titleRow, FALSE, FALSE, 0);
        card->subtitle = gtk_label_new(nullptr);
        gtk_label_set_xalign(GTK_LABEL(card->subtitle), 0);
        gtk_label_set_yalign(GTK_LABEL(card->subtitle), 0);
        gtk_label_set_line_wrap(GTK_LABEL(card->subtitle), TRUE);
        gtk_label_set_lines(GTK_LABEL(card->subtitle), 2);
        gtk_label_set_ellipsize(GTK_LABEL(card->subtitle), PANGO_ELLIPSIZE_END);
        // Caps the natural width of a long subtitle, which would otherwise widen its column, as
        // wrapping text asks for its unwrapped length.
        gtk_label_set_max_width_chars(GTK_LABEL(card->subtitle), 24);
        // Reserves 26 pixels of height even for a short or empty subtitle, so that cards with
        // little text keep the same room below the title.
        gtk_widget_set_size_request(card->subtitle, -1, 26);
        addClass(card->subtitle, "dim-label");
        addClass(card->subtitle, "zembrio-caption");
        gtk_box_pack_start(GTK_BOX(box), card->subtitle, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(card->button), box);
        g_signal_connect(card->button, "clicked", G_CALLBACK(+[](GtkButton*, Card* card) {
            Chooser& chooser = *card->chooser;
            // The choice is read from the card at the time of the click, so the handler stays
            // right after refresh() has replaced the content.
            chooser.m_store.setTheme(card->content.choice, chooser.m_copy.id);
        }),
            card.get());
        gtk_container_add(GTK_CONTAINER(m_grid), card->button);
        return card;
    }

    // Recomputes the content from the store and writes it into the existing widgets. Nothing is
    // rebuilt, so scroll position and keyboard focus survive a change of theme.
    void refresh()
    {
        // When the store no longer has the copy, the last known widget stays in use and the
        // chooser goes on showing it.
        if (auto widget = m_store.widget(m_copy.id))
            m_copy.widget = *widget;
        auto content = themeChooserContent(m_store, m_copy);
        gtk_label_set_markup(GTK_LABEL(m_target),
            GUniquePtr<char>(g_markup_printf_escaped("<b>%s</b>", content.target.c_str())).get());
        gtk_label_set_text(GTK_LABEL(m_current), content.current.c_str());
        gtk_widget_set_visible(m_note, content.showsUnthemedNote);
        for (auto& card : m_cards) {
            // Must come before the new content is assigned, since it compares the old theme with
            // the new one. On a difference the pixbuf shows the wrong theme and has to be looked
            // up again.
            if (card->content.theme != content.cards[card->index].theme)
                card->decoded = false;
            card->content = content.cards[card->index];
            gtk_label_set_markup(GTK_LABEL(card->title),
                GUniquePtr<char>(g_markup_printf_escaped("<b>%s</b>", card->content.title.c_str())).get());
            gtk_label_set_text(GTK_LABEL(card->subtitle), card->content.subtitle.c_str());
            gtk_widget_set_visible(card->check, card->content.selected);
            // The button holds a box rather than a label of its own, so assistive technology is
            // given the name explicitly.
            if (AtkObject* accessible = gtk_widget_get_accessible(card->button))
                atk_object_set_name(accessible, card->content.accessibleName.c_str());
            GtkStateFlags flags = gtk_widget_get_state_flags(card->button);
            // A plain GtkButton has no toggle state, so the flag is set by hand for the theme's
            // checked style. Passing FALSE adds it to the present flags and leaves hover and focus
            // alone.
            if (card->content.selected)
                gtk_widget_set_state_flags(card->button, GTK_STATE_FLAG_CHECKED, FALSE);
            else if (flags & GTK_STATE_FLAG_CHECKED)
                gtk_widget_unset_state_flags(card->button, GTK_STATE_FLAG_CHECKED);
        }
        // Labels redraw themselves when their text changes, but the drawing areas do not know that
        // the theme or the selected border has changed.
        redrawPictures();
    }

    void redrawPictures()
    {
        for (auto& card : m_cards)
            gtk_widget_queue_draw(card->picture);
    }

    // Only a card that is drawn asks for its picture, so the grid asks for what comes into view; the key is
    // worked out at each drawing, and an unchanged one does nothing.
    void drawPicture(Card& card, GtkWidget* area, cairo_t* cairo)
    {
        auto appearance = appearanceOf(m_services.session);
        WidgetTheme theme = card.content.theme;
        m_services.thumbnails.loadTheme(theme, m_copy, m_store, appearance);
        double width = gtk_widget_get_allocated_width(area);
        double height = gtk_widget_get_allocated_height(area);
        GtkStyleContext* style = gtk_widget_get_style_context(area);
        GdkRGBA foreground;
        gtk_style_context_get_color(style, gtk_style_context_get_state(style), &foreground);
        cairo_save(cairo);
        roundedRectangle(cairo, 0, 0, width, height, pictureRadius);
        // A faint tint of the text colour, which suits light and dark desktop themes alike. The
        // path is kept after the fill because the clip on the next line uses it to round the
        // picture's corners.
        cairo_set_source_rgba(cairo, foreground.red, foreground.green, foreground.blue, 0.08);
        cairo_fill_preserve(cairo);
        cairo_clip(cairo);
        if (!card.decoded) {
            card.decoded = true;
            const auto* image
                = m_services.thumbnails.themedImage(WidgetThumbnails::themeImageID(m_copy, theme));
            card.pixbuf = image ? thumbnailPixbuf(*image) : GObjectPtr<GdkPixbuf>();
        }
        if (card.pixbuf) {
            // The picture keeps 4 pixels of the tint on each side: an area 150 by 70 leaves 142 by
            // 62 for it.
            drawFitted(cairo, card.pixbuf.get(), 4, 4, width - 8, height - 8);
        } else {
            drawThemeSwatch(cairo, width, height, theme, m_copy.widget.id,
                appearance == ThumbnailAppearance::Dark ? ColorScheme::Dark : ColorScheme::Light);
        }
        // Lifts the rounded clip before the border is drawn, so that the clip's edge does not thin
        // the outer side of the line.
        cairo_restore(cairo);
        // The border inside the same shape: the accent colour 2.5 wide on the choice, else a faint line.
        double line = card.content.selected ? 2.5 : 1;
        // A stroke lies half on each side of its path, so the path moves in by half the line: at
        // 2.5 it starts at 1.25 with a radius of 7.75, and the outer edge meets the area's edge.
        roundedRectangle(cairo, line / 2, line / 2, width - line, height - line, pictureRadius - line / 2);
        cairo_set_line_width(cairo, line);
        // The blue is a fallback: the lookup leaves it unchanged when the desktop theme does not
        // define the named colour.
        GdkRGBA accent { 0.21, 0.52, 0.89, 1 };
        if (card.content.selected) {
            gtk_style_context_lookup_color(style, "theme_selected_bg_color", &accent);
            cairo_set_source_rgba(cairo, accent.red, accent.green, accent.blue, 1);
        } else {
            cairo_set_source_rgba(cairo, foreground.red, foreground.green, foreground.blue, 0.22);
        }
        cairo_stroke(cairo);
    }

    WidgetCopy m_copy;
    WidgetStore& m_store;
    ThumbnailViewServices m_services;
    // The widget pointers are borrowed from the tree below the scroller, which may already be torn
    // down when this object is deleted; a destructor must not use them.
    GtkWidget* m_scroller;
    GtkWidget* m_target;
    GtkWidget* m_current;
    GtkWidget* m_note;
    GtkWidget* m_grid;
    std::vector<std::unique_ptr<Card>> m_cards;
    // Declared after the cards, the connections are destroyed before them, so the cards still
    // exist while the subscriptions go.
    Connection m_storeChanges;
    Connection m_pictures;
    Connection m_appearanceChanges;
};

} // namespace

GtkWidget* makeWidgetThemeChooser(const WidgetCopy& copy, WidgetStore& store, ThumbnailViewServices services)
{
    auto* chooser = new Chooser(copy, store, services);
    GtkWidget* widget = chooser->widget();
    // Ties the chooser's life to the widget: GObject runs the deleter when the scroller is
    // finalized, so the caller has only the widget to manage.
    g_object_set_data_full(
        G_OBJECT(widget), chooserKey, chooser, [](gpointer data) { delete static_cast<Chooser*>(data); });
    return widget;
}

} // namespace zembrio
