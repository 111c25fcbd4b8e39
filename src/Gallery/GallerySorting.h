// The gallery's shared sorting vocabulary: the sort orders and layouts its tabs offer, the sort key of one
// item, and the one sorting operation behind all three tabs.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrio {

// The raw values are stored in the user defaults and must not change.
enum class GallerySort { Featured, Name, Date, Installs, LastUsed };
inline constexpr std::array<GallerySort, 5> allGallerySorts { GallerySort::Featured, GallerySort::Name,
    GallerySort::Date, GallerySort::Installs, GallerySort::LastUsed };
std::string_view rawValue(GallerySort);
std::string_view title(GallerySort);
// None for any text but the five raw values (capitals count).
std::optional<GallerySort> gallerySortFromRaw(std::string_view);

enum class GalleryLayout { Grid, List };
inline constexpr std::array<GalleryLayout, 2> allGalleryLayouts { GalleryLayout::Grid, GalleryLayout::List };
std::string_view rawValue(GalleryLayout);
std::string_view title(GalleryLayout);
std::string_view symbol(GalleryLayout);
std::optional<GalleryLayout> galleryLayoutFromRaw(std::string_view);

// The sort key of one item.
struct GalleryKey {
    std::string name;
    std::optional<double> date; // seconds since 1970
    std::optional<std::int64_t> installs;
    std::optional<double> lastUsed; // seconds since 1970
    std::int64_t order { 0 }; // the item's position in the list it came from
    bool operator==(const GalleryKey&) const = default;
};

namespace GallerySorting {

// Whether the item of key a goes before the one of key b under the sort.
bool before(GallerySort, const GalleryKey& a, const GalleryKey& b);

// The items in the sort's order; each key is computed once.
template <typename Item, typename KeyOf>
std::vector<Item> sorted(const std::vector<Item>& items, GallerySort sort, KeyOf&& keyOf)
{
    std::vector<std::pair<GalleryKey, std::size_t>> keyed;
    keyed.reserve(items.size());
    for (std::size_t index = 0; index < items.size(); ++index)
        keyed.emplace_back(keyOf(items[index]), index);
    std::stable_sort(keyed.begin(), keyed.end(),
        [sort](const auto& a, const auto& b) { return before(sort, a.first, b.first); });
    std::vector<Item> result;
    result.reserve(items.size());
    for (const auto& [key, index] : keyed)
        result.push_back(items[index]);
    return result;
}

// The candidates in their order, less Installs when no key has an install count.
std::vector<GallerySort> available(
    const std::vector<GallerySort>& candidates, const std::vector<GalleryKey>&);

} // namespace GallerySorting

} // namespace zembrio
