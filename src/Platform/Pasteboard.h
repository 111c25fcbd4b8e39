// The desktop's clipboard, as the app writes plain text to it.
#pragma once

#include <string>

namespace zembrio {

// Main thread only.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Clears the clipboard, then puts the text on it as plain text.
    virtual void setText(const std::string&) = 0;
};

} // namespace zembrio
