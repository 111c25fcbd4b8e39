// The Widgets tab's sections, selection and confirmations.
#include "App/WidgetListContent.h"

#include "App/AlertPresenter.h"
#include "Widgets/WidgetPrefs.h"
#include "Widgets/WidgetStatus.h"
#include "Widgets/WidgetStore.h"

#include <algorithm>

namespace zembrio::WidgetListContent {

namespace fs = std::filesystem;

namespace {

// How many of the other widgets a delete message names; the rest are only counted.
constexpr std::size_t namesListed = 5;

// A widget without a status yet is listed; only a reported NotWidget hides it.
bool listed(const Widget& widget, const WidgetStore& store)
{
    auto status = store.statuses().find(widget.id);
    return status == store.statuses().end() || status->second.kind != WidgetStatus::Kind::NotWidget;
}

// A community widget stays listed while one of its copies is on the desktop or was switched off in its row.
bool communityListed(const Widget& widget, const WidgetStore& store)
{
    // One matching copy is enough to list the widget with all its copies, and a widget without
    // copies is not listed. An unset keptInList counts as false.
    auto copies = store.copies(widget);
    return std::any_of(copies.begin(), copies.end(), [&](const WidgetCopy& copy) {
        auto prefs = store.prefs(copy.id);
        return prefs.enabled || prefs.keptInList.value_or(false);
    });
}

std::string quoted(const std::string& text)
{
    return "\u201c" + text + "\u201d";
}

// A folder as written, with "." and ".." resolved and no trailing separator.
fs::path standardized(const fs::path& folder)
{
    auto normal = folder.lexically_normal();
    if (normal.has_filename() || normal == normal.root_path())
        return normal;
    // A trailing separator leaves an empty last component, so "/a/b/" has no filename and its
    // parent path is "/a/b". The root has no filename either, but was returned above as it is.
    return normal.parent_path();
}

} // namespace

// Sorts the store's widgets into the three sections in one pass. The source is tested before the
// kind, so a community widget goes to the community section or to none, whatever its kind, and the
// classic section holds only the user's own legacy widgets.
Sections sections(const WidgetStore& store, WidgetSort sort, const WidgetSort::FileTime& fileTime)
{
    Sections result;
    std::vector<WidgetCopy> community;
    std::vector<WidgetCopy> own;
    for (const auto& widget : store.widgets()) {
        if (!listed(widget, store))
            continue;
        if (widget.source == Widget::Source::Community) {
            if (communityListed(widget, store)) {
                auto copies = store.copies(widget);
                community.insert(community.end(), copies.begin(), copies.end());
            }
            continue;
        }
        // A classic widget is added once as a widget, not per copy, and takes no part in the
        // sorting below, which works on copies.
        if (widget.kind == Widget::Kind::Legacy) {
            result.classic.push_back(widget);
            continue;
        }
        auto copies = store.copies(widget);
        own.insert(own.end(), copies.begin(), copies.end());
    }
    result.community = sort.apply(community, store, fileTime);
    result.own = sort.apply(own, store, fileTime);
    return result;
}

// Walks the store's copies rather than the selection, so an id whose copy has gone since it was
// selected drops out without an error.
std::vector<std::string> selectedCopies(const std::set<std::string>& selection, const WidgetStore& store)
{
    std::set<std::string> existing;
    for (const auto& widget : store.widgets()) {
        for (const auto& copy : store.copies(widget)) {
            if (selection.contains(copy.id))
                existing.insert(copy.id);
        }
    }
    // std::set orders by the bytes of UTF-8, which is code-point order.
    return { existing.begin(), existing.end() };
}

std::string selectionCount(std::size_t count)
{
    return std::to_string(count) + " selected";
}

std::string desktopThemeTitle(const WidgetStore& store)
{
    return "Desktop Theme (" + std::string(store.theme().name()) + ")";
}

// No theme clears the stored value instead of writing the current desktop theme into it, so such a
// copy holds no choice of its own. An empty id list changes nothing.
void setTheme(std::optional<WidgetTheme> theme, const std::vector<std::string>& copyIDs, WidgetStore& store)
{
    for (const auto& id : copyIDs) {
        store.updatePrefs(id, [&theme](WidgetPrefs& prefs) {
            if (theme)
                prefs.theme = std::string(theme->rawValue());
            else
                prefs.theme.reset();
        });
    }
}

// Only a count of 1 takes the singular; 0 reads "0 widgets".
std::string removalTitle(std::size_t count)
{
    return "Remove " + std::to_string(count) + " widget" + (count == 1 ? "" : "s") + " from the desktop?";
}

Removed confirmRemoval(const std::vector<std::string>& copyIDs, WidgetStore& store, AlertPresenter& alerts)
{
    Alert alert { removalTitle(copyIDs.size()), removalMessage, { cancelTitle, removeFromDesktopTitle }, 1 };
    // The answer is the index of a button in the list above: 1 is "Remove from Desktop". Whatever
    // else comes back leaves the store untouched.
    if (alerts.runModal(alert) != 1)
        return Removed::No;
    for (const auto& id : copyIDs)
        store.removeFromDesktop(id);
    return Removed::Yes;
}

std::string deleteTitle(const Widget& widget)
{
    return "Delete " + quoted(widget.name()) + "?";
}

// Builds the message from up to three parts: the item that goes to the Trash, the other widgets
// that go with it, and a note when the folder is shared. The last two are left out when they do
// not apply.
std::string deleteMessage(const Widget& widget, const WidgetStore& store, const fs::path& classicFolder)
{
    std::string message
        = quoted(WidgetStore::deletionItem(widget.relativePath)) + " will be moved to the Trash.";
    std::vector<Widget> others;
    // The widget being deleted is skipped by id, since the message already starts with its own
    // item and must count only what else is lost.
    for (const auto& deleted : store.widgetsDeleted(widget)) {
        if (deleted.id != widget.id)
            others.push_back(deleted);
    }
    if (!others.empty()) {
        auto count = others.size();
        message += " It also contains " + std::to_string(count) + " other widget" + (count == 1 ? "" : "s")
            + " (";
        for (std::size_t i = 0; i < std::min(count, namesListed); ++i) {
            if (i)
                message += ", ";
            message += others[i].name();
        }
        // With 7 others the text reads "7 other widgets (", five names, then ", and 2 more"; with
        // exactly 5 all are named and nothing is added.
        if (count > namesListed)
            message += ", and " + std::to_string(count - namesListed) + " more";
        message += "), which will be deleted too.";
    }
    // Both sides are normalized as text first, so a trailing separator or a "." in one of them
    // does not hide a match. Symbolic links are not resolved: two different paths to one folder
    // compare as different.
    if (standardized(store.folder()) == standardized(classicFolder))
        message += " Another widget app uses this folder too.";
    return message;
}

void confirmDelete(const Widget& widget, WidgetStore& store, AlertPresenter& alerts)
{
    Alert confirmation { deleteTitle(widget), deleteMessage(widget, store), { cancelTitle, moveToTrashTitle },
        1 };
    // Index 1 is "Move to Trash" in the buttons above; with any other answer nothing is deleted.
    if (alerts.runModal(confirmation) != 1)
        return;
    auto deleted = store.deleteWidget(widget);
    // The failure comes after the confirmation has closed, so it gets a second alert, with the
    // store's error as its text and no buttons listed.
    if (!deleted)
        alerts.runModal(Alert { deleteErrorTitle, deleted.error(), {} });
}

} // namespace zembrio::WidgetListContent
