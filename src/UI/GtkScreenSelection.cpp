// The selection overlays, the HUD capsule and the root window's still, in GTK 3 and cairo.
#include "UI/GtkScreenSelection.h"

#include "Bridge/SymbolNames.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

// One monitor's popup window together with the drag on it. The signal handlers get a raw pointer
// to this struct, so it must stay at one address and outlive its window: begin() allocates it on
// the heap and end() destroys the window first.
struct GtkScreenSelection::Overlay {
    GtkScreenSelection* owner { nullptr };
    GtkWidget* window { nullptr };
    // The monitor's frame in screen points.
    ScreenRect monitor;
    // In the overlay's own points.
    std::optional<ScreenPoint> start;
    std::optional<ScreenPoint> current;

    // Empty until the primary button has been pressed on this overlay. The drag may run in either
    // direction: from (300, 200) to (100, 260) gives x 100, y 200, width 200, height 60.
    std::optional<ScreenRect> selection() const
    {
        if (!start || !current)
            return std::nullopt;
        return ScreenRect { std::min(start->x, current->x), std::min(start->y, current->y),
            std::abs(start->x - current->x), std::abs(start->y - current->y) };
    }
};

// What drawHUD() needs for the capsule. showHUD() fills it and measures the text once, since the
// window's width and the text's vertical position both depend on that size.
struct GtkScreenSelection::HUDContent {
    std::string message;
    GObjectPtr<GdkPixbuf> icon;
    int labelWidth { 0 };
    int labelHeight { 0 };
};

namespace {

constexpr int hudHeight = 34;

// Call this before the window is shown, because the visual must be chosen before its GdkWindow is
// created. On a screen without an RGBA visual the window keeps its default one and has no
// transparency.
void useTransparentVisual(GtkWidget* window)
{
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
}

// The size measured in showHUD() holds for drawHUD() only while both pass the same font here.
// Pango copies the description, so it can be freed on return.
GObjectPtr<PangoLayout> layout(GtkWidget* widget, const std::string& text, const char* font)
{
    auto made = GObjectPtr<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget, text.c_str()));
    GUniquePtr<PangoFontDescription> description(pango_font_description_from_string(font));
    pango_layout_set_font_description(made.get(), description.get());
    return made;
}

void roundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius)
{
    // Limiting the radius to half the shorter side keeps the corner arcs from overlapping in a
    // very small rectangle.
    radius = std::min({ radius, width / 2, height / 2 });
    // A new sub-path keeps cairo from drawing a line from an earlier current point to the first
    // arc. The arcs run clockwise from the top right corner, and cairo joins them with the
    // straight edges.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Tries the symbol's icon names in order and returns the first that the theme both has and can
// load, drawn in white at 16 pixels. When none works the result is null, and drawHUD() leaves the
// icon out.
GObjectPtr<GdkPixbuf> symbolIcon(const std::string& symbol)
{
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    for (const auto& name : SymbolNames::iconNames(symbol)) {
        auto info = GObjectPtr<GtkIconInfo>::adopt(
            gtk_icon_theme_lookup_icon(theme, name.c_str(), 16, GTK_ICON_LOOKUP_FORCE_SIZE));
        if (!info)
            continue;
        GdkRGBA white { 1, 1, 1, 1 };
        GUniqueOutPtr<GError> error;
        auto icon = GObjectPtr<GdkPixbuf>::adopt(
            gtk_icon_info_load_symbolic(info.get(), &white, nullptr, nullptr, nullptr, nullptr, error.out()));
        if (icon)
            return icon;
    }
    return {};
}

ScreenRect monitorFrame(GdkMonitor* monitor)
{
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return { double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height) };
}

} // namespace

GtkScreenSelection::GtkScreenSelection(MainQueue& queue)
    : m_queue(queue)
{
}

GtkScreenSelection::~GtkScreenSelection()
{
    // Revoked first, so that closures still waiting in the queue find no object from here on.
    m_weakFactory.revokeAll();
    end();
    dropHUD();
}

