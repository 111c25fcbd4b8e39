// TextCaptureController: the shortcut as placement and settings change, the road of a capture to the
// clipboard, the history and the HUD, and the captures that end early.
#include "System/TextCaptureFixture.h"

#include "Support/Text.h"

#include <gtest/gtest.h>

using namespace zembrio;

// Drives TextCaptureController through a fixture of fakes for the hot key, widget, screens,
// recogniser and clipboard. A capture goes from a key press or capture() to the selection, then
// after a short wait to a still, to recognition on a queue of its own, and back to the main queue,
// where the text is copied, stored and announced. The tests turn these queues by hand, so the
// order of their calls is part of what is checked. The rest covers when the shortcut is held, how
// captures end early and what the history file keeps.
TEST(TextCaptureController, AppliesTheShortcutAsTheWidgetChanges)
{
    struct Step {
        const char* name;
        bool placed;
        std::optional<std::string> setting;
        std::vector<std::string> calls;
        const char* shortcut;
        bool available;
    };
    // One controller through every step, each step's calls being those it adds.
    const Step steps[] = {
        { "not placed", false, std::nullopt, {}, "shift+cmd+2", true },
        { "placed", true, std::nullopt, { "grab shift+cmd+2" }, "shift+cmd+2", true },
        { "placed again, unchanged", true, "cmd+shift+2", {}, "shift+cmd+2", true },
        { "another shortcut", true, "ctrl+opt+t", { "release", "grab ctrl+opt+t" }, "ctrl+opt+t", true },
        { "an invalid setting", true, "shift+t", { "release", "grab shift+cmd+2" }, "shift+cmd+2", true },
        { "a taken shortcut", true, "ctrl+f5", { "release", "grab ctrl+f5" }, "ctrl+f5", false },
        { "still taken: not tried again", true, "ctrl+f5", {}, "ctrl+f5", false },
        { "no longer placed", false, "ctrl+f5", { "release" }, "ctrl+f5", true },
        { "placed once more", true, "ctrl+f5", { "grab ctrl+f5" }, "ctrl+f5", false },
    };
    TextCaptureFixture fixture;
    // This shortcut behaves as if another program held it, so grabbing it fails.
    fixture.hotKey.taken = { "ctrl+f5" };
    fixture.controller->start();
    for (const auto& step : steps) {
        fixture.hotKey.calls.clear();
        // "cmd+shift+2" names the same keys as the default, so nothing is grabbed again, and an
        // invalid setting falls back to that default. A failed grab is not repeated until the
        // setting or the placement changes. While the widget is not placed, the shortcut reads as
        // available, since nothing has been refused.
        fixture.widget.update(step.placed, step.setting);
        EXPECT_EQ(fixture.hotKey.calls, step.calls) << step.name;
        EXPECT_EQ(fixture.controller->shortcut().string(), step.shortcut) << step.name;
        EXPECT_EQ(fixture.controller->shortcutAvailable(), step.available) << step.name;
    }
}

TEST(TextCaptureController, CopiesTheTextOfADraggedArea)
{
    TextCaptureFixture fixture;
    // The active application's name ends up in the history entry checked below.
    fixture.apps.activeApp = RunningApp { 4, "org.gnome.TextEditor", "Text Editor" };
    fixture.widget.placed = true;
    fixture.controller->start();
    int changes = 0;
    Connection counting = fixture.controller->changed.connect([&] { ++changes; });

    fixture.hotKey.press();
    EXPECT_FALSE(fixture.screens.showing) << "the press is handled from the main loop";
    // The press only queues the work; this step begins the selection.
    fixture.queue.runPending();
    EXPECT_TRUE(fixture.screens.showing);
    EXPECT_TRUE(fixture.controller->isCapturing());
    // A second press while selecting does nothing.
    fixture.hotKey.press();
    fixture.queue.runPending();
    EXPECT_EQ(fixture.screens.begun, 1u);

    // The text has spaces around it that must be gone from the clipboard and the history.
    fixture.recognizer.pieces = { { 0.1, 0.5, 0.5, 0.2, "  Hello world " } };
    fixture.screens.finish(ScreenRect { 100, 200, 300, 60 });
    EXPECT_FALSE(fixture.screens.showing);
    // Nothing may be read after 0.1 seconds, but after 0.14 in total the still must be there, so
    // the wait lies between the two. A shorter one could catch the overlays in the picture.
    fixture.queue.advance(0.1);
    EXPECT_TRUE(fixture.screens.stillsRead.empty()) << "the overlays get time to go";
    fixture.queue.advance(0.04);
    EXPECT_EQ(fixture.screens.stillsRead.size(), 1u);
    EXPECT_EQ(fixture.recognizer.calls, 0u) << "recognition runs on its own queue";
    // Still reading: a press does nothing.
    fixture.controller->capture();
    EXPECT_EQ(fixture.screens.begun, 1u);
    // The recogniser's queue has to run first, because its result comes back through the main
    // queue on the next line.
    fixture.recognition->runPending();
    fixture.queue.runPending();

    EXPECT_EQ(fixture.clipboard.texts, (std::vector<std::string> { "Hello world" }));
    ASSERT_EQ(fixture.controller->history().entries.size(), 1u);
    const auto& entry = fixture.controller->history().entries[0];
    EXPECT_EQ(entry.text, "Hello world");
    EXPECT_EQ(entry.app, "Text Editor");
    EXPECT_FALSE(entry.pinned);
    ASSERT_EQ(fixture.screens.huds.size(), 1u);
    EXPECT_EQ(fixture.screens.huds[0].message, "Copied 2 words");
    EXPECT_EQ(fixture.screens.huds[0].symbol, "checkmark.circle.fill");
    EXPECT_EQ(fixture.screens.huds[0].near, (ScreenRect { 100, 200, 300, 60 }));
    // The capture counts as over while its HUD message may still be showing, so a new one can
    // begin.
    EXPECT_FALSE(fixture.controller->isCapturing());
    // Selecting, saved, idle.
    EXPECT_EQ(changes, 3);
}

