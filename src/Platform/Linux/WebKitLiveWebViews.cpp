// The live web page views of a desktop window, their covers and the frosting of a cover's picture.
#include "Platform/Linux/WebKitLiveWebViews.h"

#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Support/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <pango/pangocairo.h>
#include <vector>

namespace zembrio {

namespace {

// Builds live web page views inside a GTK container and lays covers over them, made from snapshots
// and optionally frosted. WebKitLiveWebViews makes the views on one shared web context; page
// events then come through static GObject callbacks that recover the view from their data pointer
// and call its handlers. A cover starts as an asynchronous snapshot: makeCover asks for it,
// snapshotTaken wraps the picture in a widget, and frostedPicture blurs it through boxBlur when
// frosting is wanted. A cover's drawing state hangs on its widget, not on the cover object, so a
// fade can finish after that object is gone. Destroying a view cancels its pending requests first,
// and their callbacks rely on this to avoid touching it.
constexpr const char* worldName = "Zembrio";
// The same name is spelled out as the detail of the "script-message-received" signal in the view's
// constructor; the two must change together.
constexpr const char* pickerHandler = "zembrioPicker";
// In bytes of JSON text, 65536; scriptMessage drops anything longer before parsing it.
constexpr std::size_t pickerMessageLimit = 64 * 1024;
constexpr double fadeSeconds = 0.2;
// The try block is inside the loop, so an element that throws does not keep the later ones
// playing.
constexpr const char* pauseMediaScript = "document.querySelectorAll('audio, video').forEach(function (media) "
                                         "{ try { media.pause(); } catch (e) {} })";

int pixels(double points)
{
    // Halves round away from zero, so 10.5 becomes 11 and -0.5 becomes -1.
    return static_cast<int>(std::lround(points));
}

// Lets every pointer event through the widget's window, or none.
void setClickThrough(GtkWidget* widget, bool through)
{
    // Without a realized window there is nothing to shape, and the request is dropped here.
    // Whoever needs it calls again from a "realize" handler, as coverRealized and
    // WebKitLiveWebView::realized do.
    if (!gtk_widget_get_realized(widget))
        return;
    if (!through) {
        // A null region removes the shape, which gives the whole widget its input back; the empty
        // region below does the opposite.
        gtk_widget_input_shape_combine_region(widget, nullptr);
        return;
    }
    GUniquePtr<cairo_region_t> empty(cairo_region_create());
    gtk_widget_input_shape_combine_region(widget, empty.get());
}

void roundedRectangle(cairo_t* cairo, double x, double y, double width, double height, double radius)
{
    // Keeps opposite corners from overlapping: a 100 by 20 box asked for radius 13 gets 10, with
    // half circles as its ends. Width and height must not be negative, or the upper bound falls
    // below the lower one.
    radius = std::clamp(radius, 0.0, std::min(width, height) / 2);
    // Starts without a current point, so cairo draws no stray line to the first arc. The arcs run
    // clockwise from the top right corner, cairo joins them with the straight sides, and closing
    // the path adds the top one.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cairo, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cairo, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cairo, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

// What a cover draws; it lives as long as the cover's widget.
struct CoverPicture {
    // Kept even while the frosted picture is shown; showLoading makes the frosted one from it when
    // there is none yet.
    GUniquePtr<cairo_surface_t> sharp;
    GUniquePtr<cairo_surface_t> frosted; // when the cover shows it
    // Chooses which of the two surfaces drawCover paints; if the chosen one is null, no picture is
    // painted.
    bool frostedShown { false };
    bool hint { false };
    bool loading { false };
    double radius { 0 };
    // Frame clock time in microseconds; 0 means that the fade has not had its first tick.
    gint64 fadeStart { 0 };
    double fadeFrom { 1 };
};

CoverPicture& pictureOf(GtkWidget* widget)
{
    // Only for widgets made by WebKitLiveWebCover, which attaches the data before it connects any
    // handler; on another widget this would dereference null.
    return *static_cast<CoverPicture*>(g_object_get_data(G_OBJECT(widget), "zembrio-cover"));
}

void drawHint(GtkWidget*, cairo_t* cairo, double width, double height)
{
    GObjectPtr<PangoLayout> layout = GObjectPtr<PangoLayout>::adopt(pango_cairo_create_layout(cairo));
    pango_layout_set_text(layout.get(), "Paused · hover to wake", -1);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in pixels rather than points, so the text keeps step with the fixed
    // pixel sizes of the badge around it.
    pango_font_description_set_absolute_size(font, 11.5 * PANGO_SCALE);
    pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
    pango_layout_set_font_description(layout.get(), font);
    // The layout keeps a copy of the description, so this one can go at once.
    pango_font_description_free(font);
    int textWidth = 0;
    int textHeight = 0;
    pango_layout_get_pixel_size(layout.get(), &textWidth, &textHeight);
    double icon = 14;
    // Left padding, icon, gap, text and right padding: a text 120 pixels wide gives 9 + 14 + 5 +
    // 120 + 11 = 159.
    double badgeWidth = 9 + icon + 5 + textWidth + 11;
    double badgeHeight = 5 + std::max<double>(icon, textHeight) + 5;
    // Whole pixels keep the badge from straddling the pixel grid. On a cover narrower than the
    // badge x is negative, for example -30 for a badge of 159 on a width of 100, and the clip set
    // by drawCover trims both ends.
    double x = std::round((width - badgeWidth) / 2);
    double y = std::round((height - badgeHeight) / 2);
    // With text 15 pixels high the badge is 25 high, so the radius of 13 is cut to 12.5 and the
    // ends become half circles.
    roundedRectangle(cairo, x, y, badgeWidth, badgeHeight, 13);
    cairo_set_source_rgba(cairo, 0.12, 0.12, 0.13, 0.78);
    cairo_fill(cairo);
    // The pause symbol: a filled circle with two bars cut out of it.
    double cx = x + 9 + icon / 2;
    double cy = y + badgeHeight / 2;
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.6);
    cairo_arc(cairo, cx, cy, icon / 2, 0, 2 * M_PI);
    cairo_fill(cairo);
    cairo_set_source_rgba(cairo, 0.12, 0.12, 0.13, 1);
    // Bars from 3 to 1 pixels left of the centre and from 1 to 3 right of it, painted in the
    // badge's colour made opaque so that the white circle does not show through.
    cairo_rectangle(cairo, cx - 3, cy - 3.5, 2, 7);
    cairo_rectangle(cairo, cx + 1, cy - 3.5, 2, 7);
    cairo_fill(cairo);
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.95);
    cairo_move_to(cairo, x + 9 + icon + 5, y + (badgeHeight - textHeight) / 2);
    pango_cairo_show_layout(cairo, layout.get());
}

void drawSpinner(GtkWidget* widget, cairo_t* cairo, double width, double height)
{
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    // Taken from the frame clock, so the speed does not depend on how many frames are drawn. A
    // widget without a clock yet shows the spinner at angle 0.
    double seconds = clock ? gdk_frame_clock_get_frame_time(clock) / 1e6 : 0;
    // One turn a second: at 12.25 seconds the arc starts a quarter turn round, at half pi.
    double angle = std::fmod(seconds * 2 * M_PI, 2 * M_PI);
    cairo_set_line_width(cairo, 2.5);
    cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cairo, 1, 1, 1, 0.9);
    cairo_arc(cairo, width / 2, height / 2, 9, angle, angle + 1.5 * M_PI);
    cairo_stroke(cairo);
}