std::string GtkScreenSelection::sizeLabel(ScreenRect selection)
{
    // The cast cuts fractions off rather than rounding, so 240.9 reads 240, and a negative size
    // reads 0.
    auto whole = [](double value) { return std::to_string(static_cast<long long>(std::max(0.0, value))); };
    return whole(selection.width) + " \u00D7 " + whole(selection.height);
}

double GtkScreenSelection::badgeTop(ScreenRect selection, double badgeHeight, double overlayHeight)
{
    // With an overlay 1080 high and a badge 18 high, a selection ending at 500 puts the badge at
    // 504. One ending at 1070 gives min(1074, 1058) = 1058, so the badge then lies over the
    // selection.
    return std::min(selection.maxY() + 4, overlayHeight - 4 - badgeHeight);
}

ScreenRect GtkScreenSelection::hudFrame(ScreenRect area, double width, double height, ScreenRect monitor)
{
    // An area at x 100 that is 200 wide, with a capsule 150 wide, gives 100 + 100 - 75 = 125. Only
    // the vertical position is limited to the monitor.
    double x = area.x + area.width / 2 - width / 2;
    double y = std::min(area.maxY() + 10, monitor.maxY() - 12 - height);
    return { x, y, width, height };
}

void GtkScreenSelection::begin(Finished finished)
{
    // While overlays are up a second call does nothing, and its callback is dropped without being
    // called. finish() leaves the overlays in place, so end() must run before the next selection
    // can begin.
    if (!m_overlays.empty())
        return;
    m_finished = std::move(finished);
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return finish(std::nullopt);
    auto cursor = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_from_name(display, "crosshair"));
    int monitors = gdk_display_get_n_monitors(display);
    for (int index = 0; index < monitors; ++index) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, index);
        auto overlay = std::make_unique<Overlay>();
        overlay->owner = this;
        overlay->monitor = monitorFrame(monitor);
        // A popup window bypasses the window manager, so nothing else places or sizes it: it is
        // moved and sized to the monitor's frame by hand.
        GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
        overlay->window = window;
        gtk_window_set_title(GTK_WINDOW(window), "Zembrio text capture");
        useTransparentVisual(window);
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
        gtk_window_stick(GTK_WINDOW(window));
        gtk_window_move(GTK_WINDOW(window), int(overlay->monitor.x), int(overlay->monitor.y));
        gtk_window_set_default_size(
            GTK_WINDOW(window), int(overlay->monitor.width), int(overlay->monitor.height));
        gtk_widget_add_events(window,
            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK);
        g_signal_connect(window, "draw", G_CALLBACK(draw), overlay.get());
        g_signal_connect(window, "button-press-event", G_CALLBACK(pressed), overlay.get());
        g_signal_connect(window, "motion-notify-event", G_CALLBACK(moved), overlay.get());
        g_signal_connect(window, "button-release-event", G_CALLBACK(released), overlay.get());
        g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), overlay.get());
        gtk_widget_show(window);
        // The cursor can be set only after the window is shown, as its GdkWindow does not exist
        // earlier.
        if (cursor)
            gdk_window_set_cursor(gtk_widget_get_window(window), cursor.get());
        m_overlays.push_back(std::move(overlay));
    }
    // No monitor to cover (they may all be gone for a moment while one is plugged in): a cancelled
    // selection, so that the owner is not left waiting.
    if (m_overlays.empty())
        return finish(std::nullopt);
    // One grab for pointer and keyboard; our own overlays still get their events.
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkWindow* first = gtk_widget_get_window(m_overlays.front()->window);
    // If the grab fails the overlays stay up and m_grabbedSeat stays null, which tells end() that
    // there is nothing to release.
    if (seat && first
        && gdk_seat_grab(seat, first, GDK_SEAT_CAPABILITY_ALL, TRUE, cursor.get(), nullptr, nullptr, nullptr)
            == GDK_GRAB_SUCCESS)
        m_grabbedSeat = seat;
}

