// Recording a shortcut from key presses.
#include "Widgets/ShortcutRecording.h"

#include <array>
#include <utility>

namespace zembrio {

namespace {

// X keysyms (X11/keysymdef.h) of the keys with a meaning of their own while recording.
constexpr std::uint32_t keysymBackSpace = 0xff08;
constexpr std::uint32_t keysymDelete = 0xffff;
constexpr std::uint32_t keysymKeypadDelete = 0xff9f;
constexpr std::uint32_t keysymEscape = 0xff1b;
// Shift_L up to Hyper_R, and the ISO level shifts and locks.
constexpr std::uint32_t firstModifierKeysym = 0xffe1;
constexpr std::uint32_t lastModifierKeysym = 0xffee;
constexpr std::uint32_t firstISOKeysym = 0xfe01;
constexpr std::uint32_t lastISOKeysym = 0xfe0f;

struct NamedKeysym {
    std::uint32_t keysym;
    const char* name;
};

// keyName searches this table first, so these keys need not fit the ranges it tests afterwards.
// Space has to be listed because the Latin-1 range there starts above 0x20. Two keysyms may share
// one name, so Enter on the keypad records the same shortcut as the main key.
constexpr std::array<NamedKeysym, 9> namedKeysyms { {
    { 0x0020, "space" },
    { 0xff0d, "return" },
    { 0xff8d, "return" }, // the keypad's Enter
    { 0xff09, "tab" },
    { 0xfe20, "tab" }, // ISO_Left_Tab, what Shift+Tab sends
    { 0xff51, "left" },
    { 0xff52, "up" },
    { 0xff53, "right" },
    { 0xff54, "down" },
} };

// The ISO range ends at 0xfe0f, which leaves ISO_Left_Tab (0xfe20) out, so Shift+Tab still counts
// as a key and not as a modifier.
bool isModifierKeysym(std::uint32_t keysym)
{
    return (keysym >= firstModifierKeysym && keysym <= lastModifierKeysym)
        || (keysym >= firstISOKeysym && keysym <= lastISOKeysym) || keysym == 0xff7e; // Mode_switch
}

} // namespace

void ShortcutRecording::start()
{
    m_recording = true;
    m_warning.reset();
}

void ShortcutRecording::stop()
{
    m_recording = false;
}

ShortcutRecording::Outcome ShortcutRecording::press(const KeyPress& key)
{
    // The flag or the keysym is enough to mark a modifier. Returning here leaves the warning
    // untouched, so pressing Super on the way to a letter is not refused.
    if (!m_recording || key.isModifierKey || isModifierKeysym(key.keysym))
        return {};
    // Tested before any name is looked up and whatever modifiers are held, so Super+Backspace also
    // stores the fallback and cannot be recorded.
    if (key.keysym == keysymBackSpace || key.keysym == keysymDelete || key.keysym == keysymKeypadDelete) {
        stop();
        return { m_fallback, true };
    }
    if (key.keysym == keysymEscape) {
        stop();
        // Ended without a stored value tells the caller to keep what it has.
        return { std::nullopt, true };
    }
    // A key without a name and a named key whose shortcut is not valid both fall through to the
    // warning below, with the recording still on.
    if (auto name = keyName(key.keysym)) {
        KeyShortcut shortcut(key.modifiers, *name);
        if (shortcut.isValid()) {
            stop();
            return { shortcut.string(), true };
        }
    }
    m_warning = std::string(refusedWarning);
    return {};
}

std::string ShortcutRecording::reset()
{
    m_warning.reset();
    return m_fallback;
}

std::string ShortcutRecording::shown(std::string_view value) const
{
    if (auto shortcut = KeyShortcut::parse(value))
        return shortcut->display();
    if (auto shortcut = KeyShortcut::parse(m_fallback))
        return shortcut->display();
    return "None";
}

bool ShortcutRecording::offersReset(std::string_view value) const
{
    // Compares the raw texts and not their shown forms, so a value that displays like the fallback
    // but is spelled differently still offers Reset.
    return !m_recording && value != m_fallback;
}

std::optional<std::string> ShortcutRecording::keyName(std::uint32_t keysym)
{
    for (const auto& named : namedKeysyms) {
        if (named.keysym == keysym)
            return std::string(named.name);
    }
    // F1 to F12.
    if (keysym >= 0xffbe && keysym <= 0xffc9)
        return "f" + std::to_string(keysym - 0xffbe + 1);
    // Latin-1 keysyms are the characters themselves; letters are named in lower case.
    if (keysym > 0x20 && keysym < 0x7f) {
        char character = static_cast<char>(keysym);
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
        std::string name(1, character);
        // Characters that the shortcut table lacks get no name, and press then answers them with
        // the warning.
        if (KeyShortcut::keys().contains(name))
            return name;
    }
    return std::nullopt;
}

} // namespace zembrio
