// The thumbnail view: a plain button over a drawing area, with a spinner or the widget's icon over it until
// the picture exists.
#include "UI/WidgetThumbnailView.h"

#include "Platform/DesktopSession.h"
#include "UI/ScreenStyle.h"
#include "UI/SymbolImage.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Shows one widget copy's thumbnail inside a flat button, with a spinner or an icon laid over it
// while there is no picture. Drawing is what asks the cache for a picture; the cache answers
// through its signal, showState() decodes the result and picks what is visible, and that queues
// the next drawing. Store and appearance changes only queue a drawing, which then asks again. A
// click opens the decoded picture in a popover that lives until it closes. The file also holds the
// decoding, fitting and sizing helpers, and the button owns the view object.
constexpr const char* viewKey = "zembrio-widget-thumbnail";
constexpr double cornerRadius = 8;
constexpr double inset = 4;

class ThumbnailView {
public:
    ThumbnailView(const WidgetCopy& copy, WidgetStore& store, ThumbnailViewServices services,
        ThumbnailSize size, Fills fills)
        : m_copy(copy)
        , m_store(store)
        , m_services(services)
    {
        m_button = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(m_button), GTK_RELIEF_NONE);
        gtk_style_context_add_class(gtk_widget_get_style_context(m_button), "flat");
        GtkWidget* overlay = gtk_overlay_new();
        m_area = gtk_drawing_area_new();
        // A width of -1 makes no request, so with Fills::Yes the container decides it and only the
        // height is fixed.
        gtk_widget_set_size_request(
            m_area, fills == Fills::Yes ? -1 : static_cast<int>(size.width), static_cast<int>(size.height));
        if (fills == Fills::Yes)
            gtk_widget_set_hexpand(m_area, TRUE);
        g_signal_connect(m_area, "draw",
            G_CALLBACK(+[](GtkWidget* area, cairo_t* cairo, ThumbnailView* view) {
                view->draw(area, cairo);
                return FALSE;
            }),
            this);
        gtk_container_add(GTK_CONTAINER(overlay), m_area);
        m_spinner = gtk_spinner_new();
        gtk_widget_set_halign(m_spinner, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(m_spinner, GTK_ALIGN_CENTER);
        gtk_spinner_start(GTK_SPINNER(m_spinner));
        // Like the icon box below, the spinner is kept out of show-all calls, which would
        // otherwise put both over a finished picture; showState() decides which one is seen.
        gtk_widget_set_no_show_all(m_spinner, TRUE);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_spinner);
        m_iconBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_halign(m_iconBox, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(m_iconBox, GTK_ALIGN_CENTER);
        gtk_widget_set_no_show_all(m_iconBox, TRUE);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_iconBox);
        gtk_container_add(GTK_CONTAINER(m_button), overlay);
        g_signal_connect(
            m_button, "clicked", G_CALLBACK(+[](GtkButton*, ThumbnailView* view) { view->enlarge(); }), this);

        m_pictures = m_services.thumbnails.changed.connect([this](const std::string& imageID) {
            if (imageID == m_copy.id)
                showState();
        });
        // No property is filtered out, because a redraw is cheap and draw() finds out for itself
        // whether another picture is needed.
        m_storeChanges = m_store.observe([this](WidgetStore::Property) { gtk_widget_queue_draw(m_area); });
        m_appearanceChanges = m_services.session.changed.connect([this] { gtk_widget_queue_draw(m_area); });
        // The cache may already hold the picture or a failure from before this view existed, and
        // no signal would come for it.
        showState();
    }

    GtkWidget* widget() const { return m_button; }

