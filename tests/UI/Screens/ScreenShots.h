// Pictures of GTK screens for the screenshot tests: a widget drawn in an offscreen window, once in the light
// and once in the dark variant of the desktop's theme, written as PNGs into the build's shots folder.
#pragma once

#include "Support/GLibPtr.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace zembrio::testing {

enum class Variant { Light, Dark };

// Switches the default screen's GTK theme between its light and dark variant (Adwaita honours both).
inline void useVariant(Variant variant)
{
    g_object_set(
        gtk_settings_get_default(), "gtk-application-prefer-dark-theme", variant == Variant::Dark, nullptr);
}

// Runs the main loop until nothing more is pending, so layout and drawing are done.
inline void settle()
{
    for (int round = 0; round < 3; ++round) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(20000);
    }
}

// A widget shown in an offscreen window of its own for as long as this lives; the window goes with it.
class ShownWidget {
public:
    // With ShowsAll::No the widget keeps which of its parts it shows itself.
    enum class ShowsAll { No, Yes };
    explicit ShownWidget(
        GtkWidget* widget, int width = -1, int height = -1, ShowsAll showsAll = ShowsAll::Yes)
        : widget(widget)
        , m_window(gtk_offscreen_window_new())
    {
        if (width >= 0 || height >= 0)
            gtk_widget_set_size_request(widget, width, height);
        gtk_container_add(GTK_CONTAINER(m_window), widget);
        if (showsAll == ShowsAll::Yes)
            gtk_widget_show_all(m_window);
        else
            gtk_widget_show(m_window);
        settle();
    }
    ~ShownWidget() { gtk_widget_destroy(m_window); }
    ShownWidget(const ShownWidget&) = delete;
    ShownWidget& operator=(const ShownWidget&) = delete;

    GtkWidget* widget;

private:
    GtkWidget* m_window;
};

inline std::filesystem::path shotsFolder()
{
    std::filesystem::path folder = ZEMBRIO_SHOTS_FOLDER;
    std::filesystem::create_directories(folder);
    return folder;
}

// Draws what `make` returns (made afresh for each variant, after the variant is in force) in an offscreen
// window and writes "<name>-light.png" and "<name>-dark.png"; returns the dark picture's path. `shown`, when
// given, acts on the widget once it is on screen, before the picture is taken.
inline std::filesystem::path shoot(const std::string& name, const std::function<GtkWidget*()>& make,
    const std::function<void(GtkWidget*)>& shown = {})
{
    std::filesystem::path last;
    for (Variant variant : { Variant::Light, Variant::Dark }) {
        useVariant(variant);
        GtkWidget* window = gtk_offscreen_window_new();
        GtkWidget* content = make();
        gtk_container_add(GTK_CONTAINER(window), content);
        gtk_widget_show_all(window);
        settle();
        if (shown) {
            shown(content);
            settle();
        }
        auto picture
            = GObjectPtr<GdkPixbuf>::adopt(gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window)));
        last = shotsFolder() / (name + (variant == Variant::Dark ? "-dark.png" : "-light.png"));
        if (picture)
            gdk_pixbuf_save(picture.get(), last.c_str(), "png", nullptr, nullptr);
        gtk_widget_destroy(window);
    }
    useVariant(Variant::Light);
    return last;
}

} // namespace zembrio::testing
