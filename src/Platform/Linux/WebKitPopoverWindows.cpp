// A popover window holding one widget page, and its grab.
#include "Platform/Linux/WebKitPopoverWindows.h"

#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"

#include <algorithm>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace zembrio {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 320.5 gives 321 and -0.5 gives -1.
int pixels(double points)
{
    return static_cast<int>(std::lround(points));
}

// Three flags steer the window. m_shown runs from show() to hide(), m_grabbed is true only while
// both grabs are held, and m_closed is never cleared. Showing leads to the map event, which takes
// the grab; a press outside, Escape or a broken grab ends in dismiss().
class WebKitPopoverWindow final : public PopoverWindow {
public:
    // How often, and how far apart, a grab another program holds is tried again.
    static constexpr int grabAttempts = 20;
    // The first try comes at mapping and 19 retries may follow, so a grab is given up after about
    // 19 x 0.05 = 0.95 seconds. The popover then stays shown without one.
    static constexpr double grabRetrySeconds = 0.05;

    WebKitPopoverWindow(WebKitPageContext& context, MainQueue& queue, Handlers handlers)
        : m_queue(queue)
        , m_processEnded(std::move(handlers.processEnded))
    {
        // GTK owns the first reference to a toplevel window, so one is added here; it keeps
        // m_window valid until the destructor has destroyed the widget.
        m_holder = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_POPUP));
        m_window = GTK_WINDOW(m_holder.get());
        gtk_window_set_title(m_window, WebKitPopoverWindows::title);
        gtk_window_set_type_hint(m_window, GDK_WINDOW_TYPE_HINT_POPUP_MENU);
        gtk_window_set_skip_taskbar_hint(m_window, TRUE);
        gtk_window_set_skip_pager_hint(m_window, TRUE);
        gtk_window_set_resizable(m_window, FALSE);
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
        // The visual must be set before the window is realized below, as a realized window keeps
        // the one it has. A screen without an RGBA visual leaves the default.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(m_window))))
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        gtk_widget_add_events(GTK_WIDGET(m_window), GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
        m_connections.emplace_back(m_window, "draw", G_CALLBACK(&WebKitPopoverWindow::drawBackground), this);
        // Answering TRUE keeps GTK from destroying the window on a delete request.
        m_connections.emplace_back(m_window, "delete-event", G_CALLBACK(gtk_true), nullptr);
        m_connections.emplace_back(m_window, "map-event", G_CALLBACK(&WebKitPopoverWindow::mapped), this);
        m_connections.emplace_back(
            m_window, "button-press-event", G_CALLBACK(&WebKitPopoverWindow::buttonPressed), this);
        m_connections.emplace_back(
            m_window, "key-press-event", G_CALLBACK(&WebKitPopoverWindow::keyPressed), this);
        m_connections.emplace_back(
            m_window, "grab-broken-event", G_CALLBACK(&WebKitPopoverWindow::grabBroken), this);

        // The values must follow the order in which WebKitPageHost::Handlers declares its fields.
        // With null settings the page makes a settings object of its own.
        m_page = std::make_unique<WebKitPageHost>(context, nullptr,
            WebKitPageHost::Handlers { std::move(handlers.receive), std::move(handlers.answer),
                std::move(handlers.decide), std::move(handlers.openExternally),
                std::move(handlers.responsivenessChanged) });
        m_connections.emplace_back(m_page->webView(), "web-process-terminated",
            G_CALLBACK(&WebKitPopoverWindow::processTerminated), this);
        // The view fills the popover. (In a GtkLayout, which would clip a larger view, WebKit draws nothing.)
        gtk_container_add(GTK_CONTAINER(m_window), m_page->widget());
        gtk_widget_show(m_page->widget());
        applyFrame();
        // Realizing now creates the X window, so windowID() has an answer before the first show().
        gtk_widget_realize(GTK_WIDGET(m_window));
    }

    ~WebKitPopoverWindow() override
    {
        // The order matters: no retry may find the object any more, the grabs are released while
        // the window still exists, and the signals, one of them on the page's view, are
        // disconnected before the page goes.
        m_weakFactory.revokeAll();
        ungrab();
        m_connections.clear();
        m_page.reset();
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }

    WebPage& page() override { return *m_page; }

    std::uint64_t windowID() const override
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        return window ? gdk_x11_window_get_xid(window) : 0;
    }

    ScreenRect frame() const override { return m_frame; }

    // The frame is kept in unrounded points, so frame() returns exactly what was set; rounding
    // happens only in applyFrame().
    void setFrame(const ScreenRect& frame) override
    {
        if (frame == m_frame)
            return;
        m_frame = frame;
        applyFrame();
    }

    // A popover stays above everything while shown, takes the pointer everywhere and draws no backdrops.
    void setLevel(DesktopWindowLevel) override { }
    void setInputRegion(const std::vector<ScreenRect>&) override { }
    void setDrawnSize(double, double) override { }
    void setBackdrops(const std::vector<BackdropPanel>&) override { }
    // The change is made at once, whether or not an animation is asked for.
    void setOpacity(double opacity, Animated) override
    {
        gtk_widget_set_opacity(GTK_WIDGET(m_window), opacity);
    }

    // Final, unlike hide(): show() does nothing afterwards, and the end of the web process is no
    // longer reported. It does not emit "dismissed".
    void close() override
    {
        m_closed = true;
        hide();
    }

    void show() override
    {
        if (m_closed || m_shown)
            return;
        // Set before the window is mapped, because grab() gives up on a popover that is not shown.
        m_shown = true;
        m_grabAttemptsLeft = grabAttempts;
        gtk_widget_show(GTK_WIDGET(m_window));
        gtk_widget_grab_focus(m_page->widget());
    }

    void hide() override
    {
        if (!m_shown)
            return;
        m_shown = false;
        // Released before hiding: a grab that breaks because its window vanishes then finds
        // m_grabbed false and is not taken for a dismissal.
        ungrab();
        gtk_widget_hide(GTK_WIDGET(m_window));
    }

    bool isShown() const override { return m_shown; }

