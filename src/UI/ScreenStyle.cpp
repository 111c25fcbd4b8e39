// One provider for each screen's CSS, kept by the default screen for the life of the app; actions held by
// their widgets' signal connections.
#include "UI/ScreenStyle.h"

#include "Support/GLibPtr.h"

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

} // namespace zembrio
