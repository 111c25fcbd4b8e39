// The Notch tab's lists over a real widget store: which copies the add menu offers, how copies are labelled,
// and what adding, removing and resetting change.
#include "App/NotchSettingsContent.h"

#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

namespace zembrio {

// The tests write widget files and preferences through CopiesHarness, make the store from them,
// and compare the lists that notchSettingsContent derives from it. Files and preferences have to
// be written before make(); statuses, schemas and names are set on the store afterwards. After a
// change the content is asked for again, since the earlier result is not updated. GoogleTest finds
// this printer through the entry's own namespace, so it has to stand in zembrio for failed
// comparisons to show id and label.
inline void PrintTo(const NotchCopyEntry& entry, std::ostream* out)
{
    *out << entry.id << " \"" << entry.label << "\"";
}

} // namespace zembrio

using namespace zembrio;
using namespace zembrio::testing;

namespace {

using IDs = std::vector<std::string>;

// Keeps the order of the entries, so comparing ids checks the order of a list as well as its
// members.
IDs idsOf(const std::vector<NotchCopyEntry>& entries)
{
    IDs ids;
    for (const auto& entry : entries)
        ids.push_back(entry.id);
    return ids;
}

} // namespace

TEST(NotchSettingsContent, TheAddMenuOffersEveryJSXCopyNotInTheNotch)
{
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* prefs;
        IDs notch;
        IDs addable;
    };
    // In the first row Clock-jsx and Clock-jsx~3 are in the notch, Broken is marked below as no
    // widget and Old is not JSX, which leaves Clock-jsx~2, Failing and Loading to add. In the
    // third row Old-coffee is in neither list, although its preferences say notch.
    const Case cases[] = {
        { "a legacy widget and one that is no widget are never offered; a loading, a failing widget and a "
          "copy without preferences are",
            { "Broken.jsx", "Clock.jsx", "Failing.jsx", "Loading.jsx", "Old.coffee" },
            R"({"widgets": {"Broken-jsx": {}, "Clock-jsx": {"notch": true},
                "Clock-jsx~2": {"copyOf": "Clock-jsx"}, "Clock-jsx~3": {"copyOf": "Clock-jsx", "notch": true},
                "Failing-jsx": {"notch": false}, "Old-coffee": {}}})",
            { "Clock-jsx", "Clock-jsx~3" }, { "Clock-jsx~2", "Failing-jsx", "Loading-jsx" } },
        { "every copy already in the notch", { "Clock.jsx", "Old.coffee" },
            R"({"widgets": {"Clock-jsx": {"notch": true}, "Clock-jsx~2": {"copyOf": "Clock-jsx", "notch": true}}})",
            { "Clock-jsx", "Clock-jsx~2" }, {} },
        { "no JSX widget at all", { "Old.coffee" }, R"({"widgets": {"Old-coffee": {"notch": true}}})", {},
            {} },
        { "no widget at all", {}, R"({"widgets": {}})", {}, {} },
    };
    for (const auto& test : cases) {
        CopiesHarness harness;
        for (const auto* file : test.files)
            harness.writeWidget(file);
        harness.writePrefs(test.prefs);
        auto& store = harness.make();
        // The statuses are set in every row, even where the files do not exist. The last row shows
        // that a status alone brings no entry into a list.
        store.setStatus(WidgetStatus::notWidget(), "Broken-jsx");
        store.setStatus(WidgetStatus::error("SyntaxError"), "Failing-jsx");

        auto content = notchSettingsContent(store);
        EXPECT_EQ(idsOf(content.notchCopies), test.notch) << test.name;
        EXPECT_EQ(idsOf(content.addableCopies), test.addable) << test.name;
        // The three flags must agree with the lists. In the second row, for example, nothing can
        // be added, the empty line is hidden and reset is possible.
        EXPECT_EQ(content.canAdd(), !test.addable.empty()) << test.name;
        EXPECT_EQ(content.showsEmptyLine(), test.notch.empty()) << test.name;
        EXPECT_EQ(content.canReset(), !test.notch.empty()) << test.name;
    }
}

