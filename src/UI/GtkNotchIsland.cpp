// The notch island's GTK window: its drawing, its animations on the frame clock, its controls and edit
// handles, its add menu and the page view in its shelf.
#include "UI/GtkNotchIsland.h"

#include "Desktop/NotchGeometry.h"
#include "Desktop/NotchSpring.h"
#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitPageHost.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <optional>
#include <utility>

namespace zembrio {

namespace {

// The window keeps this one size: the island moves and grows inside it by drawing alone, so its
// animations don't resize a window.
constexpr double windowWidth = NotchGeometry::windowWidth;
constexpr double windowHeight = NotchGeometry::windowHeight;
// Cover images larger than this are nobody's; what is drawn is at most a few dozen points wide.
constexpr std::size_t artworkByteLimit = 8 * 1024 * 1024;
// The limit for the longer side of a decoded cover: a 1000 by 500 image is loaded at 256 by 128, a
// smaller one at its own size.
constexpr int artworkPixelLimit = 256;

// Rounds to the nearest whole pixel, halves away from zero: 10.5 gives 11 and -10.5 gives -11.
int pixels(double points)
{
    return static_cast<int>(std::lround(points));
}

// The frame clock counts microseconds on the same time scale as g_get_monotonic_time(), which is
// why now() can fall back on that one.
double seconds(GdkFrameClock* clock)
{
    return static_cast<double>(gdk_frame_clock_get_frame_time(clock)) / 1e6;
}

// A value eased from where it is to a target over a fixed time.
class Fade {
public:
    double value() const { return m_value; }
    double target() const { return m_target; }
    // Asking again for the target already set changes nothing, so repeated calls don't restart a
    // running fade. A new target starts from the value of the moment, so a fade turned round half
    // way doesn't jump.
    void to(double target, double duration, double now)
    {
        if (target == m_target)
            return;
        m_from = m_value;
        m_target = target;
        m_start = now;
        m_duration = duration;
    }
    void finish() { m_value = m_target; }
    // Whether it is still on its way.
    bool step(double now)
    {
        if (m_value == m_target)
            return false;
        // A duration of zero or less lands on the target at the next step. The clamp also covers a
        // time earlier than the start.
        double progress = m_duration > 0 ? std::clamp((now - m_start) / m_duration, 0.0, 1.0) : 1;
        // Smoothstep, slow at both ends: progress 0.25 gives 0.0625 * 2.5 = 0.15625, and progress
        // 0.5 gives 0.5.
        double eased = progress * progress * (3 - 2 * progress);
        m_value = m_from + (m_target - m_from) * eased;
        // Set exactly, because the comparison below decides whether the frame clock goes on; a
        // rounding error would keep it running.
        if (progress >= 1)
            m_value = m_target;
        return m_value != m_target;
    }

private:
    double m_value { 0 };
    double m_from { 0 };
    double m_target { 0 };
    double m_start { 0 };
    double m_duration { 0 };
};

void roundedRectangle(cairo_t* cairo, const ScreenRect& rect, double radius)
{
    // Held to half the shorter side so the corner arcs can't overlap: a bar 3 wide and 2 high
    // asked for 1.5 gets 1.
    radius = std::clamp(radius, 0.0, std::min(rect.width, rect.height) / 2);
    // Without a new sub-path, cairo_arc would first draw a line from the last current point to the
    // start of this arc.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, rect.maxX() - radius, rect.y + radius, radius, -G_PI / 2, 0);
    cairo_arc(cairo, rect.maxX() - radius, rect.maxY() - radius, radius, 0, G_PI / 2);
    cairo_arc(cairo, rect.x + radius, rect.maxY() - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cairo, rect.x + radius, rect.y + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cairo);
}

// The island outline of a rectangle of the window's space (top-left origin) as a cairo path: the outline is
// reasoned in the island's own space, whose y runs upwards.
void islandPath(cairo_t* cairo, const ScreenRect& rect, double radius, NotchGeometry::Closed closed)
{
    // Turns the top-left origin into a bottom-left one: the lower edge becomes y. A rectangle at y
    // 0 with height 40 gets y = windowHeight - 40, and each point that comes back is flipped the
    // same way.
    ScreenRect upright { rect.x, windowHeight - rect.maxY(), rect.width, rect.height };
    auto flip = [](ScreenPoint point) { return ScreenPoint { point.x, windowHeight - point.y }; };
    // The end point of the last element, kept because the cubic form of a quadratic curve depends
    // on where the curve starts.
    ScreenPoint current;
    cairo_new_path(cairo);
    for (const NotchPathElement& element : NotchGeometry::islandPath(upright, radius, closed)) {
        ScreenPoint to = flip(element.to);
        switch (element.kind) {
        case NotchPathElement::Kind::Move:
            cairo_move_to(cairo, to.x, to.y);
            break;
        case NotchPathElement::Kind::Line:
            cairo_line_to(cairo, to.x, to.y);
            break;
        case NotchPathElement::Kind::Quad: {
            // A quadratic curve as the cubic one that traces it.
            ScreenPoint control = flip(element.control);
            // Each cubic control point lies two thirds of the way from its end to the quadratic's
            // control point: from x 0 to 30 with the control at 15, they land at 10 and 20.
            cairo_curve_to(cairo, current.x + (control.x - current.x) * 2 / 3,
                current.y + (control.y - current.y) * 2 / 3, to.x + (control.x - to.x) * 2 / 3,
                to.y + (control.y - to.y) * 2 / 3, to.x, to.y);
            break;
        }
        case NotchPathElement::Kind::Close:
            cairo_close_path(cairo);
            break;
        }
        current = to;
    }
}

// Returns null for empty, oversized or undecodable bytes; setActivity() then leaves the cover's
// alpha at 0 and shows only the bars.
GObjectPtr<GdkPixbuf> decodeArtwork(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > artworkByteLimit)
        return {};
    auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
    // The loader emits this once it knows the image's size, which is the moment to ask for a
    // smaller pixbuf.
    g_signal_connect(loader.get(), "size-prepared",
        G_CALLBACK(+[](GdkPixbufLoader* loader, int width, int height, gpointer) {
            if (width <= 0 || height <= 0)
                return;
            // The cap of 1 keeps small covers from being enlarged. The floor of one pixel below is
            // for very thin ones: 5000 by 4 scales by 0.0512, and the height of 0.2 would round to
            // 0.
            double scale = std::min(1.0, double(artworkPixelLimit) / std::max(width, height));
            gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::lround(width * scale))),
                std::max(1, int(std::lround(height * scale))));
        }),
        nullptr);
    GUniqueOutPtr<GError> error;
    bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error.out());
    // The loader has to be closed even after a failed write, and a truncated image may fail only
    // here. The error slot is passed on only while it's still empty, as a GError mustn't be set
    // over another.
    bool closed = gdk_pixbuf_loader_close(loader.get(), written ? error.out() : nullptr);
    if (!written || !closed)
        return {};
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    // The pixbuf belongs to the loader, which is released on return, so the result takes a
    // reference of its own.
    return GObjectPtr<GdkPixbuf>::retain(pixbuf);
}

