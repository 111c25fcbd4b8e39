// The ten ways a widget's card can be drawn, with the raw text that is stored and handed to pages for each.
#include "Widgets/WidgetTheme.h"

#include "Support/PlatformTexts.h"

namespace zembrio {

// Walks allCases and compares each rawValue(), so that switch is the single table for both
// directions and whatever it gives for a listed theme reads back as the same theme. A theme left
// out of allCases could be stored but not read back. Empty text matches none of the ten and gives
// nullopt.
std::optional<WidgetTheme> WidgetTheme::fromRaw(std::string_view text)
{
    for (WidgetTheme theme : allCases) {
        if (theme.rawValue() == text)
            return theme;
    }
    return std::nullopt;
}

// The hash and id() go through these texts too. Changing one makes fromRaw() reject the choices
// already saved under the old spelling.
std::string_view WidgetTheme::rawValue() const
{
    switch (m_case) {
    case LiquidGlass:
        return "liquid-glass";
    case Frosted:
        return "frosted";
    case Clear:
        return "clear";
    case Solid:
        return "solid";
    case Wallpaper:
        return "wallpaper";
    case Midnight:
        return "midnight";
    case Paper:
        return "paper";
    case Terminal:
        return "terminal";
    case Neon:
        return "neon";
    case Pastel:
        return "pastel";
    }
    // Reached only if m_case holds a number outside the ten enumerators, as a cast could make.
    return {};
}

std::string_view WidgetTheme::name() const
{
    switch (m_case) {
    case LiquidGlass:
        return "Liquid Glass";
    case Frosted:
        return "Frosted";
    case Clear:
        return "Clear";
    case Solid:
        return "Solid";
    case Wallpaper:
        return "Wallpaper Tint";
    case Midnight:
        return "Midnight";
    case Paper:
        return "Paper";
    case Terminal:
        return "Terminal";
    case Neon:
        return "Neon";
    case Pastel:
        return "Pastel";
    }
    return {};
}

std::string_view WidgetTheme::summary() const
{
    switch (m_case) {
    case LiquidGlass:
        // A compile-time false here, so LiquidGlass takes the second sentence. The caller gets
        // only a view, so the text behind platformText's result must outlive this call.
        if (hasLiquidGlass)
            return "Real macOS glass that bends the wallpaper.";
        return platformText("Needs macOS 26; shows a blur on this Mac.");
    case Frosted:
        return platformText("The classic macOS blur.");
    case Clear:
        return "No cards, just the content on your wallpaper.";
    case Solid:
        return "Opaque cards, easy to read on any wallpaper.";
    case Wallpaper:
        return "Glass tinted with your wallpaper's color.";
    case Midnight:
        return "Pure black and quiet.";
    case Paper:
        return "Warm paper with serif numbers.";
    case Terminal:
        return "Green on black, in monospace.";
    case Neon:
        return "Dark cards with glowing accents.";
    case Pastel:
        return "Soft colors from each widget's accent.";
    }
    return {};
}

} // namespace zembrio
