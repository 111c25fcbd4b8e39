// One global keyboard shortcut, pressed whichever window has the keyboard. The Linux implementation is
// X11GlobalHotKey (a key grab on the root window); tests use a fake.
#pragma once

#include "Support/Signal.h"
#include "System/KeyShortcut.h"

namespace zembrio {

// Main thread only.
class GlobalHotKey {
public:
    virtual ~GlobalHotKey() = default;

    // Replaces the shortcut held with this one; false when the system refused it (another program holds
    // it), and then none is held.
    virtual bool grab(const KeyShortcut&) = 0;
    // Gives the held shortcut back, if any.
    virtual void release() = 0;

    // The held shortcut was pressed; emitted from the main loop, never inside grab.
    Signal<> pressed;
};

} // namespace zembrio
