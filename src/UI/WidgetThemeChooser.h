// The theme chooser of one copy: a header naming the copy and its current choice, and a grid of eleven cards,
// "Desktop" and then each theme, each showing the copy rendered in that theme (its theme swatch until the
// picture exists). Choosing a card stores the copy's theme at once and keeps the chooser open.
#pragma once

#include "UI/WidgetThumbnailView.h"

#include <gtk/gtk.h>

namespace zembrio {

// Scrolls vertically when its presenter gives it less height than the cards need. It follows the store,
// the cache and the appearance while it lives.
GtkWidget* makeWidgetThemeChooser(const WidgetCopy&, WidgetStore&, ThumbnailViewServices);

} // namespace zembrio
