// Plain text onto the CLIPBOARD selection.
#include "Platform/Linux/GtkPasteboard.h"

#include <gtk/gtk.h>

namespace zembrio {

// Replaces the clipboard's content with the text, passing its length in bytes, then marks all its
// formats as storable by a clipboard manager.
void GtkPasteboard::setText(const std::string& text)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_clear(clipboard);
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

} // namespace zembrio