TEST(NotchSettingsContent, ALaterCopyIsLabelledWithItsSummaryWhenTheStoreHasOne)
{
    CopiesHarness harness;
    harness.writeWidget("Weather.jsx");
    harness.writePrefs(R"({"widgets": {
        "Weather-jsx": {"notch": true, "settings": {"city": "Paris"}},
        "Weather-jsx~2": {"copyOf": "Weather-jsx", "settings": {"city": "Oslo"}},
        "Weather-jsx~3": {"copyOf": "Weather-jsx", "notch": true, "settings": {"city": ""}},
        "Weather-jsx~x": {"copyOf": "Weather-jsx", "notch": true}}})");
    auto& store = harness.make();
    // Declares city as a text setting, which is where the summary "Oslo" of the second copy comes
    // from.
    store.setSchema({ schemaField("city", SettingField::Kind::Text) }, "Weather-jsx");

    // The first copy has its name alone, even with a city; so has a later copy without a number. Without a
    // text of its own a numbered copy is summarised by its number.
    auto content = notchSettingsContent(store);
    // The expected order is not that of the ids as text, where "~3" would come before "~x": the
    // copy without a number stands ahead of the numbered one.
    EXPECT_EQ(content.notchCopies,
        (std::vector<NotchCopyEntry> { { "Weather-jsx", "Weather" }, { "Weather-jsx~x", "Weather" },
            { "Weather-jsx~3", "Weather (Copy 3)" } }));
    EXPECT_EQ(content.addableCopies, (std::vector<NotchCopyEntry> { { "Weather-jsx~2", "Weather (Oslo)" } }));

    // The name a page reports wins over the file's, in every label.
    WidgetMeta meta;
    // The name is set for the widget, yet it must also reach the label of its second copy:
    // "Weather (Oslo)" becomes "Forecast (Oslo)".
    meta.name = "Forecast";
    store.setMeta(meta, "Weather-jsx");
    EXPECT_EQ(notchSettingsContent(store).addableCopies[0].label, "Forecast (Oslo)");
}

TEST(NotchSettingsContent, AddingAndRemovingMoveACopyBetweenTheLists)
{
    CopiesHarness harness;
    harness.writeWidget("Clock.jsx");
    auto& store = harness.make();
    std::vector<WidgetStore::Property> told;
    auto observation = store.observe([&](WidgetStore::Property property) { told.push_back(property); });

    addToNotch(store, "Clock-jsx");
    EXPECT_EQ(idsOf(notchSettingsContent(store).notchCopies), IDs { "Clock-jsx" });
    EXPECT_TRUE(notchSettingsContent(store).addableCopies.empty());
    // Checks the saved preferences and not only the store in memory. None were written for
    // Clock-jsx, so adding has to create its entry, or at() throws.
    EXPECT_TRUE(harness.saved().widgets.at("Clock-jsx").notch);
    EXPECT_FALSE(told.empty()) << "the page rebuilds on the store's report";

    removeFromNotch(store, "Clock-jsx");
    EXPECT_TRUE(notchSettingsContent(store).notchCopies.empty());
    EXPECT_EQ(idsOf(notchSettingsContent(store).addableCopies), IDs { "Clock-jsx" });
    // Removing must keep the saved entry and only clear its flag, since at() would throw for an
    // erased one.
    EXPECT_FALSE(harness.saved().widgets.at("Clock-jsx").notch);
}

TEST(NotchSettingsContent, ResetClearsOnlyTheFramesOfTheCopiesInTheNotch)
{
    CopiesHarness harness;
    harness.writeWidget("Clock.jsx");
    // All three copies have a frame, but the second is not in the notch, so its frame must come
    // through the reset unchanged.
    harness.writePrefs(R"({"widgets": {
        "Clock-jsx": {"notch": true, "notchFrame": {"x": 1, "y": 2, "width": 30, "height": 40}},
        "Clock-jsx~2": {"copyOf": "Clock-jsx", "notchFrame": {"x": 5, "y": 6, "width": 70, "height": 80}},
        "Clock-jsx~3": {"copyOf": "Clock-jsx", "notch": true, "notchFrame": {"x": 9, "y": 9, "width": 9, "height": 9}}}})");
    auto& store = harness.make();
    // A size set beforehand shows that the reset leaves it alone. It counts as one layout change
    // of its own.
    store.setNotchSize(NotchSize::Large);

    resetNotchLayout(store);

    auto saved = harness.saved();
    EXPECT_FALSE(saved.widgets.at("Clock-jsx").notchFrame);
    EXPECT_FALSE(saved.widgets.at("Clock-jsx~3").notchFrame);
    EXPECT_EQ(saved.widgets.at("Clock-jsx~2").notchFrame, (WidgetFrame { 5, 6, 70, 80 }));
    // The reset clears frames, not membership: both copies stay in the notch.
    EXPECT_EQ(idsOf(notchSettingsContent(store).notchCopies), (IDs { "Clock-jsx", "Clock-jsx~3" }));
    EXPECT_EQ(store.notchSize(), NotchSize::Large);
    // Two frames are cleared but reported as one change, so the total is 1 for the size and 1 for
    // the reset.
    EXPECT_EQ(harness.layoutChanges, 2) << "the size choice, then the reset once";
}

TEST(NotchSettingsContent, TheIslandSwitchIsTheStores)
{
    CopiesHarness harness;
    auto& store = harness.make();
    // Both values are set in turn, so the result does not depend on the store's default.
    store.setNotchEnabled(false);
    EXPECT_FALSE(notchSettingsContent(store).islandEnabled);
    store.setNotchEnabled(true);
    EXPECT_TRUE(notchSettingsContent(store).islandEnabled);
}
