// The widget list's two orders over a real widget store: names compared as a file manager does, copies in
// copy-number order, and recently used copies first with their files' dates standing in for a missing use.
#include "App/WidgetSort.h"

#include "Support/UserDefaults.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

// The copies come widget by widget in the store's order, which is the input the sorts below have
// to rearrange.
std::vector<WidgetCopy> allCopies(const WidgetStore& store)
{
    std::vector<WidgetCopy> copies;
    for (const auto& widget : store.widgets()) {
        auto more = store.copies(widget);
        copies.insert(copies.end(), more.begin(), more.end());
    }
    return copies;
}

} // namespace

TEST(WidgetSort, RawValuesTitlesAndTheStoredChoice)
{
    EXPECT_EQ(WidgetSort(WidgetSort::Name).rawValue(), "name");
    EXPECT_EQ(WidgetSort(WidgetSort::Recent).rawValue(), "recent");
    EXPECT_EQ(WidgetSort(WidgetSort::Name).title(), "Name");
    EXPECT_EQ(WidgetSort(WidgetSort::Recent).title(), "Recently Used");

    CopiesHarness harness;
    struct Case {
        std::optional<Json> stored;
        WidgetSort expected;
    };
    // The match is exact: a missing value, other capitals, an unknown word and a number all fall
    // back to Name.
    const Case cases[] = {
        { std::nullopt, WidgetSort::Name },
        { Json("recent"), WidgetSort::Recent },
        { Json("name"), WidgetSort::Name },
        { Json("Recent"), WidgetSort::Name },
        { Json("date"), WidgetSort::Name },
        { Json(3), WidgetSort::Name },
    };
    // The cases share one set of defaults, so a case without a stored value has to remove whatever
    // an earlier one left.
    for (const auto& test : cases) {
        if (test.stored)
            (void)harness.defaults.set(WidgetSort::defaultsKey, *test.stored);
        else
            (void)harness.defaults.remove(WidgetSort::defaultsKey);
        EXPECT_EQ(WidgetSort::stored(harness.defaults), test.expected)
            << (test.stored ? test.stored->dump() : "none");
    }
    WidgetSort(WidgetSort::Recent).store(harness.defaults);
    // The key is spelled out to pin the name the choice is saved under. If the constant changed,
    // the loop above would still pass, but choices already stored would no longer be found.
    EXPECT_EQ(harness.defaults.stringValue("widgetListSort"), "recent");
}

TEST(WidgetSort, ByNameComparesNamesLikeFilesAndCopiesByNumber)
{
    CopiesHarness harness;
    // Two names differ only in case, so this needs a file system that keeps "Widget2.jsx" and
    // "widget2.jsx" apart.
    for (const char* path :
        { "Widget10.jsx", "widget2.jsx", "Alpha.jsx", "beta.jsx", "Widget2.jsx", "Gamma.jsx" })
        harness.writeWidget(path);
    // Copy 10 comes before copy 2 here and would also do so as text, so the expected 2, 10 needs a
    // comparison by number.
    harness.writePrefs(R"({"widgets": {
        "Alpha-jsx~10": {"copyOf": "Alpha-jsx"}, "Alpha-jsx~2": {"copyOf": "Alpha-jsx"}}})");
    auto& store = harness.make();
    auto sorted = WidgetSort(WidgetSort::Name).apply(allCopies(store), store);
    // The copies of one widget go first, 2, 10; "beta" sorts by its letters; "Widget2" before "Widget10", and
    // "Widget2" and "widget2" differ only in case, where the letters' codes decide.
    EXPECT_EQ(idsOf(sorted),
        (std::vector<std::string> { "Alpha-jsx", "Alpha-jsx~2", "Alpha-jsx~10", "beta-jsx", "Gamma-jsx",
            "Widget2-jsx", "widget2-jsx", "Widget10-jsx" }));
}

TEST(WidgetSort, RecentPutsCopiesOnAnySurfaceFirstThenTheNewestDate)
{
    CopiesHarness harness;
    for (const char* path : { "Old.jsx", "New.jsx", "Used.jsx", "Lock.jsx", "Unread.jsx", "On.jsx" })
        harness.writeWidget(path);
    // A copy is on a surface when it is enabled, as "On" is without the key, or on the lock
    // screen. That group goes first whatever its dates: "Lock" with a use of 1 stands before "New"
    // with 200. Inside the group the later use leads, 50 before 1.
    harness.writePrefs(R"({"widgets": {
        "Old-jsx": {"enabled": false}, "New-jsx": {"enabled": false},
        "Used-jsx": {"enabled": false, "lastUsed": 100},
        "Lock-jsx": {"enabled": false, "lockScreen": true, "lastUsed": 1},
        "Unread-jsx": {"enabled": false},
        "On-jsx": {"lastUsed": 50}}})");
    auto& store = harness.make();
    // Files' dates in the reference clock's seconds: "New" is newer than the use of "Used"; "Unread" has no
    // date at all. Each file is asked once.
    std::map<std::string, int> asked;
    // File dates have to be counted from the same start as lastUsed. Without this offset the 200
    // of "New" would fall far below the 100 of "Used".
    auto referenceEpoch = std::chrono::system_clock::from_time_t(978307200);
    auto at = [&](double seconds) {
        auto system = referenceEpoch
            + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(seconds));
        return std::chrono::file_clock::from_sys(system);
    };
    // The return type is spelled out because the branches return a time and nullopt, from which a
    // lambda cannot deduce one type.
    WidgetSort::FileTime fileTime = [&](const fs::path& file) -> std::optional<fs::file_time_type> {
        ++asked[file.filename().string()];
        if (file.filename() == "Old.jsx")
            return at(10);
        if (file.filename() == "New.jsx")
            return at(200);
        return std::nullopt;
    };
    auto sorted = WidgetSort(WidgetSort::Recent).apply(allCopies(store), store, fileTime);
    EXPECT_EQ(idsOf(sorted),
        (std::vector<std::string> { "On-jsx", "Lock-jsx", "New-jsx", "Used-jsx", "Old-jsx", "Unread-jsx" }));
    // "On", "Lock" and "Used" are missing because a recorded use makes the file's date
    // unnecessary. Looking dates up inside the comparison could ask for a file more than once.
    EXPECT_EQ(
        asked, (std::map<std::string, int> { { "New.jsx", 1 }, { "Old.jsx", 1 }, { "Unread.jsx", 1 } }));
}

TEST(WidgetSort, RecentReadsTheRealFilesDates)
{
    CopiesHarness harness;
    harness.writeWidget("First.jsx");
    harness.writeWidget("Second.jsx");
    harness.writePrefs(R"({"widgets": {"First-jsx": {"enabled": false}, "Second-jsx": {"enabled": false}}})");
    // "First" was written before "Second", so its date is moved ahead to make it clearly the newer
    // one.
    fs::last_write_time(
        harness.widgetsFolder / "First.jsx", fs::file_time_type::clock::now() + std::chrono::hours(1));
    auto& store = harness.make();
    EXPECT_EQ(idsOf(WidgetSort(WidgetSort::Recent).apply(allCopies(store), store)),
        (std::vector<std::string> { "First-jsx", "Second-jsx" }));
}
