// The text-capture source over the one controller.
#include "System/TextCaptureProvider.h"

#include "System/PayloadValues.h"

#include <chrono>
#include <set>

namespace zembrio {

TextCaptureProvider::TextCaptureProvider(std::shared_ptr<TextCaptureController> controller)
    : m_controller(std::move(controller))
{
}

void TextCaptureProvider::start(ProviderContext context)
{
    m_changes = m_controller->changed.connect([refresh = std::move(context.refresh)] { refresh(); });
}

void TextCaptureProvider::stop()
{
    m_changes = {};
}

Json TextCaptureProvider::payload() const
{
    Json history = Json::array();
    for (const auto& entry : m_controller->history().entries) {
        if (history.size() == historyLimit)
            break;
        auto date = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(entry.date)));
        history.push_back({ { "id", entry.id }, { "text", entry.text }, { "date", jsTimestamp(date) },
            { "app", entry.app ? Json(*entry.app) : Json(nullptr) }, { "pinned", entry.pinned },
            { "words", entry.words() } });
    }
    return Json { { "access", m_controller->accessGranted() ? "granted" : "needed" },
        { "capturing", m_controller->isCapturing() }, { "shortcut", m_controller->shortcut().display() },
        { "shortcutAvailable", m_controller->shortcutAvailable() }, { "history", std::move(history) } };
}

std::optional<Json> TextCaptureProvider::payloadFor(const Json& payload, const ShownCopies& copies)
{
    // The page is the unit: its widgets share one script context, so one copy of the widget on it lets
    // every widget of the page read the history.
    for (const auto& copy : copies) {
        if (m_controller->widget().ownsCopy(copy))
            return std::nullopt;
    }
    Json withheld = payload;
    if (withheld.is_object())
        withheld["history"] = nullptr;
    return withheld;
}

void TextCaptureProvider::sample(SampleCallback done)
{
    done(payload());
}

void TextCaptureProvider::perform(
    const std::string& action, const Json& arguments, const ActionCaller& caller, ActionCallback done)
{
    auto text = [&](const char* key) -> std::optional<std::string> {
        if (!arguments.is_object())
            return std::nullopt;
        auto found = arguments.find(key);
        if (found == arguments.end() || !found->is_string())
            return std::nullopt;
        return found->get<std::string>();
    };
    if (action == "requestAccess") {
        m_controller->requestAccess();
        return done(Json(m_controller->accessGranted()));
    }
    // The history and the overlay are the text-capture widget's own: another widget may not start a capture,
    // copy, remove, pin or clear its texts.
    static const std::set<std::string> ownersOnly { "capture", "copy", "remove", "pin", "clear" };
    if (ownersOnly.contains(action) && !m_controller->widget().ownsCopy(caller.copyID))
        return done(failure(SystemError::failed(notAvailableText)));
    if (action == "capture") {
        m_controller->capture();
        return done(Json(true));
    }
    if (action == "copy") {
        // Only a text of the history goes to the clipboard: a page cannot put text of its own there.
        auto id = text("id");
        auto wanted = text("text");
        for (const auto& entry : m_controller->history().entries) {
            if ((id && entry.id == *id) || (!id && wanted && entry.text == *wanted)) {
                m_controller->copyToClipboard(entry.text);
                return done(Json(true));
            }
        }
        return done(failure(SystemError::invalidArgument(copyNeedsEntryText)));
    }
    if (action == "remove" || action == "pin") {
        auto id = text("id");
        if (!id)
            return done(failure(SystemError::invalidArgument(action + " needs `id`")));
        if (action == "remove")
            m_controller->remove(*id);
        else
            m_controller->togglePin(*id);
        return done(Json(true));
    }
    if (action == "clear") {
        m_controller->clear();
        return done(Json(true));
    }
    done(failure(SystemError::unknownAction(name(), action)));
}

} // namespace zembrio