void GtkScreenSelection::end()
{
    if (m_grabbedSeat) {
        gdk_seat_ungrab(m_grabbedSeat);
        m_grabbedSeat = nullptr;
    }
    // The windows go before the Overlay objects, because their handlers hold raw pointers to them.
    for (auto& overlay : m_overlays)
        gtk_widget_destroy(overlay->window);
    m_overlays.clear();
    // Ending a selection that is still open drops its callback without calling it. A result that
    // finish() has already posted is still delivered.
    m_finished = {};
}

// Reports the result at most once per begin(): the callback is moved out here, so an Escape or a
// second release that follows finds it empty and is ignored. An empty rect means cancelled.
void GtkScreenSelection::finish(std::optional<ScreenRect> rect)
{
    if (!m_finished)
        return;
    // Handed on from the main loop, so the owner may end the overlays while no handler of theirs runs.
    Finished finished = std::exchange(m_finished, {});
    m_queue.post([self = m_weakFactory.handle(), finished = std::move(finished), rect] {
        if (self.get())
            finished(rect);
    });
}

gboolean GtkScreenSelection::draw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* overlay = static_cast<Overlay*>(data);
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    // The SOURCE operator replaces the pixels instead of blending, which clears the window to full
    // transparency before the dimming is painted.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    auto selection = overlay->selection();
    cairo_rectangle(cr, 0, 0, width, height);
    if (selection) {
        cairo_rectangle(cr, selection->x, selection->y, selection->width, selection->height);
        // Under the even-odd rule the selection, lying inside both rectangles, counts twice and is
        // left unfilled. It shows the screen undimmed while everything around it darkens.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, selection ? selectingDimming : idleDimming);
    cairo_fill(cr);
    if (!selection)
        return TRUE;

    cairo_set_line_width(cr, 1);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    // A line one pixel wide is sharp when its centre lies on half coordinates. For x 10 and width
    // 100 it runs from 10.5 to 109.5 and covers exactly 10 to 110. The max keeps an empty
    // selection from giving a negative size.
    cairo_rectangle(cr, selection->x + 0.5, selection->y + 0.5, std::max(0.0, selection->width - 1),
        std::max(0.0, selection->height - 1));
    cairo_stroke(cr);

    auto label = layout(widget, sizeLabel(*selection), "Sans Medium 11");
    // Digits of one width, so the badge does not jitter while it grows.
    GUniquePtr<PangoAttrList> attributes(pango_attr_list_new());
    pango_attr_list_insert(attributes.get(), pango_attr_font_features_new("tnum"));
    pango_layout_set_attributes(label.get(), attributes.get());
    int labelWidth = 0;
    int labelHeight = 0;
    pango_layout_get_pixel_size(label.get(), &labelWidth, &labelHeight);
    double badgeHeight = labelHeight + 4;
    double badgeY = badgeTop(*selection, badgeHeight, height);
    // The text gets 6 points of room on each side and 2 above and below, matching the offsets it
    // is drawn at.
    roundedRectangle(cr, selection->x, badgeY, labelWidth + 12, badgeHeight, 5);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, selection->x + 6, badgeY + 2);
    pango_cairo_show_layout(cr, label.get());
    return TRUE;
}

gboolean GtkScreenSelection::pressed(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* overlay = static_cast<Overlay*>(data);
    // GTK also sends double and triple click events through this signal. They are swallowed so
    // that they do not restart the drag.
    if (event->type != GDK_BUTTON_PRESS)
        return TRUE;
    if (event->button == GDK_BUTTON_SECONDARY) {
        overlay->owner->finish(std::nullopt);
        return TRUE;
    }
    if (event->button != GDK_BUTTON_PRIMARY)
        return TRUE;
    // Setting both points makes selection() valid at once, so a click without movement is reported
    // as a rectangle of zero size and not as a cancel.
    overlay->start = overlay->current = ScreenPoint { event->x, event->y };
    gtk_widget_queue_draw(widget);
    return TRUE;
}

gboolean GtkScreenSelection::moved(GtkWidget* widget, GdkEventMotion* event, gpointer data)
{
    auto* overlay = static_cast<Overlay*>(data);
    if (!overlay->start)
        return TRUE;
    overlay->current = ScreenPoint { event->x, event->y };
    gtk_widget_queue_draw(widget);
    return TRUE;
}

