// What the theme chooser shows for one copy, derived afresh from the widget store each time it is asked for:
// its header lines and its eleven cards, "Desktop" first and then each theme.
#pragma once

#include "Widgets/WidgetTheme.h"

#include <optional>
#include <string>
#include <vector>

namespace zembrio {

class WidgetStore;
struct WidgetCopy;

struct ThemeChoiceCardContent {
    std::string title;
    std::string subtitle;
    // The theme the card's picture is rendered in.
    WidgetTheme theme { WidgetTheme::Frosted };
    bool selected { false };
    // What choosing the card stores: the theme, or none to follow the desktop.
    std::optional<WidgetTheme> choice;
    // "<title> theme for <target name>".
    std::string accessibleName;
};

struct ThemeChooserContent {
    static constexpr const char* heading = "Applying theme to";
    static constexpr const char* unthemedNote
        = "This widget currently uses its own colors. Theme changes will "
          "take effect after it is restyled with Zembrio's design kit.";
    static constexpr const char* cardsHeading = "Choose a theme";

    // The target name between curly quotation marks.
    std::string target;
    // "Following the desktop theme: …" or "Using … just for this widget".
    std::string current;
    bool showsUnthemedNote { false };
    std::vector<ThemeChoiceCardContent> cards;
};

// The copy's own theme: its stored theme text when that names a theme; none otherwise.
std::optional<WidgetTheme> themeOverride(const WidgetStore&, const WidgetCopy&);

ThemeChooserContent themeChooserContent(const WidgetStore&, const WidgetCopy&);

} // namespace zembrio