private:
    void applyFrame()
    {
        // GTK takes no size below one pixel, so an empty frame still gives a 1 x 1 window. The
        // size request is needed too, since a window that is not resizable follows its request.
        int width = std::max(1, pixels(m_frame.width));
        int height = std::max(1, pixels(m_frame.height));
        gtk_widget_set_size_request(GTK_WIDGET(m_window), width, height);
        gtk_window_resize(m_window, width, height);
        gtk_window_move(m_window, pixels(m_frame.x), pixels(m_frame.y));
    }

    // Paints what shows through the page's transparent view. The colours set here are fallbacks
    // that stay when the theme does not define the names.
    static gboolean drawBackground(GtkWidget* widget, cairo_t* cairo, gpointer)
    {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        GdkRGBA background { 0.96, 0.96, 0.96, 1 };
        GdkRGBA border { 0.6, 0.6, 0.6, 1 };
        gtk_style_context_lookup_color(style, "theme_bg_color", &background);
        gtk_style_context_lookup_color(style, "borders", &border);
        int width = gtk_widget_get_allocated_width(widget);
        int height = gtk_widget_get_allocated_height(widget);
        cairo_save(cairo);
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        gdk_cairo_set_source_rgba(cairo, &background);
        cairo_paint(cairo);
        cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        gdk_cairo_set_source_rgba(cairo, &border);
        cairo_set_line_width(cairo, 1);
        // Half-pixel offsets put the one-pixel line exactly on the edge pixels: at width 320 it
        // runs from 0.5 to 319.5 and fills columns 0 and 319.
        cairo_rectangle(cairo, 0.5, 0.5, width - 1, height - 1);
        cairo_stroke(cairo);
        cairo_restore(cairo);
        return FALSE; // the page draws next
    }

    // The grab waits for this event because a window that is not yet viewable cannot hold one.
    static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<WebKitPopoverWindow*>(data)->grab();
        return FALSE;
    }

    // Menus do the same: the seat's grab brings the clicks outside the app, GTK's the clicks on the app's
    // other windows.
    void grab()
    {
        if (!m_shown || m_grabbed)
            return;
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window)));
        if (!window || !seat)
            return;
        // All capabilities include the keyboard, which a popup window is not given by the window
        // manager; that is how Escape arrives. TRUE lets events on the app's own windows be
        // reported to those windows as usual.
        GdkGrabStatus status
            = gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
        if (status == GDK_GRAB_SUCCESS) {
            m_grabbed = true;
            m_grabRetry.cancel();
            gtk_grab_add(GTK_WIDGET(m_window));
            return;
        }
        // Another program, or the status area's own click, may still hold the pointer a moment.
        if (--m_grabAttemptsLeft <= 0)
            return;
        // The call holds a weak handle, which yields null once the destructor has revoked it.
        m_grabRetry = m_queue.schedule(grabRetrySeconds, [self = m_weakFactory.handle()] {
            if (auto* popover = self.get())
                popover->grab();
        });
    }

    void ungrab()
    {
        // Cancelled even when nothing is grabbed, so hiding between two tries ends the retries.
        m_grabRetry.cancel();
        if (!m_grabbed)
            return;
        m_grabbed = false;
        gtk_grab_remove(GTK_WIDGET(m_window));
        if (GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window))))
            gdk_seat_ungrab(seat);
    }

    // The way out when the user or a lost grab ends the popover; only here is "dismissed" emitted.
    // Hiding comes first, so listeners already find isShown() false.
    void dismiss()
    {
        if (!m_shown)
            return;
        hide();
        dismissed.emit();
    }

    static gboolean buttonPressed(GtkWidget* widget, GdkEventButton* event, gpointer data)
    {
        auto* self = static_cast<WebKitPopoverWindow*>(data);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (!window)
            return FALSE;
        // Under the grab the event may belong to another window, so root coordinates are compared.
        // With the origin at x 100 and a width of 320, 100 to 419 is inside and 420 is outside.
        int x = 0, y = 0;
        gdk_window_get_origin(window, &x, &y);
        bool inside = event->x_root >= x && event->y_root >= y
            && event->x_root < x + gtk_widget_get_allocated_width(widget)
            && event->y_root < y + gtk_widget_get_allocated_height(widget);
        if (inside)
            return FALSE;
        self->dismiss();
        return TRUE;
    }

    static gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer data)
    {
        if (event->keyval != GDK_KEY_Escape)
            return FALSE;
        static_cast<WebKitPopoverWindow*>(data)->dismiss();
        return TRUE;
    }

    static gboolean grabBroken(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<WebKitPopoverWindow*>(data);
        if (self->m_grabbed) {
            // Cleared before dismiss(), so that ungrab() does not remove the GTK grab a second
            // time. A further broken-grab event is ignored.
            self->m_grabbed = false;
            gtk_grab_remove(GTK_WIDGET(self->m_window));
            self->dismiss();
        }
        return FALSE;
    }

    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* self = static_cast<WebKitPopoverWindow*>(data);
        if (!self->m_closed && self->m_processEnded) {
            // A copy is called because the handler may destroy this popover, and the member with
            // it.
            auto handler = self->m_processEnded;
            handler();
        }
    }

    MainQueue& m_queue;
    std::function<void()> m_processEnded;
    // Holds the reference; m_window is the same widget under its window type.
    GObjectPtr<GtkWidget> m_holder;
    GtkWindow* m_window { nullptr };
    std::unique_ptr<WebKitPageHost> m_page;
    std::vector<SignalConnection> m_connections;
    ScreenRect m_frame { 0, 0, 320, 200 };
    ScheduledCall m_grabRetry;
    int m_grabAttemptsLeft { 0 };
    bool m_shown { false };
    bool m_grabbed { false };
    bool m_closed { false };
    WeakHandleFactory<WebKitPopoverWindow> m_weakFactory { *this };
};

} // namespace

// Both are kept as references and handed on to each popover, so they must outlive this object and
// the popovers it makes.
WebKitPopoverWindows::WebKitPopoverWindows(WebKitPageContext& context, MainQueue& queue)
    : m_context(context)
    , m_queue(queue)
{
}

// The popover starts hidden, with its page ready to load, and belongs to the caller.
std::unique_ptr<PopoverWindow> WebKitPopoverWindows::makePopover(DesktopWindow::Handlers handlers)
{
    return std::make_unique<WebKitPopoverWindow>(m_context, m_queue, std::move(handlers));
}

} // namespace zembrio