gboolean GtkScreenSelection::released(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* overlay = static_cast<Overlay*>(data);
    if (event->button != GDK_BUTTON_PRIMARY || !overlay->start)
        return TRUE;
    // The release may come at a point that no motion event reported, so its own position sets the
    // final corner.
    overlay->current = ScreenPoint { event->x, event->y };
    auto selection = overlay->selection();
    // From the overlay's points to screen points: on a monitor that starts at x 1920, a selection
    // at 100 becomes 2020. The optional holds a value here, since start was checked and current
    // has just been set.
    selection->x += overlay->monitor.x;
    selection->y += overlay->monitor.y;
    overlay->owner->finish(selection);
    return TRUE;
}

gboolean GtkScreenSelection::keyPressed(GtkWidget*, GdkEventKey* event, gpointer data)
{
    if (event->keyval == GDK_KEY_Escape)
        static_cast<Overlay*>(data)->owner->finish(std::nullopt);
    return TRUE;
}

void GtkScreenSelection::dropHUD()
{
    // The pending fade steps go first, then the window, and the content last because the window's
    // draw handler points into it.
    m_hudSteps.clear();
    if (m_hud)
        gtk_widget_destroy(m_hud);
    m_hud = nullptr;
    m_hudContent.reset();
}

void GtkScreenSelection::showHUD(const std::string& message, ScreenRect near, const std::string& symbol)
{
    dropHUD();
    int generation = ++m_hudGeneration;
    GtkWidget* hud = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_title(GTK_WINDOW(hud), "Zembrio text capture message");
    useTransparentVisual(hud);
    gtk_window_set_keep_above(GTK_WINDOW(hud), TRUE);
    gtk_window_stick(GTK_WINDOW(hud));
    auto content = std::make_unique<HUDContent>();
    content->message = message;
    content->icon = symbolIcon(symbol);
    auto label = layout(hud, message, "Sans Medium 13");
    pango_layout_get_pixel_size(label.get(), &content->labelWidth, &content->labelHeight);
    // The text starts at 36, after the icon's place, and has 14 points of room on its right: a
    // label 120 wide makes a capsule of 170. The icon's place is kept even when no icon was found.
    int width = content->labelWidth + 36 + 14;

    // Stands in when no monitor is found. It reaches 100 points below the area, so the lower limit
    // in hudFrame() falls at 100 - 12 - 34 = 54 points below it and the usual gap of 10 applies.
    ScreenRect monitor { 0, 0, near.maxX() + width, near.maxY() + 100 };
    if (GdkDisplay* display = gdk_display_get_default()) {
        GdkMonitor* found = gdk_display_get_monitor_at_point(
            display, int(near.x + near.width / 2), int(near.y + near.height / 2));
        if (found)
            monitor = monitorFrame(found);
    }
    ScreenRect frame = hudFrame(near, width, hudHeight, monitor);
    gtk_window_set_default_size(GTK_WINDOW(hud), width, hudHeight);
    gtk_window_move(GTK_WINDOW(hud), int(std::lround(frame.x)), int(std::lround(frame.y)));
    g_signal_connect(hud, "draw", G_CALLBACK(drawHUD), content.get());
    // Fully transparent before it is shown, so the capsule does not flash up ahead of the first
    // fade step.
    gtk_widget_set_opacity(hud, 0);
    gtk_widget_show(hud);
    // The capsule takes no clicks: they reach whatever is below it.
    if (GdkWindow* window = gtk_widget_get_window(hud)) {
        GUniquePtr<cairo_region_t> empty(cairo_region_create());
        gdk_window_input_shape_combine_region(window, empty.get(), 0, 0);
    }
    m_hud = hud;
    // Moving the pointer leaves the content at the address already given to the draw handler.
    m_hudContent = std::move(content);
    fade(hud, generation, 0, 1, hudFadeIn, false);
    // Both times count from now: the capsule is fully visible after 0.15 s, starts to fade at 1.8
    // s and is gone at about 2.1 s.
    m_hudSteps.push_back(m_queue.schedule(hudShown, [self = m_weakFactory.handle(), hud, generation] {
        if (auto* selection = self.get())
            selection->fade(hud, generation, 1, 0, hudFadeOut, true);
    }));
}

