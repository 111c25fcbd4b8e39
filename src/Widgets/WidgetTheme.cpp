// The ten ways a widget's card can be drawn, with the raw text that is stored and handed to pages for each.
#include "Widgets/WidgetTheme.h"

#include "Support/PlatformTexts.h"

namespace zembrio {

std::optional<WidgetTheme> WidgetTheme::fromRaw(std::string_view text)
{
    for (WidgetTheme theme : allCases) {
        if (theme.rawValue() == text)
            return theme;
    }
    return std::nullopt;
}

std::string_view WidgetTheme::rawValue() const
{
    switch (m_case) {
    case liquidGlass:
        return "liquid-glass";
    case frosted:
        return "frosted";
    case clear:
        return "clear";
    case solid:
        return "solid";
    case wallpaper:
        return "wallpaper";
    case midnight:
        return "midnight";
    case paper:
        return "paper";
    case terminal:
        return "terminal";
    case neon:
        return "neon";
    case pastel:
        return "pastel";
    }
    return {};
}

std::string_view WidgetTheme::name() const
{
    switch (m_case) {
    case liquidGlass:
        return "Liquid Glass";
    case frosted:
        return "Frosted";
    case clear:
        return "Clear";
    case solid:
        return "Solid";
    case wallpaper:
        return "Wallpaper Tint";
    case midnight:
        return "Midnight";
    case paper:
        return "Paper";
    case terminal:
        return "Terminal";
    case neon:
        return "Neon";
    case pastel:
        return "Pastel";
    }
    return {};
}

std::string_view WidgetTheme::summary() const
{
    switch (m_case) {
    case liquidGlass:
        if (hasLiquidGlass)
            return "Real macOS glass that bends the wallpaper.";
        return platformText("Needs macOS 26; shows a blur on this Mac.");
    case frosted:
        return platformText("The classic macOS blur.");
    case clear:
        return "No cards, just the content on your wallpaper.";
    case solid:
        return "Opaque cards, easy to read on any wallpaper.";
    case wallpaper:
        return "Glass tinted with your wallpaper's color.";
    case midnight:
        return "Pure black and quiet.";
    case paper:
        return "Warm paper with serif numbers.";
    case terminal:
        return "Green on black, in monospace.";
    case neon:
        return "Dark cards with glowing accents.";
    case pastel:
        return "Soft colors from each widget's accent.";
    }
    return {};
}

} // namespace zembrio
