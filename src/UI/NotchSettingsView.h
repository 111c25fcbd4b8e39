// The Notch tab of the settings window: the island's switch, the copies in the island with their remove
// buttons and the add menu, the size a new notch widget starts with, the layout reset and the music switch.
#pragma once

#include <gtk/gtk.h>

namespace zembrio {

class WidgetStore;

// A page 520 pixels wide that reads everything from the store, which must outlive it, and writes every change
// straight to it; it follows the store's changes until it is destroyed.
GtkWidget* makeNotchSettingsView(WidgetStore&);

} // namespace zembrio
