// The desktop's clipboard ("CLIPBOARD", what Ctrl+V pastes) through GtkClipboard; GTK keeps offering the
// text while the app runs.
#pragma once

#include "Platform/Clipboard.h"

namespace zembrio {

// Needs GTK initialised. Main thread only.
class GtkTextClipboard final : public Clipboard {
public:
    void setText(const std::string&) override;
};

} // namespace zembrio
