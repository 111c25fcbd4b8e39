// One provider for each screen's CSS, kept by the default screen for the life of the app; actions held by
// their widgets' signal connections.
#include "UI/ScreenStyle.h"

#include "Support/GLibPtr.h"

#include <algorithm>
#include <set>
#include <string>

namespace zembrio {

void installScreenStyle(const char* css)
{
    // Main thread only, like everything GTK; keyed on the text so a screen built again adds nothing.
    static std::set<std::string> installed;
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen || !installed.emplace(css).second)
        return;
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    // The screen keeps its own reference for the life of the app.
    gtk_style_context_add_provider_for_screen(
        screen, GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void addClasses(GtkWidget* widget, std::initializer_list<const char*> classes)
{
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    for (const char* name : classes)
        gtk_style_context_add_class(style, name);
}

void onSignal(GObject* widget, const char* signal, std::function<void()> action)
{
    using Action = std::function<void()>;
    g_signal_connect_data(
        widget, signal, G_CALLBACK(+[](GObject*, gpointer data) {
            // Copied first: the action may destroy the widget, and with it this closure.
            Action run = *static_cast<Action*>(data);
            if (run)
                run();
        }),
        new Action(std::move(action)), +[](gpointer data, GClosure*) { delete static_cast<Action*>(data); },
        GConnectFlags(0));
}

void roundedRectangle(cairo_t* cairo, double x, double y, double width, double height, double radius)
{
    radius = std::clamp(radius, 0.0, std::max(0.0, std::min(width, height) / 2));
    if (!(radius > 0)) {
        cairo_rectangle(cairo, x, y, width, height);
        return;
    }
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + width - radius, y + radius, radius, -G_PI / 2, 0);
    cairo_arc(cairo, x + width - radius, y + height - radius, radius, 0, G_PI / 2);
    cairo_arc(cairo, x + radius, y + height - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cairo, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cairo);
}

} // namespace zembrio