class GtkNotchIsland;

// The widget page's view in the island's shelf.
class ShelfPageView final : public DesktopWindow {
public:
    ShelfPageView(GtkNotchIsland&, WebKitPageContext&, Handlers);
    ~ShelfPageView() override;

    WebPage& page() override { return *m_page; }
    std::uint64_t windowID() const override;
    ScreenRect frame() const override { return m_frame; }
    void setFrame(const ScreenRect&) override;
    // Level, input region, drawn size and backdrops have no effect here: the page is a widget
    // inside the island's window, not a top-level window of its own.
    void setLevel(DesktopWindowLevel) override { }
    void setInputRegion(const std::vector<ScreenRect>&) override { }
    void setDrawnSize(double, double) override { }
    void setBackdrops(const std::vector<BackdropPanel>&) override { }
    // The island fades its shelf, the page with it.
    void setOpacity(double, Animated) override { }
    void close() override
    {
        // Read by processTerminated(), so a web process that ends after the close isn't reported.
        m_closed = true;
        gtk_widget_hide(m_page->widget());
    }

    GtkWidget* widget() const { return m_page->widget(); }

private:
    static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data)
    {
        auto* self = static_cast<ShelfPageView*>(data);
        if (!self->m_closed && self->m_processEnded) {
            // Called through a copy, so a handler that destroys this view doesn't destroy the
            // function it is running in. Nothing of the view is touched afterwards.
            auto handler = self->m_processEnded;
            handler();
        }
    }

    // The island has to outlive the view, whose destructor calls back into it.
    GtkNotchIsland& m_island;
    std::function<void()> m_processEnded;
    std::unique_ptr<WebKitPageHost> m_page;
    std::vector<SignalConnection> m_connections;
    ScreenRect m_frame;
    bool m_closed { false };
};

