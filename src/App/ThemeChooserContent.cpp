// The theme chooser's header and cards.
#include "App/ThemeChooserContent.h"

#include "App/WidgetSettingsContent.h"
#include "Widgets/WidgetStore.h"

namespace zembrio {

// Turns a copy's stored theme and the desktop theme into the chooser's header and cards.
// themeOverride decides the header line and the selected card alike, so the two agree.
std::optional<WidgetTheme> themeOverride(const WidgetStore& store, const WidgetCopy& copy)
{
    auto stored = store.prefs(copy.id).theme;
    return stored ? WidgetTheme::fromRaw(*stored) : std::nullopt;
}

ThemeChooserContent themeChooserContent(const WidgetStore& store, const WidgetCopy& copy)
{
    ThemeChooserContent content;
    std::string target = WidgetSettingsContent::targetName(store, copy);
    content.target = "\u201c" + target + "\u201d";
    auto chosen = themeOverride(store, copy);
    WidgetTheme desktop = store.theme();
    content.current = chosen ? "Using " + std::string(chosen->name()) + " just for this widget"
                             : "Following the desktop theme: " + std::string(desktop.name());
    content.showsUnthemedNote = store.unthemed().contains(copy.widget.id);
    auto card = [&](std::string title, std::string subtitle, WidgetTheme theme,
                    std::optional<WidgetTheme> choice) {
        // A card without a choice is the desktop card, selected when the copy has no valid theme
        // of its own. Stored text that names no theme therefore selects "Desktop".
        bool selected = choice ? chosen == choice : !chosen;
        // Built before title is moved into the card; for the target Clock the first card gives
        // "Desktop theme for Clock".
        std::string accessibleName = title + " theme for " + target;
        content.cards.push_back(
            { std::move(title), std::move(subtitle), theme, selected, choice, std::move(accessibleName) });
    };
    card("Desktop", std::string(desktop.name()), desktop, std::nullopt);
    for (WidgetTheme theme : WidgetTheme::allCases)
        card(std::string(theme.name()), std::string(theme.summary()), theme, theme);
    return content;
}

} // namespace zembrio
