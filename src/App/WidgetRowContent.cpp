// One widget row's state, actions, fix report, badge and display picker.
#include "App/WidgetRowContent.h"

#include "Platform/Pasteboard.h"
#include "Support/PlatformTexts.h"
#include "Widgets/AIFixReport.h"
#include "Widgets/WidgetStore.h"

#include <glib.h>

#include <fstream>
#include <iterator>

namespace zembrio::WidgetRowContent {

namespace fs = std::filesystem;

std::string revealTitle()
{
    return std::string(platformText("Show in Finder"));
}

Row row(const WidgetCopy& copy, const WidgetStore& store, Deletable deletable)
{
    Row row;
    auto prefs = store.prefs(copy.id);
    const Widget& widget = copy.widget;
    row.enabled = prefs.enabled;
    row.isJSX = widget.kind == Widget::Kind::JSX;
    row.isCommunity = widget.source == Widget::Source::Community;
    row.number = copy.number();
    // A copy that is off gets no status, even when the store holds one for its widget. Statuses
    // are looked up by widget id while the prefs go by copy id, so the enabled copies of one
    // widget show the same status.
    if (row.enabled) {
        auto status = store.statuses().find(widget.id);
        if (status != store.statuses().end())
            row.status = status->second;
    }
    row.name = store.displayName(widget);
    if (row.number)
        row.summary = store.copySummary(copy);
    row.origin = row.isCommunity ? communityOrigin : widget.relativePath;
    // Relies on the status set above, so a copy that is off shows no error either.
    if (row.status && row.status->kind == WidgetStatus::Kind::Error)
        row.error = row.status->message;
    row.screen = prefs.screen;
    row.canResetPosition = !prefs.offsets.empty();
    row.file = store.fileURL(widget);
    row.deletable = deletable;
    return row;
}

// Works from the row alone, without asking the store again, so the menu agrees with what the row
// shows. Resetting the position is always listed but disabled without stored offsets, whereas
// items that do not apply to the widget are left out.
std::vector<MenuItem> menu(const Row& row)
{
    std::vector<MenuItem> items;
    if (row.enabled)
        items.push_back({ row.number ? removeCopyTitle : removeFromDesktopTitle, Action::TurnOff });
    else
        items.push_back({ showOnDesktopTitle, Action::TurnOn });
    if (row.isJSX)
        items.push_back({ editSettingsTitle, Action::EditSettings });
    items.push_back({ duplicateTitle, Action::Duplicate });
    items.push_back({ resetTitle, Action::ResetPosition, row.canResetPosition });
    if (!row.isCommunity)
        items.push_back({ openCodeTitle, Action::OpenCode });
    items.push_back({ revealTitle(), Action::Reveal });
    // The three flags are enabled, destructive and dividerBefore: the item can be chosen, is
    // marked as destructive and is set apart from the ones above it.
    if (row.deletable == Deletable::Yes)
        items.push_back({ deleteTitle, Action::Delete, true, true, true });
    return items;
}

void turnOn(const WidgetCopy& copy, WidgetStore& store)
{
    store.updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.enabled = true; });
}

void turnOff(const WidgetCopy& copy, WidgetStore& store)
{
    // A community widget switched off here stays in the list, so it can be switched on again.
    if (!copy.number())
        store.updatePrefs(copy.id, [](WidgetPrefs& prefs) { prefs.keptInList = true; });
    // Comes after the flag is stored: the Widgets tab drops a community widget once none of its
    // copies is enabled or kept in the list, so the other order could leave a moment without its
    // row.
    store.removeFromDesktop(copy.id);
}

void duplicate(const WidgetCopy& copy, WidgetStore& store)
{
    store.duplicate(copy.id, {}, [](Result<std::optional<std::string>>) {});
}

void resetPosition(const WidgetCopy& copy, WidgetStore& store)
{
    store.resetPosition(copy.id);
}

