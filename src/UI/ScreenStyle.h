// The style additions of the app's GTK screens: each screen's CSS on the default screen, once, and the
// classes its widgets carry.
#pragma once

#include <gtk/gtk.h>

#include <initializer_list>

namespace zembrio {

// Loads `css` into a provider on the default screen at application priority, once for each text; a call
// before there is a default screen does nothing, so a later one still installs it.
void installScreenStyle(const char* css);

// Adds each of `classes` to the style context of `widget`.
void addClasses(GtkWidget* widget, std::initializer_list<const char*> classes);

} // namespace zembrio
