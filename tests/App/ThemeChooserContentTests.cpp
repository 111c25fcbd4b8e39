// The theme chooser's header and cards over a real widget store: following the desktop, an own theme, a
// stored text that names no theme, a copy summary in the target, and the note for an unthemed widget.
#include "App/ThemeChooserContent.h"

#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

// The tests set a desktop theme or a widget's themed state on the store, then compare the header,
// cards and note that themeChooserContent builds for one copy. The copy is passed as its widget
// and its own id, so copies of one widget can differ in their target. This helper collects the
// titles of all selected cards, not just the first, so a second selected card fails the
// comparison.
std::vector<std::string> selectedTitles(const ThemeChooserContent& content)
{
    std::vector<std::string> titles;
    for (const auto& card : content.cards) {
        if (card.selected)
            titles.push_back(card.title);
    }
    return titles;
}

} // namespace

TEST(ThemeChooserContent, TheCurrentChoiceAndTheCards)
{
    struct Case {
        const char* name;
        const char* theme; // the copy's stored theme text; none for no text
        const char* current;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        { "no theme of its own", nullptr, "Following the desktop theme: Midnight", { "Desktop" } },
        { "a text that names no theme", "sparkly", "Following the desktop theme: Midnight", { "Desktop" } },
        { "its own theme", "neon", "Using Neon just for this widget", { "Neon" } },
    };
    for (const auto& test : cases) {
        CopiesHarness harness;
        harness.writeWidget("Clock.jsx");
        // The theme is put into the JSON as it stands, so it must need no escaping. Without one
        // the key is left out.
        std::string prefs = test.theme
            ? std::string(R"({"widgets": {"Clock-jsx": {"theme": ")") + test.theme + "\"}}}"
            : R"({"widgets": {"Clock-jsx": {}}})";
        harness.writePrefs(prefs);
        auto& store = harness.make();
        store.setTheme(WidgetTheme::Midnight);
        WidgetCopy copy { harness.widget("Clock-jsx"), "Clock-jsx" };
        auto content = themeChooserContent(store, copy);
        EXPECT_EQ(content.current, test.current) << test.name;
        EXPECT_EQ(selectedTitles(content), test.selected) << test.name;
        // The Desktop card comes first, followed by ten more. The assertion ends the test before
        // index 10 could reach past a shorter list.
        ASSERT_EQ(content.cards.size(), 11u);
        EXPECT_EQ(content.cards[0].subtitle, "Midnight");
        EXPECT_EQ(content.cards[0].theme, WidgetTheme::Midnight)
            << "the Desktop card shows the desktop's theme";
        // The card looks like Midnight but carries no choice, which sets following the desktop
        // apart from choosing Midnight for this widget.
        EXPECT_EQ(content.cards[0].choice, std::nullopt);
        EXPECT_EQ(content.cards[1].title, WidgetTheme(WidgetTheme::LiquidGlass).name());
        EXPECT_EQ(content.cards[10].choice, WidgetTheme::Pastel);
        EXPECT_EQ(content.cards[9].subtitle, WidgetTheme(WidgetTheme::Neon).summary());
        EXPECT_EQ(content.cards[9].accessibleName, "Neon theme for Clock");
        EXPECT_FALSE(content.showsUnthemedNote);
    }
}

TEST(ThemeChooserContent, TheTargetAndTheUnthemedNote)
{
    CopiesHarness harness;
    harness.writeWidget("Clock.jsx");
    harness.writePrefs(R"({"widgets": {"Clock-jsx": {}, "Clock-jsx~2": {"copyOf": "Clock-jsx"}}})");
    auto& store = harness.make();
    // Set for the widget, but the note must also show for its second copy.
    store.setThemed(false, "Clock-jsx");
    auto content = themeChooserContent(store, { harness.widget("Clock-jsx"), "Clock-jsx~2" });
    EXPECT_EQ(content.target, "\u201cClock \u00b7 Copy 2\u201d");
    EXPECT_TRUE(content.showsUnthemedNote);
    EXPECT_EQ(
        themeChooserContent(store, { harness.widget("Clock-jsx"), "Clock-jsx" }).target, "\u201cClock\u201d");
}
