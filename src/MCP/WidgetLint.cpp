// The rules are ICU regular expressions (one of them looks behind), searched case-sensitively in the UTF-8
// code through ICU's UText view, so the code is never copied into UTF-16.
#include "MCP/WidgetLint.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <memory>

namespace zembrio::WidgetLint {

namespace {

// Frees a UText that ICU allocated because `utext_openUTF8` was given a null first argument. The
// UText only views the bytes, so the string behind it has to live at least as long.
struct UTextClose {
    void operator()(UText* text) const { utext_close(text); }
};

// A pattern that fails to compile reads here as "no match", because `count` answers 0 for it.
bool matches(std::string_view pattern, std::string_view code)
{
    return count(pattern, code) > 0;
}

// Plain substring search, for texts that need no pattern. The code comes first here but second in
// `matches` and `count`; all are string views, so swapped arguments still compile.
bool contains(std::string_view code, std::string_view text)
{
    return code.find(text) != std::string_view::npos;
}

} // namespace

// Compiles the pattern afresh on each call, then steps a matcher through the code. Each ICU step
// reports through the one `status`, checked before its result is used.
std::size_t count(std::string_view pattern, std::string_view code)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextClose> patternText(
        utext_openUTF8(nullptr, pattern.data(), static_cast<int64_t>(pattern.size()), &status));
    if (U_FAILURE(status))
        return 0;
    UParseError parseError {};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(patternText.get(), 0, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return 0;
    // Repeats the cut made in `notes`, for callers that come here directly. A cut inside a
    // multi-byte character is harmless, as ICU reads the broken tail as a replacement character.
    code = code.substr(0, maximumCode);
    std::unique_ptr<UText, UTextClose> codeText(
        utext_openUTF8(nullptr, code.data(), static_cast<int64_t>(code.size()), &status));
    if (U_FAILURE(status))
        return 0;
    // The matcher refers to the compiled pattern and the code's text, so both are declared before
    // it and destroyed after it.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(status));
    if (U_FAILURE(status) || !matcher)
        return 0;
    matcher->reset(codeText.get());
    std::size_t found = 0;
    // Each search resumes after the previous match. An error in the middle ends the loop, and the
    // matches found until then still count.
    while (matcher->find(status) && U_SUCCESS(status))
        ++found;
    return found;
}

std::vector<std::string> notes(std::string_view fullCode)
{
    auto code = fullCode.substr(0, maximumCode);
    // The word boundaries let `<Card` match but not `CardView`.
    const bool kitCard = contains(code, "zembrio/kit") && matches(R"(\bCard\b)", code);
    const bool glass = contains(code, "data-glass");
    std::vector<std::string> fired;

    if (!kitCard && !glass)
        fired.push_back("Theme: this widget has no kit `Card` (or `data-glass` element), so Settings › "
                        "Appearance themes and the per-widget Theme choice won't change it. Make `<Card "
                        "size=\"small\">` from \"zembrio/kit\" the outermost element and let it provide the "
                        "surface. If a fixed look is what the user asked for, ignore this.");
    if (contains(code, "backdrop-filter") || contains(code, "backdropFilter"))
        fired.push_back(
            "Theme: it paints its own blur (`backdrop-filter`). Remove it; the Card's theme draws "
            "the surface.");
    // The first pattern takes `position: fixed` with or without a quote; the second allows a space
    // before the colon, as in `position : 'fixed'`.
    if (matches(R"(position:\s*['"]?fixed)", code) || matches(R"(position\s*:\s*['"]fixed)", code))
        fired.push_back(
            "Resize: `position: fixed` ignores the widget's frame. Use normal flow inside the Card.");
    // Four `#fff` and no theme variable fire with the number 4 in the text; a single
    // `var(--label)` anywhere silences the rule.
    if (auto hexes = count(R"(#[0-9a-fA-F]{3,8}\b)", code);
        hexes >= 4 && count(R"(var\(--(label|secondary|tertiary|fill|separator|accent|c-))", code) == 0)
        fired.push_back("Theme: " + std::to_string(hexes)
            + " fixed hex colors and no theme variables, so the colors won't adapt to light/dark or to a "
              "theme. "
              "Use `var(--label)`, `var(--secondary)`, `var(--tertiary)`, `var(--fill)`, `var(--accent)` or "
              "the kit's `COLORS`.");
    // `font-family: var(--font)` matches the first pattern too, since `v` is a letter, so the
    // substring check is what keeps it quiet.
    if ((matches(R"(font-family\s*:\s*['"]?[A-Za-z])", code) || matches(R"(fontFamily\s*:\s*['"])", code))
        && !contains(code, "var(--font"))
        fired.push_back("Theme: it sets its own font family. Use `var(--font)` / `var(--num-font)` or the "
                        "kit's `text.*` styles so themes can restyle type.");
    // The fill and the white text may stand anywhere in the code, not only in one style. `[^-a-z]`
    // keeps `background-color: white` from counting as text, and `#fff\b` keeps out `#fff000`.
    if ((matches(R"(background(-color)?\s*:\s*(\$\{\s*COLORS|var\(--(accent|c-)))", code)
            || matches(R"(background\s*:\s*['"]?(var\(--(accent|c-)|\$\{))", code))
        && matches(R"([^-a-z]color\s*:\s*['"]?(white|#fff\b|#ffffff))", code))
        fired.push_back("Theme: white text on a colored fill can't be read in themes with pale colors "
                        "(Terminal, Neon). Use `var(--on-accent)` on `var(--accent)` fills and "
                        "`var(--on-color)` on `COLORS.*` fills.");
    // `[^}]*` stops at a closing brace, so the type and a later default must lie in the same
    // object; `default: null` does not match.
    if (kitCard && matches(R"(type\s*:\s*["']color["'][^}]*default\s*:\s*["']#)", code))
        fired.push_back("Theme: a color setting with a fixed hex default never follows the theme. Use "
                        "`default: null` (follow the theme until the user picks one) and apply it with "
                        "`style={themeVars({ accent })}` from \"zembrio/kit\", unless the color is meant to "
                        "be fixed.");
    if (contains(code, "export const resizable") && !contains(code, "useSize"))
        fired.push_back(
            "Resize: it exports `resizable` but never reads `useSize()`, so dragging the corner "
            "changes nothing useful. Remove `resizable` (a Card widget resizes by itself), or lay "
            "the widget out from `useSize()`.");
    // Three digits set the 100 px limit: `width: 320px` matches the first pattern and the unitless
    // `width: 320,` the second, while `width: 48,` matches neither. The look-behind keeps
    // `min-width: 320 }` out of the second.
    if (kitCard
        && (matches(R"(width\s*:\s*['"]?\d{3,}px)", code)
            || matches(R"((?<![\w-])width\s*:\s*\d{3,}\s*[,}])", code)))
        fired.push_back(
            "Resize: fixed pixel widths of 100 px or more inside the Card leave gaps or clip when "
            "it is resized. Use `flex: 1; min-width: 0`, grids with `1fr`, or percentages.");

    if (fired.empty())
        return {};
    std::vector<std::string> lines { heading };
    for (auto& note : fired)
        lines.push_back("- " + note);
    return lines;
}

} // namespace zembrio::WidgetLint
