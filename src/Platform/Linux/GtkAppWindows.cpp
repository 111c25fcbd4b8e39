// GTK's list of top-level windows, and emission hooks that see every window's changes.
#include "Platform/Linux/GtkAppWindows.h"

#include "Support/GLibPtr.h"

#include <cmath>
#include <gtk/gtk.h>

namespace zembrio {

namespace {

// Presents GTK's top-level windows as AppWindow objects and turns their changes into one signal.
// windows() and keyWindow() make new wrappers on each call, which hold a reference to the window
// and read its state from GTK when asked, so no cached state can go stale. The hooks added in the
// constructor see the chosen signals of every widget; windowChanged() lets through those of
// windows and emits changed. The destructor must remove the hooks, as they carry a plain pointer
// to this object.
class GtkAppWindow final : public AppWindow {
public:
    explicit GtkAppWindow(GtkWindow* window)
        : m_window(GObjectPtr<GtkWindow>::retain(window))
    {
    }

    bool isTitled() const override
    {
        return gtk_window_get_decorated(window())
            && gtk_window_get_window_type(window()) == GTK_WINDOW_TOPLEVEL;
    }
    bool isPanel() const override
    {
        return gtk_window_get_type_hint(window()) != GDK_WINDOW_TYPE_HINT_NORMAL;
    }
    // GTK's visible flag stays set on a minimised window, so that state is ruled out separately.
    bool isVisible() const override
    {
        return gtk_widget_get_visible(GTK_WIDGET(window())) && !isMiniaturized();
    }
    bool isMiniaturized() const override
    {
        // A window not yet realised has no GdkWindow and counts as not minimised.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window()));
        return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
    }
    ScreenRect frame() const override
    {
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(window(), &x, &y);
        gtk_window_get_size(window(), &width, &height);
        return { double(x), double(y), double(width), double(height) };
    }
    void setFrame(const ScreenRect& frame) override
    {
        gtk_window_move(window(), int(std::lround(frame.x)), int(std::lround(frame.y)));
        // GTK requires sizes above zero: a width of 0.4 rounds to 0 and is raised to 1.
        gtk_window_resize(window(), std::max(1, int(std::lround(frame.width))),
            std::max(1, int(std::lround(frame.height))));
    }

    GtkWindow* window() const { return m_window.get(); }

private:
    GObjectPtr<GtkWindow> m_window;
};

gboolean windowChanged(GSignalInvocationHint*, guint count, const GValue* values, gpointer data)
{
    // The first value is the widget that emitted; a button being mapped or focused is passed over.
    if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0]) && GTK_IS_WINDOW(g_value_get_object(&values[0])))
        static_cast<GtkAppWindows*>(data)->changed.emit();
    return TRUE; // stay installed
}

} // namespace

GtkAppWindows::GtkAppWindows()
{
    for (const char* name : { "map", "unmap", "window-state-event", "focus-in-event", "focus-out-event" }) {
        guint signal = g_signal_lookup(name, GTK_TYPE_WIDGET);
        if (!signal)
            continue;
        gulong hook = g_signal_add_emission_hook(signal, 0, windowChanged, this, nullptr);
        m_hooks.emplace_back(signal, hook);
    }
}

GtkAppWindows::~GtkAppWindows()
{
    for (const auto& [signal, hook] : m_hooks)
        g_signal_remove_emission_hook(signal, hook);
}

std::vector<std::shared_ptr<AppWindow>> GtkAppWindows::windows()
{
    std::vector<std::shared_ptr<AppWindow>> windows;
    // Only the list is ours to free; each wrapper takes its own reference to its window.
    GUniquePtr<GList> list(gtk_window_list_toplevels());
    for (GList* item = list.get(); item; item = item->next) {
        // The preview pages' offscreen windows are never on screen: they cannot be presented or focused.
        if (!GTK_IS_OFFSCREEN_WINDOW(item->data))
            windows.push_back(std::make_shared<GtkAppWindow>(GTK_WINDOW(item->data)));
    }
    return windows;
}

std::shared_ptr<AppWindow> GtkAppWindows::keyWindow()
{
    GUniquePtr<GList> list(gtk_window_list_toplevels());
    for (GList* item = list.get(); item; item = item->next) {
        if (gtk_window_is_active(GTK_WINDOW(item->data)))
            return std::make_shared<GtkAppWindow>(GTK_WINDOW(item->data));
    }
    return nullptr;
}

void GtkAppWindows::activate()
{
    for (const auto& window : windows()) {
        // The cast holds because windows() creates nothing but GtkAppWindow objects.
        auto* gtkWindow = static_cast<GtkAppWindow*>(window.get());
        if (window->isTitled() && !window->isPanel() && window->isVisible())
            gtk_window_present(gtkWindow->window());
    }
}

} // namespace zembrio
