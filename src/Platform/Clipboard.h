// The desktop's clipboard, for text the app copies for the user. The Linux implementation is
// GtkTextClipboard; tests use a fake.
#pragma once

#include <string>

namespace zembrio {

// Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Replaces what the clipboard holds with the plain text.
    virtual void setText(const std::string&) = 0;
};

} // namespace zembrio