private:
    // Asks for the current picture but paints the one already decoded, so an older picture stays
    // visible until its successor arrives through showState().
    void draw(GtkWidget* area, cairo_t* cairo)
    {
        // The key is worked out at every drawing, so that a changed file, setting, theme or appearance asks
        // for the new picture; an unchanged key does nothing.
        if (auto widget = m_store.widget(m_copy.id))
            m_copy.widget = *widget;
        m_services.thumbnails.load(m_copy, m_store, appearanceOf(m_services.session));
        double width = gtk_widget_get_allocated_width(area);
        double height = gtk_widget_get_allocated_height(area);
        GtkStyleContext* style = gtk_widget_get_style_context(area);
        GdkRGBA foreground;
        gtk_style_context_get_color(style, gtk_style_context_get_state(style), &foreground);
        roundedRectangle(cairo, 0, 0, width, height, cornerRadius);
        cairo_set_source_rgba(cairo, foreground.red, foreground.green, foreground.blue, 0.08);
        cairo_fill_preserve(cairo);
        cairo_clip(cairo);
        // Without a picture only the tinted box is painted, and the spinner or icon lies over it.
        // With the default 96 by 60 size, the inset of 4 leaves 88 by 52 for the picture.
        if (m_pixbuf)
            drawFitted(cairo, m_pixbuf.get(), inset, inset, width - 2 * inset, height - 2 * inset);
    }

    // Puts the view into one of three states: picture, failed with the icon, or waiting with the
    // spinner. A decoded picture wins even if the cache also reports a failure.
    void showState()
    {
        const ThumbnailImage* image = m_services.thumbnails.image(m_copy.id);
        // Told only when this copy's picture arrived or failed: decoded afresh each time.
        m_pixbuf = image ? thumbnailPixbuf(*image) : GObjectPtr<GdkPixbuf>();
        // Bytes that are there but do not decode count as a failure too; otherwise the spinner
        // would turn without end.
        bool failed = !m_pixbuf && (m_services.thumbnails.failed(m_copy.id) || image);
        gtk_widget_set_visible(m_spinner, !m_pixbuf && !failed);
        // The icon is made at the first failure and kept for later ones. A widget without
        // metadata, or whose metadata names no icon, gets the dashed square.
        if (failed && !m_icon) {
            std::string icon = "square.dashed";
            if (auto meta = m_store.metas().find(m_copy.widget.id);
                meta != m_store.metas().end() && meta->second.icon)
                icon = *meta->second.icon;
            m_icon = symbolImage(icon, GTK_ICON_SIZE_LARGE_TOOLBAR);
            gtk_style_context_add_class(gtk_widget_get_style_context(m_icon), "dim-label");
            gtk_container_add(GTK_CONTAINER(m_iconBox), m_icon);
            // The box is excluded from show-all calls, so they never reach the icon inside it; it
            // has to be shown here.
            gtk_widget_show(m_icon);
        }
        gtk_widget_set_visible(m_iconBox, failed);
        // A null text removes the tooltip, so the larger preview is offered only while a click can
        // open it.
        gtk_widget_set_tooltip_text(m_button, m_pixbuf ? "Show a larger preview" : nullptr);
        gtk_widget_queue_draw(m_area);
    }

    void enlarge()
    {
        if (!m_pixbuf)
            return;
        // Turns image pixels into points before sizing. On a display with scale 2, a picture of
        // 1200 by 800 pixels counts as 600 by 400 and opens at 520 by 347.
        int scale = std::max(1, gtk_widget_get_scale_factor(m_button));
        auto size = enlargedSize(gdk_pixbuf_get_width(m_pixbuf.get()) / double(scale),
            gdk_pixbuf_get_height(m_pixbuf.get()) / double(scale));
        GtkWidget* popover = gtk_popover_new(m_button);
        gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_RIGHT);
        GtkWidget* picture = gtk_drawing_area_new();
        gtk_widget_set_size_request(picture, static_cast<int>(size.width), static_cast<int>(size.height));
        // The popover's drawing area holds its own pointer to the pixbuf, so an open preview keeps
        // its picture when showState() replaces m_pixbuf.
        g_object_set_data_full(G_OBJECT(picture), "zembrio-picture", new GObjectPtr<GdkPixbuf>(m_pixbuf),
            [](gpointer data) { delete static_cast<GObjectPtr<GdkPixbuf>*>(data); });
        g_signal_connect(picture, "draw", G_CALLBACK(+[](GtkWidget* area, cairo_t* cairo, gpointer) {
            auto* pixbuf
                = static_cast<GObjectPtr<GdkPixbuf>*>(g_object_get_data(G_OBJECT(area), "zembrio-picture"));
            drawFitted(cairo, pixbuf->get(), 0, 0, gtk_widget_get_allocated_width(area),
                gtk_widget_get_allocated_height(area));
            return FALSE;
        }),
            nullptr);
        gtk_container_set_border_width(GTK_CONTAINER(popover), 12);
        gtk_container_add(GTK_CONTAINER(popover), picture);
        // Closing the popover frees it.
        g_signal_connect(popover, "closed",
            G_CALLBACK(+[](GtkPopover* closed, gpointer) { gtk_widget_destroy(GTK_WIDGET(closed)); }),
            nullptr);
        gtk_widget_show_all(popover);
        gtk_popover_popup(GTK_POPOVER(popover));
    }

    WidgetCopy m_copy;
    WidgetStore& m_store;
    ThumbnailViewServices m_services;
    GtkWidget* m_button;
    GtkWidget* m_area;
    GtkWidget* m_spinner;
    GtkWidget* m_iconBox;
    GtkWidget* m_icon { nullptr };
    GObjectPtr<GdkPixbuf> m_pixbuf;
    Connection m_pictures;
    Connection m_storeChanges;
    Connection m_appearanceChanges;
};

} // namespace

