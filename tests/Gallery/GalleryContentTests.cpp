// What the gallery's tabs show, over a real widget store in temporary folders: the choices kept in the user
// defaults, subtitles, searches, captions, chips, the desktop control's labels and the deletion's texts.
#include "Gallery/GalleryContent.h"

#include "Support/UserDefaults.h"
#include "Widgets/WidgetStoreTestSupport.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using testing::StoreHarness;

// Compares the exact strings, lists and counts that GalleryContent returns with expected ones, and
// checks how GalleryChoices stores a tab's sort and replaces one the tab does not offer. Catalogue
// tests feed it rows built by entry and need no store. Store-backed tests write their widget files
// first, then call make() and start() and advance the queue, and read store.widgets() after that.
// Captions are given the locale "en_US", so the expected dates and thousands separators are fixed
// by the test.
CommunityWidgets::Entry entry(std::string folder, std::string name, std::string category,
    std::optional<std::string> added = std::nullopt, std::optional<std::int64_t> installs = std::nullopt)
{
    // name is used twice, so it is copied here. Braced elements are evaluated left to right, and
    // moving it into the second place would leave "About " + name reading a moved-from string.
    return { std::move(folder), name, "About " + name, std::move(category), "medium", std::move(added),
        installs };
}

TEST(GalleryChoices, StartsAtTheDefaultsAndKeepsChoicesAcrossRestarts)
{
    testing::TemporaryFolder folder;
    auto file = folder.path() / "defaults.json";
    {
        // The inner scope destroys this object before a second UserDefaults opens the same file,
        // so the later checks read what was stored and not what was still in memory.
        UserDefaults defaults(file);
        GalleryChoices choices(defaults);
        EXPECT_EQ(choices.layout(), GalleryLayout::Grid);
        EXPECT_EQ(choices.sort(GalleryTab::Mine), GallerySort::Name);
        EXPECT_EQ(choices.sort(GalleryTab::Community), GallerySort::Featured);
        EXPECT_EQ(choices.sort(GalleryTab::Classic), GallerySort::Date);
        choices.setLayout(GalleryLayout::List);
        choices.setSort(GalleryTab::Classic, GallerySort::Name);
    }
    UserDefaults again(file);
    GalleryChoices choices(again);
    EXPECT_EQ(choices.layout(), GalleryLayout::List);
    EXPECT_EQ(choices.sort(GalleryTab::Classic), GallerySort::Name);
    // This tab's sort was not set above, so it still has its default: the Classic choice is kept
    // under a key of its own.
    EXPECT_EQ(choices.sort(GalleryTab::Community), GallerySort::Featured);
    EXPECT_EQ(again.stringValue("gallerySort.classic"), "name");
    // Raw values are lower case, so "Grid" is not one. The layout was List a moment ago, and the
    // existing choices object now answers with the default Grid instead of keeping the earlier
    // value.
    ASSERT_TRUE(again.set("galleryLayout", "Grid").ok());
    EXPECT_EQ(choices.layout(), GalleryLayout::Grid);
}

TEST(GalleryChoices, ResetsASortTheTabDoesNotOfferOnASwitch)
{
    testing::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    GalleryChoices choices(defaults);
    struct Case {
        GalleryTab tab;
        GallerySort stored;
        std::vector<CommunityWidgets::Entry> catalog;
        GallerySort expected;
    };
    // Installs is offered to Community once an entry has a count: without one the sort falls back
    // to Featured, with 3 installs it stays. The fallback need not be the tab's starting sort:
    // Classic starts at Date, yet a stored Installs becomes Name.
    std::vector<Case> cases {
        { GalleryTab::Community, GallerySort::Installs, { entry("a", "A", "Clocks") },
            GallerySort::Featured },
        { GalleryTab::Community, GallerySort::Installs, { entry("a", "A", "Clocks", std::nullopt, 3) },
            GallerySort::Installs },
        { GalleryTab::Mine, GallerySort::Featured, {}, GallerySort::Name },
        { GalleryTab::Mine, GallerySort::LastUsed, {}, GallerySort::LastUsed },
        { GalleryTab::Classic, GallerySort::Installs, {}, GallerySort::Name },
        { GalleryTab::Classic, GallerySort::Date, {}, GallerySort::Date },
    };
    for (const auto& test : cases) {
        // The cases share one choices object, so each stores its own sort first and does not
        // depend on the case before it.
        choices.setSort(test.tab, test.stored);
        choices.keepSortValid(test.tab, GalleryContent::sortOptions(test.tab, test.catalog));
        EXPECT_EQ(choices.sort(test.tab), test.expected) << rawValue(test.stored);
    }
}