TEST(TextCaptureController, EndsCapturesThatFindNothing)
{
    // A case without a rectangle is a cancelled selection. The number of stills tells how far the
    // capture got, and a null hud means that it ends without a message.
    struct Case {
        const char* name;
        std::optional<ScreenRect> rect;
        std::vector<TextRecognizer::Piece> pieces;
        bool readable;
        std::size_t stills;
        const char* hud;
    };
    // Areas too small in a direction, such as 4 points wide, end like a cancel before the screen
    // is read. Text of nothing but spaces does cost a still and is reported as no text found.
    const Case cases[] = {
        { "cancelled", std::nullopt, {}, true, 0, nullptr },
        { "4 points wide", ScreenRect { 0, 0, 4, 100 }, {}, true, 0, nullptr },
        { "a click", ScreenRect { 5, 5, 0, 0 }, {}, true, 0, nullptr },
        { "no text", ScreenRect { 0, 0, 50, 50 }, { { 0, 0, 1, 1, "  " } }, true, 1, "No text found" },
        { "unreadable", ScreenRect { 0, 0, 50, 50 }, {}, false, 1, "Couldn't read the screen" },
    };
    for (const auto& c : cases) {
        TextCaptureFixture fixture;
        fixture.widget.placed = true;
        fixture.recognizer.pieces = c.pieces;
        // Without a picture the screen can't be read, which leads to a message of its own.
        if (!c.readable)
            fixture.screens.picture.reset();
        // The controller was not started here; a placed widget is enough for a direct capture.
        fixture.controller->capture();
        fixture.screens.finish(c.rect);
        // One second is well past the wait before the still. For captures that ended early these
        // three steps find nothing to do.
        fixture.queue.advance(1);
        fixture.recognition->runPending();
        fixture.queue.runPending();
        EXPECT_FALSE(fixture.controller->isCapturing()) << c.name;
        EXPECT_EQ(fixture.screens.stillsRead.size(), c.stills) << c.name;
        EXPECT_EQ(fixture.screens.huds.size(), c.hud ? 1u : 0u) << c.name;
        // EXPECT lets the test go on after a wrong count, so the list is checked again before its
        // first entry is read.
        if (c.hud && !fixture.screens.huds.empty()) {
            EXPECT_EQ(fixture.screens.huds[0].message, c.hud) << c.name;
        }
        EXPECT_TRUE(fixture.clipboard.texts.empty()) << c.name;
        EXPECT_TRUE(fixture.controller->history().entries.empty()) << c.name;
    }
}

TEST(TextCaptureController, CapturesOnlyWhileThePlacedWidgetIsThere)
{
    TextCaptureFixture fixture;
    fixture.controller->start();
    EXPECT_TRUE(fixture.hotKey.calls.empty());
    // Refused because the widget is not placed: no selection begins and the state stays idle.
    fixture.controller->capture();
    EXPECT_EQ(fixture.screens.begun, 0u);
    EXPECT_FALSE(fixture.controller->isCapturing());

    // A capture begun while the HUD of the one before shows starts anew.
    fixture.widget.update(true);
    fixture.captureText({ "one" });
    fixture.captureText({ "two", "lines" });
    EXPECT_EQ(fixture.screens.begun, 2u);
    // Pieces on separate lines are joined by a newline, and the message counts words over all of
    // them, not lines.
    EXPECT_EQ(fixture.clipboard.texts.back(), "two\nlines");
    EXPECT_EQ(fixture.screens.huds.back().message, "Copied 2 words");
    EXPECT_EQ(TextCaptureController::copiedMessage(1), "Copied 1 word");
}

TEST(TextCaptureController, KeepsTheHistoryInItsDocument)
{
    // A random name keeps runs from finding each other's history.
    auto folder = std::filesystem::temp_directory_path() / ("zembrio-capture-" + randomUUID());
    auto file = folder / TextCaptureHistory::documentName;
    {
        // The inner block destroys this fixture before the file is opened again, so what is found
        // later comes from the file and not from memory.
        TextCaptureFixture fixture(file);
        fixture.widget.placed = true;
        fixture.captureText({ "kept" });
        fixture.captureText({ "pinned" });
        // New entries go to the front, so index 0 is "pinned" and not "kept".
        fixture.controller->togglePin(fixture.controller->history().entries[0].id);
        fixture.captureText({ "cleared" });
        // Clearing spares pinned entries: "kept" and "cleared" go, and one entry is left for the
        // reopened history.
        fixture.controller->clear();
    }
    TextCaptureFixture reopened(file);
    ASSERT_EQ(reopened.controller->history().entries.size(), 1u);
    EXPECT_EQ(reopened.controller->history().entries[0].text, "pinned");
    EXPECT_TRUE(reopened.controller->history().entries[0].pinned);
    // Unlike clear, removing by id takes a pinned entry too.
    reopened.controller->remove(reopened.controller->history().entries[0].id);
    // Loads the file directly while the controller still exists, so the removal must already have
    // been written.
    EXPECT_TRUE(TextCaptureHistory::load(file).entries.empty());
    std::filesystem::remove_all(folder);
}
