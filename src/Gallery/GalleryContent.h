// What the gallery window's three tabs show, apart from how GTK draws it: the tab choices kept in the user
// defaults, the subtitle, which items match the search and how they sort, and every text built from an
// item (captions, size chips, the desktop control's labels, the deletion's confirmation). Main thread.
#pragma once

#include "Gallery/CommunityWidgets.h"
#include "Gallery/GalleryClient.h"
#include "Gallery/GallerySorting.h"
#include "Widgets/Widget.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

class UserDefaults;
class WidgetStore;

enum class GalleryTab { Mine, Community, Classic };

// The layout and the three tabs' sorts, read from and written to the user defaults.
class GalleryChoices {
public:
    static constexpr const char* layoutKey = "galleryLayout";
    static constexpr const char* mineSortKey = "gallerySort.mine";
    static constexpr const char* communitySortKey = "gallerySort.community";
    static constexpr const char* classicSortKey = "gallerySort.classic";

    explicit GalleryChoices(UserDefaults& defaults)
        : m_defaults(defaults)
    {
    }

    // A missing or unknown stored text reads as the default: grid; name, featured and date.
    GalleryLayout layout() const;
    void setLayout(GalleryLayout);
    GallerySort sort(GalleryTab) const;
    void setSort(GalleryTab, GallerySort);
    // On a tab switch: a stored sort the tab does not offer becomes its first option.
    void keepSortValid(GalleryTab, const std::vector<GallerySort>& options);

    static const char* sortKey(GalleryTab);
    static GallerySort defaultSort(GalleryTab);

private:
    UserDefaults& m_defaults;
};

namespace GalleryContent {

inline constexpr const char* separator = " \u00b7 ";

// The sorts a tab offers, in menu order; the community tab offers Most Installed only when an entry has a
// count.
std::vector<GallerySort> sortOptions(GalleryTab, const std::vector<CommunityWidgets::Entry>& catalog);
// The line under the window's title.
std::string subtitle(GalleryTab, const WidgetStore&, std::size_t communityCount, std::size_t classicCount);

// Whether the text holds the query, case ignored.
bool containsText(std::string_view text, std::string_view query);
// The query without spaces and tabs at either end (line breaks stay).
std::string_view trimmedQuery(std::string_view query);

// The day in the user's locale, abbreviated, without time ("Jan 5, 2024"); the locale name is for tests.
std::string shortDate(double secondsSince1970, const std::string& locale = {});
// The size as a chip shows it: every word capitalised.
std::string sizeChipText(std::string_view size);

// The desktop control's texts for a number of copies on the desktop (below 0 counts as 0).
struct DesktopControlTexts {
    bool onDesktop { false }; // false: the "Add to Desktop" button alone
    std::string status; // "On Desktop" or "3 Copies"
    std::string removeTitle; // "Remove" or "Remove All"
    std::string removeTooltip;
    bool operator==(const DesktopControlTexts&) const = default;
};
DesktopControlTexts desktopControlTexts(std::int64_t copies);
inline constexpr const char* addToDesktopText = "Add to Desktop";
inline constexpr const char* addAnotherTooltip = "Add another copy, with its own settings";

// Community: entries matching the query in catalogue order; an entry's sort key; the categories to show as
// sections under Featured, in the whole catalogue's order; the list row's caption.
std::vector<CommunityWidgets::Entry> communityEntries(
    const std::vector<CommunityWidgets::Entry>& catalog, std::string_view query);
GalleryKey communityKey(
    const CommunityWidgets::Entry&, const std::vector<CommunityWidgets::Entry>& catalog, const WidgetStore&);
std::vector<std::string> communitySections(
    const std::vector<CommunityWidgets::Entry>& catalog, const std::vector<CommunityWidgets::Entry>& items);
std::string communityCaption(const CommunityWidgets::Entry&, const std::string& locale = {});
// How many copies of the entry's widget are on the desktop; 0 without a widget.
std::int64_t communityCopies(const CommunityWidgets::Entry&, const WidgetStore&);

// My Widgets: the user's JSX widgets that are widgets, matching the query by name or path; whether the
// folder holds any widget of the user's at all; the latest use of any copy (seconds since 1970); a widget's
// sort key; its caption; the number of its copies on the desktop.
std::vector<Widget> myWidgets(const WidgetStore&, std::string_view query);
bool hasOwnWidgets(const WidgetStore&);
std::optional<double> lastUsed(const WidgetStore&, const Widget&);
GalleryKey myWidgetKey(const Widget&, const WidgetStore&);
std::string myWidgetCaption(const Widget&, std::optional<double> lastUsed, const std::string& locale = {});
std::int64_t myWidgetCopies(const Widget&, const WidgetStore&);
// The confirmation of a deletion: "Delete “Name”?" and what the Trash receives with it.
std::string deleteTitle(const WidgetStore&, const Widget&);
std::string deleteMessage(const WidgetStore&, const Widget&);
inline constexpr const char* emptyMineTitle = "No Widgets of Your Own Yet";
inline constexpr const char* emptyMineText
    = "Make one with AI, import a .zbwidget file, or put .jsx widgets in your widgets folder.";
inline constexpr const char* deleteFailedTitle = "Couldn't Delete Widget";

// Classic: widgets matching the query by name, author or description; a widget's sort key; the row's line
// of facts; the note on an installed archive of older widgets.
std::vector<GalleryWidget> classicWidgets(const std::vector<GalleryWidget>&, std::string_view query);
GalleryKey classicKey(const GalleryWidget&, const std::vector<GalleryWidget>& catalog);
std::string classicFacts(const GalleryWidget&, const std::string& locale = {});
inline constexpr const char* legacyNote
    = "Installed, but this widget uses the older CoffeeScript/JS format, which Zembrio doesn't run yet.";

// The placeholder of a search without results, naming the query as typed.
std::string noResultsText(std::string_view query);

} // namespace GalleryContent

} // namespace zembrio