gboolean drawCover(GtkWidget* widget, cairo_t* cairo, gpointer)
{
    CoverPicture& picture = pictureOf(widget);
    double width = gtk_widget_get_allocated_width(widget);
    double height = gtk_widget_get_allocated_height(widget);
    cairo_surface_t* shown = picture.frostedShown ? picture.frosted.get() : picture.sharp.get();
    roundedRectangle(cairo, 0, 0, width, height, picture.radius);
    // Everything after this, the badge and the spinner included, stays inside the rounded corners.
    cairo_clip(cairo);
    if (shown) {
        int surfaceWidth = cairo_image_surface_get_width(shown);
        int surfaceHeight = cairo_image_surface_get_height(shown);
        // An empty surface would make the scale below divide by zero.
        if (surfaceWidth > 0 && surfaceHeight > 0) {
            cairo_save(cairo);
            cairo_scale(cairo, width / surfaceWidth, height / surfaceHeight);
            cairo_set_source_surface(cairo, shown, 0, 0);
            cairo_paint(cairo);
            cairo_restore(cairo);
        }
    }
    if (picture.loading)
        drawSpinner(widget, cairo, width, height);
    else if (picture.hint)
        drawHint(widget, cairo, width, height);
    // Stops the "draw" emission, so no later handler paints over the cover.
    return TRUE;
}

