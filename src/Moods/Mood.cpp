// The mood catalogue, as it ships, and the colour rule of its texts.
#include "Moods/Mood.h"

#include <algorithm>
#include <cstdint>

namespace zembrio {

namespace {

// The entries fill the fields of `Mood` and `Orb` by position, so reordering fields there means
// reordering the values here; neighbours of the same type would otherwise swap without a compile
// error. The order of the entries is the order of the catalogue.
std::vector<Mood> makeCatalogue()
{
    using Orb = Mood::Orb;
    std::vector<Mood> moods;
    // On a 1000 × 500 canvas the first orb rests at (200, 125) with a radius of 550, and swings up
    // to 60 across and 30 down; at 0.07 radians a second a horizontal swing takes about 90
    // seconds.
    moods.push_back({ "focus", "Focus", "Quiet, dark and one thing at a time.", "scope",
        { "#0b1020", "#121a3a", "#0a1a2a" },
        { Orb { "#3b5bff", 0.2, 0.25, 0.55, 0.06, 0.07, 0.55 },
            Orb { "#12b5b0", 0.85, 0.8, 0.5, 0.06, 0.05, 0.55 } },
        false, WidgetTheme::Midnight,
        { "focus.widget", "clock.widget", "todo.widget", "break-coach.widget", "daylight.widget" }, "left",
        false });
    moods.push_back({ "golden-hour", "Golden Hour", "Warm light for the end of the day.", "sun.horizon.fill",
        { "#2b1740", "#8a3b5c", "#f08a5d" },
        { Orb { "#ffd27a", 0.78, 0.2, 0.5, 0.06, 0.07, 0.6 },
            Orb { "#ff5f8a", 0.15, 0.85, 0.55, 0.06, 0.05, 0.55 } },
        false, WidgetTheme::LiquidGlass,
        { "clock.widget", "daylight.widget", "now-playing.widget", "quote.widget", "air-quality.widget" },
        "left", false });
    // The `true` before the theme turns on the star field, which no other mood here has.
    moods.push_back({ "night-owl", "Night Owl", "Deep space, neon and a few stars.", "moon.stars.fill",
        { "#05030f", "#0d0726", "#1a0b3a" },
        { Orb { "#8a3ffc", 0.75, 0.3, 0.5, 0.06, 0.07, 0.55 },
            Orb { "#ff3d9a", 0.2, 0.8, 0.4, 0.06, 0.06, 0.4 } },
        true, WidgetTheme::Neon,
        { "clock.widget", "now-playing.widget", "system-pulse.widget", "battery.widget", "starfield.widget" },
        "left", false });
    // The closing `true` is `isLight`, which lowers the vignette's black from 0.28 to 0.06.
    moods.push_back({ "morning", "Morning", "Bright, clear and ready for the day.", "cup.and.saucer.fill",
        { "#fdf3e3", "#f6e2d0", "#cfe3f5" },
        { Orb { "#ffd9a0", 0.2, 0.2, 0.5, 0.06, 0.07, 0.7 },
            Orb { "#9fc9f0", 0.85, 0.85, 0.55, 0.06, 0.07, 0.6 } },
        false, WidgetTheme::Paper,
        { "clock.widget", "quote.widget", "todo.widget", "air-quality.widget", "daylight.widget" }, "left",
        true });
    moods.push_back({ "deep-build", "Deep Build", "A terminal-green desk for shipping.",
        "chevron.left.forwardslash.chevron.right", { "#040806", "#071510", "#0a1f16" },
        { Orb { "#17c964", 0.8, 0.2, 0.45, 0.06, 0.07, 0.35 },
            Orb { "#0a7d5a", 0.15, 0.85, 0.5, 0.06, 0.07, 0.4 } },
        false, WidgetTheme::Terminal,
        { "system-pulse.widget", "todo.widget", "focus.widget", "clock.widget", "battery.widget" }, "left",
        false });
    moods.push_back({ "zen", "Zen", "Soft sage and almost nothing else.", "leaf.fill",
        { "#1c2a24", "#2f453a", "#4a6355" },
        { Orb { "#b9d7c2", 0.3, 0.3, 0.55, 0.06, 0.07, 0.35 },
            Orb { "#e9dcc0", 0.85, 0.8, 0.5, 0.06, 0.07, 0.25 } },
        false, WidgetTheme::Clear,
        { "clock.widget", "quote.widget", "daylight.widget", "air-quality.widget" }, "left", false });
    return moods;
}

// The length in bytes of the UTF-8 character that starts the text: its lead byte and the continuation bytes
// after it.
std::size_t firstCharacterLength(std::string_view text)
{
    if (text.empty())
        return 0;
    // Starts at 1, so a stray continuation byte at the front is still dropped. "#3b" gives 1, and
    // a two-byte character such as "é" gives 2. The result never exceeds the text's size.
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Reads the whole text or nothing: one character that is not a hex digit rejects it all.
std::optional<std::uint32_t> hexNumber(std::string_view digits)
{
    // Only one sign is taken: "+" alone is then empty and "++1" fails at its second plus.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char character : digits) {
        int digit;
        if (character >= '0' && character <= '9')
            digit = character - '0';
        else if (character >= 'a' && character <= 'f')
            digit = character - 'a' + 10;
        else if (character >= 'A' && character <= 'F')
            digit = character - 'A' + 10;
        else
            return std::nullopt;
        // The value is at most 0xFFFFFFFF before this step, so the product fits easily in 64 bits.
        // Checking after each digit keeps it so for a text of any length, and leading zeros cost
        // nothing.
        value = value * 16 + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFF'FFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

} // namespace

const std::vector<Mood>& Mood::catalogue()
{
    // Initialised once even when several threads call first, and kept until the program exits, so
    // references to it stay valid.
    static const std::vector<Mood> moods = makeCatalogue();
    return moods;
}

// Gives back a copy, so changing the result leaves the catalogue as it was. An empty text is
// compared like any other id.
std::optional<Mood> Mood::named(const std::optional<std::string_view>& id)
{
    if (!id)
        return std::nullopt;
    const auto& moods = catalogue();
    auto found = std::find_if(moods.begin(), moods.end(), [&](const Mood& mood) { return mood.id == *id; });
    if (found == moods.end())
        return std::nullopt;
    return *found;
}

// "#3b5bff" becomes 59/255, 91/255 and 255/255, about 0.23, 0.36 and 1. Short forms are not
// widened: "#fff" is the number 0x000fff, so red is 0, green 15/255 and blue 1. Alpha is 1 even
// for eight digits.
RGBColor Mood::color(std::string_view hex)
{
    hex.remove_prefix(firstCharacterLength(hex));
    // A text that cannot be read becomes 0, which the shifts below turn into black.
    std::uint32_t number = hexNumber(hex).value_or(0);
    return { ((number >> 16) & 0xFF) / 255.0, ((number >> 8) & 0xFF) / 255.0, (number & 0xFF) / 255.0, 1 };
}

} // namespace zembrio
