// The lint rules, each with a code that fires it and one just short of it.
#include "MCP/WidgetLint.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// A kit card widget that fires nothing.
constexpr const char* clean = "import { Card } from \"zembrio/kit\";\nexport const render = () => <Card "
                              "size=\"small\">Hi</Card>;\n";

// The notes' leading words, one per fired rule.
std::vector<std::string> fired(const std::string& code)
{
    // Cutting the notes keeps the table below short. A note is cut at its first backtick, so "-
    // Resize: `position: fixed` ignores…" becomes "- Resize: " with its trailing space; one
    // without a backtick keeps 20 characters.
    std::vector<std::string> starts;
    auto lines = WidgetLint::notes(code);
    // Entry 0 is the heading, so the notes start at 1. When no rule fires the list is empty and
    // the loop never runs, which gives the empty list the quiet cases expect.
    for (std::size_t i = 1; i < lines.size(); ++i)
        starts.push_back(
            lines[i].substr(0, lines[i].find('`') == std::string::npos ? 20 : lines[i].find('`')));
    return starts;
}

} // namespace

TEST(WidgetLint, Rules)
{
    struct Case {
        const char* name;
        std::string code;
        // The expected starts in the order the rules report them. The whole list is compared, so
        // an extra note or a changed order fails the case too.
        std::vector<std::string> notes;
    };
    // A std::string, so that each case can append its own code with +. Starting from the clean
    // widget keeps the missing-card rule silent and leaves only the appended code to fire.
    const std::string card = clean;
    // Neighbouring cases mark a rule's limits: three hex colours pass and four fire, unless a
    // theme variable appears; a width of 99 passes and 240 fires, while min-width: 240 passes by
    // its property name alone.
    const Case cases[] = {
        { "clean", card, {} },
        { "no card", "export const render = () => <div/>;", { "- Theme: this widget has no kit " } },
        { "Card without the kit", "const Card = 1; export const render = () => <Card/>;",
            { "- Theme: this widget has no kit " } },
        { "a glass element instead", "export const render = () => <div data-glass/>;", {} },
        { "blur", card + "const s = { backdropFilter: 'blur(4px)' };",
            { "- Theme: it paints its own blur (" } },
        { "fixed", card + "const s = 'position: fixed';", { "- Resize: " } },
        { "fixed, quoted", card + "const s = { position : 'fixed' };", { "- Resize: " } },
        { "three hex colours", card + "#fff #000 #123456", {} },
        { "four hex colours", card + "#fff #000 #123456 #abcd",
            { "- Theme: 4 fixed hex colors and no theme variables, so the colors won't adapt to light/dark "
              "or to a theme. Use " } },
        { "four hex colours and a variable", card + "#fff #000 #123456 #abcd var(--label)", {} },
        { "a font", card + "const s = 'font-family: Helvetica';",
            { "- Theme: it sets its own font family. Use " } },
        { "a font and the theme's", card + "font-family: Helvetica, var(--font)", {} },
        { "white on accent", card + "const s = `background: var(--accent); color: white`;",
            { "- Theme: white text on a colored fill can't be read in themes with pale colors (Terminal, "
              "Neon). "
              "Use " } },
        { "a fixed colour default", card + "{ key: 'a', type: 'color', default: '#ff0000' }",
            { "- Theme: a color setting with a fixed hex default never follows the theme. Use " } },
        { "a fixed colour default without the card",
            "<div data-glass/> { type: 'color', default: '#ff0000' }", {} },
        { "resizable without useSize", card + "export const resizable = true;", { "- Resize: it exports " } },
        { "resizable with useSize", card + "export const resizable = true; const s = useSize();", {} },
        { "a wide pixel width", card + "const s = 'width: 240px';",
            { "- Resize: fixed pixel widths of 100 px or more inside the Card leave gaps or clip when it is "
              "resized. Use " } },
        { "a wide number width", card + "const s = { width: 240 };",
            { "- Resize: fixed pixel widths of 100 px or more inside the Card leave gaps or clip when it is "
              "resized. Use " } },
        { "a min-width is not a width", card + "const s = { min-width: 240 };", {} },
        { "a narrow width", card + "const s = { width: 99 };", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fired(c.code), c.notes) << c.name;
}

TEST(WidgetLint, HeadingAndOrder)
{
    // With no notes there is no heading either.
    EXPECT_TRUE(WidgetLint::notes(clean).empty());
    // Three rules fire here, which with the heading makes four lines. The blur note comes before
    // the one on fixed position although the code has them the other way round: the order belongs
    // to the rules, not to the text.
    auto lines = WidgetLint::notes("const s = 'position: fixed; backdrop-filter: blur(2px)';");
    // Stops the test here on a wrong size, since the lines below index up to 3.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
        "Heads up (fix with update_widget; read_docs › “Follow the themes and resizing”, and copy the "
        "Minimal "
        "Calendar example):");
    EXPECT_TRUE(lines[1].starts_with("- Theme: this widget has no kit"));
    EXPECT_EQ(lines[2],
        "- Theme: it paints its own blur (`backdrop-filter`). Remove it; the Card's theme draws the "
        "surface.");
    EXPECT_EQ(
        lines[3], "- Resize: `position: fixed` ignores the widget's frame. Use normal flow inside the Card.");
    // As a regular expression a lone parenthesis is an unclosed group. It must count as zero,
    // without an exception, although the text holds three of them.
    EXPECT_EQ(WidgetLint::count("(", "((("), 0u);
    EXPECT_EQ(WidgetLint::count("a", "aaa"), 3u);
}
