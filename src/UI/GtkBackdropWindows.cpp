// A mood's backdrop window per screen: a still picture of the backdrop at once, and the animated picture
// fading in over it while the window can be seen, the backdrop is not paused and the desktop allows motion.
#include "UI/GtkBackdropWindows.h"

#include "Moods/MoodBackdrop.h"
#include "Moods/MoodController.h"
#include "Platform/DesktopScreens.h"
#include "Platform/Linux/RootWindowFilter.h"
#include "Platform/Linux/SignalConnection.h"
#include "Platform/Linux/WebKitDesktopSurface.h"
#include "Platform/Linux/X11StackedWindow.h"
#include "Support/GLibPtr.h"
#include "Support/WeakHandle.h"
#include "Widgets/WidgetPrefs.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtk/gtk.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace zembrio {

namespace {

// The animated picture starts to fade in this long after the window is uncovered, and takes this long.
constexpr double animationDelay = 0.6;
constexpr double animationFadeIn = 1.0;
// Seconds between two steps of the window's opacity fade, so about 30 steps a second.
constexpr double fadeStep = 1.0 / 30;

std::size_t s_rendered = 0;

// The X windows of every backdrop of the process, which the stacking rule leaves out.
std::set<unsigned long>& backdropWindowIDs()
{
    static std::set<unsigned long> ids;
    return ids;
}

// A 1920 by 1080 picture at scale 2 gets the mood's id followed by " 1920x1080 2". Each part
// changes the pixels, so each must be in the key.
std::string pictureKey(const Mood& mood, double width, double height, double scale)
{
    char text[96];
    std::snprintf(text, sizeof text, " %dx%d %g", static_cast<int>(width), static_cast<int>(height), scale);
    return mood.id + text;
}

// The mood's still picture, rendered at the scale once and kept; none when cairo cannot make the surface.
cairo_surface_t* stillPicture(const Mood& mood, double width, double height, double scale)
{
    // Entries stay for the life of the process and own their surfaces; callers borrow the pointer
    // and must not destroy it.
    static std::map<std::string, GUniquePtr<cairo_surface_t>> cache;
    auto key = pictureKey(mood, width, height, scale);
    if (auto found = cache.find(key); found != cache.end())
        return found->second.get();
    // Rounded up so that a fractional size is still covered: 1920 by 1080 at scale 1.5 gives 2880
    // by 1620 pixels. The minimum of 1 keeps an empty area from asking for an empty surface.
    int pixelWidth = std::max(1, static_cast<int>(std::ceil(width * scale)));
    int pixelHeight = std::max(1, static_cast<int>(std::ceil(height * scale)));
    GUniquePtr<cairo_surface_t> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    // A failure is not cached, so the next draw tries again.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    // With the device scale set, the backdrop is drawn in the same logical units as on the window,
    // while the surface holds the full pixels.
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    GUniquePtr<cairo_t> cairo(cairo_create(surface.get()));
    MoodBackdrop::draw(
        cairo.get(), mood, width, height, referenceDateSeconds(std::chrono::system_clock::now()));
    cairo_surface_flush(surface.get());
    ++s_rendered;
    return cache.emplace(key, std::move(surface)).first->second.get();
}

// Read at each show(), so a changed desktop setting takes effect with the next mood shown.
bool motionAllowed()
{
    gboolean animations = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
    return animations;
}

// Two fades run independently: m_alpha is the opacity of the whole window, set from outside, and
// m_animatedAlpha is how strongly the moving picture covers the still one. Timers and signals only
// change this state and queue a redraw; drawn() turns it into pixels.
class GtkBackdropWindow final : public BackdropWindow {
public:
    GtkBackdropWindow(MainQueue& queue, const DesktopScreen& screen, MoodController& controller)
        : m_queue(queue)
        , m_controller(controller)
        , m_frame(screen.frame)
    {
        // GTK owns the first reference to a toplevel, so this one is an extra that keeps the
        // pointer valid until the destructor is done.
        m_holder = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        m_window = GTK_WINDOW(m_holder.get());
        gtk_window_set_title(m_window, "Zembrio Backdrop");
        prepareDesktopWindow(m_window);
        // GDK reports visibility changes only to windows that ask for them, and the animation
        // depends on them.
        gtk_widget_add_events(GTK_WIDGET(m_window), GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
        m_area = gtk_drawing_area_new();
        gtk_container_add(GTK_CONTAINER(m_window), m_area);
        m_connections.emplace_back(m_area, "draw", G_CALLBACK(&GtkBackdropWindow::drawn), this);
        // Returning TRUE stops GTK's default answer to a close request, which would destroy the
        // window.
        m_connections.emplace_back(m_window, "delete-event", G_CALLBACK(gtk_true), nullptr);
        m_connections.emplace_back(m_window, "realize", G_CALLBACK(&GtkBackdropWindow::realized), this);
        m_connections.emplace_back(m_window, "map-event", G_CALLBACK(&GtkBackdropWindow::mapped), this);
        m_connections.emplace_back(
            m_window, "visibility-notify-event", G_CALLBACK(&GtkBackdropWindow::visibilityChanged), this);
        applyFrame();
        gtk_widget_set_opacity(GTK_WIDGET(m_window), 0);
        // Realized after the signals are connected, so that realized() records the X window's id
        // and clears its input shape before the window is first shown.
        gtk_widget_realize(GTK_WIDGET(m_window));
        m_paused = controller.paused();
        m_observation = controller.observe([this](MoodController::Property property) {
            if (property == MoodController::Property::Paused) {
                m_paused = m_controller.paused();
                updateFrames();
            }
        });
        // The widget windows lower themselves to the bottom now and then: the backdrop goes back below them.
        m_stacking
            = std::make_unique<RootWindowFilter>(GDK_PROPERTY_CHANGE_MASK, [this](const XEvent& event) {
                  // This root window property changes whenever the stacking does, also after our
                  // own restacking. That does not go round for ever, because
                  // keepBelowWidgetWindows() asks for nothing once the order is right.
                  if (event.type == PropertyNotify
                      && event.xproperty.atom
                          == XInternAtom(event.xproperty.display, "_NET_CLIENT_LIST_STACKING", False))
                      keepBelowWidgetWindows();
              });
    }

    ~GtkBackdropWindow() override
    {
        // Handles are revoked first so that a timer still queued finds no window. The observer,
        // the root filter and the signals are then cut off before the widget is destroyed, so none
        // of them calls into an object being taken apart.
        m_weakFactory.revokeAll();
        m_observation.reset();
        m_stacking.reset();
        backdropWindowIDs().erase(m_xid);
        m_connections.clear();
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }

    void setFrame(const ScreenRect& frame) override
    {
        if (frame == m_frame)
            return;
        m_frame = frame;
        applyFrame();
        gtk_widget_queue_draw(m_area);
    }

    // Changes only the picture, not the opacity or whether the window is mapped. The new mood
    // starts from its still picture, and coverageChanged() begins the wait for the animation
    // afresh.
    void show(const Mood& mood) override
    {
        m_mood = mood;
        m_animatedAlpha = 0;
        m_fadeIn.cancel();
        // With reduced motion the window shows only the still picture.
        m_animated = motionAllowed();
        gtk_widget_queue_draw(m_area);
        coverageChanged();
    }

    double alpha() const override { return m_alpha; }

    void setAlpha(double alpha, double seconds) override
    {
        m_alphaFade.cancel();
        // Besides setting the value at once, this keeps a zero duration out of the division in
        // fadeAlpha().
        if (seconds <= 0) {
            applyAlpha(alpha);
            return;
        }
        // Starts from the current opacity, so a fade that replaces an unfinished one does not
        // jump.
        fadeAlpha(m_alpha, alpha, m_queue.now(), seconds);
    }

    void orderFront() override
    {
        gtk_widget_show_all(GTK_WIDGET(m_window));
        // Serves a window that is already in the stacking list; for one just being mapped,
        // mapped() does it again.
        keepBelowWidgetWindows();
    }

    void orderOut() override
    {
        // A fade of the opacity stops where it is, and alpha() goes on reporting the value
        // reached.
        m_alphaFade.cancel();
        m_fadeIn.cancel();
        m_frameCall.cancel();
        gtk_widget_hide(GTK_WIDGET(m_window));
    }

private:
    static gboolean drawn(GtkWidget* widget, cairo_t* cairo, gpointer data)
    {
        auto* self = static_cast<GtkBackdropWindow*>(data);
        if (!self->m_mood)
            return TRUE;
        double width = gtk_widget_get_allocated_width(widget);
        double height = gtk_widget_get_allocated_height(widget);
        double scale = gtk_widget_get_scale_factor(widget);
        cairo_save(cairo);
        // SOURCE replaces the old pixels, transparency included; the default operator would blend
        // the picture over what was there. The restore below brings the default back for the
        // animated picture.
        cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
        if (cairo_surface_t* still = stillPicture(*self->m_mood, width, height, scale)) {
            cairo_set_source_surface(cairo, still, 0, 0);
            cairo_paint(cairo);
        } else {
            cairo_set_source_rgba(cairo, 0, 0, 0, 0);
            cairo_paint(cairo);
        }
        cairo_restore(cairo);
        if (self->m_animatedAlpha > 0) {
            // The frame is drawn whole into a group and blended once. Applying the alpha to each
            // shape instead would let overlapping shapes show through one another.
            cairo_push_group(cairo);
            MoodBackdrop::draw(cairo, *self->m_mood, width, height, self->frameTime());
            cairo_pop_group_to_source(cairo);
            cairo_paint_with_alpha(cairo, self->m_animatedAlpha);
        }
        return TRUE;
    }

    static void realized(GtkWidget* widget, gpointer data)
    {
        auto* self = static_cast<GtkBackdropWindow*>(data);
        GdkWindow* window = gtk_widget_get_window(widget);
        if (!window)
            return;
        // A window realized again gets a new X id, so the old one is dropped from the shared set
        // first.
        backdropWindowIDs().erase(self->m_xid);
        self->m_xid = gdk_x11_window_get_xid(window);
        backdropWindowIDs().insert(self->m_xid);
        self->clearInputShape();
    }

    static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data)
    {
        auto* self = static_cast<GtkBackdropWindow*>(data);
        // Showing the window sets its shape again from the widget's, so it is cleared once more.
        self->clearInputShape();
        self->keepBelowWidgetWindows();
        return FALSE;
    }

