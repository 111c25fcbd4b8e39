// The gallery's sort orders over tables of keys, and which orders a list offers.
#include "Gallery/GallerySorting.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Feeds small hand-made GalleryKey lists to GallerySorting and compares the resulting order by
// name alone. key fills in the name and order and leaves the optional fields unset, so each case
// sets just the field its sort looks at. The remaining tests cover which sorts a list offers and
// the strings that sorts and layouts are stored as.
GalleryKey key(std::string name, std::int64_t order)
{
    GalleryKey made;
    made.name = std::move(name);
    made.order = order;
    return made;
}

std::vector<std::string> namesSorted(const std::vector<GalleryKey>& keys, GallerySort sort)
{
    std::vector<std::string> names;
    // sorted takes a function that gives the key of an item. Here the items are keys already, so
    // it returns them unchanged.
    for (const auto& item : GallerySorting::sorted(keys, sort, [](const GalleryKey& k) { return k; }))
        names.push_back(item.name);
    return names;
}

TEST(GallerySorting, SortsTablesOfKeys)
{
    auto dated = [](std::string name, std::int64_t order, std::optional<double> date) {
        auto made = key(std::move(name), order);
        made.date = date;
        return made;
    };
    auto counted = [](std::string name, std::int64_t order, std::optional<std::int64_t> installs) {
        auto made = key(std::move(name), order);
        made.installs = installs;
        return made;
    };
    auto used = [](std::string name, std::int64_t order, std::optional<double> lastUsed) {
        auto made = key(std::move(name), order);
        made.lastUsed = lastUsed;
        return made;
    };
    struct Case {
        const char* what;
        GallerySort sort;
        std::vector<GalleryKey> keys;
        std::vector<std::string> expected;
    };
    // Names compare numerically, so 9 comes before 10 although "1" sorts before "9" as text.
    // Absent values go last whatever the sort, and ties differ by sort: equal dates put the later
    // order first (Z with 1 before A with 0), while equal counts and unused widgets fall back to
    // the name.
    std::vector<Case> cases {
        { "names by numeric value, case ignored", GallerySort::Name,
            { key("Clock 10", 0), key("clock 9", 1), key("Alpha", 2) }, { "Alpha", "clock 9", "Clock 10" } },
        { "equal names by order", GallerySort::Name, { key("Same", 4), key("Other", 0), key("Same", 1) },
            { "Other", "Same", "Same" } },
        { "featured by order", GallerySort::Featured, { key("b", 2), key("a", 0), key("c", 1) },
            { "a", "c", "b" } },
        { "dated before undated, undated by later order first", GallerySort::Date,
            { dated("three", 3, std::nullopt), dated("old", 0, 10), dated("five", 5, std::nullopt),
                dated("new", 1, 20) },
            { "new", "old", "five", "three" } },
        { "equal dates by later order first, names aside", GallerySort::Date,
            { dated("A", 0, 5), dated("Z", 1, 5) }, { "Z", "A" } },
        { "counts largest first, absent last", GallerySort::Installs,
            { counted("ten", 0, 10), counted("none", 1, std::nullopt), counted("many", 2, 250) },
            { "many", "ten", "none" } },
        { "equal counts by name", GallerySort::Installs, { counted("b", 0, 7), counted("a", 1, 7) },
            { "a", "b" } },
        { "never used by name after used ones", GallerySort::LastUsed,
            { used("zed", 0, std::nullopt), used("used", 1, 100), used("abe", 2, std::nullopt) },
            { "used", "abe", "zed" } },
    };
    for (const auto& test : cases)
        EXPECT_EQ(namesSorted(test.keys, test.sort), test.expected) << test.what;
    // An empty list must come back empty for every sort.
    for (auto sort : allGallerySorts)
        EXPECT_TRUE(namesSorted({}, sort).empty());
}

TEST(GallerySorting, OffersMostInstalledOnlyWithACount)
{
    std::vector<GallerySort> all { allGallerySorts.begin(), allGallerySorts.end() };
    std::vector<GallerySort> withoutInstalls { GallerySort::Featured, GallerySort::Name, GallerySort::Date,
        GallerySort::LastUsed };
    // No key has a count, so Installs is dropped and the other sorts keep their order. An empty
    // list is treated the same way.
    EXPECT_EQ(GallerySorting::available(all, { key("a", 0), key("b", 1) }), withoutInstalls);
    EXPECT_EQ(GallerySorting::available(all, {}), withoutInstalls);
    auto zero = key("c", 2);
    // Zero is still a count: what matters is that the value is present, and one such key is enough
    // to offer the sort.
    zero.installs = 0;
    EXPECT_EQ(GallerySorting::available(all, { key("a", 0), zero }), all);
}

TEST(GallerySorting, ReadsOnlyTheRawValues)
{
    // Each sort must survive being written and read back, or a stored choice would be lost.
    for (auto sort : allGallerySorts)
        EXPECT_EQ(gallerySortFromRaw(rawValue(sort)), sort);
    // Reading is case-sensitive, and an unknown string gives nothing instead of a default, so the
    // caller chooses the fallback.
    EXPECT_EQ(gallerySortFromRaw("Name"), std::nullopt);
    EXPECT_EQ(gallerySortFromRaw(""), std::nullopt);
    EXPECT_EQ(rawValue(GallerySort::LastUsed), "lastUsed");
    EXPECT_EQ(title(GallerySort::Installs), "Most Installed");
    EXPECT_EQ(galleryLayoutFromRaw("list"), GalleryLayout::List);
    EXPECT_EQ(galleryLayoutFromRaw("List"), std::nullopt);
}

} // namespace
} // namespace zembrio
