// Counts go through countText so that one and many read right; dates through ICU's medium date style,
// which is the abbreviated one ("Jan 5, 2024" in US English).
#include "Gallery/GalleryContent.h"

#include "Gallery/InstallSheetContent.h"
#include "Support/CountText.h"
#include "Support/Text.h"
#include "Support/UserDefaults.h"
#include "Widgets/WidgetStore.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace zembrio {

namespace {

// Seconds from 1970 to the preferences' reference date, 1 January 2001.
constexpr double referenceDateOffset = 978307200;

} // namespace

GalleryLayout GalleryChoices::layout() const
{
    auto stored = m_defaults.stringValue(layoutKey);
    // Falls back to the grid in two cases: nothing is stored, or the stored text names no known
    // layout.
    return stored ? galleryLayoutFromRaw(*stored).value_or(GalleryLayout::Grid) : GalleryLayout::Grid;
}

void GalleryChoices::setLayout(GalleryLayout layout)
{
    (void)m_defaults.set(layoutKey, std::string(rawValue(layout)));
}

// Each tab keeps its sort under its own key, so changing one tab's order leaves the others alone.
// The return after the switch serves only a value outside the listed tabs.
const char* GalleryChoices::sortKey(GalleryTab tab)
{
    switch (tab) {
    case GalleryTab::Mine:
        return mineSortKey;
    case GalleryTab::Community:
        return communitySortKey;
    case GalleryTab::Classic:
        return classicSortKey;
    }
    return communitySortKey;
}

GallerySort GalleryChoices::defaultSort(GalleryTab tab)
{
    switch (tab) {
    case GalleryTab::Mine:
        return GallerySort::Name;
    case GalleryTab::Community:
        return GallerySort::Featured;
    case GalleryTab::Classic:
        return GallerySort::Date;
    }
    return GallerySort::Featured;
}

GallerySort GalleryChoices::sort(GalleryTab tab) const
{
    auto stored = m_defaults.stringValue(sortKey(tab));
    if (!stored)
        return defaultSort(tab);
    // Stored text that names no known sort is treated like no choice at all, and the tab's default
    // applies.
    return gallerySortFromRaw(*stored).value_or(defaultSort(tab));
}

void GalleryChoices::setSort(GalleryTab tab, GallerySort sort)
{
    (void)m_defaults.set(sortKey(tab), std::string(rawValue(sort)));
}

void GalleryChoices::keepSortValid(GalleryTab tab, const std::vector<GallerySort>& options)
{
    // The sort tested may be the tab's default rather than a stored one, so a default that isn't
    // offered is replaced too. With LastUsed stored for the Classic tab, whose options are Name
    // and Date, Name is written. Empty options leave the choice as it is, and front() relies on
    // that.
    if (options.empty() || std::find(options.begin(), options.end(), sort(tab)) != options.end())
        return;
    setSort(tab, options.front());
}