// Tick callback that only asks for a redraw; drawSpinner works out the angle itself. It never ends
// on its own and runs until the widget is destroyed.
gboolean animateSpinner(GtkWidget* widget, GdkFrameClock*, gpointer)
{
    gtk_widget_queue_draw(widget);
    return G_SOURCE_CONTINUE;
}

gboolean animateFade(GtkWidget* widget, GdkFrameClock* clock, gpointer)
{
    CoverPicture& picture = pictureOf(widget);
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    // The first tick fixes the start time and the opacity to fade from, so a cover that is already
    // translucent does not jump to full opacity first.
    if (!picture.fadeStart) {
        picture.fadeStart = now;
        picture.fadeFrom = gtk_widget_get_opacity(widget);
    }
    // From opacity 0.8, a tick 100000 microseconds after the first gives progress 0.5 and opacity
    // 0.4; at 200000 the widget is destroyed.
    double progress = (now - picture.fadeStart) / (fadeSeconds * 1e6);
    if (progress >= 1) {
        gtk_widget_destroy(widget);
        return G_SOURCE_REMOVE;
    }
    gtk_widget_set_opacity(widget, picture.fadeFrom * (1 - progress));
    return G_SOURCE_CONTINUE;
}

void coverRealized(GtkWidget* widget, gpointer)
{
    setClickThrough(widget, true);
}

// Owns a drawing area in the container that lets clicks through. The signal and tick handlers work
// on the widget and its attached picture alone and hold no pointer to this object, which is why
// the object may be deleted during a fade.
class WebKitLiveWebCover final : public LiveWebCover {
public:
    WebKitLiveWebCover(GtkFixed* container, std::unique_ptr<CoverPicture> picture)
        : m_container(container)
    {
        m_widget = GObjectPtr<GtkWidget>::adopt(gtk_drawing_area_new());
        // Hands the picture to the widget, which deletes it when it is finalized. It must come
        // before the handlers are connected, since drawCover reads it unconditionally.
        g_object_set_data_full(G_OBJECT(m_widget.get()), "zembrio-cover", picture.release(),
            [](gpointer data) { delete static_cast<CoverPicture*>(data); });
        g_signal_connect(m_widget.get(), "draw", G_CALLBACK(drawCover), nullptr);
        // Connected before the widget is put into the container and shown, because either step may
        // realize it and the click-through shape is set in this handler.
        g_signal_connect(m_widget.get(), "realize", G_CALLBACK(coverRealized), nullptr);
        gtk_fixed_put(m_container, m_widget.get(), 0, 0);
        gtk_widget_show(m_widget.get());
    }

    ~WebKitLiveWebCover() override
    {
        // A fading widget is left to animateFade, which destroys it on its last tick; destroying
        // it here would cut the fade short.
        if (!m_fading)
            gtk_widget_destroy(m_widget.get());
    }

    void setFrame(const ScreenRect& frame, double radius) override
    {
        // Once a fade has ended the widget is destroyed and has no parent, while this object may
        // still be in use; gtk_fixed_move accepts only children of the container.
        if (gtk_widget_get_parent(m_widget.get()) == GTK_WIDGET(m_container))
            gtk_fixed_move(m_container, m_widget.get(), pixels(frame.x), pixels(frame.y));
        // At least one pixel each way: a width of 0.3 rounds to 0 and is raised to 1. GTK reads -1
        // as no request at all, so negative sizes must not get through.
        gtk_widget_set_size_request(
            m_widget.get(), std::max(1, pixels(frame.width)), std::max(1, pixels(frame.height)));
        pictureOf(m_widget.get()).radius = radius;
        gtk_widget_queue_draw(m_widget.get());
    }

    // During a fade this lasts only until the next tick, which sets the opacity again from the
    // values taken at the start.
    void setOpacity(double opacity) override { gtk_widget_set_opacity(m_widget.get(), opacity); }

