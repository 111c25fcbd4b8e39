// The preview column's rules.
#include "AI/AIPreviewContent.h"

#include "Support/PlatformTexts.h"

namespace zembrio::AIPreviewContent {

namespace {

// The separator is added only once some text has been gathered, so an empty first part leaves no
// stray comma: "a" and "b" give "a, b", while "" and "b" give just "b".
std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

} // namespace

Facts facts(const AIWidgetSession& session)
{
    // The values are matched to the fields of Facts by position. Four of them are plain bools, so
    // two swapped here would still compile and quietly enable the wrong buttons.
    return { session.mode().isEdit(), session.draft(), session.isWorking(), session.installedID().has_value(),
        session.appliedVersion(), session.canUndo() };
}

bool ready(const Facts& facts)
{
    return facts.draft && facts.draft->errors.empty() && !facts.isWorking;
}

bool applied(const Facts& facts)
{
    // Versions are compared, not code: draft 3 with version 3 applied counts as applied, and the
    // next render, which makes draft 4, ends that.
    return facts.draft && facts.appliedVersion && facts.draft->version == *facts.appliedVersion;
}

const char* placeholder(const Facts& facts)
{
    return facts.isWorking ? "Building" : "Your widget will appear here";
}

bool showsPicture(const Facts& facts)
{
    // An image can be present yet hold no bytes, since finishRender copies whatever the preview
    // gave, so both are tested.
    return facts.draft && facts.draft->image && !facts.draft->image->empty();
}

std::optional<std::string> badge(const Facts& facts)
{
    // Version 0 is the widget being edited as it was found, so there is nothing yet to call saved
    // or a preview.
    if (!facts.draft || facts.draft->version < 1)
        return std::nullopt;
    return applied(facts) ? "Saved" : "Preview";
}

std::vector<Detail> details(const Facts& facts)
{
    std::vector<Detail> details;
    if (!facts.draft)
        return details;
    const Draft& draft = *facts.draft;
    if (!draft.errors.empty())
        details.push_back({ "exclamationmark.triangle.fill", draft.errors.front(), Tone::Error, 3 });
    if (!draft.settings.empty())
        details.push_back(
            { "slider.horizontal.3", "Settings: " + joined(draft.settings, ", "), Tone::Dim, 2 });
    if (!draft.commands.empty()) {
        // A limit of 0 lines keeps this warning from being cut short, unlike the error and the
        // settings above it.
        details.push_back(
            { "terminal", std::string(platformText("Runs commands on your Mac \u2014 you'll be asked first")),
                Tone::Warning, 0 });
    }
    return details;
}

std::optional<Button> copyButton(const Facts& facts)
{
    if (!facts.draft)
        return std::nullopt;
    return Button { Action::CopyCode, "Copy Code", Style::Standard, true };
}

std::vector<Button> modeButtons(const Facts& facts)
{
    bool isReady = ready(facts);
    bool isApplied = applied(facts);
    if (facts.isEdit) {
        std::vector<Button> buttons;
        // Undo is left out when there is nothing to undo, while the other mode buttons stay in the
        // row and are only disabled.
        if (facts.canUndo)
            buttons.push_back({ Action::Undo, "Undo", Style::Standard, true });
        // Version 0 has nothing to apply. With version 2 applied, draft 2 keeps the button off and
        // draft 3 turns it on, provided it has no errors and the model rests.
        bool changed = facts.draft && facts.draft->version != 0;
        buttons.push_back(
            { Action::Apply, "Apply Changes", Style::Prominent, isReady && changed && !isApplied });
        return buttons;
    }
    // Edit mode has already returned, so this concerns a new widget that was installed earlier in
    // the session.
    if (facts.installed)
        return { { Action::Update, "Update Widget", Style::Prominent, isReady && !isApplied } };
    return { { Action::AddToMenuBar, "Add to Menu Bar", Style::Standard, isReady },
        { Action::AddToDesktop, "Add to Desktop", Style::Prominent, isReady } };
}

void perform(Action action, AIWidgetSession& session)
{
    switch (action) {
    case Action::CopyCode:
        break;
    case Action::AddToMenuBar:
        session.install(AIWidgetSession::MenuBar::Yes);
        break;
    // Both actions make the same call, so the session is not told here which of the two buttons
    // was pressed.
    case Action::AddToDesktop:
    case Action::Update:
        session.install(AIWidgetSession::MenuBar::No);
        break;
    case Action::Undo:
        session.undo();
        break;
    case Action::Apply:
        session.apply();
        break;
    }
}

} // namespace zembrio::AIPreviewContent