// Inheriting the harness gives each test its own folders, store and queue, and lets the bodies
// call writeWidget and make() directly.
class GalleryContentTest : public ::testing::Test, public StoreHarness {
protected:
    void writeCommunity(const std::string& relativePath)
    {
        writeFileBelow(communityFolder, relativePath, widgetText);
    }
};

TEST_F(GalleryContentTest, CountsOnlyTheUsersWidgetsInTheSubtitle)
{
    for (auto path : { "a.jsx", "b.jsx", "c.widget/index.jsx", "d.jsx", "e.jsx" })
        writeWidget(path);
    writeWidget("old.coffee", "command: 'date'\n");
    writeCommunity("clock.widget/index.jsx");
    auto& store = make();
    store.start();
    queue.advance(1);
    // The id is assigned by the store, so the widget is looked up by its path once the store has
    // listed it.
    auto notWidget = std::find_if(store.widgets().begin(), store.widgets().end(),
        [](const Widget& widget) { return widget.relativePath == "d.jsx"; });
    ASSERT_NE(notWidget, store.widgets().end());
    store.setStatus(WidgetStatus::notWidget(), notWidget->id);
    // Five .jsx widgets were written and d.jsx was just marked as not a widget, which leaves 4.
    // The .coffee file and the community widget are not counted either.
    EXPECT_EQ(GalleryContent::subtitle(GalleryTab::Mine, store, 0, 0), "4 of your widgets");
    // Community and Classic take their numbers from the last two arguments and not from the store:
    // it holds one community widget, yet a count of 0 gives "0 widgets".
    EXPECT_EQ(GalleryContent::subtitle(GalleryTab::Community, store, 0, 0), "0 widgets");
    EXPECT_EQ(GalleryContent::subtitle(GalleryTab::Community, store, 1, 0), "1 widget");
    EXPECT_EQ(GalleryContent::subtitle(GalleryTab::Classic, store, 0, 12), "12 classic widgets");
    EXPECT_TRUE(GalleryContent::hasOwnWidgets(store));
    // Searching by folder name finds widgets whose names do not hold it.
    auto found = GalleryContent::myWidgets(store, "  C.WIDGET ");
    // The query is trimmed and its case ignored, so "  C.WIDGET " matches the folder c.widget.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].relativePath, "c.widget/index.jsx");
}

TEST_F(GalleryContentTest, ListsNothingOfOnlyLegacyWidgetsYetCountsThemAsOwn)
{
    writeWidget("old.coffee", "command: 'date'\n");
    auto& store = make();
    store.start();
    queue.advance(1);
    // An empty list therefore does not mean that the user has no widgets. Code that picks an empty
    // state has to ask hasOwnWidgets as well.
    EXPECT_TRUE(GalleryContent::myWidgets(store, "").empty());
    EXPECT_TRUE(GalleryContent::hasOwnWidgets(store));
}

