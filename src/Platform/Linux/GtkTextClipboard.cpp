// Plain text on the clipboard, kept by the clipboard manager when there is one.
#include "Platform/Linux/GtkTextClipboard.h"

#include <gtk/gtk.h>

namespace zembrio {

void GtkTextClipboard::setText(const std::string& text)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard)
        return;
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

} // namespace zembrio
