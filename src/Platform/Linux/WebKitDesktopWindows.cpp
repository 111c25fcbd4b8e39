// A GTK window over one screen's widget frame holding the screen's widget page.
#include "Platform/Linux/WebKitDesktopWindows.h"

#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Platform/Linux/WebKitLiveWebViews.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <limits>

namespace zembrio {

namespace {

int pixels(double points)
{
    return static_cast<int>(std::lround(points));
}

class WebKitDesktopWindow final : public DesktopWindow {
public:
    WebKitDesktopWindow(WebKitPageContext& context, WebKitLivePageContext* liveContext,
        const ScreenRect& frame, DesktopWindowLevel level, Handlers handlers)
        : m_frame(frame)
        , m_level(level)
        , m_processEnded(std::move(handlers.processEnded))
        , m_responsivenessChanged(std::move(handlers.responsivenessChanged))
    {
        // GTK owns a new top-level window; the holder adds a reference of its own until the window is gone.
        m_holder = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        m_window = GTK_WINDOW(m_holder.get());
        if (level == DesktopWindowLevel::Floating) {
            gtk_window_set_title(m_window, "Zembrio Floating Widgets");
            prepareFloatingWindow(m_window);
        } else if (level == DesktopWindowLevel::LockScreen) {
            gtk_window_set_title(m_window, "Zembrio Lock Screen");
            prepareFloatingWindow(m_window);
        } else {
            gtk_window_set_title(m_window, "Zembrio Desktop");
            prepareDesktopWindow(m_window);
        }
        m_connections.emplace_back(m_window, "draw", G_CALLBACK(&WebKitDesktopWindow::drawBackground), this);
        m_connections.emplace_back(m_window, "delete-event", G_CALLBACK(gtk_true), nullptr);

        m_page = std::make_unique<WebKitPageHost>(context, nullptr,
            WebKitPageHost::Handlers { std::move(handlers.receive), std::move(handlers.answer),
                std::move(handlers.decide), std::move(handlers.openExternally),
                [this](PageResponsiveness responsiveness) {
                    if (!m_closed && m_responsivenessChanged)
                        m_responsivenessChanged(responsiveness);
                } });
        m_connections.emplace_back(m_page->webView(), "web-process-terminated",
            G_CALLBACK(&WebKitDesktopWindow::processTerminated), this);
        // The view sits at the window's top-left corner, as large as the part of the page that is drawn.
        m_fixed = gtk_fixed_new();
        gtk_fixed_put(GTK_FIXED(m_fixed), m_page->widget(), 0, 0);
        gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
        // Live web pages go over the widget page, in the same container.
        if (liveContext)
            m_liveViews = std::make_unique<WebKitLiveWebViews>(*liveContext, GTK_FIXED(m_fixed));

        applyFrame();
        // The input shape is set once the X window exists, and again on every realization.
        m_connections.emplace_back(m_window, "realize", G_CALLBACK(&WebKitDesktopWindow::realized), this);
        gtk_widget_realize(GTK_WIDGET(m_window));
        gtk_widget_show_all(GTK_WIDGET(m_window));
    }

    ~WebKitDesktopWindow() override
    {
        m_connections.clear();
        m_page.reset();
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }

    WebPage& page() override { return *m_page; }
    LiveWebViews* liveWebViews() override { return m_liveViews.get(); }

    std::uint64_t windowID() const override
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        return window ? gdk_x11_window_get_xid(window) : 0;
    }

    ScreenRect frame() const override { return m_frame; }

    void setFrame(const ScreenRect& frame) override
    {
        if (frame == m_frame)
            return;
        m_frame = frame;
        applyFrame();
    }

    void setLevel(DesktopWindowLevel level) override
    {
        // Both desktop levels stay below normal windows; among the desktop windows (the file manager's icons)
        // the interactive one is raised above and the other lowered below. A floating or lock-screen window
        // keeps its level.
        auto above = [](DesktopWindowLevel level) {
            return level == DesktopWindowLevel::Floating || level == DesktopWindowLevel::LockScreen;
        };
        if (above(m_level) || above(level))
            return;
        m_level = level;
        applyLevel();
    }

    void setInputRegion(const std::vector<ScreenRect>& region) override
    {
        m_region = region;
        applyInputShape();
    }

    void setDrawnSize(double width, double height) override
    {
        m_drawnSize = { width, height };
        applyDrawnSize();
    }

    void setBackdrops(const std::vector<BackdropPanel>& panels) override
    {
        if (panels == m_backdrops)
            return;
        m_backdrops = panels;
        // The whole window is drawn again, cleared first, so nothing of panels gone or moved stays behind.
        gtk_widget_queue_draw(GTK_WIDGET(m_window));
    }

    void setOpacity(double opacity, Animated) override
    {
        gtk_widget_set_opacity(GTK_WIDGET(m_window), opacity);
    }

    void close() override
    {
        m_closed = true;
        gtk_widget_hide(GTK_WIDGET(m_window));
    }

private:
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* self = static_cast<WebKitDesktopWindow*>(data);
        if (!self->m_closed && self->m_processEnded) {
            auto handler = self->m_processEnded;
            handler();
        }
    }

    // Runs before the window's own handler draws the page over what this leaves.
    static gboolean drawBackground(GtkWidget* widget, cairo_t* cairo, gpointer data)
    {
        auto* self = static_cast<WebKitDesktopWindow*>(data);
        clearDesktopWindow(widget, cairo, nullptr);
        for (const BackdropPanel& panel : self->m_backdrops)
            drawBackdrop(cairo, panel);
        return FALSE;
    }