TEST_F(GalleryContentTest, NamesWhatADeletionTakesWithIt)
{
    writeWidget("clock.jsx");
    writeWidget("Clock.widget/index.jsx");
    // Eight widgets share this folder, so deleting one takes 7 others along, enough to pass the
    // number of names the message lists.
    for (int index = 1; index <= 8; ++index)
        writeWidget("Pack.widget/w" + std::to_string(index) + ".jsx");
    writeWidget("Pair.widget/one.jsx");
    writeWidget("Pair.widget/two.jsx");
    auto& store = make();
    store.start();
    queue.advance(1);
    // Returns a copy of the widget. The search result is dereferenced without a check, so the path
    // must be one of those written above.
    auto widget = [&](const std::string& path) {
        return *std::find_if(store.widgets().begin(), store.widgets().end(),
            [&](const Widget& w) { return w.relativePath == path; });
    };
    auto clock = widget("Clock.widget/index.jsx");
    // The title uses the store's display name, while the message below names the file or folder
    // that is moved.
    EXPECT_EQ(
        GalleryContent::deleteTitle(store, clock), "Delete \u201c" + store.displayName(clock) + "\u201d?");
    struct Case {
        const char* path;
        std::string expected;
    };
    // A widget in a folder takes the whole folder with it, and a loose file goes alone. The others
    // are listed without the chosen widget, at most five by name: for w1 that is w2 to w6, and 7 -
    // 5 = 2 become "and 2 more".
    std::vector<Case> cases {
        { "Clock.widget/index.jsx", "\u201cClock.widget\u201d will be moved to the Trash." },
        { "clock.jsx", "\u201cclock.jsx\u201d will be moved to the Trash." },
        { "Pair.widget/one.jsx",
            "\u201cPair.widget\u201d will be moved to the Trash. It also contains 1 other widget ("
                + widget("Pair.widget/two.jsx").name() + "), which will be deleted too." },
        { "Pack.widget/w1.jsx",
            "\u201cPack.widget\u201d will be moved to the Trash. It also contains 7 other widgets ("
                + widget("Pack.widget/w2.jsx").name() + ", " + widget("Pack.widget/w3.jsx").name() + ", "
                + widget("Pack.widget/w4.jsx").name() + ", " + widget("Pack.widget/w5.jsx").name() + ", "
                + widget("Pack.widget/w6.jsx").name() + ", and 2 more), which will be deleted too." },
    };
    for (const auto& test : cases)
        EXPECT_EQ(GalleryContent::deleteMessage(store, widget(test.path)), test.expected) << test.path;
}

TEST_F(GalleryContentTest, CountsCopiesOnTheDesktopAndCaptionsTheLastUse)
{
    writeWidget("clock.jsx");
    writeCommunity("weather.widget/index.jsx");
    auto& store = make();
    store.start();
    queue.advance(1);
    // Selected by source, so the community widget cannot be picked by mistake.
    auto mine = *std::find_if(store.widgets().begin(), store.widgets().end(),
        [](const Widget& w) { return w.source == Widget::Source::User; });
    // A user widget without preferences counts as on the desktop, a community one as off.
    EXPECT_EQ(GalleryContent::myWidgetCopies(mine, store), 1);
    // The folder matches the one written above, so this entry has a widget on disk. The entry
    // "missing" has none, and its count is 0 as well.
    auto weather = entry("weather.widget", "Weather", "Weather");
    EXPECT_EQ(GalleryContent::communityCopies(weather, store), 0);
    EXPECT_EQ(GalleryContent::communityCopies(entry("missing", "Missing", "X"), store), 0);
    EXPECT_EQ(GalleryContent::lastUsed(store, mine), std::nullopt);
    EXPECT_EQ(GalleryContent::myWidgetCaption(mine, std::nullopt, "en_US"), "clock.jsx");
    // 2024-01-05 12:00 UTC.
    EXPECT_EQ(
        GalleryContent::myWidgetCaption(mine, 1704456000.0, "en_US"), "clock.jsx \u00b7 Used Jan 5, 2024");
    // The date is separate from the last use: it is set although this widget has never been used.
    EXPECT_TRUE(GalleryContent::myWidgetKey(mine, store).date.has_value());
}

TEST(GalleryContent, GroupsFeaturedEntriesByTheCatalogueCategories)
{
    std::vector<CommunityWidgets::Entry> catalog { entry("a", "A", "Clocks"), entry("b", "B", "System"),
        entry("c", "C", "Clocks"), entry("d", "D", "Media") };
    // Sections follow the first appearance of each category in the first list, and a repeated one
    // is listed once: Clocks, System, Clocks, Media gives three. The second list decides which
    // sections are needed.
    EXPECT_EQ(GalleryContent::communitySections(catalog, catalog),
        (std::vector<std::string> { "Clocks", "System", "Media" }));
    // No entry has "media" in its name, folder or description, so D is found by its category, with
    // case ignored.
    auto found = GalleryContent::communityEntries(catalog, "media");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "D");
    EXPECT_EQ(GalleryContent::communitySections(catalog, found), std::vector<std::string> { "Media" });
    // A query of blanks is trimmed to nothing and filters nothing out.
    EXPECT_EQ(GalleryContent::communityEntries(catalog, "  \t").size(), 4u);
    EXPECT_TRUE(GalleryContent::communityEntries(catalog, "nothing like it").empty());
}

