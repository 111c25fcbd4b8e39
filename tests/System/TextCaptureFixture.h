// The text-capture controller over fakes, shared by the controller's and the source's tests.
#pragma once

#include "Platform/Testing/FakeRunningApps.h"
#include "Platform/Testing/FakeTextCapture.h"
#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/TextCaptureController.h"

namespace zembrio {

// Puts a real controller on top of fakes, so that a test decides when time passes and when
// recognition runs. The services are handed over once, at construction, and a test then changes
// the fakes directly or through update(), which stores the widget's new state before it emits the
// change. A capture goes from the controller to the fake screen selection, waits out the settle
// delay on the virtual queue, passes through the recognition queue and returns on the virtual
// queue.
class FakeTextCaptureWidget final : public TextCaptureWidget {
public:
    bool placed { false };
    std::optional<std::string> shortcut;
    std::vector<std::string> copies { "text-capture", "text-capture~2" };

    bool isPlaced() override { return placed; }
    std::optional<std::string> shortcutSetting() override { return shortcut; }
    bool ownsCopy(const std::string& copyID) override
    {
        return std::find(copies.begin(), copies.end(), copyID) != copies.end();
    }
    void update(bool isPlaced, std::optional<std::string> setting = std::nullopt)
    {
        placed = isPlaced;
        shortcut = std::move(setting);
        changed.emit();
    }
};

struct TextCaptureFixture {
    VirtualMainQueue queue;
    FakeTextCaptureWidget widget;
    FakeGlobalHotKey hotKey;
    FakeScreenSelection screens;
    FakeClipboard clipboard;
    FakeTextRecognizer recognizer;
    std::shared_ptr<InlineWorkQueue> recognition { std::make_shared<InlineWorkQueue>() };
    FakeRunningApps apps;
    std::unique_ptr<TextCaptureController> controller;

    explicit TextCaptureFixture(std::filesystem::path historyFile = {})
    {
        controller = std::make_unique<TextCaptureController>(TextCaptureServices { queue, widget, hotKey,
            screens, clipboard, recognizer, recognition, apps, std::move(historyFile) });
    }

    // A whole capture of the area, recognising the given lines (one piece each, top line first).
    void captureText(const std::vector<std::string>& lines, ScreenRect area = { 10, 10, 200, 40 })
    {
        recognizer.pieces.clear();
        // Heights of 0.1 at steps of 0.2 keep the lines on rows of their own: three lines get 0.8,
        // 0.6 and 0.4, and the larger value reads first.
        for (std::size_t index = 0; index < lines.size(); ++index)
            recognizer.pieces.push_back({ 0.1, 0.8 - 0.2 * index, 0.5, 0.1, lines[index] });
        controller->capture();
        screens.finish(area);
        queue.advance(TextCaptureController::settleDelay);
        recognition->runPending();
        queue.runPending();
    }
};

} // namespace zembrio
