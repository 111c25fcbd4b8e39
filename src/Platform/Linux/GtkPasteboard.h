// The pasteboard as GTK's clipboard (the CLIPBOARD selection of the default display).
#pragma once

#include "Platform/Pasteboard.h"

namespace zembrio {

// Needs GTK initialised. The text stays on offer while the app runs, and is handed to the clipboard
// manager, when there is one, as the app quits.
class GtkPasteboard final : public Pasteboard {
public:
    void setText(const std::string&) override;
};

} // namespace zembrio
