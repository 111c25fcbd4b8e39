// The global shortcut as a key grab on the root window: one grab per combination of the lock keys (Caps
// Lock, Num Lock), so the shortcut works whichever of them is on. "cmd" is the Super key.
#pragma once

#include "Platform/GlobalHotKey.h"

#include <memory>
#include <optional>

// Xlib's event, declared here so that this header brings no Xlib macros ("Status", "None") to its users.
union _XEvent;

namespace zembrio {

class RootWindowFilter;

// Needs GDK on an X display (elsewhere every grab is refused). Main thread only.
class X11GlobalHotKey final : public GlobalHotKey {
public:
    X11GlobalHotKey();
    ~X11GlobalHotKey() override;
    X11GlobalHotKey(const X11GlobalHotKey&) = delete;
    X11GlobalHotKey& operator=(const X11GlobalHotKey&) = delete;

    bool grab(const KeyShortcut&) override;
    void release() override;

    // The X key symbol of a key name of the shortcut table ("2", "space", "f1", "["); 0 for any other.
    static unsigned long keysym(const std::string& key);
    // The X modifier mask of the shortcut's modifiers.
    static unsigned modifierMask(KeyShortcut::Modifiers);

private:
    void keyEvent(const _XEvent&);

    struct Grabbed {
        int keycode { 0 };
        unsigned modifiers { 0 };
    };
    std::optional<Grabbed> m_grabbed;
    std::unique_ptr<RootWindowFilter> m_filter;
};

} // namespace zembrio