// The setters store what is wanted and point springs and fades at it. changed() then either jumps
// to the end state, while hidden, or starts the frame clock's tick, which steps the animations,
// queues the drawing and removes itself once all is at rest. The drawing has two layers with the
// page between them: the window paints the island, and m_chrome paints the controls and edit
// handles.
class GtkNotchIsland final : public NotchIsland {
public:
    explicit GtkNotchIsland(WebKitPageContext& context)
        : m_context(context)
    {
        // An override-redirect window: the window manager neither frames, moves, stacks nor focuses it.
        m_holder = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_POPUP));
        m_window = GTK_WINDOW(m_holder.get());
        gtk_window_set_title(m_window, "Zembrio Notch");
        gtk_window_set_type_hint(m_window, GDK_WINDOW_TYPE_HINT_DOCK);
        gtk_window_set_skip_taskbar_hint(m_window, TRUE);
        gtk_window_set_skip_pager_hint(m_window, TRUE);
        gtk_window_set_accept_focus(m_window, FALSE);
        gtk_window_set_focus_on_map(m_window, FALSE);
        gtk_window_set_keep_above(m_window, TRUE);
        gtk_window_stick(m_window);
        gtk_window_set_resizable(m_window, FALSE);
        // Being app-paintable and having an RGBA visual together let the window be transparent
        // around the island. The visual has to be set before the window is realized below.
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(m_window))))
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        gtk_widget_set_size_request(GTK_WIDGET(m_window), pixels(windowWidth), pixels(windowHeight));
        m_connections.emplace_back(m_window, "draw", G_CALLBACK(&GtkNotchIsland::drawIslandHandler), this);
        // Connected before the realize call at the end of the constructor, so the first realize
        // already sets the shapes.
        m_connections.emplace_back(m_window, "realize", G_CALLBACK(&GtkNotchIsland::realized), this);

        m_fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
        // The controls and handles lie over the page, in a window of their own that takes the pointer only
        // over them.
        m_chrome = gtk_drawing_area_new();
        gtk_widget_set_size_request(m_chrome, pixels(windowWidth), pixels(windowHeight));
        // A drawing area gets no pointer events unless they are asked for.
        gtk_widget_add_events(m_chrome,
            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON_MOTION_MASK
                | GDK_POINTER_MOTION_MASK);
        gtk_fixed_put(GTK_FIXED(m_fixed), m_chrome, 0, 0);
        m_connections.emplace_back(m_chrome, "draw", G_CALLBACK(&GtkNotchIsland::drawChromeHandler), this);
        m_connections.emplace_back(m_chrome, "realize", G_CALLBACK(&GtkNotchIsland::chromeRealized), this);
        m_connections.emplace_back(
            m_chrome, "button-press-event", G_CALLBACK(&GtkNotchIsland::pressed), this);
        m_connections.emplace_back(
            m_chrome, "button-release-event", G_CALLBACK(&GtkNotchIsland::released), this);
        m_connections.emplace_back(
            m_chrome, "motion-notify-event", G_CALLBACK(&GtkNotchIsland::dragged), this);
        // Marks only the contents visible; the window itself waits for show().
        gtk_widget_show_all(m_fixed);
        // Realized ahead of show(), so that windowID() has an id to give while the island is still
        // hidden.
        gtk_widget_realize(GTK_WIDGET(m_window));
    }

    ~GtkNotchIsland() override
    {
        // The tick callback holds a raw pointer to this object and has to go before the object
        // does.
        stopTicking();
        if (m_menu)
            gtk_menu_popdown(GTK_MENU(m_menu.get()));
        m_menuConnections.clear();
        m_menu = {};
        // Disconnected before the window is destroyed, so the teardown can't call handlers on an
        // object that is going away.
        m_connections.clear();
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }

    // NotchIsland

    void place(const ScreenRect& frame, double notchWidth, double notchHeight, bool) override
    {
        m_frame = frame;
        m_notch = { notchWidth, notchHeight };
        // Only the position changes from call to call; where the island lies inside the window
        // comes from setShape().
        gtk_window_move(m_window, pixels(frame.x), pixels(frame.y));
        gtk_window_resize(m_window, pixels(windowWidth), pixels(windowHeight));
        gtk_widget_queue_draw(GTK_WIDGET(m_window));
    }
    ScreenRect frame() const override { return m_frame; }
    void show() override
    {
        if (m_shown)
            return;
        m_shown = true;
        gtk_widget_show(GTK_WIDGET(m_window));
        applyInputShape();
        // The window manager doesn't stack an override-redirect window, so it is raised by hand.
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window)))
            gdk_window_raise(window);
    }
    void hide() override
    {
        if (!m_shown)
            return;
        // From here on changed() finishes the animations at once instead of running them unseen.
        m_shown = false;
        gtk_widget_hide(GTK_WIDGET(m_window));
    }
    bool isShown() const override { return m_shown; }

    void setShape(const ScreenRect& rect, double radius, Animated animated) override
    {
        // The order has to match m_shape, which shapeRect() and drawIsland() read by index.
        std::array<double, 5> targets { rect.x, rect.y, rect.width, rect.height, radius };
        // One NaN or infinity drops the whole call before a spring is touched, so the shape can't
        // be left half changed.
        for (double value : targets) {
            if (!std::isfinite(value))
                return;
        }
        // A first shape has nothing to move from, and a hidden island has no motion to show, so
        // both take the new values at once.
        bool jump = animated == Animated::No || !m_hasShape || !m_shown;
        m_hasShape = true;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (jump)
                m_shape[i].reset(targets[i]);
            else
                m_shape[i].setTarget(targets[i]);
        }
        changed();
    }

    void setActivity(std::shared_ptr<const std::string> artwork, bool playing, const ScreenRect& resting,
        bool open) override
    {
        // Compares the pointers, not the bytes: the same shared buffer is decoded once, while a
        // new buffer is decoded again even if its content is equal. A null one clears the cover.
        if (artwork != m_artworkBytes) {
            m_artworkBytes = artwork;
            m_artwork = artwork ? decodeArtwork(*artwork) : GObjectPtr<GdkPixbuf>();
        }
        m_playing = playing;
        m_resting = resting;
        bool active = playing && !open;
        double now = this->now();
        // The cover shows only if its image could be decoded; the bars show with or without one.
        // Both are hidden while the island is open.
        m_artworkAlpha.to(active && m_artwork ? 1 : 0, 0.25, now);
        m_equalizerAlpha.to(active ? 1 : 0, 0.25, now);
        // Set only when playing begins, so further updates don't throw the bars back to the start
        // of their bounce.
        if (active && !m_equalizerStart)
            m_equalizerStart = now;
        else if (!active)
            m_equalizerStart.reset();
        changed();
    }

    void setShelfVisible(bool visible) override
    {
        double now = this->now();
        // Appearing takes about twice as long as vanishing: 0.3 against 0.15 seconds for the rim
        // and glow, 0.25 against 0.12 for the shelf.
        m_rim.to(visible ? 1 : 0, visible ? 0.3 : 0.15, now);
        m_glow.to(visible ? 0.09 : 0, visible ? 0.3 : 0.15, now);
        m_shelf.to(visible ? 1 : 0, visible ? 0.25 : 0.12, now);
        changed();
    }

    void setShelfFrame(const ScreenRect& frame) override
    {
        if (frame == m_shelfFrame)
            return;
        m_shelfFrame = frame;
        placePage();
    }

    void setControls(const ScreenRect& frame, bool visible, NotchControlsState state) override
    {
        // When nothing differs, the fade's target is the same too and to() does nothing, so
        // leaving out changed() below loses no animation.
        bool moved = !(frame == m_controlsFrame) || state != m_controls || visible != m_controlsShown;
        m_controlsFrame = frame;
        m_controls = state;
        m_controlsShown = visible;
        m_controlsAlpha.to(visible ? 1 : 0, 0.2, now());
        if (moved) {
            // The pointer area follows the flag at once, not the fade: controls that are still
            // fading out no longer take presses.
            applyChromeShape();
            changed();
        }
    }

    void setEditHandles(const std::vector<NotchEditHandle>& handles) override
    {
        if (handles == m_handles)
            return;
        m_handles = handles;
        applyChromeShape();
        // Handles have no fade of their own and are painted with the shelf's alpha, so one redraw
        // is enough and no tick is started.
        gtk_widget_queue_draw(m_chrome);
    }

    void setInputRegion(const std::vector<ScreenRect>& region) override
    {
        // Kept as well as applied, because show() and realized() apply it again.
        m_region = region;
        applyInputShape();
    }

    std::unique_ptr<DesktopWindow> makePageView(DesktopWindow::Handlers handlers) override
    {
        return std::make_unique<ShelfPageView>(*this, m_context, std::move(handlers));
    }

    void showAddMenu(const std::vector<NotchMenuItem>& items) override
    {
        if (m_menu)
            gtk_menu_popdown(GTK_MENU(m_menu.get()));
        // The old menu's handlers are disconnected before the menu is released in the next step.
        m_menuConnections.clear();
        m_menu = GObjectPtr<GtkWidget>::adopt(gtk_menu_new());
        GtkWidget* menu = m_menu.get();
        gtk_menu_attach_to_widget(GTK_MENU(menu), m_chrome, nullptr);
        m_itemIDs.clear();
        for (const NotchMenuItem& item : items) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.title.c_str());
            m_itemIDs.push_back(item.copyID);
            // Stored counting from 1: the first item gets 1 and the third gets 3. Missing object
            // data reads as 0, which itemChosen() can then tell from a real index.
            g_object_set_data(G_OBJECT(entry), "zembrio-index", GSIZE_TO_POINTER(m_itemIDs.size()));
            m_menuConnections.emplace_back(entry, "activate", G_CALLBACK(&GtkNotchIsland::itemChosen), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        }
        m_menuConnections.emplace_back(
            menu, "deactivate", G_CALLBACK(&GtkNotchIsland::menuDeactivated), this);
        gtk_widget_show_all(menu);
        ScreenRect add = addButton();
        // Four points taller than the button. The menu's top-left corner is set against the
        // bottom-left one of this rectangle, so it opens 4 points below the 24 point button.
        GdkRectangle at { pixels(add.x), pixels(add.y), pixels(add.width), pixels(add.height + 4) };
        GdkWindow* window = gtk_widget_get_window(m_chrome);
        // A menu that can't be opened is still reported as closed, so a listener isn't left
        // waiting for the signal.
        if (!window) {
            menuClosed.emit();
            return;
        }
        // With no trigger event given, GTK takes the event being handled at the moment.
        gtk_menu_popup_at_rect(
            GTK_MENU(menu), window, &at, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        // Without a grab GTK closes the menu at once, without a word.
        if (!gtk_widget_get_visible(menu))
            menuClosed.emit();
    }

    // The page view

    void adoptPage(ShelfPageView* view)
    {
        m_page = view;
        gtk_fixed_put(GTK_FIXED(m_fixed), view->widget(), 0, 0);
        gtk_widget_show(view->widget());
        placePage();
        // Takes on the shelf's fade as it stands, so a page added while the shelf is hidden
        // doesn't show at full opacity.
        gtk_widget_set_opacity(view->widget(), m_shelf.value());
        // The controls and handles stay above the page.
        if (GdkWindow* chrome = gtk_widget_get_window(m_chrome))
            gdk_window_raise(chrome);
    }
    void forgetPage(ShelfPageView* view)
    {
        // Only the page now in place is taken out; a call for another view changes nothing.
        if (m_page != view)
            return;
        m_page = nullptr;
        gtk_container_remove(GTK_CONTAINER(m_fixed), view->widget());
    }
    void placePage()
    {
        if (!m_page)
            return;
        // The page's frame is relative to the shelf: with the shelf at x 20 and the page at x 8,
        // the widget goes to 28. The sum is rounded once, not each part.
        ScreenRect frame = m_page->frame();
        gtk_fixed_move(GTK_FIXED(m_fixed), m_page->widget(), pixels(m_shelfFrame.x + frame.x),
            pixels(m_shelfFrame.y + frame.y));
        // A frame without width or height still gives the page one pixel each way.
        gtk_widget_set_size_request(
            m_page->widget(), std::max(1, pixels(frame.width)), std::max(1, pixels(frame.height)));
        if (GdkWindow* chrome = gtk_widget_get_window(m_chrome))
            gdk_window_raise(chrome);
    }
    std::uint64_t windowID() const
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        // The id is that of the X11 window; 0 stands for a window that isn't realized.
        return window ? gdk_x11_window_get_xid(window) : 0;
    }