TEST(GalleryContent, BuildsCaptionsChipsAndControlLabels)
{
    EXPECT_EQ(GalleryContent::communityCaption(entry("a", "A", "Clocks", "2024-01-05", 1200), "en_US"),
        "Clocks \u00b7 Added Jan 5, 2024 \u00b7 1,200 installs");
    EXPECT_EQ(GalleryContent::communityCaption(entry("a", "A", "Clocks", std::nullopt, 1), "en_US"),
        "Clocks \u00b7 1 installs");
    // "soon" cannot be read as a date, so that part is left out just as an absent one is, and no
    // separator remains.
    EXPECT_EQ(GalleryContent::communityCaption(entry("a", "A", "Clocks", "soon"), "en_US"), "Clocks");

    // The first letter of each word is raised and the rest lowered, which is why "WIDE" becomes
    // "Wide".
    for (auto [size, expected] : std::vector<std::pair<const char*, const char*>> {
             { "small", "Small" }, { "extra large", "Extra Large" }, { "WIDE", "Wide" } })
        EXPECT_EQ(GalleryContent::sizeChipText(size), expected);

    using Texts = GalleryContent::DesktopControlTexts;
    // Zero and negative counts both give the default texts, so a caller need not clamp the number
    // first.
    EXPECT_EQ(GalleryContent::desktopControlTexts(-2), Texts {});
    EXPECT_EQ(GalleryContent::desktopControlTexts(0), Texts {});
    EXPECT_EQ(GalleryContent::desktopControlTexts(1),
        (Texts { true, "On Desktop", "Remove", "Take it off the desktop" }));
    EXPECT_EQ(GalleryContent::desktopControlTexts(3),
        (Texts { true, "3 Copies", "Remove All", "Take all 3 copies off the desktop" }));
}

TEST(GalleryContent, SearchesAndDescribesClassicWidgets)
{
    // The last field is in milliseconds. classicKey divides it by 1000, so 1704456000000 becomes
    // the 1704456000 seconds checked below.
    GalleryWidget clock { "1", "Clock", std::string("Ada"), std::string("A clock"), "https://x/c.zip", {}, {},
        1704456000000.0 };
    GalleryWidget blank { "2", "Weather", std::string(""), std::nullopt, "https://x/w.zip", {}, {},
        1704456000000.0 };
    GalleryWidget plain { "3", "Moon", std::nullopt, std::nullopt, "https://x/m.zip", {}, {}, std::nullopt };
    std::vector<GalleryWidget> catalog { clock, blank, plain };
    EXPECT_EQ(GalleryContent::classicWidgets(catalog, "   ").size(), 3u);
    // "Ada" is the author and appears in no name or description here, so the search covers authors
    // and ignores case.
    EXPECT_EQ(GalleryContent::classicWidgets(catalog, "ADA"), std::vector<GalleryWidget> { clock });
    EXPECT_EQ(GalleryContent::classicFacts(clock, "en_US"), "Ada \u00b7 Updated Jan 5, 2024");
    EXPECT_EQ(GalleryContent::classicFacts(blank, "en_US"), " \u00b7 Updated Jan 5, 2024");
    EXPECT_EQ(GalleryContent::classicFacts(plain, "en_US"), "");
    // The order is the zero-based position in the catalogue: the third widget gets 2.
    EXPECT_EQ(GalleryContent::classicKey(plain, catalog).order, 2);
    EXPECT_EQ(GalleryContent::classicKey(clock, catalog).date, 1704456000.0);
    // The query is shown as typed, blanks included, although the searches trim it.
    EXPECT_EQ(GalleryContent::noResultsText(" x "), "No Results for \u201c x \u201d");
}

} // namespace
} // namespace zembrio