void chooseScreen(const WidgetCopy& copy, WidgetStore& store, const ScreenChoice& choice)
{
    store.updatePrefs(copy.id, [&choice](WidgetPrefs& prefs) { prefs.screen = choice; });
}

std::optional<std::string> code(const fs::path& file)
{
    std::error_code error;
    // Turns away folders, pipes and devices before anything is opened; a missing file ends here
    // too. A symbolic link to a regular file passes.
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    auto size = fs::file_size(file, error);
    // The bound is inclusive: a file of exactly 1048576 bytes is read, one byte more is refused.
    // The error is tested first because the size means nothing after a failure.
    if (error || size > maximumCodeSize)
        return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        return std::nullopt;
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    // Read no more than the bound, even when the file grew since its size was taken.
    std::copy_n(
        std::istreambuf_iterator<char>(stream), static_cast<std::size_t>(size), std::back_inserter(text));
    // This check also fails on a NUL byte, so a binary file that is otherwise valid UTF-8 is
    // refused. An empty file passes and gives an empty text, not none.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
        return std::nullopt;
    return text;
}

// A file that `code` refuses, being too large, unreadable or not UTF-8, does not stop the report;
// it is then made with no code.
std::string fixReport(const WidgetCopy& copy, const WidgetStore& store, const std::string& error)
{
    return AIFixReport::text(store.displayName(copy.widget), { error }, code(store.fileURL(copy.widget)));
}

void copyFixReport(
    const WidgetCopy& copy, const WidgetStore& store, const std::string& error, Pasteboard& pasteboard)
{
    pasteboard.setText(fixReport(copy, store, error));
}

// No status, a page still loading and a page that is no widget all give no badge.
std::optional<Badge> badge(const std::optional<WidgetStatus>& status)
{
    if (!status)
        return std::nullopt;
    switch (status->kind) {
    case WidgetStatus::Kind::Ok:
        return Badge { "checkmark.circle.fill", "Running", Badge::Tone::Success };
    case WidgetStatus::Kind::Error:
        return Badge { "exclamationmark.triangle.fill", "Error", Badge::Tone::Warning };
    case WidgetStatus::Kind::Loading:
    case WidgetStatus::Kind::NotWidget:
        break;
    }
    return std::nullopt;
}

// A selection without a display key names no particular display and so is never missing. With a
// key and an empty display list the answer is true.
bool isSpecificDisplayMissing(const ScreenChoice& selection, const std::vector<DisplayInfo>& displays)
{
    const std::string* key = selection.displayKey();
    if (!key)
        return false;
    for (const auto& display : displays) {
        if (display.key == *key)
            return false;
    }
    return true;
}

ScreenPicker screenPicker(const ScreenChoice& selection, const std::vector<DisplayInfo>& displays)
{
    ScreenPicker picker;
    picker.items.push_back({ mainDisplayTitle, ScreenChoice::main() });
    picker.items.push_back({ allDisplaysTitle, ScreenChoice::all() });
    bool missing = isSpecificDisplayMissing(selection, displays);
    // With one connected display the list stops at the two general items, unless the selection
    // names a display that is gone. Then it holds four: the two general ones, the connected
    // display and the disconnected one, with dividerBefore at 2 and chosen at 3.
    if (displays.size() >= 2 || missing) {
        picker.dividerBefore = picker.items.size();
        for (const auto& display : displays)
            picker.items.push_back({ display.name, ScreenChoice::display(display.key) });
        // Carries the selection itself as its value, so the search below finds it and choosing it
        // again keeps the stored display.
        if (missing)
            picker.items.push_back({ disconnectedDisplayTitle, selection });
    }
    // The first equal item wins. Nothing is chosen when the selection names the only connected
    // display: it is not missing, so the displays were not listed and no item holds it.
    for (std::size_t i = 0; i < picker.items.size(); ++i) {
        if (picker.items[i].value == selection) {
            picker.chosen = i;
            break;
        }
    }
    return picker;
}

} // namespace zembrio::WidgetRowContent
