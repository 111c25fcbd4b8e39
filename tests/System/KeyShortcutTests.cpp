// KeyShortcut: parsing, the stored and shown forms, key codes and modifier masks.
#include "System/KeyShortcut.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

using M = KeyShortcut::Modifiers;

} // namespace

TEST(KeyShortcut, ParsesAndPrints)
{
    struct Case {
        const char* text;
        int modifiers;
        const char* key;
        const char* string;
        const char* display;
        std::uint32_t keyCode;
        std::uint32_t carbon;
    };
    // Modifiers may come in any order and under either name, but print as ctrl, opt, shift, cmd.
    // Empty parts are skipped, so "cmd++2" is cmd+2, and of several keys the last wins: "cmd+a+b"
    // is cmd+b. The masks are sums: cmd is 256, shift 512, opt 2048 and ctrl 4096, so cmd+shift
    // gives 768 and all four give 6912.
    const Case cases[] = {
        { "cmd+shift+2", 1 | 8, "2", "shift+cmd+2", "\u21E7\u23182", 19, 768 },
        { "Cmd+Shift+A", 1 | 8, "a", "shift+cmd+a", "\u21E7\u2318A", 0, 768 },
        { "alt+space", 4, "space", "opt+space", "\u2325Space", 49, 2048 },
        { "ctrl+enter", 2, "enter", "ctrl+enter", "\u2303ENTER", 36, 4096 },
        { "control+return", 2, "return", "ctrl+return", "\u2303\u21A9", 36, 4096 },
        { "cmd+q+", 1, "q", "cmd+q", "\u2318Q", 12, 256 },
        { "cmd++2", 1, "2", "cmd+2", "\u23182", 19, 256 },
        { "cmd+a+b", 1, "b", "cmd+b", "\u2318B", 11, 256 },
        { "command+option+\\", 1 | 4, "\\", "opt+cmd+\\", "\u2325\u2318\\", 42, 2304 },
        { "opt+`", 4, "`", "opt+`", "\u2325`", 50, 2048 },
        { "ctrl+opt+shift+cmd+f12", 15, "f12", "ctrl+opt+shift+cmd+f12", "\u2303\u2325\u21E7\u2318F12", 111,
            6912 },
    };
    for (const auto& c : cases) {
        auto shortcut = KeyShortcut::parse(c.text);
        ASSERT_TRUE(shortcut) << c.text;
        EXPECT_EQ(shortcut->modifiers, M { c.modifiers }) << c.text;
        EXPECT_EQ(shortcut->key, c.key) << c.text;
        EXPECT_EQ(shortcut->string(), c.string) << c.text;
        EXPECT_EQ(shortcut->display(), c.display) << c.text;
        EXPECT_EQ(shortcut->keyCode(), c.keyCode) << c.text;
        EXPECT_EQ(shortcut->carbonModifiers(), c.carbon) << c.text;
        EXPECT_TRUE(shortcut->isValid()) << c.text;
        // The stored form must parse back to an equal shortcut, or a saved one would change when
        // it is loaded.
        EXPECT_EQ(KeyShortcut::parse(shortcut->string()), shortcut) << c.text;
    }
}

TEST(KeyShortcut, RefusesTextsWithoutKeyOrPrimaryModifier)
{
    // Shift alone isn't enough of a modifier. Spaces aren't trimmed, so "cmd + 2" has no known
    // part, and "home" and "esc" aren't in the key table.
    for (const char* text : { "shift+a", "a", "cmd", "", "+", "cmd + 2", "cmd+home", "cmd+esc", "shift+cmd" })
        EXPECT_FALSE(KeyShortcut::parse(text)) << text;
}

TEST(KeyShortcut, KeyTableAndNamesForCodes)
{
    EXPECT_EQ(KeyShortcut::keys().size(), 67u);
    EXPECT_EQ(KeyShortcut::keys().at("enter"), 36u);
    // "enter" and "return" share code 36, so going from a code back to a name has to settle on
    // one, and it is "return".
    EXPECT_EQ(KeyShortcut::name(36), "return");
    EXPECT_EQ(KeyShortcut::name(0), "a");
    EXPECT_EQ(KeyShortcut::name(42), "\\");
    EXPECT_EQ(KeyShortcut::name(53), std::nullopt);
    EXPECT_EQ(KeyShortcut::name(-1), std::nullopt);
}

TEST(KeyShortcut, BuildsFromKeyPresses)
{
    // The extra bit 1 << 8 lies outside the four modifiers and must be dropped, or the comparison
    // with a parsed shortcut would fail.
    KeyShortcut recorded(M::control | M { 1 << 8 }, std::uint16_t { 36 });
    EXPECT_EQ(recorded.modifiers, M::control);
    EXPECT_EQ(recorded.key, "return");
    EXPECT_EQ(recorded.display(), "\u2303\u21A9");
    EXPECT_TRUE(recorded.isValid());

    EXPECT_FALSE(KeyShortcut(M::command, std::uint16_t { 53 }).isValid()); // Escape has no name
    EXPECT_EQ(KeyShortcut(M::command, std::uint16_t { 53 }).key, "");
    // Code 0 is a real key, "a", so this one is invalid only because shift is its sole modifier.
    EXPECT_FALSE(KeyShortcut(M::shift, std::uint16_t { 0 }).isValid());
    // An unknown key also gives code 0, the same as "a", so the code alone can't tell whether a
    // shortcut is usable. isValid() has to be asked.
    EXPECT_EQ(KeyShortcut(M::shift, "home").keyCode(), 0u);
    EXPECT_EQ(KeyShortcut(M::shift, "home").display(), "\u21E7HOME");

    // Equal shortcuts must hash equally, whatever the order and case of the text they were parsed
    // from.
    std::hash<KeyShortcut> hash;
    EXPECT_EQ(hash(*KeyShortcut::parse("cmd+shift+2")), hash(*KeyShortcut::parse("SHIFT+CMD+2")));
}
