// One global keyboard shortcut (modifier keys and one named key): its text form "cmd+shift+2", its shown form
// "⇧⌘2", and the virtual key code and Carbon-style modifier mask that hot keys are registered with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zembrio {

struct KeyShortcut {
    // A set of modifier keys. "cmd" is the Super key on Linux.
    struct Modifiers {
        int rawValue { 0 };

        static const Modifiers command;
        static const Modifiers control;
        static const Modifiers option;
        static const Modifiers shift;

        bool contains(Modifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
        Modifiers operator|(Modifiers other) const { return { rawValue | other.rawValue }; }
        bool operator==(const Modifiers&) const = default;
    };

    Modifiers modifiers;
    // The key's name, lower case, one of the names in keys() (a value made directly may hold any text).
    std::string key;

    KeyShortcut(Modifiers modifiers, std::string key)
        : modifiers(modifiers)
        , key(std::move(key))
    {
    }
    // From a key press: flags other than the four modifiers are ignored; a code with no name gives the empty
    // key, so the result is not valid. Never fails.
    KeyShortcut(Modifiers modifierFlags, std::uint16_t keyCode);

    // The shortcut a text names ("Cmd+Shift+2", "alt+space"), or nothing when it has no key, its key is not
    // in the key table, or none of cmd, ctrl and opt is held.
    static std::optional<KeyShortcut> parse(std::string_view text);

    // The key is in the key table and at least one of command, control and option is held.
    bool isValid() const;
    // The stored text form: modifiers in the order ctrl, opt, shift, cmd, then the key, joined by "+".
    std::string string() const;
    // The shown form: modifier glyphs in the order ⌃⌥⇧⌘, then the key's display name or its upper-cased name.
    std::string display() const;
    // The key's virtual key code (US ANSI layout), 0 when the key is not in the table.
    std::uint32_t keyCode() const;
    // The sum of the modifiers' Carbon bits: command 256, shift 512, option 2048, control 4096.
    std::uint32_t carbonModifiers() const;

    // Key name to virtual key code; "enter" and "return" both name 36.
    static const std::map<std::string, std::uint32_t>& keys();
    // The smallest name other than "enter" with that code, or nothing.
    static std::optional<std::string> name(int keyCode);

    // Compares modifiers first, then the key.
    bool operator==(const KeyShortcut&) const = default;
};

} // namespace zembrio

template <> struct std::hash<zembrio::KeyShortcut> {
    std::size_t operator()(const zembrio::KeyShortcut& shortcut) const
    {
        std::size_t seed = std::hash<int>()(shortcut.modifiers.rawValue);
        return seed
            ^ (std::hash<std::string>()(shortcut.key) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};
