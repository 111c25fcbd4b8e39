// The ten ways a widget's card can be drawn, with the raw text that is stored and handed to pages for each.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace zembrio {

class WidgetTheme {
public:
    enum Case : unsigned char {
        LiquidGlass,
        Frosted,
        Clear,
        Solid,
        Wallpaper,
        Midnight,
        Paper,
        Terminal,
        Neon,
        Pastel
    };

    constexpr WidgetTheme(Case value)
        : m_case(value)
    {
    }
    constexpr operator Case() const { return m_case; }

    // Every theme, in the order the lists show them.
    static constexpr std::array<Case, 10> allCases { LiquidGlass, Frosted, Clear, Solid, Wallpaper, Midnight,
        Paper, Terminal, Neon, Pastel };

    // Real glass needs macOS 26; this Linux build draws tinted translucent cards, so there is none.
    static constexpr bool hasLiquidGlass = false;
    // The theme used when the user has chosen none: real glass where there is some, else the blur.
    static constexpr WidgetTheme systemDefault() { return hasLiquidGlass ? LiquidGlass : Frosted; }

    // The theme whose raw value is exactly the text (case-sensitive, not trimmed), or nothing; callers pick
    // the fallback.
    static std::optional<WidgetTheme> fromRaw(std::string_view);

    // The persisted form: "liquid-glass", "frosted", … as stored in the defaults and preferences.
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The display name ("Wallpaper Tint" for wallpaper) and the one-line description.
    std::string_view name() const;
    std::string_view summary() const;

private:
    Case m_case;
};

} // namespace zembrio

// Themes hash as their raw values do.
template <> struct std::hash<zembrio::WidgetTheme> {
    std::size_t operator()(zembrio::WidgetTheme theme) const noexcept
    {
        return std::hash<std::string_view> {}(theme.rawValue());
    }
};
