// Images of the symbols the screens name as the Mac does ("minus.circle.fill"), drawn with the desktop's
// symbolic icons through the app's one symbol-name table.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

namespace zembrio {

// The first icon of the symbol's row that the icon theme has, else its last one (always in Adwaita); an
// image of the "image-missing" icon for a symbol no row covers.
GtkWidget* symbolImage(std::string_view symbol, GtkIconSize);

} // namespace zembrio