namespace GalleryContent {

std::vector<GallerySort> sortOptions(GalleryTab tab, const std::vector<CommunityWidgets::Entry>& catalog)
{
    switch (tab) {
    case GalleryTab::Mine:
        return { GallerySort::Name, GallerySort::Date, GallerySort::LastUsed };
    case GalleryTab::Community: {
        std::vector<GalleryKey> keys;
        // The keys carry the name and the install count but no date, last use or real position, so
        // the choice of available sorts can rest only on those two.
        for (const auto& entry : catalog)
            keys.push_back({ entry.name, std::nullopt, entry.installs, std::nullopt, 0 });
        return GallerySorting::available({ allGallerySorts.begin(), allGallerySorts.end() }, keys);
    }
    case GalleryTab::Classic:
        return { GallerySort::Name, GallerySort::Date };
    }
    return {};
}

std::string subtitle(
    GalleryTab tab, const WidgetStore& store, std::size_t communityCount, std::size_t classicCount)
{
    switch (tab) {
    case GalleryTab::Mine: {
        // Counts with an empty query, so the subtitle doesn't change while the user searches.
        auto count = static_cast<std::int64_t>(myWidgets(store, {}).size());
        return std::to_string(count) + " of your widgets";
    }
    case GalleryTab::Community:
        return countText(static_cast<std::int64_t>(communityCount), "widget", "widgets");
    case GalleryTab::Classic:
        return countText(static_cast<std::int64_t>(classicCount), "classic widget", "classic widgets");
    }
    return {};
}

// Cuts spaces and tabs only, not line breaks. The result is a view into the caller's text and must
// not outlive it. For "  clock " the start is 2 and the end 6, which gives 5 characters.
std::string_view trimmedQuery(std::string_view query)
{
    auto start = query.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    auto end = query.find_last_not_of(" \t");
    return query.substr(start, end - start + 1);
}

// Lowercases both sides on each call, so case doesn't matter. The query is matched as one piece:
// "big clock" isn't found in "clock, big".
bool containsText(std::string_view text, std::string_view query)
{
    return lowercased(text).find(lowercased(query)) != std::string::npos;
}

std::string shortDate(double secondsSince1970, const std::string& locale)
{
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    // createDateInstance hands ownership to the caller, hence the unique_ptr. It can return null,
    // which gives an empty text below.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, where));
    if (!format)
        return {};
    icu::UnicodeString text;
    // ICU counts dates in milliseconds since 1970, while callers pass seconds.
    format->format(secondsSince1970 * 1000.0, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string sizeChipText(std::string_view size)
{
    return InstallSheetContent::capitalisedWords(size);
}

DesktopControlTexts desktopControlTexts(std::int64_t copies)
{
    // Zero and negative counts get the default texts, with nothing filled in.
    if (copies < 1)
        return {};
    if (copies == 1)
        return { true, "On Desktop", "Remove", "Take it off the desktop" };
    // Both noun pairs are needed, since the count stands once as a label with a capital and once
    // inside a sentence.
    return { true, countText(copies, "Copy", "Copies"), "Remove All",
        "Take all " + countText(copies, "copy", "copies") + " off the desktop" };
}

std::vector<CommunityWidgets::Entry> communityEntries(
    const std::vector<CommunityWidgets::Entry>& catalog, std::string_view query)
{
    auto trimmed = trimmedQuery(query);
    // A query of nothing but spaces and tabs counts as no search and returns the whole catalogue.
    if (trimmed.empty())
        return catalog;
    std::vector<CommunityWidgets::Entry> result;
    for (const auto& entry : catalog) {
        if (containsText(entry.name, trimmed) || containsText(entry.description, trimmed)
            || containsText(entry.category, trimmed))
            result.push_back(entry);
    }
    return result;
}

namespace {

// Finds the newest use among all copies of the widget, enabled or not, and gives none when no copy
// has one. The preferences count from 2001 and the result from 1970, so a stored 1000 comes back
// as 978308200. Callers must not add the offset again.
std::optional<double> latestUse(const WidgetStore& store, const Widget& widget)
{
    std::optional<double> latest;
    for (const auto& copy : store.copies(widget)) {
        auto used = store.prefs(copy.id).lastUsed;
        if (used && (!latest || *used > *latest))
            latest = used;
    }
    if (latest)
        return *latest + referenceDateOffset;
    return std::nullopt;
}

} // namespace

GalleryKey communityKey(const CommunityWidgets::Entry& entry,
    const std::vector<CommunityWidgets::Entry>& catalog, const WidgetStore& store)
{
    GalleryKey key;
    key.name = entry.name;
    // A missing or malformed date leaves the key without one. The count is in whole seconds since
    // 1970, the same unit the other keys use.
    if (auto added = entry.addedDate())
        key.date = static_cast<double>(added->time_since_epoch().count());
    key.installs = entry.installs;
    // An entry the store has no widget for simply gets no last use.
    if (auto widget = store.communityWidget(entry.folder))
        key.lastUsed = latestUse(store, *widget);
    // Compares whole entries, so identical duplicates share the first one's position. An entry not
    // in the catalogue gets 0, the same as the first.
    auto found = std::find(catalog.begin(), catalog.end(), entry);
    key.order = found == catalog.end() ? 0 : found - catalog.begin();
    return key;
}

// The catalogue decides the order and the items decide what is shown. With catalogue categories B,
// A, B and items in both, the sections are B, A; with items only in A, just A. Sorting the items
// therefore doesn't reorder the sections.
std::vector<std::string> communitySections(
    const std::vector<CommunityWidgets::Entry>& catalog, const std::vector<CommunityWidgets::Entry>& items)
{
    std::vector<std::string> sections;
    for (const auto& entry : catalog) {
        if (std::find(sections.begin(), sections.end(), entry.category) != sections.end())
            continue;
        bool shown = std::any_of(
            items.begin(), items.end(), [&](const auto& item) { return item.category == entry.category; });
        if (shown)
            sections.push_back(entry.category);
    }
    return sections;
}

std::string communityCaption(const CommunityWidgets::Entry& entry, const std::string& locale)
{
    std::vector<std::string> parts { entry.category };
    if (auto added = entry.addedDate())
        parts.push_back("Added " + shortDate(static_cast<double>(added->time_since_epoch().count()), locale));
    // Tests whether a count is present, not its size, so an entry with 0 installs still says so.
    if (entry.installs)
        parts.push_back(formatNumber(static_cast<double>(*entry.installs), locale) + " installs");
    return joined(parts, separator);
}

std::int64_t communityCopies(const CommunityWidgets::Entry& entry, const WidgetStore& store)
{
    auto widget = store.communityWidget(entry.folder);
    // Counts through myWidgetCopies, so disabled copies are left out here as well.
    return widget ? myWidgetCopies(*widget, store) : 0;
}

std::vector<Widget> myWidgets(const WidgetStore& store, std::string_view query)
{
    auto trimmed = trimmedQuery(query);
    std::vector<Widget> result;
    for (const auto& widget : store.widgets()) {
        // Only the user's own JSX widgets are listed; other kinds and sources are dropped before
        // any search.
        if (widget.source != Widget::Source::User || widget.kind != Widget::Kind::JSX)
            continue;
        // A widget with no status yet stays in the list. Of the statuses, only NotWidget hides it.
        auto status = store.statuses().find(widget.id);
        if (status != store.statuses().end() && status->second.kind == WidgetStatus::Kind::NotWidget)
            continue;
        // The search looks at the displayed name and the relative path, so a widget can also be
        // found by its folder.
        if (!trimmed.empty() && !containsText(store.displayName(widget), trimmed)
            && !containsText(widget.relativePath, trimmed))
            continue;
        result.push_back(widget);
    }
    return result;
}

// Looks at the source alone, unlike myWidgets, so it can be true while that list is empty, for
// example when the user's only item has the status NotWidget.
bool hasOwnWidgets(const WidgetStore& store)
{
    return std::any_of(store.widgets().begin(), store.widgets().end(),
        [](const Widget& widget) { return widget.source == Widget::Source::User; });
}

std::optional<double> lastUsed(const WidgetStore& store, const Widget& widget)
{
    return latestUse(store, widget);
}

GalleryKey myWidgetKey(const Widget& widget, const WidgetStore& store)
{
    GalleryKey key;
    key.name = store.displayName(widget);
    std::error_code error;
    // The overload with an error code doesn't throw, so a file that can't be read just leaves the
    // key without a date.
    auto modified = std::filesystem::last_write_time(store.fileURL(widget), error);
    if (!error) {
        // The file clock's epoch differs from 1970 by a fixed amount, found once through the two clocks' now.
        auto system = std::chrono::system_clock::now()
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                modified - std::filesystem::file_time_type::clock::now());
        key.date = std::chrono::duration<double>(system.time_since_epoch()).count();
    }
    key.lastUsed = latestUse(store, widget);
    const auto& widgets = store.widgets();
    auto found = std::find(widgets.begin(), widgets.end(), widget);
    // The position is taken from the store's full list, not from the filtered one, so a search
    // doesn't change it.
    key.order = found == widgets.end() ? 0 : found - widgets.begin();
    return key;
}

// The last use must be in seconds since 1970, as lastUsed() returns it, not the raw value from the
// preferences.
std::string myWidgetCaption(const Widget& widget, std::optional<double> lastUsed, const std::string& locale)
{
    std::vector<std::string> parts { widget.relativePath };
    if (lastUsed)
        parts.push_back("Used " + shortDate(*lastUsed, locale));
    return joined(parts, separator);
}

std::int64_t myWidgetCopies(const Widget& widget, const WidgetStore& store)
{
    std::int64_t count = 0;
    for (const auto& copy : store.copies(widget)) {
        // Only enabled copies count, while latestUse looks at disabled ones too. A widget can thus
        // have a last use and no copies.
        if (store.prefs(copy.id).enabled)
            ++count;
    }
    return count;
}

std::string deleteTitle(const WidgetStore& store, const Widget& widget)
{
    return "Delete \u201c" + store.displayName(widget) + "\u201d?";
}

std::string deleteMessage(const WidgetStore& store, const Widget& widget)
{
    std::string message
        = "\u201c" + WidgetStore::deletionItem(widget.relativePath) + "\u201d will be moved to the Trash.";
    std::vector<std::string> names;
    std::int64_t others = 0;
    for (const auto& other : store.widgetsDeleted(widget)) {
        // The widget itself is already named in the first sentence, so it is left out of the extra
        // list by its id.
        if (other.id == widget.id)
            continue;
        ++others;
        // The names stop at five but the count goes on, because the text below needs the full
        // number.
        if (names.size() < 5)
            names.push_back(other.name());
    }
    if (!others)
        return message;
    std::string list = joined(names, ", ");
    // With 7 others the list holds five names and ends in ", and 2 more"; with exactly 5 nothing
    // is added.
    if (others > 5)
        list += ", and " + std::to_string(others - 5) + " more";
    message += " It also contains " + countText(others, "other widget", "other widgets") + " (" + list
        + "), which will be deleted too.";
    return message;
}

std::vector<GalleryWidget> classicWidgets(const std::vector<GalleryWidget>& widgets, std::string_view query)
{
    auto trimmed = trimmedQuery(query);
    if (trimmed.empty())
        return widgets;
    std::vector<GalleryWidget> result;
    for (const auto& widget : widgets) {
        // A missing author or description simply can't match; the name is there for every widget.
        if (containsText(widget.name, trimmed) || (widget.author && containsText(*widget.author, trimmed))
            || (widget.description && containsText(*widget.description, trimmed)))
            result.push_back(widget);
    }
    return result;
}

GalleryKey classicKey(const GalleryWidget& widget, const std::vector<GalleryWidget>& catalog)
{
    GalleryKey key;
    key.name = widget.name;
    if (widget.modifiedAt)
        key.date = *widget.modifiedAt / 1000.0;
    auto found = std::find(catalog.begin(), catalog.end(), widget);
    key.order = found == catalog.end() ? 0 : found - catalog.begin();
    return key;
}

std::string classicFacts(const GalleryWidget& widget, const std::string& locale)
{
    // Both facts are optional, so this list may stay empty.
    std::vector<std::string> parts;
    if (widget.author)
        parts.push_back(*widget.author);
    if (widget.modifiedAt)
        parts.push_back("Updated " + shortDate(*widget.modifiedAt / 1000.0, locale));
    return joined(parts, separator);
}

std::string noResultsText(std::string_view query)
{
    // The query is quoted exactly as passed in; a caller that wants it without outer spaces has to
    // trim it first.
    return "No Results for \u201c" + std::string(query) + "\u201d";
}

} // namespace GalleryContent

} // namespace zembrio
