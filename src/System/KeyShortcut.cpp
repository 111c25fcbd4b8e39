// Parsing and the text, shown and key-code forms of keyboard shortcuts.
#include "System/KeyShortcut.h"

#include "Support/Text.h"

#include <array>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <vector>

namespace zembrio {

// Each modifier has a bit of its own, so sets join with "|" and contains can test them with "&":
// command and shift together are 1 | 8 = 9. These bits differ from the Carbon ones, which
// carbonModifiers takes from the table below.
const KeyShortcut::Modifiers KeyShortcut::Modifiers::command { 1 };
const KeyShortcut::Modifiers KeyShortcut::Modifiers::control { 2 };
const KeyShortcut::Modifiers KeyShortcut::Modifiers::option { 4 };
const KeyShortcut::Modifiers KeyShortcut::Modifiers::shift { 8 };

namespace {

// One row per modifier, shared by string, display and carbonModifiers. Reordering the rows changes
// both text forms, and with them any comparison against text stored earlier.
struct ModifierForm {
    KeyShortcut::Modifiers modifier;
    const char* token;
    const char* glyph;
    std::uint32_t carbonBit;
};

// In the order of the text and shown forms.
const std::array<ModifierForm, 4>& modifierForms()
{
    static const std::array<ModifierForm, 4> forms { {
        { KeyShortcut::Modifiers::control, "ctrl", "\u2303", 4096 },
        { KeyShortcut::Modifiers::option, "opt", "\u2325", 2048 },
        { KeyShortcut::Modifiers::shift, "shift", "\u21E7", 512 },
        { KeyShortcut::Modifiers::command, "cmd", "\u2318", 256 },
    } };
    return forms;
}

// All four bits, 15, used to strip foreign flags from a key press.
const KeyShortcut::Modifiers allModifiers = KeyShortcut::Modifiers::command | KeyShortcut::Modifiers::control
    | KeyShortcut::Modifiers::option | KeyShortcut::Modifiers::shift;

// Expects lower-case text, which parse prepares. Several spellings lead to one modifier, and
// string writes only the table's token, so "alt+space" is written back as "opt+space".
std::optional<KeyShortcut::Modifiers> modifierNamed(std::string_view piece)
{
    if (piece == "cmd" || piece == "command")
        return KeyShortcut::Modifiers::command;
    if (piece == "ctrl" || piece == "control")
        return KeyShortcut::Modifiers::control;
    if (piece == "opt" || piece == "option" || piece == "alt")
        return KeyShortcut::Modifiers::option;
    if (piece == "shift")
        return KeyShortcut::Modifiers::shift;
    return std::nullopt;
}

// Shift alone is not enough: "shift+a" is refused by both parse and isValid.
bool holdsPrimaryModifier(KeyShortcut::Modifiers modifiers)
{
    return modifiers.contains(KeyShortcut::Modifiers::command)
        || modifiers.contains(KeyShortcut::Modifiers::control)
        || modifiers.contains(KeyShortcut::Modifiers::option);
}

std::optional<std::string> displayName(std::string_view key)
{
    static const std::map<std::string, std::string, std::less<>> names {
        { "space", "Space" },
        { "return", "\u21A9" },
        { "tab", "\u21E5" },
        { "left", "\u2190" },
        { "right", "\u2192" },
        { "up", "\u2191" },
        { "down", "\u2193" },
    };
    auto found = names.find(key);
    if (found == names.end())
        return std::nullopt;
    return found->second;
}

std::string uppercased(std::string_view text)
{
    auto unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same in every user language; Turkish rules would turn
    // "i" into a dotted capital.
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

} // namespace

// The mask drops unknown bits: raw flags 25 (16 + 8 + 1) become 9, command and shift. Without it,
// two presses of the same shortcut could compare unequal. Code 36 gives the key "return".
KeyShortcut::KeyShortcut(Modifiers modifierFlags, std::uint16_t keyCode)
    : modifiers { modifierFlags.rawValue & allModifiers.rawValue }
    , key(name(keyCode).value_or(std::string()))
{
}

// Splits the lower-cased text at "+" and sorts the pieces into modifiers and key. "Cmd+Shift+2"
// gives the pieces "cmd", "shift" and "2", so modifiers 9 and key "2". The order of the pieces
// does not matter.
std::optional<KeyShortcut> KeyShortcut::parse(std::string_view text)
{
    std::string lower = lowercased(text);
    Modifiers modifiers;
    std::optional<std::string> key;
    std::size_t start = 0;
    // With "<=" an empty text or a trailing "+" yields one last empty piece, which is skipped;
    // start then lies past the end and the loop stops.
    while (start <= lower.size()) {
        std::size_t end = lower.find('+', start);
        if (end == std::string::npos)
            end = lower.size();
        std::string_view piece = std::string_view(lower).substr(start, end - start);
        start = end + 1;
        if (piece.empty())
            continue;
        // A piece that is no modifier is taken as the key, and a later one replaces an earlier
        // one. It is checked against the key table only after the loop.
        if (auto modifier = modifierNamed(piece))
            modifiers = modifiers | *modifier;
        else
            key = std::string(piece);
    }
    // Blanks are not trimmed, so "cmd + a" ends with the key " a", which the table does not hold,
    // and gives nothing.
    if (!key || !keys().contains(*key) || !holdsPrimaryModifier(modifiers))
        return std::nullopt;
    return KeyShortcut(modifiers, std::move(*key));
}

bool KeyShortcut::isValid() const
{
    return keys().contains(key) && holdsPrimaryModifier(modifiers);
}

// For a valid shortcut that holds only the four modifier bits, parse turns this text back into an
// equal value, since no key name contains "+".
std::string KeyShortcut::string() const
{
    std::string text;
    for (const auto& form : modifierForms()) {
        if (modifiers.contains(form.modifier)) {
            text += form.token;
            text += '+';
        }
    }
    return text + key;
}

std::string KeyShortcut::display() const
{
    std::string text;
    for (const auto& form : modifierForms()) {
        if (modifiers.contains(form.modifier))
            text += form.glyph;
    }
    // Keys without a symbol of their own show their name in capitals, such as "F5" for "f5".
    return text + displayName(key).value_or(uppercased(key));
}

std::uint32_t KeyShortcut::keyCode() const
{
    // 0 is also the code of "a", so the result alone does not tell a missing key; isValid does.
    auto found = keys().find(key);
    return found == keys().end() ? 0 : found->second;
}

std::uint32_t KeyShortcut::carbonModifiers() const
{
    // Command and shift give 256 + 512 = 768.
    std::uint32_t mask = 0;
    for (const auto& form : modifierForms()) {
        if (modifiers.contains(form.modifier))
            mask += form.carbonBit;
    }
    return mask;
}

const std::map<std::string, std::uint32_t>& KeyShortcut::keys()
{
    // Built on the first call and shared from then on. It must stay an ordered map, because name
    // relies on its order.
    static const std::map<std::string, std::uint32_t> table = [] {
        // clang-format off
        std::map<std::string, std::uint32_t> made {
            { "a", 0 }, { "b", 11 }, { "c", 8 }, { "d", 2 }, { "e", 14 }, { "f", 3 },
            { "g", 5 }, { "h", 4 }, { "i", 34 }, { "j", 38 }, { "k", 40 }, { "l", 37 },
            { "m", 46 }, { "n", 45 }, { "o", 31 }, { "p", 35 }, { "q", 12 }, { "r", 15 },
            { "s", 1 }, { "t", 17 }, { "u", 32 }, { "v", 9 }, { "w", 13 }, { "x", 7 },
            { "y", 16 }, { "z", 6 }, { "0", 29 }, { "1", 18 }, { "2", 19 }, { "3", 20 },
            { "4", 21 }, { "5", 23 }, { "6", 22 }, { "7", 26 }, { "8", 28 }, { "9", 25 },
            { "-", 27 }, { "=", 24 }, { "[", 33 }, { "]", 30 }, { ";", 41 }, { "'", 39 },
            { ",", 43 }, { ".", 47 }, { "/", 44 }, { "\\", 42 }, { "`", 50 },
            { "space", 49 }, { "return", 36 }, { "tab", 48 },
            { "left", 123 }, { "right", 124 }, { "up", 126 }, { "down", 125 },
            { "f1", 122 }, { "f2", 120 }, { "f3", 99 }, { "f4", 118 }, { "f5", 96 }, { "f6", 97 },
            { "f7", 98 }, { "f8", 100 }, { "f9", 101 }, { "f10", 109 }, { "f11", 103 }, { "f12", 111 },
        };
        // clang-format on
        made.emplace("enter", 36);
        return made;
    }();
    return table;
}

std::optional<std::string> KeyShortcut::name(int keyCode)
{
    // The table is ordered by name, so the first match is the smallest.
    for (const auto& [name, code] : keys()) {
        // "enter" sorts before "return" and has the same code, so without this test code 36 would
        // be named "enter".
        if (static_cast<int>(code) == keyCode && name != "enter")
            return name;
    }
    return std::nullopt;
}

} // namespace zembrio