    void showLoading() override
    {
        CoverPicture& picture = pictureOf(m_widget.get());
        // The blur runs here, within the call, and at most once: a picture already frosted for a
        // paused cover is used again.
        if (!picture.frosted && picture.sharp)
            picture.frosted = frostedPicture(picture.sharp.get());
        picture.frostedShown = true;
        picture.hint = false;
        // A second call must not add another tick callback, as each would go on running until the
        // widget is destroyed.
        if (!picture.loading)
            gtk_widget_add_tick_callback(m_widget.get(), animateSpinner, nullptr, nullptr);
        picture.loading = true;
        gtk_widget_queue_draw(m_widget.get());
    }

    void fadeOut() override
    {
        // A second tick callback would run the same fade twice.
        if (m_fading)
            return;
        m_fading = true;
        // The widget's container keeps it while it fades, and it destroys itself at the end.
        gtk_widget_add_tick_callback(m_widget.get(), animateFade, nullptr, nullptr);
    }

private:
    GtkFixed* m_container;
    GObjectPtr<GtkWidget> m_widget;
    bool m_fading { false };
};

// One web page with its own content manager and settings, so that scripts and the user agent set
// here do not reach other views. Handlers may be empty; each is tested before it is called, and a
// missing decide handler means that navigation is cancelled.
class WebKitLiveWebView final : public LiveWebView {
public:
    WebKitLiveWebView(WebKitWebContext* context, GtkFixed* container, Handlers handlers)
        : m_container(container)
        , m_handlers(std::move(handlers))
        , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
    {
        m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
        // Connected before the handler is registered, so that no message can arrive unheard.
        m_connections.emplace_back(m_content.get(), "script-message-received::zembrioPicker",
            G_CALLBACK(&WebKitLiveWebView::scriptMessage), this);
        // Registered in the app's own script world, so the page's scripts do not see the handler;
        // setUserScript and evaluate name the same world and can post to it.
        webkit_user_content_manager_register_script_message_handler_in_world(
            m_content.get(), pickerHandler, worldName);
        m_settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
        // Keeps a page from taking over the whole screen through the fullscreen API.
        webkit_settings_set_enable_fullscreen(m_settings.get(), FALSE);
        applyWidgetPageRendering(m_settings.get());
        // The context and the content manager can be given only while the view is constructed, so
        // both must exist by now.
        m_view = GObjectPtr<WebKitWebView>::adopt(
            WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                m_content.get(), "settings", m_settings.get(), nullptr)));
        m_connections.emplace_back(
            m_view.get(), "decide-policy", G_CALLBACK(&WebKitLiveWebView::decidePolicy), this);
        m_connections.emplace_back(
            m_view.get(), "create", G_CALLBACK(&WebKitLiveWebView::createWindow), this);
        m_connections.emplace_back(
            m_view.get(), "load-changed", G_CALLBACK(&WebKitLiveWebView::loadChanged), this);
        m_connections.emplace_back(
            m_view.get(), "web-process-terminated", G_CALLBACK(&WebKitLiveWebView::processTerminated), this);
        // Connected before the view is added and shown below, either of which may realize it.
        m_connections.emplace_back(m_view.get(), "realize", G_CALLBACK(&WebKitLiveWebView::realized), this);
        m_connections.emplace_back(
            m_view.get(), "context-menu", G_CALLBACK(&WebKitLiveWebView::contextMenu), this);
        gtk_fixed_put(m_container, widget(), 0, 0);
        gtk_widget_show(widget());
    }

    ~WebKitLiveWebView() override
    {
        // The order matters. Cancelling makes pending script and snapshot callbacks return before
        // they use this object, although they run later from the main loop. Dropping the signal
        // handlers next keeps the destruction of the widget from calling into a view that is half
        // gone.
        g_cancellable_cancel(m_cancellable.get());
        m_connections.clear();
        gtk_widget_destroy(widget());
    }

    void load(const std::string& url) override { webkit_web_view_load_uri(m_view.get(), url.c_str()); }
    void reload() override { webkit_web_view_reload(m_view.get()); }
    std::string url() const override
    {
        // Null until something has been loaded; callers get an empty string then.
        const char* uri = webkit_web_view_get_uri(m_view.get());
        return uri ? uri : "";
    }

    void setFrame(const ScreenRect& frame, double) override
    {
        // GTK 3 cannot round a web view's corners; only its cover is drawn rounded.
        gtk_fixed_move(m_container, widget(), pixels(frame.x), pixels(frame.y));
        gtk_widget_set_size_request(
            widget(), std::max(1, pixels(frame.width)), std::max(1, pixels(frame.height)));
    }

    double zoom() const override { return webkit_web_view_get_zoom_level(m_view.get()); }
    void setZoom(double zoom) override { webkit_web_view_set_zoom_level(m_view.get(), zoom); }
    std::optional<std::string> userAgent() const override { return m_userAgent; }
    void setUserAgent(const std::optional<std::string>& agent) override
    {
        if (agent == m_userAgent)
            return;
        m_userAgent = agent;
        // Null brings back WebKit's default user agent.
        webkit_settings_set_user_agent(m_settings.get(), agent ? agent->c_str() : nullptr);
    }

    void setAcceptsClicks(bool accepts) override
    {
        // Stored first: before the view is realized the next call does nothing, and the "realize"
        // handler applies the stored value.
        m_acceptsClicks = accepts;
        setClickThrough(widget(), !accepts);
    }
    void setHidden(bool hidden) override { gtk_widget_set_visible(widget(), !hidden); }
    void setOpacity(double opacity) override { gtk_widget_set_opacity(widget(), opacity); }

    void setUserScript(const std::string& source) override
    {
        // Replaces the earlier script rather than adding to it. The new one runs from the next
        // document on, in the top frame only; a page already loaded is not changed.
        webkit_user_content_manager_remove_all_scripts(m_content.get());
        WebKitUserScript* script
            = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, worldName, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content.get(), script);
        // The content manager holds its own reference.
        webkit_user_script_unref(script);
    }

    // Runs the script in the app's world and reports through the completion once it has finished.
    // If the view is destroyed first, the completion is never called, so callers must not wait for
    // it to release anything.
    void evaluate(const std::string& script, std::function<void(Status)> completion) override
    {
        // The C callback carries one pointer, so the completion moves to the heap; evaluated takes
        // it back and frees it on each of its paths.
        auto* state = new std::function<void(Status)>(std::move(completion));
        webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), -1, worldName, nullptr,
            m_cancellable.get(), &WebKitLiveWebView::evaluated, state);
    }

    void pauseMedia() override
    {
        // Nobody waits for the outcome, so there is neither a callback nor a cancellable, and
        // errors are dropped.
        webkit_web_view_evaluate_javascript(
            m_view.get(), pauseMediaScript, -1, worldName, nullptr, nullptr, nullptr, nullptr);
    }

    bool holdsFocus() const override
    {
        GtkWidget* top = gtk_widget_get_toplevel(const_cast<GtkWidget*>(widget()));
        // The widget can be its window's focus widget while another window has the keyboard, so
        // the window must be active too.
        return gtk_widget_has_focus(const_cast<GtkWidget*>(widget())) && GTK_IS_WINDOW(top)
            && gtk_window_is_active(GTK_WINDOW(top));
    }
    bool isPlayingAudio() const override { return webkit_web_view_is_playing_audio(m_view.get()); }
    void takeFocus() override { gtk_widget_grab_focus(widget()); }

    void makeCover(Frosted frosted, CoverCompletion completion) override
    {
        // Owned by the pending call until snapshotTaken takes it back. The raw view pointer in it
        // is valid only if the request was not cancelled.
        auto* state = new CoverRequest { this, frosted, std::move(completion) };
        webkit_web_view_get_snapshot(m_view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
            WEBKIT_SNAPSHOT_OPTIONS_NONE, m_cancellable.get(), &WebKitLiveWebView::snapshotTaken, state);
    }

