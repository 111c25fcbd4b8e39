// The "setWidgets" entry of a placed copy: its keys, the ones left out when absent, and "scope".
#include "Desktop/WidgetPlacement.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Sets only the copy, so the other fields keep their defaults and a test changes just the ones it
// is about.
WidgetPlacement placementOf(std::string copyID, Widget::Source source = Widget::Source::User)
{
    WidgetPlacement placement;
    placement.copy
        = { Widget { "Clock-jsx", "Clocks/Clock.jsx", Widget::Kind::JSX, source }, std::move(copyID) };
    return placement;
}

TEST(WidgetPlacementTest, AFullPlacementSendsEveryKey)
{
    // No field below sets "scope": the "2" expected in the entry comes from the end of this ID.
    WidgetPlacement placement = placementOf("Clock-jsx~2");
    placement.offset = WidgetOffset { 12.5, -4 };
    placement.settings = { { "city", "Zürich" }, { "hours", 24 },
        { "list", JSONValue::Array { true, nullptr } }, { "nested", JSONValue::Object { { "on", false } } } };
    placement.theme = WidgetTheme::Midnight;
    // The two scales differ, so an entry that swapped them or sent one for both would not match.
    placement.scale = 1.5;
    placement.scaleY = 0.75;
    placement.size = WidgetSize { 320, 180 };
    placement.colors = { { "accent", "#FF8800" } };
    placement.stack
        = StackInfo { "stack-1", { "Clock-jsx~2", "Notes-jsx" }, { "Clock", "Notes" }, "Notes-jsx" };

    EXPECT_EQ(placement.entry(), Json::parse(R"({
        "id": "Clock-jsx~2", "path": "Clocks/Clock.jsx", "root": "widgets",
        "settings": { "city": "Zürich", "hours": 24.0, "list": [true, null], "nested": { "on": false } },
        "theme": "midnight", "colors": { "accent": "#FF8800" }, "scale": 1.5, "scaleY": 0.75,
        "size": { "width": 320.0, "height": 180.0 }, "scope": "2",
        "stack": { "id": "stack-1", "members": ["Clock-jsx~2", "Notes-jsx"], "names": ["Clock", "Notes"],
            "active": "Notes-jsx" },
        "offset": { "x": 12.5, "y": -4.0 }
    })"));
}

TEST(WidgetPlacementTest, AbsentFieldsLeaveTheirKeysOut)
{
    // The source decides "root": a community widget sends "community" where a user's own sends
    // "widgets".
    WidgetPlacement placement = placementOf("Clock-jsx", Widget::Source::Community);
    // The whole entry is compared, so an extra key would fail the test even if it held null. Empty
    // settings and colors are still sent, as are the default theme and scale.
    EXPECT_EQ(placement.entry(), Json::parse(R"({
        "id": "Clock-jsx", "path": "Clocks/Clock.jsx", "root": "community", "settings": {},
        "theme": "frosted", "colors": {}, "scale": 1.0
    })"));
}

TEST(WidgetPlacementTest, ScopeIsTheCopyNumberWhenTheIdCarriesOne)
{
    struct Case {
        const char* copyID;
        std::optional<std::string> scope;
    };
    // What follows the tilde counts only when it is one plain number: "~17" gives "17", while
    // "~two", a bare "~" and "~2~3" give no scope at all.
    const Case cases[] = {
        { "Clock-jsx", std::nullopt },
        { "Clock-jsx~2", "2" },
        { "Clock-jsx~17", "17" },
        { "Clock-jsx~two", std::nullopt },
        { "Clock-jsx~", std::nullopt },
        { "Clock-jsx~2~3", std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.copyID);
        Json entry = placementOf(testCase.copyID).entry();
        // An ID without a number must leave the key out, which a null value would not satisfy.
        if (testCase.scope)
            EXPECT_EQ(entry.value("scope", Json()), *testCase.scope);
        else
            EXPECT_FALSE(entry.contains("scope"));
    }
}

TEST(WidgetPlacementTest, ListsInAnotherOrderAreAChangeAndArePushedInOrder)
{
    WidgetPlacement first = placementOf("Clock-jsx");
    WidgetPlacement second = placementOf("Clock-jsx~2");
    std::vector<WidgetPlacement> kept { first, second };
    EXPECT_NE(kept, (std::vector<WidgetPlacement> { second, first }));
    WidgetPlacement recoloured = second;
    recoloured.colors["text"] = "#000000";
    EXPECT_NE(kept, (std::vector<WidgetPlacement> { first, recoloured }));

    // The second copy is passed first, so entries sorted by ID would come out the other way round
    // and fail.
    Json entries = widgetEntries({ second, first });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["id"], "Clock-jsx~2");
    EXPECT_EQ(entries[1]["id"], "Clock-jsx");
}

} // namespace
} // namespace zembrio
