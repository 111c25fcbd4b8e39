// The shortcut recorder's rules over key presses as X reports them.
#include "Widgets/ShortcutRecording.h"

#include <gtest/gtest.h>

using namespace zembrio;
using Modifiers = KeyShortcut::Modifiers;

namespace {

// X gives printable Latin-1 characters keysyms equal to their character codes, so a character
// literal can serve as the keysym.
constexpr std::uint32_t keysymTwo = '2';
constexpr std::uint32_t keysymA = 'a';

// The third member stays false here. The Super press below is the one that sets it.
ShortcutRecording::KeyPress key(std::uint32_t keysym, Modifiers modifiers = {})
{
    return { keysym, modifiers, false };
}

} // namespace

TEST(ShortcutRecording, ShowsTheValueElseTheFallbackElseNone)
{
    // The fallback "cmd+k" appears once the given value cannot be read as a shortcut, and it is
    // also what the reset offer is measured against.
    ShortcutRecording recorder("cmd+k");
    EXPECT_EQ(recorder.shown("ctrl+opt+t"), "\u2303\u2325T");
    EXPECT_EQ(recorder.shown("not a shortcut"), "\u2318K");
    EXPECT_TRUE(recorder.offersReset("not a shortcut"));
    EXPECT_FALSE(recorder.offersReset("cmd+k"));
    // With neither a readable value nor a fallback, the text is "None" rather than an empty
    // string.
    EXPECT_EQ(ShortcutRecording("").shown(""), "None");
}

TEST(ShortcutRecording, ARefusedKeyWarnsAndRecordingGoesOnUntilAShortcutIsStored)
{
    ShortcutRecording recorder("");
    recorder.start();
    // Two conditions hold at once: the fallback is empty and recording has started.
    EXPECT_FALSE(recorder.offersReset("cmd+k"));
    // Shift with a letter is still ordinary typing, so it is refused. A refusal leaves recording
    // on, and the next press is judged afresh.
    auto refused = recorder.press(key(keysymA, Modifiers::shift));
    EXPECT_FALSE(refused.stored);
    EXPECT_FALSE(refused.ended);
    EXPECT_TRUE(recorder.recording());
    EXPECT_EQ(recorder.warning(), std::string(ShortcutRecording::refusedWarning));
    // Super and Shift themselves come first, and do nothing.
    EXPECT_FALSE(recorder.press({ 0xffeb, Modifiers::command, true }).ended);
    // Shift arrives with the third member false and must still not end the recording.
    EXPECT_FALSE(recorder.press(key(0xffe1, Modifiers::command)).ended);
    // The keysym is the plain "2" although Shift is held; "@", its shifted form on many layouts,
    // has no key name.
    auto stored = recorder.press(key(keysymTwo, Modifiers::command | Modifiers::shift));
    // Stored in the shortcut's own text form, modifiers in the order ctrl, opt, shift, cmd.
    EXPECT_EQ(stored.stored, "shift+cmd+2");
    EXPECT_EQ(KeyShortcut::parse(*stored.stored), KeyShortcut::parse("cmd+shift+2"));
    EXPECT_TRUE(stored.ended);
    EXPECT_FALSE(recorder.recording());
    // The warning from the refused press outlives the stored shortcut. The next start() clears it.
    EXPECT_TRUE(recorder.warning());
    recorder.start();
    EXPECT_FALSE(recorder.warning());
}

TEST(ShortcutRecording, DeleteStoresTheFallbackAndEscapeKeepsTheValue)
{
    struct {
        std::uint32_t keysym;
        std::optional<std::string> stored;
    } cases[] = {
        { 0xff08, "" }, // BackSpace, the Mac's Delete
        { 0xffff, "" }, // Delete, the Mac's Forward Delete
        { 0xff1b, std::nullopt }, // Escape
    };
    // Each of these keys ends the recording, so every case needs a fresh recorder. Control is held
    // to show that modifiers do not turn them into shortcuts.
    for (const auto& test : cases) {
        ShortcutRecording recorder("");
        recorder.start();
        auto outcome = recorder.press(key(test.keysym, Modifiers::control));
        // An empty string is a stored value, namely the empty fallback, while nullopt means that
        // nothing is to be stored.
        EXPECT_EQ(outcome.stored, test.stored);
        EXPECT_TRUE(outcome.ended);
        EXPECT_FALSE(recorder.recording());
    }
    ShortcutRecording idle("opt+x");
    // start() was not called, so even a valid shortcut is ignored. reset() needs no recording and
    // hands back the fallback.
    EXPECT_FALSE(idle.press(key(keysymTwo, Modifiers::command)).stored);
    EXPECT_EQ(idle.reset(), "opt+x");
}

TEST(ShortcutRecording, KeysymsAreNamedAsTheKeyTable)
{
    struct {
        std::uint32_t keysym;
        std::optional<std::string> name;
    } cases[] = {
        { 'a', "a" },
        { 'Q', "q" },
        { '7', "7" },
        { '/', "/" },
        { '`', "`" },
        { ' ', "space" },
        { 0xff0d, "return" },
        { 0xff8d, "return" },
        { 0xfe20, "tab" },
        { 0xff52, "up" },
        { 0xffbe, "f1" },
        { 0xffc9, "f12" },
        { 0xffca, std::nullopt }, // F13
        { '@', std::nullopt },
        { 0x00e9, std::nullopt }, // é
        { 0, std::nullopt },
    };
    // Letters fold to lower case, and the keypad's Enter (0xff8d) shares "return" with the main
    // key. 0xfe20 is the keysym X sends for Shift+Tab, so it must map to "tab" as well.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.keysym);
        EXPECT_EQ(ShortcutRecording::keyName(test.keysym), test.name);
    }
}
