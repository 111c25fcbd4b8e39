// The Appearance tab of the settings window: every widget theme as a card with its swatch, name and summary;
// choosing a card makes its theme the desktop-wide one.
#pragma once

#include <gtk/gtk.h>

namespace zembrio {

class WidgetStore;

// A scrolled page 640 by 560 pixels over the store, which must outlive it; it follows the store's theme and
// the desktop's light or dark look until it is destroyed.
GtkWidget* makeAppearanceSettingsView(WidgetStore&);

} // namespace zembrio
