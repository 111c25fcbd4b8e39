// The shortcut recorder's rules: what it shows, what Reset puts back, and what each key pressed during a
// recording does. Keys come as X keysyms of the key's first level, so Shift+2 is still "2" whatever the
// layout puts on the shifted level; Super is "cmd" and Alt is "opt".
#pragma once

#include "System/KeyShortcut.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zembrio {

class ShortcutRecording {
public:
    // The warning for a key without a modifier that shortcuts need, or one with no name.
    static constexpr std::string_view refusedWarning = "Include ⌘, ⌃ or ⌥ with another key.";

    explicit ShortcutRecording(std::string fallback)
        : m_fallback(std::move(fallback))
    {
    }

    // A key press as the toolkit reports it.
    struct KeyPress {
        std::uint32_t keysym { 0 }; // the key's first-level keysym
        KeyShortcut::Modifiers modifiers;
        bool isModifierKey { false }; // Shift, Super and the like pressed on their own
    };

    // What a press did: stored a value (and ended the recording), ended it keeping the value, or went on.
    struct Outcome {
        std::optional<std::string> stored;
        bool ended { false };
    };

    bool recording() const { return m_recording; }
    const std::optional<std::string>& warning() const { return m_warning; }
    const std::string& fallback() const { return m_fallback; }

    // Starts a recording and clears the warning.
    void start();
    // Ends a recording by any road; the warning stays.
    void stop();
    // Handles a press during a recording: Backspace or Delete stores the fallback, Escape keeps the value,
    // a named key with Super, Control or Alt stores the shortcut; anything else sets the warning and the
    // recording goes on. Modifier keys on their own do nothing. Outside a recording a press does nothing.
    Outcome press(const KeyPress&);
    // The value "Reset" writes (the fallback); it clears the warning.
    std::string reset();

    // The idle title: the value's shown form, else the fallback's, else "None".
    std::string shown(std::string_view value) const;
    // "Reset" is offered while idle and the value differs from the fallback.
    bool offersReset(std::string_view value) const;

    // The key table's name of a keysym ("a" for a or A, "space", "f5", "return"), or nothing.
    static std::optional<std::string> keyName(std::uint32_t keysym);

private:
    std::string m_fallback;
    bool m_recording { false };
    std::optional<std::string> m_warning;
};

} // namespace zembrio