private:
    // The start is in root coordinates, so the offset stays right even when the handle moves under
    // the pointer during the drag.
    struct Drag {
        std::string id;
        NotchEditReport::Kind kind;
        double startX;
        double startY;
    };

    double now() const
    {
        // This is the same time tick() gets, so a fade started here and stepped there agree on the
        // start. A window that isn't realized has no frame clock, and the monotonic clock stands
        // in.
        if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(m_window)))
            return seconds(clock);
        return static_cast<double>(g_get_monotonic_time()) / 1e6;
    }

    ScreenRect shapeRect() const
    {
        // Should a spring swing below zero on its way, the size is cut at zero, so the drawing
        // gets no negative width or height.
        return { m_shape[0].value(), m_shape[1].value(), std::max(0.0, m_shape[2].value()),
            std::max(0.0, m_shape[3].value()) };
    }

    // Something to show changed: drawn at once, and the frame clock runs while anything moves.
    void changed()
    {
        // While hidden, springs and fades go straight to their targets, so the next show() begins
        // with the finished picture and no tick runs for nothing.
        if (!m_shown) {
            for (NotchSpring& spring : m_shape)
                spring.reset(spring.target());
            for (Fade* fade : fades())
                fade->finish();
            applyShelfOpacity();
            return;
        }
        gtk_widget_queue_draw(GTK_WIDGET(m_window));
        applyBoundingShape();
        startTicking();
    }

    // Both tick() and changed() go through this list; a fade left out of it would neither move nor
    // finish.
    std::array<Fade*, 6> fades()
    {
        return { &m_rim, &m_glow, &m_shelf, &m_controlsAlpha, &m_artworkAlpha, &m_equalizerAlpha };
    }

    void startTicking()
    {
        if (m_tickID)
            return;
        // Forgotten so that the first tick moves the springs by 0 seconds rather than by the whole
        // time since the clock last ran.
        m_lastTick.reset();
        // Makes the first tick count as following a moving one, so it draws the whole window even
        // if nothing turns out to move.
        m_moving = true;
        m_tickID = gtk_widget_add_tick_callback(GTK_WIDGET(m_window), &GtkNotchIsland::tick, this, nullptr);
    }
    void stopTicking()
    {
        if (m_tickID)
            gtk_widget_remove_tick_callback(GTK_WIDGET(m_window), m_tickID);
        m_tickID = 0;
    }

    static gboolean tick(GtkWidget*, GdkFrameClock* clock, gpointer data)
    {
        auto* self = static_cast<GtkNotchIsland*>(data);
        double now = seconds(clock);
        double step = self->m_lastTick ? now - *self->m_lastTick : 0;
        self->m_lastTick = now;
        bool moving = false;
        for (NotchSpring& spring : self->m_shape) {
            // Springs advance by the time since the last frame, while the fades below work from
            // the absolute time and their own start.
            spring.step(step);
            moving = moving || !spring.settled();
        }
        // The call to step() stands first in the expression, so the fade is stepped even when
        // something else is already moving.
        for (Fade* fade : self->fades())
            moving = fade->step(now) || moving;
        self->applyShelfOpacity();
        self->applyBoundingShape();
        // Playing keeps the clock running even when all else rests, and once it stops the clock
        // goes on until the bars have faded out.
        bool bouncing = self->m_equalizerStart.has_value() || self->m_equalizerAlpha.value() > 0;
        // The frame on which everything came to rest is drawn whole too.
        bool wasMoving = std::exchange(self->m_moving, moving);
        if (moving || wasMoving) {
            gtk_widget_queue_draw(GTK_WIDGET(self->m_window));
        } else if (bouncing) {
            // Only the bars move: only they are drawn again.
            ScreenRect upright { self->m_resting.x, windowHeight - self->m_resting.maxY(),
                self->m_resting.width, self->m_resting.height };
            ScreenRect bars = NotchGeometry::toWindow(NotchGeometry::equalizerFrame(upright)).grownBy(2);
            // The corner is rounded down, so the size is rounded up and given one pixel more: x
            // 10.9 with width 20.3 ends at 31.2, while 10 + 21 would stop at 31.
            gtk_widget_queue_draw_area(GTK_WIDGET(self->m_window), static_cast<int>(std::floor(bars.x)),
                static_cast<int>(std::floor(bars.y)), static_cast<int>(std::ceil(bars.width)) + 1,
                static_cast<int>(std::ceil(bars.height)) + 1);
        }
        if (!moving && !bouncing) {
            // The return value removes the callback, so its id is cleared here; a stale one would
            // keep startTicking() from starting it again.
            self->m_tickID = 0;
            return G_SOURCE_REMOVE;
        }
        return G_SOURCE_CONTINUE;
    }

    void applyShelfOpacity()
    {
        if (m_page)
            gtk_widget_set_opacity(m_page->widget(), m_shelf.value());
        // The chrome goes along with it: the handles are painted with the shelf's alpha and the
        // controls with their own fade.
        gtk_widget_queue_draw(m_chrome);
    }

    static void realized(GtkWidget*, gpointer data)
    {
        // The shapes belong to the GDK window, which is a new one after each realize, so they are
        // set again here.
        auto* self = static_cast<GtkNotchIsland*>(data);
        self->applyInputShape();
        self->applyBoundingShape();
    }
    static void chromeRealized(GtkWidget*, gpointer data)
    {
        static_cast<GtkNotchIsland*>(data)->applyChromeShape();
    }

    static GUniquePtr<cairo_region_t> region(const std::vector<ScreenRect>& rects)
    {
        // Without rectangles this stays an empty region, not null. GDK reads an empty input shape
        // as "takes no pointer at all", and null as "no shape", which would make the whole window
        // take it.
        GUniquePtr<cairo_region_t> shape(cairo_region_create());
        for (const ScreenRect& rect : rects) {
            if (rect.isEmpty())
                continue;
            // Widened to whole pixels so no part of the rectangle is lost: from x 10.4 to 20.2
            // becomes 10 to 21, a width of 11.
            cairo_rectangle_int_t cell { static_cast<int>(std::floor(rect.x)),
                static_cast<int>(std::floor(rect.y)),
                static_cast<int>(std::ceil(rect.maxX()) - std::floor(rect.x)),
                static_cast<int>(std::ceil(rect.maxY()) - std::floor(rect.y)) };
            cairo_region_union_rectangle(shape.get(), &cell);
        }
        return shape;
    }

    void applyInputShape()
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (!window)
            return;
        gdk_window_input_shape_combine_region(window, region(m_region).get(), 0, 0);
        // Sends the new shape to the display server now instead of leaving it in the request
        // buffer.
        gdk_display_flush(gdk_window_get_display(window));
    }

    // Without a compositor the window's transparent parts would show black: the window is then cut to the
    // island itself.
    void applyBoundingShape()
    {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (!window || gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(m_window))))
            return;
        ScreenRect island = shapeRect();
        // Eight points are added at the left and right only: x 100 with width 200 becomes 92 with
        // 216. Top and height stay as they are.
        ScreenRect flared { island.x - 8, island.y, island.width + 16, island.height };
        gdk_window_shape_combine_region(window, region({ flared }).get(), 0, 0);
    }

    void applyChromeShape()
    {
        GdkWindow* window = gtk_widget_get_window(m_chrome);
        if (!window)
            return;
        std::vector<ScreenRect> rects;
        if (m_controlsShown)
            rects.push_back(m_controlsFrame);
        for (const NotchEditHandle& handle : m_handles)
            rects.push_back(handleFrame(handle));
        // With neither controls nor handles the region is empty, and the pointer goes through to
        // the page below.
        gdk_window_input_shape_combine_region(window, region(rects).get(), 0, 0);
    }

    ScreenRect handleFrame(const NotchEditHandle& handle) const
    {
        // Handle frames are relative to the shelf, as the page's frame is, and are moved into the
        // window's space here.
        return { m_shelfFrame.x + handle.frame.x, m_shelfFrame.y + handle.frame.y, handle.frame.width,
            handle.frame.height };
    }
    // Measured from the left of the controls' frame, the pin takes 0 to 28, the plus 28 to 56 and
    // the edit button 64 to 120, with a gap of 8 before it. Drawing and pressed() share these
    // rectangles, so a picture and its pointer area stay together.
    ScreenRect pinButton() const { return { m_controlsFrame.x, m_controlsFrame.y, 28, 24 }; }
    ScreenRect addButton() const { return { m_controlsFrame.x + 28, m_controlsFrame.y, 28, 24 }; }
    ScreenRect editButton() const { return { m_controlsFrame.x + 64, m_controlsFrame.y + 1, 56, 22 }; }
    // A 24 point square around a drawn circle of radius 9, so the button can be hit 3 points
    // beyond its visible edge at the sides.
    static ScreenRect removeButton(const ScreenRect& handle)
    {
        return { handle.x + 6, handle.y + 6, 24, 24 };
    }

    // Drawing

    static gboolean drawIslandHandler(GtkWidget*, cairo_t* cairo, gpointer data)
    {
        static_cast<GtkNotchIsland*>(data)->drawIsland(cairo);
        return FALSE; // the page and the controls draw next
    }

    void drawIsland(cairo_t* cairo)
    {
        cairo_save(cairo);
        // SOURCE replaces what is there, so painting with zero alpha clears the window to
        // transparent; with OVER it would change nothing.
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cairo, 0, 0, 0, 0);
        cairo_paint(cairo);
        cairo_set_operator(cairo, CAIRO_OPERATOR_OVER);
        ScreenRect rect = shapeRect();
        double radius = std::max(0.0, m_shape[4].value());
        // Below half a point of height the island counts as gone, with its glow and rim; the
        // activity further down doesn't depend on this.
        if (rect.height >= 0.5 && rect.width > 0) {
            // The glow: a soft white light 18 points below the island, 34 points wide.
            if (m_glow.value() > 0) {
                cairo_save(cairo);
                cairo_translate(cairo, 0, 18);
                constexpr int layers = 8;
                // Strokes laid over each other, widest first, each with an eighth of the alpha, so
                // the light builds up towards the outline. A stroke lies half on each side of its
                // path, hence the doubled width: the first is 68 wide and reaches 34 out, the last
                // is 8.5 wide and reaches 4.25.
                for (int i = layers; i >= 1; --i) {
                    islandPath(cairo, rect, radius, NotchGeometry::Closed::Yes);
                    cairo_set_source_rgba(cairo, 1, 1, 1, m_glow.value() / layers);
                    cairo_set_line_width(cairo, 34.0 * i / layers * 2);
                    cairo_set_line_join(cairo, CAIRO_LINE_JOIN_ROUND);
                    cairo_stroke_preserve(cairo);
                    cairo_fill(cairo);
                }
                cairo_restore(cairo);
            }
            // Filled after the glow, so the black covers the light that fell inside the outline.
            islandPath(cairo, rect, radius, NotchGeometry::Closed::Yes);
            cairo_set_source_rgb(cairo, 0, 0, 0);
            cairo_fill(cairo);
            // The rim: faint at the top, brightest along the bottom.
            if (m_rim.value() > 0) {
                // Spans the whole window's height, not the island's, so the lower edge gets
                // brighter the further down the island reaches.
                GUniquePtr<cairo_pattern_t> gradient(cairo_pattern_create_linear(0, 0, 0, windowHeight));
                double alpha = m_rim.value();
                cairo_pattern_add_color_stop_rgba(gradient.get(), 0, 1, 1, 1, 0.05 * alpha);
                cairo_pattern_add_color_stop_rgba(gradient.get(), 0.55, 1, 1, 1, 0.07 * alpha);
                cairo_pattern_add_color_stop_rgba(gradient.get(), 1, 1, 1, 1, 0.42 * alpha);
                // Left open, so the stroke doesn't draw a closing edge.
                islandPath(cairo, rect, radius, NotchGeometry::Closed::No);
                cairo_set_source(cairo, gradient.get());
                cairo_set_line_width(cairo, 1.5);
                cairo_stroke(cairo);
            }
        }
        drawActivity(cairo);
        cairo_restore(cairo);
    }

    void drawActivity(cairo_t* cairo)
    {
        // The cover and bars are placed from the resting rectangle, not the animated shape, so
        // they stay still while the island grows. It is flipped for NotchGeometry, and toWindow()
        // brings the results back.
        ScreenRect upright { m_resting.x, windowHeight - m_resting.maxY(), m_resting.width,
            m_resting.height };
        if (m_artworkAlpha.value() > 0 && m_artwork) {
            ScreenRect frame = NotchGeometry::toWindow(NotchGeometry::artworkFrame(upright));
            GdkPixbuf* pixbuf = m_artwork.get();
            double width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
            if (frame.width > 0 && width > 0 && height > 0) {
                cairo_save(cairo);
                roundedRectangle(cairo, frame, 6);
                cairo_clip(cairo);
                // The larger ratio makes the cover fill the frame, and the clip cuts what hangs
                // over: 256 by 128 in a 20 by 20 frame is scaled by 20 / 128 to 40 by 20 and moved
                // 10 to the left. The move comes before the scaling, so it is in points.
                double scale = std::max(frame.width / width, frame.height / height);
                cairo_translate(cairo, frame.x + (frame.width - width * scale) / 2,
                    frame.y + (frame.height - height * scale) / 2);
                cairo_scale(cairo, scale, scale);
                gdk_cairo_set_source_pixbuf(cairo, pixbuf, 0, 0);
                cairo_paint_with_alpha(cairo, m_artworkAlpha.value());
                cairo_restore(cairo);
            }
        }
        if (m_equalizerAlpha.value() > 0) {
            ScreenRect equalizer = NotchGeometry::toWindow(NotchGeometry::equalizerFrame(upright));
            // Once playing has stopped there is no start time, and the bars stand at a quarter of
            // their height while they fade out.
            double elapsed = m_equalizerStart ? now() - *m_equalizerStart : 0;
            for (int i = 0; i < 4; ++i) {
                ScreenRect bar = NotchGeometry::barFrame(i, equalizer.height);
                // From a quarter of its height to all of it and back, eased, each bar at its own pace.
                double period = NotchGeometry::barPeriod(i);
                // Runs from 0 to 2 over two periods, and the second half counts back down. With a
                // period of 0.4, 0.6 seconds in gives phase 1.5, progress 0.5 and a height of
                // 0.625 of the bar.
                double phase = std::fmod(elapsed, 2 * period) / period;
                double progress = phase < 1 ? phase : 2 - phase;
                double eased = progress * progress * (3 - 2 * progress);
                double height = bar.height * (0.25 + 0.75 * eased);
                // Set against the bottom edge, so a bar grows upwards.
                ScreenRect drawn { equalizer.x + bar.x, equalizer.maxY() - height, bar.width, height };
                roundedRectangle(cairo, drawn, 1.5);
                cairo_set_source_rgba(cairo, 0.55, 0.85, 1, m_equalizerAlpha.value());
                cairo_fill(cairo);
            }
        }
    }

    static gboolean drawChromeHandler(GtkWidget*, cairo_t* cairo, gpointer data)
    {
        static_cast<GtkNotchIsland*>(data)->drawChrome(cairo);
        return TRUE;
    }

    void drawChrome(cairo_t* cairo)
    {
        double alpha = m_controlsAlpha.value();
        if (alpha > 0 && !m_controlsFrame.isEmpty()) {
            double tint = m_controls.pinned ? 1 : 0.8;
            drawPin(cairo, pinButton(), m_controls.pinned, alpha * tint);
            // When nothing can be added the plus is dimmed from 0.8 to 0.28 but stays in place;
            // pressed() then takes the press without emitting anything.
            drawPlus(cairo, addButton(), alpha * (m_controls.canAdd ? 0.8 : 0.35 * 0.8));
            ScreenRect edit = editButton();
            roundedRectangle(cairo, edit, 11);
            cairo_set_source_rgba(cairo, 1, 1, 1, 0.14 * alpha);
            cairo_fill(cairo);
            drawLabel(cairo, edit, m_controls.editing ? "Done" : "Edit", alpha);
        }
        double shelf = m_shelf.value();
        for (const NotchEditHandle& handle : m_handles) {
            ScreenRect frame = handleFrame(handle);
            if (frame.isEmpty())
                continue;
            // Drawn in by half of the 1.5 line width, so the stroke's outer edge falls on the
            // handle's frame and not outside it.
            roundedRectangle(
                cairo, { frame.x + 0.75, frame.y + 0.75, frame.width - 1.5, frame.height - 1.5 }, 22);
            cairo_set_source_rgba(cairo, 0, 0, 0, 0.18 * shelf);
            cairo_fill_preserve(cairo);
            cairo_set_source_rgba(cairo, 1, 1, 1, 0.7 * shelf);
            cairo_set_line_width(cairo, 1.5);
            cairo_stroke(cairo);
            // The remove button at the top-left corner.
            ScreenRect remove = removeButton(frame);
            double cx = remove.x + remove.width / 2, cy = remove.y + remove.height / 2;
            cairo_arc(cairo, cx, cy, 9, 0, 2 * G_PI);
            cairo_set_source_rgba(cairo, 1, 1, 1, shelf);
            cairo_fill(cairo);
            cairo_set_source_rgba(cairo, 0, 0, 0, 0.8 * shelf);
            cairo_set_line_width(cairo, 2);
            cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
            cairo_move_to(cairo, cx - 4, cy - 4);
            cairo_line_to(cairo, cx + 4, cy + 4);
            cairo_move_to(cairo, cx + 4, cy - 4);
            cairo_line_to(cairo, cx - 4, cy + 4);
            cairo_stroke(cairo);
            // The resize grip in the bottom-right corner.
            double x0 = frame.maxX() - 10, bottom = frame.maxY();
            // The line width of 2 and the round caps set for the cross still hold for these two
            // diagonal strokes.
            cairo_set_source_rgba(cairo, 1, 1, 1, 0.9 * shelf);
            cairo_move_to(cairo, x0, bottom - 22);
            cairo_line_to(cairo, x0 - 12, bottom - 10);
            cairo_move_to(cairo, x0, bottom - 16);
            cairo_line_to(cairo, x0 - 6, bottom - 10);
            cairo_stroke(cairo);
        }
    }

    static void drawPin(cairo_t* cairo, const ScreenRect& button, bool filled, double alpha)
    {
        double cx = button.x + button.width / 2, cy = button.y + button.height / 2;
        cairo_save(cairo);
        cairo_set_source_rgba(cairo, 1, 1, 1, alpha);
        cairo_set_line_width(cairo, 1.6);
        cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
        // Head, body and needle of a push pin, upright.
        cairo_move_to(cairo, cx - 3, cy - 6);
        cairo_line_to(cairo, cx + 3, cy - 6);
        cairo_line_to(cairo, cx + 2.5, cy - 1);
        cairo_line_to(cairo, cx + 5, cy + 2);
        cairo_line_to(cairo, cx - 5, cy + 2);
        cairo_line_to(cairo, cx - 2.5, cy - 1);
        cairo_close_path(cairo);
        // The path is kept after filling and stroked in either case, so the pin has the same
        // outline whether filled or not.
        if (filled)
            cairo_fill_preserve(cairo);
        cairo_stroke(cairo);
        cairo_move_to(cairo, cx, cy + 2);
        cairo_line_to(cairo, cx, cy + 7);
        cairo_stroke(cairo);
        cairo_restore(cairo);
    }

    static void drawPlus(cairo_t* cairo, const ScreenRect& button, double alpha)
    {
        double cx = button.x + button.width / 2, cy = button.y + button.height / 2;
        cairo_save(cairo);
        cairo_set_source_rgba(cairo, 1, 1, 1, alpha);
        cairo_set_line_width(cairo, 2);
        cairo_set_line_cap(cairo, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cairo, cx - 6, cy);
        cairo_line_to(cairo, cx + 6, cy);
        cairo_move_to(cairo, cx, cy - 6);
        cairo_line_to(cairo, cx, cy + 6);
        cairo_stroke(cairo);
        cairo_restore(cairo);
    }

    void drawLabel(cairo_t* cairo, const ScreenRect& button, const char* text, double alpha)
    {
        auto layout = GObjectPtr<PangoLayout>::adopt(gtk_widget_create_pango_layout(m_chrome, text));
        PangoFontDescription* font = pango_font_description_from_string("Sans Semi-Bold 9");
        pango_layout_set_font_description(layout.get(), font);
        // The layout has made its own copy of the description, so this one can be freed already.
        pango_font_description_free(font);
        int width = 0, height = 0;
        // Measured after the font is set, since this size is what centres the text in the button.
        pango_layout_get_pixel_size(layout.get(), &width, &height);
        cairo_save(cairo);
        cairo_set_source_rgba(cairo, 1, 1, 1, alpha);
        cairo_move_to(cairo, button.x + (button.width - width) / 2, button.y + (button.height - height) / 2);
        pango_cairo_show_layout(cairo, layout.get());
        cairo_restore(cairo);
    }

    // The pointer on the controls and handles

    static gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        auto* self = static_cast<GtkNotchIsland*>(data);
        // GDK sends double and triple clicks as events of their own on top of the plain presses;
        // without this test a double click would act three times.
        if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY)
            return TRUE;
        ScreenPoint point { event->x, event->y };
        // The controls are tried before the handles and win where the two overlap. Each branch
        // returns, so one press does one thing.
        if (self->m_controlsShown) {
            if (self->pinButton().contains(point)) {
                self->pinPressed.emit();
                return TRUE;
            }
            if (self->addButton().contains(point)) {
                if (self->m_controls.canAdd)
                    self->addPressed.emit();
                return TRUE;
            }
            if (self->editButton().contains(point)) {
                self->editPressed.emit();
                return TRUE;
            }
        }
        // Tried in list order: the first handle that contains the point takes the press. Within
        // it, the remove button comes before resizing and moving.
        for (const NotchEditHandle& handle : self->m_handles) {
            ScreenRect frame = self->handleFrame(handle);
            if (!frame.contains(point))
                continue;
            if (removeButton(frame).contains(point)) {
                // A removal is complete in one report: no offset, already marked done, and no drag
                // begins.
                NotchEditReport report { handle.id, NotchEditReport::Kind::Remove, 0, 0, false, true };
                self->handleReported.emit(report);
                return TRUE;
            }
            // The last 26 points at the right and bottom resize, the rest moves: in a handle
            // ending at 200, 200, a press at 180, 180 resizes and one at 170, 190 moves.
            bool corner = point.x > frame.maxX() - 26 && point.y > frame.maxY() - 26;
            self->m_drag
                = Drag { handle.id, corner ? NotchEditReport::Kind::Resize : NotchEditReport::Kind::Move,
                      event->x_root, event->y_root };
            return TRUE;
        }
        return TRUE;
    }

    void reportDrag(double xRoot, double yRoot, GdkModifierType state, bool done)
    {
        // The chrome asks for all pointer motion, so moves without a press on a handle arrive here
        // too and are ignored.
        if (!m_drag)
            return;
        // Works on a copy, and a finished drag is cleared before the report goes out, so a handler
        // that ends up here again finds no drag in progress.
        Drag drag = *m_drag;
        if (done)
            m_drag.reset();
        // The offset counts from the start of the drag, not from the last report: going from 100
        // to 130 and back to 120 reports 30, then 20.
        NotchEditReport report { drag.id, drag.kind, xRoot - drag.startX, yRoot - drag.startY,
            (state & GDK_SHIFT_MASK) != 0, done };
        handleReported.emit(report);
    }

    static gboolean dragged(GtkWidget*, GdkEventMotion* event, gpointer data)
    {
        static_cast<GtkNotchIsland*>(data)->reportDrag(
            event->x_root, event->y_root, GdkModifierType(event->state), false);
        return TRUE;
    }

    static gboolean released(GtkWidget*, GdkEventButton* event, gpointer data)
    {
        // Only the primary button starts a drag, so letting go of another one doesn't end it.
        if (event->button == GDK_BUTTON_PRIMARY)
            static_cast<GtkNotchIsland*>(data)->reportDrag(
                event->x_root, event->y_root, GdkModifierType(event->state), true);
        return TRUE;
    }

    static void itemChosen(GtkMenuItem* item, gpointer data)
    {
        auto* self = static_cast<GtkNotchIsland*>(data);
        auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "zembrio-index"));
        if (index == 0 || index > self->m_itemIDs.size())
            return;
        // A copy, because a handler that opens the menu again makes showAddMenu() clear the list.
        std::string id = self->m_itemIDs[index - 1];
        self->addChosen.emit(id);
    }

    static void menuDeactivated(GtkMenuShell*, gpointer data)
    {
        static_cast<GtkNotchIsland*>(data)->menuClosed.emit();
    }

    WebKitPageContext& m_context;
    // A reference of its own, so m_window stays a valid pointer through gtk_widget_destroy() until
    // the members are released.
    GObjectPtr<GtkWidget> m_holder;
    GtkWindow* m_window { nullptr };
    GtkWidget* m_fixed { nullptr }; // owned by the window
    GtkWidget* m_chrome { nullptr }; // owned by the fixed container
    std::vector<SignalConnection> m_connections;
    ScreenRect m_frame;
    NotchExtent m_notch;
    bool m_shown { false };
    std::array<NotchSpring, 5> m_shape; // x, y, width, height, bottom radius
    bool m_hasShape { false };
    Fade m_rim;
    Fade m_glow;
    Fade m_shelf;
    Fade m_controlsAlpha;
    Fade m_artworkAlpha;
    Fade m_equalizerAlpha;
    std::optional<double> m_equalizerStart;
    std::shared_ptr<const std::string> m_artworkBytes;
    GObjectPtr<GdkPixbuf> m_artwork;
    bool m_playing { false };
    ScreenRect m_resting;
    ScreenRect m_shelfFrame;
    // Not owned; adoptPage() sets it and forgetPage() clears it when the view goes.
    ShelfPageView* m_page { nullptr };
    ScreenRect m_controlsFrame;
    NotchControlsState m_controls;
    bool m_controlsShown { false };
    std::vector<NotchEditHandle> m_handles;
    std::vector<ScreenRect> m_region;
    // Set by a press on a handle outside its remove button, and cleared when the primary button is
    // released.
    std::optional<Drag> m_drag;
    GObjectPtr<GtkWidget> m_menu;
    std::vector<SignalConnection> m_menuConnections;
    std::vector<std::string> m_itemIDs;
    guint m_tickID { 0 };
    std::optional<double> m_lastTick;
    bool m_moving { false };
};