    // Every click goes through to what lies below.
    void clearInputShape()
    {
        // An empty region takes no input at all, whereas a null one would remove the shape and let
        // the window catch clicks again.
        GUniquePtr<cairo_region_t> empty(cairo_region_create());
        gtk_widget_input_shape_combine_region(GTK_WIDGET(m_window), empty.get());
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window))) {
            gdk_window_input_shape_combine_region(window, empty.get(), 0, 0);
            gdk_display_flush(gdk_window_get_display(window));
        }
    }

    static gboolean visibilityChanged(GtkWidget*, GdkEventVisibility* event, gpointer data)
    {
        auto* self = static_cast<GtkBackdropWindow*>(data);
        // A partly covered window still counts as seen.
        self->m_visible = event->state != GDK_VISIBILITY_FULLY_OBSCURED;
        self->coverageChanged();
        return FALSE;
    }

    // The animated picture fades in a while after the window is uncovered, and goes at once when covered.
    void coverageChanged()
    {
        // A wait left from an earlier change is dropped, and without a start time running() stays
        // false until the new wait is over.
        m_fadeIn.cancel();
        m_fadeStart.reset();
        if (!m_animated || !m_visible) {
            m_animatedAlpha = 0;
            updateFrames();
            gtk_widget_queue_draw(m_area);
            return;
        }
        // Uncovered at second 10, the picture starts to fade in at 10.6, is half opaque at 11.1
        // and complete at 11.6.
        m_fadeIn = m_queue.schedule(animationDelay, [self = m_weakFactory.handle()] {
            if (auto* window = self.get()) {
                window->m_fadeStart = window->m_queue.now();
                window->updateFrames();
            }
        });
    }

    bool running() const { return m_animated && m_visible && !m_paused && m_fadeStart; }

    // Draws the next frame at most 12 times a second while the picture runs.
    void updateFrames()
    {
        // m_animatedAlpha is left alone here, so a paused picture stays on screen as strong as it
        // was.
        if (!running()) {
            m_frameCall.cancel();
            return;
        }
        // Pausing, coverage changes and the frames themselves all lead here; this check keeps them
        // to a single chain of frames.
        if (m_frameCall.pending())
            return;
        m_frameCall
            = m_queue.schedule(1 / MoodBackdrop::maximumFramesPerSecond, [self = m_weakFactory.handle()] {
                  auto* window = self.get();
                  if (!window)
                      return;
                  // The strength follows the elapsed time and not the number of frames, so late
                  // frames do not lengthen the fade.
                  if (window->m_fadeStart)
                      window->m_animatedAlpha = std::clamp(
                          (window->m_queue.now() - *window->m_fadeStart) / animationFadeIn, 0.0, 1.0);
                  // The time is fixed per frame and not per draw, so a redraw for another reason
                  // repeats the same frame.
                  window->m_time = referenceDateSeconds(std::chrono::system_clock::now());
                  gtk_widget_queue_draw(window->m_area);
                  window->updateFrames();
              });
    }

    // A paused picture stands still at its last frame.
    double frameTime()
    {
        if (!m_time)
            m_time = referenceDateSeconds(std::chrono::system_clock::now());
        return *m_time;
    }

    // Each step carries the original start and works from the elapsed time, so delayed steps still
    // end on time. From 0.4 to 1 over 2 seconds, the opacity after half a second is 0.4 + 0.6 *
    // 0.25 = 0.55.
    void fadeAlpha(double from, double to, double started, double seconds)
    {
        double progress = std::clamp((m_queue.now() - started) / seconds, 0.0, 1.0);
        applyAlpha(from + (to - from) * progress);
        if (progress >= 1)
            return;
        // Kept in m_alphaFade so that setAlpha() and orderOut() can stop the fade between two
        // steps.
        m_alphaFade = m_queue.schedule(fadeStep, [self = m_weakFactory.handle(), from, to, started, seconds] {
            if (auto* window = self.get())
                window->fadeAlpha(from, to, started, seconds);
        });
    }

    void applyAlpha(double alpha)
    {
        m_alpha = std::clamp(alpha, 0.0, 1.0);
        gtk_widget_set_opacity(GTK_WIDGET(m_window), m_alpha);
    }

    void applyFrame()
    {
        // Rounded to whole pixels, so 1919.6 becomes 1920, and at least 1 because GTK rejects a
        // window size of zero.
        int width = std::max(1, static_cast<int>(std::lround(m_frame.width)));
        int height = std::max(1, static_cast<int>(std::lround(m_frame.height)));
        gtk_widget_set_size_request(GTK_WIDGET(m_window), width, height);
        gtk_window_resize(m_window, width, height);
        gtk_window_move(
            m_window, static_cast<int>(std::lround(m_frame.x)), static_cast<int>(std::lround(m_frame.y)));
    }

    // Restacks the window just below the lowest desktop window of this process that is not a backdrop (the
    // widget windows), so that the desktop's own windows (its icons and picture) stay below it.
    void keepBelowWidgetWindows()
    {
        GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(m_window));
        if (!own || !gtk_widget_get_visible(GTK_WIDGET(m_window)))
            return;
        // The list is read with X errors trapped: any window but ours may go away while it is read.
        auto stacking = X11StackedWindow::stackingList();
        auto self = std::find_if(stacking.begin(), stacking.end(),
            [&](const X11StackedWindow& window) { return window.id == m_xid; });
        // The window manager has not listed the window yet; the next change of the list brings us
        // here again.
        if (self == stacking.end())
            return;
        auto pid = static_cast<std::int64_t>(getpid());
        // The list runs from the bottom up, so the first match is the lowest widget window. With
        // icons, widget A, backdrop, widget B, the backdrop is sent below A and stays above the
        // icons.
        for (auto it = stacking.begin(); it != stacking.end(); ++it) {
            // Backdrops of other screens are no reference, or the windows would keep restacking
            // against each other.
            if (backdropWindowIDs().count(it->id))
                continue;
            if (it->shown.pid != pid || it->shown.type != ShownWindow::Type::Desktop)
                continue;
            // Asks only when the backdrop is above the widget window; a request made every time
            // would change the list and set off the next one.
            if (self > it)
                restackBelow(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(own)), it->id);
            return;
        }
    }

    // Only sends a request: the window manager does the restacking, and the changed list then runs
    // keepBelowWidgetWindows() again.
    void restackBelow(Display* display, Window sibling)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_xid;
        event.xclient.message_type = XInternAtom(display, "_NET_RESTACK_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: the window manager follows it
        event.xclient.data.l[1] = static_cast<long>(sibling);
        event.xclient.data.l[2] = Below;
        // Window managers listen for such requests on the root window with these two masks, so the
        // event goes there and not to our own window.
        XSendEvent(display, DefaultRootWindow(display), False,
            SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(display);
    }

    // Both are borrowed and must outlive the window.
    MainQueue& m_queue;
    MoodController& m_controller;
    ScreenRect m_frame;
    GObjectPtr<GtkWidget> m_holder;
    GtkWindow* m_window { nullptr };
    GtkWidget* m_area { nullptr }; // owned by the window
    // Zero until the window is realized.
    unsigned long m_xid { 0 };
    std::vector<SignalConnection> m_connections;
    std::optional<Mood> m_mood;
    double m_alpha { 0 };
    // The animated picture: allowed, the window seen, and how far it has faded in.
    bool m_animated { false };
    // Taken as seen until the first visibility event says otherwise.
    bool m_visible { true };
    bool m_paused { false };
    // On the queue's clock, and empty while the picture is covered or still waiting to fade in.
    std::optional<double> m_fadeStart;
    double m_animatedAlpha { 0 };
    // The wall-clock time of the last frame, which is what the backdrop is drawn from; not
    // comparable with m_fadeStart.
    std::optional<double> m_time;
    ScheduledCall m_fadeIn;
    ScheduledCall m_frameCall;
    ScheduledCall m_alphaFade;
    Connection m_observation;
    std::unique_ptr<RootWindowFilter> m_stacking;
    WeakHandleFactory<GtkBackdropWindow> m_weakFactory { *this };
};

} // namespace

GtkBackdropWindows::GtkBackdropWindows(MainQueue& queue)
    : m_queue(queue)
{
}

// The window comes back realized but unmapped and with opacity 0, so it needs show(), setAlpha()
// and orderFront() before anything is seen.
std::unique_ptr<BackdropWindow> GtkBackdropWindows::makeWindow(
    const DesktopScreen& screen, MoodController& controller)
{
    return std::make_unique<GtkBackdropWindow>(m_queue, screen, controller);
}

// Counts for the whole process, not per instance; a picture taken from the cache does not add to
// it.
std::size_t GtkBackdropWindows::stillPicturesRendered()
{
    return s_rendered;
}

} // namespace zembrio