private:
    struct CoverRequest {
        WebKitLiveWebView* view;
        Frosted frosted;
        CoverCompletion completion;
    };

    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }

    static void evaluated(GObject* view, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<std::function<void(Status)>> completion(
            static_cast<std::function<void(Status)>*>(data));
        GUniqueOutPtr<GError> error;
        auto value = GObjectPtr<JSCValue>::adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
        // Cancelled only by the view's destructor, so whatever the completion refers to may be
        // gone too.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;
        if (*completion)
            (*completion)(error ? Status(failure(std::string(error->message))) : Status());
    }

    static void snapshotTaken(GObject* source, GAsyncResult* result, gpointer data)
    {
        std::unique_ptr<CoverRequest> request(static_cast<CoverRequest*>(data));
        GUniqueOutPtr<GError> error;
        GUniquePtr<cairo_surface_t> surface(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return; // the view is gone
        std::unique_ptr<LiveWebCover> cover;
        // Both drawCover and frostedPicture use calls meant for image surfaces. A failed snapshot
        // or another surface type leaves the cover null, and the completion still runs with it.
        if (surface && cairo_surface_get_type(surface.get()) == CAIRO_SURFACE_TYPE_IMAGE) {
            auto picture = std::make_unique<CoverPicture>();
            if (request->frosted == Frosted::Yes) {
                // Must come before the surface is moved into the sharp picture below. An unfrosted
                // cover skips the blur, which showLoading does later if needed.
                picture->frosted = frostedPicture(surface.get());
                picture->frostedShown = true;
                picture->hint = true;
            }
            picture->sharp = std::move(surface);
            // The view still exists here, because its destructor cancels the request and that case
            // has returned above.
            cover = std::make_unique<WebKitLiveWebCover>(request->view->m_container, std::move(picture));
        }
        if (request->completion)
            request->completion(std::move(cover));
    }

    static gboolean decidePolicy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        auto& view = *static_cast<WebKitLiveWebView*>(data);
        // What the engine cannot show it would download: a live page saves nothing on the computer.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            if (webkit_response_policy_decision_is_mime_type_supported(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision)))
                webkit_policy_decision_use(decision);
            else
                webkit_policy_decision_ignore(decision);
            // TRUE tells WebKit that the decision is made; otherwise its default handling would
            // follow.
            return TRUE;
        }
        // The cast holds because responses have returned above, and the two remaining types,
        // navigation and new window, are both navigation decisions.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto newWindow
            = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NewWindow::Yes : NewWindow::No;
        // A new window is never made here: at most its address goes to the browser.
        if (view.decide(action, newWindow) == NavigationDecision::Allow && newWindow == NewWindow::No)
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Windows that a script opens come here without a new-window decision.
    static GtkWidget* createWindow(WebKitWebView*, WebKitNavigationAction* action, gpointer data)
    {
        // Called for its effect of opening the address externally when the handler says so. The
        // result does not matter, as returning null makes no window in any case.
        static_cast<WebKitLiveWebView*>(data)->decide(action, NewWindow::Yes);
        return nullptr;
    }

    // Decides the action and hands it to the system when the decision says so.
    NavigationDecision decide(WebKitNavigationAction* action, NewWindow newWindow)
    {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string url = uri ? uri : "";
        NavigationAction asked;
        asked.url = url;
        // Null when the address has no valid scheme, and the asked scheme then stays empty. The
        // string belongs to GLib and is not freed.
        if (const char* scheme = g_uri_peek_scheme(url.c_str()))
            asked.scheme = scheme;
        asked.isMainFrame = true;
        // True also when a script navigates in response to a click, not only for a plain link.
        asked.linkActivated = webkit_navigation_action_is_user_gesture(action);
        NavigationDecision decision
            = m_handlers.decide ? m_handlers.decide(asked, newWindow) : NavigationDecision::Cancel;
        // The address is handed over here, yet the caller still sees a decision other than Allow
        // and makes the engine ignore the navigation.
        if (decision == NavigationDecision::OpenExternally && m_handlers.openExternally)
            m_handlers.openExternally(url);
        return decision;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        auto& view = *static_cast<WebKitLiveWebView*>(data);
        if (event == WEBKIT_LOAD_FINISHED && view.m_handlers.finishedNavigation) {
            // Copied because the handler may destroy the view, and with it the stored function
            // while that is running. Nothing of the view is used after the call; the other copies
            // of handlers below serve the same end.
            auto handler = view.m_handlers.finishedNavigation;
            handler();
        }
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto& view = *static_cast<WebKitLiveWebView*>(data);
        if (view.m_handlers.processEnded) {
            auto handler = view.m_handlers.processEnded;
            handler();
        }
    }

    // The app's menu in place of the engine's, when it has one, at the pointer (or, from the keyboard, where
    // the pointer is).
    static gboolean contextMenu(
        WebKitWebView* webView, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*, gpointer data)
    {
        auto& view = *static_cast<WebKitLiveWebView*>(data);
        // FALSE lets the engine show its own menu; the same happens below when the handler returns
        // false.
        if (!view.m_handlers.contextMenu)
            return FALSE;
        double x = 0;
        double y = 0;
        // There may be no event, or one without coordinates, such as a key press; the pointer's
        // position on the screen is used then.
        if (!event || !gdk_event_get_root_coords(event, &x, &y)) {
            GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(webView));
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int pointerX = 0;
            int pointerY = 0;
            gdk_device_get_position(pointer, nullptr, &pointerX, &pointerY);
            x = pointerX;
            y = pointerY;
        }
        auto handler = view.m_handlers.contextMenu;
        return handler(ScreenPoint { x, y }) ? TRUE : FALSE;
    }

    static void realized(GtkWidget* widget, gpointer data)
    {
        // Applies what setAcceptsClicks stored before there was a window, and again whenever the
        // view is realized anew.
        setClickThrough(widget, !static_cast<WebKitLiveWebView*>(data)->m_acceptsClicks);
    }

    static void scriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
    {
        auto& view = *static_cast<WebKitLiveWebView*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // The value is borrowed from the result, but the JSON text is ours to free. Values without
        // a JSON form give null and are dropped below.
        GUniquePtr<char> json(value ? jsc_value_to_json(value, 0) : nullptr);
        if (!json || std::strlen(json.get()) > pickerMessageLimit)
            return;
        std::optional<Json> parsed = parseJson(json.get());
        if (!parsed || nestsTooDeep(*parsed) || !view.m_handlers.pickerMessage)
            return;
        auto handler = view.m_handlers.pickerMessage;
        handler(*parsed);
    }

    GtkFixed* m_container;
    Handlers m_handlers;
    // One for all script and snapshot requests that need the view, so a single cancel in the
    // destructor reaches them all.
    GObjectPtr<GCancellable> m_cancellable;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<WebKitSettings> m_settings;
    GObjectPtr<WebKitWebView> m_view;
    std::optional<std::string> m_userAgent;
    // Matches a fresh widget, which takes input everywhere until a shape is set.
    bool m_acceptsClicks { true };
    std::vector<SignalConnection> m_connections;
};

