// What the settings window's Widgets tab shows and does, derived afresh from the widget store each time it
// is asked: the three sections and their rows, the selection bar's texts and actions, and the delete and
// remove confirmations with their alerts. The GTK view is UI/WidgetListView.
#pragma once

#include "App/WidgetSort.h"
#include "Support/AppPaths.h"
#include "Widgets/WidgetCopies.h"
#include "Widgets/WidgetTheme.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zembrio {

class AlertPresenter;
class WidgetStore;

namespace WidgetListContent {

inline constexpr const char* sortTitle = "Sort By";
inline constexpr const char* communityHeader = "Zembrio Community";
inline constexpr const char* communityFooter
    = "Add more from the Gallery. Switching one off removes it from the desktop.";
inline constexpr const char* ownHeader = "Your Widgets";
inline constexpr const char* classicHeader = "Not Supported Yet";
inline constexpr const char* classicFooter
    = "CoffeeScript and classic .js widgets use an older format. Zembrio runs .jsx widgets only for now.";
inline constexpr const char* refreshAllTitle = "Refresh All";
inline constexpr const char* openFolderTitle = "Open Folder";
inline constexpr const char* galleryTitle = "Gallery";
inline constexpr const char* emptyTitle = "No Widgets";
inline constexpr const char* emptyDescription
    = "Put .jsx widgets in your widgets folder, or install some from the gallery.";
inline constexpr const char* browseGalleryTitle = "Browse Gallery";
inline constexpr const char* openWidgetsFolderTitle = "Open Widgets Folder";
inline constexpr const char* themeMenuTitle = "Theme";
inline constexpr const char* removeFromDesktopTitle = "Remove from Desktop";
inline constexpr const char* clearTitle = "Clear";
inline constexpr const char* cancelTitle = "Cancel";
inline constexpr const char* removalMessage
    = "They stay installed and keep their settings. Add them back from the Gallery or the Widgets list.";
inline constexpr const char* moveToTrashTitle = "Move to Trash";
inline constexpr const char* deleteErrorTitle = "Couldn't Delete Widget";

struct Sections {
    // Every copy of the community widgets on the desktop or kept in the list, and of the user's own JSX
    // widgets, each in the chosen order; the user's classic widgets in the store's order.
    std::vector<WidgetCopy> community;
    std::vector<WidgetCopy> own;
    std::vector<Widget> classic;

    bool empty() const { return community.empty() && own.empty() && classic.empty(); }
};

// Widgets whose page said they are no widget are in no section.
Sections sections(const WidgetStore&, WidgetSort, const WidgetSort::FileTime& = WidgetSort::fileTime);

// The selected ids that name a copy the store still has, in code-point order.
std::vector<std::string> selectedCopies(const std::set<std::string>& selection, const WidgetStore&);

// "<n> selected".
std::string selectionCount(std::size_t);
// "Desktop Theme (<the store's theme>)".
std::string desktopThemeTitle(const WidgetStore&);
// Gives each copy the theme, or with none has each follow the desktop theme again; one change per copy.
void setTheme(std::optional<WidgetTheme>, const std::vector<std::string>& copyIDs, WidgetStore&);

// "Remove <n> widget(s) from the desktop?".
std::string removalTitle(std::size_t);
enum class Removed { No, Yes };
// Asks first; on "Remove from Desktop" takes each copy off the desktop (an added copy is deleted). The
// selection is to be emptied when it answers Yes.
Removed confirmRemoval(const std::vector<std::string>& copyIDs, WidgetStore&, AlertPresenter&);

// "Delete “<name>”?".
std::string deleteTitle(const Widget&);
// Names the item that goes to the Trash (the store's deletion item), the other widgets inside it, and the
// other widget app when the widgets folder is that app's folder.
std::string deleteMessage(const Widget&, const WidgetStore&,
    const std::filesystem::path& classicFolder = AppPaths::classicWidgetsFolder());
// Asks first; on "Move to Trash" deletes through the store and shows a failure in an alert of its own.
void confirmDelete(const Widget&, WidgetStore&, AlertPresenter&);

} // namespace WidgetListContent

} // namespace zembrio
