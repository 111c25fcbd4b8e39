// The data source "textCapture": whether a capture is under way, the capture shortcut and whether it could be
// had, and the most recent captured texts; actions start a capture and copy, remove, pin or clear entries.
// Captured text is the user's own: only pages that show the text-capture widget read the history, and only
// its copies copy from it.
#pragma once

#include "System/SystemProvider.h"
#include "System/TextCaptureController.h"

#include <memory>

namespace zembrio {

// Main thread only. The controller outlives the source.
class TextCaptureProvider final : public SystemProvider {
public:
    static constexpr std::size_t historyLimit = 100;
    static constexpr const char* notAvailableText
        = "Captured text is only available to the Text Capture widget.";
    static constexpr const char* copyNeedsEntryText
        = "copy needs the `id` or `text` of an entry of the capture history";

    explicit TextCaptureProvider(std::shared_ptr<TextCaptureController>);

    std::string name() const override { return "textCapture"; }
    double minimumInterval() const override { return 1; }

    void start(ProviderContext) override;
    void stop() override;

    // {"access", "capturing", "shortcut", "shortcutAvailable", "history": [{"id", "text", "date", "app",
    // "pinned", "words"}, ...]}, the 100 newest entries.
    void sample(SampleCallback) override;

    using SystemProvider::perform;
    void perform(
        const std::string& action, const Json& arguments, const ActionCaller&, ActionCallback) override;

    // A page that shows no copy of the text-capture widget reads "history" as null.
    std::optional<Json> payloadFor(const Json& payload, const ShownCopies&) override;

    Json payload() const;

private:
    std::shared_ptr<TextCaptureController> m_controller;
    Connection m_changes;
};

} // namespace zembrio