    static void roundedRectangle(
        cairo_t* cairo, double x, double y, double width, double height, double radius)
    {
        radius = std::clamp(radius, 0.0, std::min(width, height) / 2);
        cairo_new_sub_path(cairo);
        cairo_arc(cairo, x + width - radius, y + radius, radius, -G_PI / 2, 0);
        cairo_arc(cairo, x + width - radius, y + height - radius, radius, 0, G_PI / 2);
        cairo_arc(cairo, x + radius, y + height - radius, radius, G_PI / 2, G_PI);
        cairo_arc(cairo, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
        cairo_close_path(cairo);
    }

    static void drawBackdrop(cairo_t* cairo, const BackdropPanel& panel)
    {
        const ScreenRect& frame = panel.frame;
        auto fill = [&](const RGBColor& color) {
            if (!(color.alpha > 0))
                return;
            cairo_set_source_rgba(cairo, color.red, color.green, color.blue, color.alpha);
            roundedRectangle(cairo, frame.x, frame.y, frame.width, frame.height, panel.radius);
            cairo_fill(cairo);
        };
        cairo_save(cairo);
        cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        fill(panel.base);
        fill(panel.tint);
        // A 1-pixel line on the pixels just inside the edge.
        if (panel.border.alpha > 0 && frame.width > 1 && frame.height > 1) {
            cairo_set_source_rgba(
                cairo, panel.border.red, panel.border.green, panel.border.blue, panel.border.alpha);
            cairo_set_line_width(cairo, 1);
            roundedRectangle(cairo, frame.x + 0.5, frame.y + 0.5, frame.width - 1, frame.height - 1,
                std::max(0.0, panel.radius - 0.5));
            cairo_stroke(cairo);
        }
        cairo_restore(cairo);
    }

    static void realized(GtkWidget*, gpointer data)
    {
        auto* self = static_cast<WebKitDesktopWindow*>(data);
        // A floating panel offers the window manager nothing to do with it: its move modifier (Super, the key
        // held to use a click-through widget) would otherwise drag the whole panel.
        if (self->m_level == DesktopWindowLevel::Floating
            || self->m_level == DesktopWindowLevel::LockScreen) {
            if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(self->m_window)))
                gdk_window_set_functions(window, GdkWMFunction(0));
        }
        self->applyInputShape();
        self->applyLevel();
    }

    void applyFrame()
    {
        int width = std::max(1, pixels(m_frame.width));
        int height = std::max(1, pixels(m_frame.height));
        gtk_widget_set_size_request(GTK_WIDGET(m_window), width, height);
        gtk_window_resize(m_window, width, height);
        gtk_window_move(m_window, pixels(m_frame.x), pixels(m_frame.y));
        applyDrawnSize();
    }

    void applyDrawnSize()
    {
        auto within = [](double drawn, double whole) {
            double limit = std::max(1.0, whole);
            return pixels(std::isnan(drawn) ? limit : std::clamp(std::ceil(drawn), 1.0, limit));
        };
        int width = within(m_drawnSize.first, m_frame.width);
        int height = within(m_drawnSize.second, m_frame.height);
        gtk_widget_set_size_request(m_page->widget(), width, height);
    }

    void applyLevel()
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (!window)
            return;
        switch (m_level) {
        case DesktopWindowLevel::Desktop:
            gdk_window_lower(window);
            break;
        case DesktopWindowLevel::Interactive:
            gdk_window_raise(window);
            break;
        case DesktopWindowLevel::Floating:
            break; // kept above by the window manager
        case DesktopWindowLevel::LockScreen:
            gdk_window_raise(window);
            break;
        }
    }

    void applyInputShape()
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (!window)
            return;
        GUniquePtr<cairo_region_t> shape(cairo_region_create());
        for (const ScreenRect& rect : m_region) {
            cairo_rectangle_int_t cell { static_cast<int>(std::floor(rect.x)),
                static_cast<int>(std::floor(rect.y)),
                static_cast<int>(std::ceil(rect.maxX()) - std::floor(rect.x)),
                static_cast<int>(std::ceil(rect.maxY()) - std::floor(rect.y)) };
            cairo_region_union_rectangle(shape.get(), &cell);
        }
        // Set on the X window itself: GTK's own widget shape is only applied when the window is realized.
        gdk_window_input_shape_combine_region(window, shape.get(), 0, 0);
        gdk_display_flush(gdk_window_get_display(window));
    }

    ScreenRect m_frame;
    DesktopWindowLevel m_level;
    std::function<void()> m_processEnded;
    PageResponsivenessHandler m_responsivenessChanged;
    GObjectPtr<GtkWidget> m_holder;
    GtkWindow* m_window { nullptr };
    GtkWidget* m_fixed { nullptr }; // owned by the window
    // Until its owner says otherwise, the whole window.
    std::pair<double, double> m_drawnSize { std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::infinity() };
    std::unique_ptr<WebKitPageHost> m_page;
    std::unique_ptr<WebKitLiveWebViews> m_liveViews;
    std::vector<SignalConnection> m_connections;
    std::vector<ScreenRect> m_region;
    std::vector<BackdropPanel> m_backdrops;
    bool m_closed { false };
};

} // namespace

WebKitDesktopWindows::WebKitDesktopWindows(WebKitPageContext& context, WebKitLivePageContext* liveContext)
    : m_context(context)
    , m_liveContext(liveContext)
{
}

std::unique_ptr<DesktopWindow> WebKitDesktopWindows::makeWindow(
    const ScreenRect& frame, DesktopWindowLevel level, DesktopWindow::Handlers handlers)
{
    return std::make_unique<WebKitDesktopWindow>(m_context, m_liveContext, frame, level, std::move(handlers));
}

} // namespace zembrio