ShelfPageView::ShelfPageView(GtkNotchIsland& island, WebKitPageContext& context, Handlers handlers)
    : m_island(island)
    , m_processEnded(std::move(handlers.processEnded))
{
    m_page = std::make_unique<WebKitPageHost>(context, nullptr,
        WebKitPageHost::Handlers { std::move(handlers.receive), std::move(handlers.answer),
            std::move(handlers.decide), std::move(handlers.openExternally),
            std::move(handlers.responsivenessChanged) });
    // The view keeps processEnded for itself and calls it from this signal; the other handlers
    // have gone to the page host.
    m_connections.emplace_back(
        m_page->webView(), "web-process-terminated", G_CALLBACK(&ShelfPageView::processTerminated), this);
    // Comes last because the island asks for the widget at once, which needs m_page to exist.
    m_island.adoptPage(this);
}

ShelfPageView::~ShelfPageView()
{
    // The order matters: signals first, so the teardown isn't reported as an ended process; then
    // the island lets go of the widget while it still exists; then the page itself goes.
    m_connections.clear();
    m_island.forgetPage(this);
    m_page.reset();
}

std::uint64_t ShelfPageView::windowID() const
{
    return m_island.windowID();
}

void ShelfPageView::setFrame(const ScreenRect& frame)
{
    if (frame == m_frame)
        return;
    // Stored before the call, since placePage() reads it back through frame().
    m_frame = frame;
    m_island.placePage();
}

} // namespace

GtkNotchIslands::GtkNotchIslands(WebKitPageContext& context)
    : m_context(context)
{
}

std::unique_ptr<NotchIsland> GtkNotchIslands::makeIsland()
{
    // The island keeps the context by reference, so the context has to outlive it.
    return std::make_unique<GtkNotchIsland>(m_context);
}

} // namespace zembrio
