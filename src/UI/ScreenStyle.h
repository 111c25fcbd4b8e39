// The style additions of the app's GTK screens: each screen's CSS on the default screen, once, and the
// classes its widgets carry; and the one way a screen runs an action on a button's click.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <initializer_list>

namespace zembrio {

// Loads `css` into a provider on the default screen at application priority, once for each text; a call
// before there is a default screen does nothing, so a later one still installs it.
void installScreenStyle(const char* css);

// Adds a rectangle with rounded corners to the path as one closed sub-path; the radius is kept between 0 (a
// plain rectangle) and half the shorter side.
void roundedRectangle(cairo_t*, double x, double y, double width, double height, double radius);

// Adds each of `classes` to the style context of `widget`.
void addClasses(GtkWidget* widget, std::initializer_list<const char*> classes);

// Runs the action on each emission of the widget's signal (one without arguments beyond the widget, as
// "clicked" or "activate"), for as long as the widget lives. The action is copied before it runs, so it may
// destroy the widget.
void onSignal(GObject* widget, const char* signal, std::function<void()> action);
inline void onSignal(GtkWidget* widget, const char* signal, std::function<void()> action)
{
    onSignal(G_OBJECT(widget), signal, std::move(action));
}
// onSignal for a button's "clicked".
inline void onClicked(GtkWidget* button, std::function<void()> action)
{
    onSignal(button, "clicked", std::move(action));
}

} // namespace zembrio
