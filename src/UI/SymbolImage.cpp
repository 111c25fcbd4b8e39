// Symbol images from the symbol-name table and the default icon theme.
#include "UI/SymbolImage.h"

#include "Bridge/SymbolNames.h"

namespace zembrio {

GtkWidget* symbolImage(std::string_view symbol, GtkIconSize size)
{
    auto names = SymbolNames::iconNames(symbol);
    if (names.empty())
        return gtk_image_new_from_icon_name("image-missing", size);
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    for (const auto& name : names) {
        if (theme && gtk_icon_theme_has_icon(theme, name.c_str()))
            return gtk_image_new_from_icon_name(name.c_str(), size);
    }
    return gtk_image_new_from_icon_name(names.back().c_str(), size);
}

} // namespace zembrio
