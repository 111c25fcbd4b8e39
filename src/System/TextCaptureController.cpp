// The road of one text capture: the shortcut, the overlays, the still, recognition off the main thread, the
// clipboard, the history and the HUD.
#include "System/TextCaptureController.h"

#include "Support/Log.h"
#include "Support/Text.h"
#include "System/TextRecognition.h"

#include <chrono>

namespace zembrio {

namespace {

// Runs a capture as a chain of callbacks: capture() opens the selection, finish() receives the
// rectangle, read() takes the still and hands it to the recognition queue, and recognised() copies
// and stores the text. m_capturing is set at the start and cleared by endCapture(), which every
// way out of the chain must call, or later presses would be ignored. Weak handles guard the steps
// that can come back after the controller is gone. Apart from this, applyShortcut() keeps the
// grabbed key in step with the widget.
double secondsSince1970()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

TextCaptureController::TextCaptureController(TextCaptureServices services)
    : m_services(std::move(services))
    , m_shortcut(*KeyShortcut::parse(defaultShortcut))
{
    if (!m_services.historyFile.empty())
        m_history = TextCaptureHistory::load(m_services.historyFile);
    m_history.prune(secondsSince1970());
}

TextCaptureController::~TextCaptureController()
{
    // Handles are revoked first, so a press, selection or recognition still on its way finds no
    // controller.
    m_weakFactory.revokeAll();
    if (m_registered)
        m_services.hotKey.release();
}

std::string TextCaptureController::copiedMessage(std::size_t words)
{
    return "Copied " + std::to_string(words) + (words == 1 ? " word" : " words");
}

void TextCaptureController::start()
{
    if (m_started)
        return;
    m_started = true;
    // The handle is looked up twice because the controller may go between the key press and the
    // posted call.
    m_pressed = m_services.hotKey.pressed.connect([self = m_weakFactory.handle()] {
        // The press is handled from the main loop, never inside the key event.
        if (auto* controller = self.get())
            controller->m_services.queue.post([self] {
                if (auto* controller = self.get())
                    controller->capture();
            });
    });
    applyShortcut();
    m_widgetChanged = m_services.widget.changed.connect([this] { applyShortcut(); });
}

KeyShortcut TextCaptureController::desiredShortcut()
{
    if (auto setting = m_services.widget.shortcutSetting()) {
        if (auto parsed = KeyShortcut::parse(*setting))
            return *parsed;
    }
    return *KeyShortcut::parse(defaultShortcut);
}

void TextCaptureController::applyShortcut()
{
    if (m_services.widget.isPlaced()) {
        KeyShortcut desired = desiredShortcut();
        if (m_registered == desired)
            return;
        if (m_registered)
            m_services.hotKey.release();
        bool grabbed = m_services.hotKey.grab(desired);
        // Recorded even when the grab failed, so the same shortcut is not tried again at each
        // widget change; m_shortcutAvailable tells the two cases apart.
        m_registered = desired;
        m_shortcut = desired;
        m_shortcutAvailable = grabbed;
        if (!grabbed)
            logLine("text capture shortcut " + desired.display() + " is taken");
    } else {
        if (m_registered)
            m_services.hotKey.release();
        m_registered.reset();
        // With no widget placed no shortcut is wanted, so an earlier failed grab must not linger
        // as unavailable.
        m_shortcutAvailable = true;
    }
    changed.emit();
}

void TextCaptureController::capture()
{
    if (m_capturing || !m_services.widget.isPlaced())
        return;
    m_capturing = true;
    changed.emit();
    // Cleared first so that a capture without a named active app does not inherit the previous
    // one's, and read before the selection begins.
    m_frontApp.reset();
    if (auto active = m_services.apps.active(); active && active->name && !active->name->empty())
        m_frontApp = active->name;
    m_services.screens.begin([self = m_weakFactory.handle()](std::optional<ScreenRect> rect) {
        if (auto* controller = self.get())
            controller->finish(rect);
    });
}

void TextCaptureController::finish(std::optional<ScreenRect> rect)
{
    // The selection is ended on every path, and before the still is scheduled. A missing
    // rectangle, or a side no larger than smallestSide, ends the capture without a message.
    m_services.screens.end();
    if (!rect || !(rect->width > smallestSide) || !(rect->height > smallestSide)) {
        endCapture();
        return;
    }
    m_settle = m_services.queue.schedule(settleDelay, [this, area = *rect] { read(area); });
}

void TextCaptureController::read(ScreenRect area)
{
    auto still = m_services.screens.still(area);
    if (!still) {
        logLine("text capture failed: ", "The screen could not be read.");
        m_services.screens.showHUD(unreadableMessage, area, "exclamationmark.triangle.fill");
        endCapture();
        return;
    }
    // The work on this queue uses only the picture and the two services, which must outlive it;
    // the controller is reached again only after posting back.
    m_services.recognition->async(
        [self = m_weakFactory.handle(), &queue = m_services.queue, &recognizer = m_services.recognizer,
            picture = std::move(*still), area] {
            std::string text = TextRecognition::join(recognizer.recognize(picture));
            queue.post([self, area, text = std::move(text)]() mutable {
                if (auto* controller = self.get())
                    controller->recognised(area, std::move(text));
            });
        });
}

void TextCaptureController::recognised(ScreenRect area, std::string recognisedText)
{
    // Text of white space alone counts as no text, and the clipboard and history both get the
    // trimmed form.
    std::string text(trimWhitespace(recognisedText));
    if (text.empty()) {
        m_services.screens.showHUD(noTextMessage, area, "text.magnifyingglass");
        endCapture();
        return;
    }
    copyToClipboard(text);
    double now = secondsSince1970();
    TextCaptureEntry entry { randomUUID(), text, now, m_frontApp, false };
    // Counted before the entry is moved into the history, because the message below still needs
    // the number.
    std::size_t words = entry.words();
    m_history.add(std::move(entry));
    m_history.prune(now);
    save();
    m_services.screens.showHUD(copiedMessage(words), area, "checkmark.circle.fill");
    endCapture();
}

void TextCaptureController::endCapture()
{
    m_capturing = false;
    changed.emit();
}

void TextCaptureController::save()
{
    // Without a file the history lives in memory only, but listeners are told of the change either
    // way.
    if (!m_services.historyFile.empty())
        m_history.save(m_services.historyFile);
    changed.emit();
}

void TextCaptureController::remove(const std::string& id)
{
    m_history.remove(id);
    save();
}

void TextCaptureController::togglePin(const std::string& id)
{
    m_history.togglePin(id);
    save();
}

void TextCaptureController::clear()
{
    m_history.clearUnpinned();
    save();
}

} // namespace zembrio