// Schedules all ten steps up front, each with a fixed opacity and delay. Fading in over 0.15 s,
// step 3 sets 0.3 after 0.045 s, and step 10 lands exactly on the end value.
void GtkScreenSelection::fade(
    GtkWidget* hud, int generation, double from, double to, double duration, bool hideAtEnd)
{
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step) {
        double opacity = from + (to - from) * step / steps;
        bool last = step == steps;
        m_hudSteps.push_back(m_queue.schedule(duration * step / steps,
            [self = m_weakFactory.handle(), hud, generation, opacity, last, hideAtEnd] {
                auto* selection = self.get();
                // Checked before the window is touched: after a newer HUD or dropHUD(), the
                // captured pointer refers to a destroyed widget.
                if (!selection || selection->m_hudGeneration != generation || selection->m_hud != hud)
                    return;
                gtk_widget_set_opacity(hud, opacity);
                if (last && hideAtEnd)
                    selection->m_queue.post([self] {
                        if (auto* selection = self.get(); selection && selection->m_hud)
                            selection->dropHUD();
                    });
            }));
    }
}

gboolean GtkScreenSelection::drawHUD(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    auto* content = static_cast<HUDContent*>(data);
    double width = gtk_widget_get_allocated_width(widget);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // A radius of 17 is half the height of 34, which makes the ends full half circles.
    roundedRectangle(cr, 0, 0, width, hudHeight, 17);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.78);
    cairo_fill(cr);
    if (content->icon) {
        // The icon of 16 pixels is centred in the height, (34 - 16) / 2 = 9, and ends at 30,
        // leaving 6 before the text.
        gdk_cairo_set_source_pixbuf(cr, content->icon.get(), 14, 9);
        cairo_paint(cr);
    }
    auto label = layout(widget, content->message, "Sans Medium 13");
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 36, (hudHeight - content->labelHeight) / 2.0);
    pango_cairo_show_layout(cr, label.get());
    return TRUE;
}

// Returns nothing for an empty area, one wholly beyond the root window's right or bottom edge, or
// a failed read. The pixels come from the screen as it is now, including any overlay or HUD still
// on it.
std::optional<PictureCoder::Picture> GtkScreenSelection::still(ScreenRect area)
{
    GdkWindow* root = gdk_get_default_root_window();
    if (!root || area.isEmpty())
        return std::nullopt;
    int rootWidth = gdk_window_get_width(root);
    int rootHeight = gdk_window_get_height(root);
    int x = std::clamp(int(std::floor(area.x)), 0, rootWidth);
    int y = std::clamp(int(std::floor(area.y)), 0, rootHeight);
    // Cuts the area at the root window's edge: with a root 1920 wide, x 1900 and width 100 leave
    // 20. An x of 2000 is clamped to 1920, leaving 0, which the check below turns away.
    int width = std::min(int(area.width), rootWidth - x);
    int height = std::min(int(area.height), rootHeight - y);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(root, x, y, width, height));
    if (!pixbuf)
        return std::nullopt;
    PictureCoder::Picture picture;
    picture.width = gdk_pixbuf_get_width(pixbuf.get());
    picture.height = gdk_pixbuf_get_height(pixbuf.get());
    picture.hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
    int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    // The pixbuf may pad its rows, while the picture's rows are packed tightly. With 3 channels a
    // width of 101 takes 303 bytes, although the stride may be 304, so each row is copied by
    // itself without the padding.
    std::size_t rowBytes = std::size_t(picture.width) * channels;
    picture.pixels.reserve(rowBytes * picture.height);
    for (int row = 0; row < picture.height; ++row)
        picture.pixels.insert(picture.pixels.end(), pixels + row * stride, pixels + row * stride + rowBytes);
    return picture;
}

} // namespace zembrio