ThumbnailAppearance appearanceOf(DesktopSession& session)
{
    return session.prefersDarkAppearance() ? ThumbnailAppearance::Dark : ThumbnailAppearance::Light;
}

GObjectPtr<GdkPixbuf> thumbnailPixbuf(const ThumbnailImage& image)
{
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader)
        return {};
    bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(image.png.data()), image.png.size(), nullptr);
    // Closing ends the parsing, so cut-off data can fail only here. It is called even after a
    // failed write, since a loader must be closed before it is released.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !pixbuf)
        return {};
    // The loader owns the pixbuf it returns and goes away at the end of this function, so the
    // result takes a reference of its own.
    return GObjectPtr<GdkPixbuf>::retain(pixbuf);
}

void drawFitted(cairo_t* cairo, GdkPixbuf* pixbuf, double x, double y, double width, double height)
{
    double imageWidth = gdk_pixbuf_get_width(pixbuf);
    double imageHeight = gdk_pixbuf_get_height(pixbuf);
    // Written as negated comparisons so that NaN is turned away as well. A box narrower than its
    // insets, such as 6 minus 8, gives a negative width and draws nothing.
    if (!(imageWidth > 0) || !(imageHeight > 0) || !(width > 0) || !(height > 0))
        return;
    // The smaller ratio makes both sides fit: a 400 by 400 image in 88 by 52 gets 0.13, becomes 52
    // by 52 and moves 18 to the right. Small images are enlarged, as the scale has no upper limit
    // here.
    double scale = std::min(width / imageWidth, height / imageHeight);
    cairo_save(cairo);
    cairo_translate(cairo, x + (width - imageWidth * scale) / 2, y + (height - imageHeight * scale) / 2);
    cairo_scale(cairo, scale, scale);
    gdk_cairo_set_source_pixbuf(cairo, pixbuf, 0, 0);
    // The filter belongs to the current source pattern, so it has to be set after the pixbuf has
    // become the source.
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_BEST);
    cairo_paint(cairo);
    cairo_restore(cairo);
}

ThumbnailSize enlargedSize(double imageWidth, double imageHeight)
{
    if (!(imageWidth > 0) || !(imageHeight > 0))
        return { 0, 0 };
    // The 1.0 keeps small images at their own size. An image of 300 by 900 is limited by its
    // height: 420 / 900 gives about 0.467, and the result is 140 by 420.
    double scale = std::min({ 1.0, 520 / imageWidth, 420 / imageHeight });
    return { std::round(imageWidth * scale), std::round(imageHeight * scale) };
}

GtkWidget* makeWidgetThumbnail(const WidgetCopy& copy, WidgetStore& store, ThumbnailViewServices services,
    ThumbnailSize size, Fills fills)
{
    auto* view = new ThumbnailView(copy, store, services, size, fills);
    GtkWidget* widget = view->widget();
    // The button owns the view from here on and deletes it when finalized, which also ends the
    // view's subscriptions.
    g_object_set_data_full(
        G_OBJECT(widget), viewKey, view, [](gpointer data) { delete static_cast<ThumbnailView*>(data); });
    return widget;
}

} // namespace zembrio
