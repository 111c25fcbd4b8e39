// Text capture: while the text-capture widget is placed, its shortcut covers the screens with the selection
// overlay; the text recognised in the dragged area goes to the clipboard and into the history, and a HUD
// confirms it. The text-capture source reads its state and runs its operations for pages.
#pragma once

#include "Platform/Clipboard.h"
#include "Platform/GlobalHotKey.h"
#include "Platform/MainQueue.h"
#include "Platform/RunningApps.h"
#include "Platform/ScreenSelection.h"
#include "Platform/TextRecognizer.h"
#include "Platform/WorkQueue.h"
#include "Support/Signal.h"
#include "Support/WeakHandle.h"
#include "System/KeyShortcut.h"
#include "System/TextCaptureHistory.h"
#include "System/TextCaptureWidget.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

// Everything is borrowed and outlives the controller.
struct TextCaptureServices {
    MainQueue& queue;
    TextCaptureWidget& widget;
    GlobalHotKey& hotKey;
    ScreenSelection& screens;
    Clipboard& clipboard;
    // Called on the recognition queue only.
    TextRecognizer& recognizer;
    std::shared_ptr<WorkQueue> recognition;
    // For the name of the app that was frontmost when a capture began.
    RunningApps& apps;
    // The history document; empty keeps no file.
    std::filesystem::path historyFile;
};

// Main thread only.
class TextCaptureController {
public:
    static constexpr const char* defaultShortcut = "cmd+shift+2";
    // Between closing the overlays and reading the screen, so the still shows what was under them.
    static constexpr double settleDelay = 0.14;
    // A selection must be larger than this in width and height, in points, to be read.
    static constexpr double smallestSide = 4;

    // Reads the history and prunes it (without writing it back).
    explicit TextCaptureController(TextCaptureServices);
    ~TextCaptureController();

    // Follows the key and the widget's preferences, and applies the shortcut. Only the first call counts.
    void start();

    // Begins a capture: the overlays on every screen. Nothing while one is under way or the widget is not
    // placed.
    void capture();
    // Nothing asks before the screen is read on Linux: the user's own shortcut and drag are the consent.
    bool accessGranted() const { return true; }
    void requestAccess() { changed.emit(); }

    void copyToClipboard(const std::string& text) { m_services.clipboard.setText(text); }
    // The history operations, each saved afterwards.
    void remove(const std::string& id);
    void togglePin(const std::string& id);
    void clear();

    const TextCaptureHistory& history() const { return m_history; }
    bool isCapturing() const { return m_capturing; }
    const KeyShortcut& shortcut() const { return m_shortcut; }
    bool shortcutAvailable() const { return m_shortcutAvailable; }
    TextCaptureWidget& widget() { return m_services.widget; }

    // The HUD's message for a number of words: "Copied 1 word", "Copied 12 words".
    static std::string copiedMessage(std::size_t words);
    static constexpr const char* noTextMessage = "No text found";
    static constexpr const char* unreadableMessage = "Couldn't read the screen";

    // Something a page shows changed: a capture began or ended, the history was saved, the shortcut was
    // applied, access was asked for.
    Signal<> changed;

private:
    void applyShortcut();
    KeyShortcut desiredShortcut();
    void finish(std::optional<ScreenRect>);
    void read(ScreenRect);
    void recognised(ScreenRect, std::string text);
    void endCapture();
    void save();

    TextCaptureServices m_services;
    TextCaptureHistory m_history;
    bool m_started { false };
    bool m_capturing { false };
    std::optional<std::string> m_frontApp;
    KeyShortcut m_shortcut;
    bool m_shortcutAvailable { true };
    std::optional<KeyShortcut> m_registered;
    ScheduledCall m_settle;
    Connection m_pressed;
    Connection m_widgetChanged;
    WeakHandleFactory<TextCaptureController> m_weakFactory { *this };
};

} // namespace zembrio
