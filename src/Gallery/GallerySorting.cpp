// Names compare like a file manager's (ICU collation, numbers by value, case ignored); dates and counts put
// present values first and larger ones before smaller.
#include "Gallery/GallerySorting.h"

#include "Support/Text.h"

namespace zembrio {

namespace {

// Maps sorts and layouts to their stored texts and titles through two constant tables, and decides
// which of two item keys goes first. An enum value is the index into its table, while the way back
// searches the table for the exact text. before() compares the field the sort names and settles
// ties by name and then list position, or by position alone for dates, so items at different
// positions keep a definite order.
struct SortRow {
    GallerySort sort;
    std::string_view raw;
    std::string_view title;
};
// The rows must stand in the enum's order, because row() indexes by the enum's value without a
// range check: Installs is 3 and reads the fourth row. A new sort needs its row here at the same
// position.
constexpr std::array<SortRow, 5> sortRows { {
    { GallerySort::Featured, "featured", "Featured" },
    { GallerySort::Name, "name", "Name" },
    { GallerySort::Date, "date", "Date" },
    { GallerySort::Installs, "installs", "Most Installed" },
    { GallerySort::LastUsed, "lastUsed", "Last Used" },
} };

struct LayoutRow {
    GalleryLayout layout;
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};
// Indexed by the enum's value as well, so Grid stays first and List second.
constexpr std::array<LayoutRow, 2> layoutRows { {
    { GalleryLayout::Grid, "grid", "Grid", "square.grid.2x2" },
    { GalleryLayout::List, "list", "List", "list.bullet" },
} };

const SortRow& row(GallerySort sort)
{
    return sortRows[static_cast<std::size_t>(sort)];
}

const LayoutRow& row(GalleryLayout layout)
{
    return layoutRows[static_cast<std::size_t>(layout)];
}

// Whether a goes first: present before absent, larger before smaller; none for two absent or equal values.
template <typename T> std::optional<bool> first(const std::optional<T>& a, const std::optional<T>& b)
{
    if (!a && !b)
        return std::nullopt;
    if (!a)
        return false;
    if (!b)
        return true;
    // Equal values answer none rather than false, since a false would end before() without its
    // tie-break. For example 7 against 5 gives true, none against 5 gives false, and 5 against 5
    // gives none.
    if (*a == *b)
        return std::nullopt;
    return *a > *b;
}

bool byName(const GalleryKey& a, const GalleryKey& b)
{
    int compared = naturalCompare(a.name, b.name);
    // Names that compare as equal fall back to list position.
    if (!compared)
        return a.order < b.order;
    return compared < 0;
}

} // namespace

std::string_view rawValue(GallerySort sort)
{
    return row(sort).raw;
}

std::string_view title(GallerySort sort)
{
    return row(sort).title;
}

std::optional<GallerySort> gallerySortFromRaw(std::string_view raw)
{
    for (const auto& candidate : sortRows) {
        if (candidate.raw == raw)
            return candidate.sort;
    }
    return std::nullopt;
}

std::string_view rawValue(GalleryLayout layout)
{
    return row(layout).raw;
}

std::string_view title(GalleryLayout layout)
{
    return row(layout).title;
}

std::string_view symbol(GalleryLayout layout)
{
    return row(layout).symbol;
}

std::optional<GalleryLayout> galleryLayoutFromRaw(std::string_view raw)
{
    for (const auto& candidate : layoutRows) {
        if (candidate.raw == raw)
            return candidate.layout;
    }
    return std::nullopt;
}

bool GallerySorting::before(GallerySort sort, const GalleryKey& a, const GalleryKey& b)
{
    switch (sort) {
    case GallerySort::Featured:
        return a.order < b.order;
    case GallerySort::Name:
        return byName(a, b);
    case GallerySort::Date:
        // Ties go the other way: the later item in the list first, whatever the names.
        if (auto answer = first(a.date, b.date))
            return *answer;
        // Two items without a date tie as well: of positions 2 and 5, the one at 5 goes first.
        return a.order > b.order;
    case GallerySort::Installs:
        // A count of 0 is still a count, so 120 goes before 0 and 0 before an item without one.
        if (auto answer = first(a.installs, b.installs))
            return *answer;
        return byName(a, b);
    case GallerySort::LastUsed:
        if (auto answer = first(a.lastUsed, b.lastUsed))
            return *answer;
        return byName(a, b);
    }
    return false;
}

std::vector<GallerySort> GallerySorting::available(
    const std::vector<GallerySort>& candidates, const std::vector<GalleryKey>& keys)
{
    // A count of 0 is enough to keep the sort; without keys it is dropped.
    bool counted
        = std::any_of(keys.begin(), keys.end(), [](const auto& key) { return key.installs.has_value(); });
    std::vector<GallerySort> result;
    for (auto sort : candidates) {
        if (sort != GallerySort::Installs || counted)
            result.push_back(sort);
    }
    return result;
}

} // namespace zembrio