// One box-blur pass of the radius along rows (or, with the strides swapped, columns), the edges extended.
void boxBlur(std::vector<double>& channel, int width, int height, int radius, bool alongRows)
{
    int lines = alongRows ? height : width;
    int length = alongRows ? width : height;
    // Results collect here because the running sum still needs the old values; writing straight
    // back would feed blurred pixels into later sums.
    std::vector<double> line(length);
    double span = 2.0 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> double& {
            // Past the ends the first or last pixel repeats, so edges do not darken and a radius
            // larger than the line still works.
            i = std::clamp(i, 0, length - 1);
            return alongRows ? channel[std::size_t(l) * width + i] : channel[std::size_t(i) * width + l];
        };
        double sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i);
        for (int i = 0; i < length; ++i) {
            line[i] = sum / span;
            sum += at(i + radius + 1) - at(i - radius);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[i];
    }
}

} // namespace

WebKitLivePageContext::WebKitLivePageContext(const Folders& folders)
{
    auto data = folders.data / storeIdentifier;
    auto cache = folders.cache / storeIdentifier;
    // Base folders on disk make the store persistent, so cookies and other site data outlast a run
    // of the app.
    auto dataManager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    m_context = GObjectPtr<WebKitWebContext>::adopt(
        webkit_web_context_new_with_website_data_manager(dataManager.get()));
}

WebKitLiveWebViews::WebKitLiveWebViews(WebKitLivePageContext& context, GtkFixed* container)
    : m_context(context)
    , m_container(container)
{
}

std::unique_ptr<LiveWebView> WebKitLiveWebViews::make(LiveWebView::Handlers handlers)
{
    // Views from one factory share the context and with it cookies and cache, while scripts and
    // settings stay separate.
    return std::make_unique<WebKitLiveWebView>(m_context.context(), m_container, std::move(handlers));
}

// Copies the picture into a fresh surface, splits it into four channels, blurs each, then
// strengthens the colours a little and darkens them. The source is left as it was. Returns null
// for a null, empty or non-image source.
GUniquePtr<cairo_surface_t> frostedPicture(cairo_surface_t* source, double sigma)
{
    if (!source || cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    int width = cairo_image_surface_get_width(source);
    int height = cairo_image_surface_get_height(source);
    if (width <= 0 || height <= 0)
        return nullptr;
    double scaleX = 1;
    double scaleY = 1;
    cairo_surface_get_device_scale(source, &scaleX, &scaleY);
    // A fixed format, whatever the source has, lets the loops below treat each pixel as one 32-bit
    // word.
    GUniquePtr<cairo_surface_t> result(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    {
        GUniquePtr<cairo_t> copy(cairo_create(result.get()));
        cairo_set_operator(copy.get(), CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(copy.get(), source, 0, 0);
        cairo_paint(copy.get());
    }
    // Cairo must finish its drawing before the bytes are read directly, and must be told of the
    // changes afterwards by cairo_surface_mark_dirty.
    cairo_surface_flush(result.get());
    unsigned char* bytes = cairo_image_surface_get_data(result.get());
    int stride = cairo_image_surface_get_stride(result.get());
    // Three passes of this width each way come close to a Gaussian blur of the sigma (in pixels).
    double pixelSigma = sigma * std::max(scaleX, 1.0);
    // Solves for the box width whose three passes together have the wanted variance. A pixel sigma
    // of 10 gives (sqrt(401) - 1) / 2, about 9.5, so radius 10 and a box 21 pixels wide. The lower
    // bound of 1 means that even sigma 0 blurs slightly.
    int radius = std::max(
        1, static_cast<int>(std::lround((std::sqrt(12 * pixelSigma * pixelSigma / 3 + 1) - 1) / 2)));
    // Doubles avoid rounding to bytes after each of the six passes. They take 32 bytes a pixel,
    // about 25.6 MB for a picture of 1000 by 800.
    std::vector<std::vector<double>> channels(4, std::vector<double>(std::size_t(width) * height));
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride, which may be larger than four bytes times the width.
        auto* row = reinterpret_cast<std::uint32_t*>(bytes + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            // The word 0x80402010 splits into blue 16, green 32, red 64 and alpha 128.
            for (int c = 0; c < 4; ++c)
                channels[c][std::size_t(y) * width + x] = (row[x] >> (8 * c)) & 0xff;
        }
    }
    for (auto& channel : channels) {
        for (int pass = 0; pass < 3; ++pass) {
            // A box blur separates into rows and columns, which is far cheaper than summing a
            // square around each pixel.
            boxBlur(channel, width, height, radius, true);
            boxBlur(channel, width, height, radius, false);
        }
    }
    // Premultiplied: blue, green, red, alpha from the low byte up.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bytes + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::size_t i = std::size_t(y) * width + x;
            double alpha = channels[3][i];
            double blue = channels[0][i];
            double green = channels[1][i];
            double red = channels[2][i];
            double luma = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
            // Moves a channel 10 percent further from the luma, then takes off 6 percent of the
            // alpha. For opaque red 200, green 100 and blue 100 the luma is 121.26, so red becomes
            // 192.6 and green 82.6. The upper bound is alpha, as a premultiplied colour may not
            // exceed it.
            auto adjust = [&](double value) {
                double saturated = luma + 1.1 * (value - luma);
                return std::clamp(saturated - 0.06 * alpha, 0.0, alpha);
            };
            // Limits the value to eight bits, since anything larger would spill into the
            // neighbouring channel when the four are combined.
            auto byte = [](double value) {
                return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 255.0)));
            };
            row[x]
                = byte(adjust(blue)) | byte(adjust(green)) << 8 | byte(adjust(red)) << 16 | byte(alpha) << 24;
        }
    }
    cairo_surface_mark_dirty(result.get());
    cairo_surface_set_device_scale(result.get(), scaleX, scaleY);
    return result;
}

} // namespace zembrio
