// The settings form's and panel's derived values over a real widget store: the panel's height table and its
// place beside the pointer in X11's y-down points, the web site of a copy, the colour rows, the AI request
// and the names the form and panel show.
#include "App/WidgetSettingsContent.h"

#include "Widgets/WidgetStoreCopiesSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace content = zembrio::WidgetSettingsContent;
using Kind = SettingField::Kind;

namespace {

// The key doubles as the third argument, so a made field is labelled with its own key. Help stays
// an optional because no help and an empty help text lead to different heights: 264.8 and 283.8 in
// the table below.
SettingField field(const char* key, Kind kind, JSONValue value = {}, std::optional<std::string> help = {})
{
    SettingField made(key, kind, key, std::move(value));
    made.help = std::move(help);
    return made;
}

// The widget file and the prefs are on disk before make() builds the store over them, so the store
// starts out knowing the copies the prefs name. Keep that order when adding to the setup.
struct ClockHarness : CopiesHarness {
    ClockHarness(
        const char* prefs = R"({"widgets": {"Clock-jsx": {}, "Clock-jsx~2": {"copyOf": "Clock-jsx"}}})")
    {
        writeWidget("Clock.jsx");
        writePrefs(prefs);
        make();
    }
    // The widget is the same whatever the id, so "Clock-jsx~2" gives the second copy of the one
    // widget. The id is not checked against the prefs here.
    WidgetCopy copy(const char* id) { return { widget("Clock-jsx"), id }; }
};

} // namespace

// The heights add up from parts: 196.8 without fields, 30 once as soon as there is a field, 38 for
// a plain field and 19 more for its help. Three fields with help give 196.8 + 30 + 3 * 57 = 397.8.
TEST(WidgetSettingsContent, ThePanelHeightFollowsTheFieldTable)
{
    struct Case {
        const char* name;
        std::vector<SettingField> schema;
        const char* prefs;
        bool recordedSite;
        double height;
    };
    const char* none = R"({"widgets": {}})";
    std::vector<SettingField> many;
    // A location field takes 60.8, so ten of them would need 196.8 + 30 + 608 = 834.8 and pass the
    // limit of 620.
    for (int index = 0; index < 10; ++index)
        many.push_back(field(("f" + std::to_string(index)).c_str(), Kind::Location));
    // A list takes 83.6 plus 38 for each item: one item gives 196.8 + 30 + 121.6 = 348.4, three
    // give 424.4, and a value that is no array counts as no items. The hidden-elements section
    // adds 152, whether a recorded site brings it (196.8 + 152 = 348.8) or a url field does (264.8
    // + 152 = 416.8).
    const Case cases[] = {
        { "no fields", {}, none, false, 196.8 },
        { "no fields but a recorded site", {}, none, true, 348.8 },
        { "one field without help", { field("a", Kind::Text) }, none, false, 264.8 },
        { "an empty help text counts as help", { field("a", Kind::Toggle, {}, "") }, none, false, 283.8 },
        { "three fields with help",
            { field("a", Kind::Text, {}, "h"), field("b", Kind::Number, {}, "h"),
                field("c", Kind::Color, {}, "h") },
            none, false, 397.8 },
        { "a list whose default has three items",
            { field(
                "l", Kind::List, JSONValue(JSONValue::Array { JSONValue(1), JSONValue(2), JSONValue(3) })) },
            none, false, 424.4 },
        { "a list whose saved value has one item wins over its default",
            { field(
                "l", Kind::List, JSONValue(JSONValue::Array { JSONValue(1), JSONValue(2), JSONValue(3) })) },
            R"({"widgets": {"Clock-jsx": {"settings": {"l": ["x"]}}}})", false, 348.4 },
        { "a list whose value is no array", { field("l", Kind::List, JSONValue("abc")) }, none, false,
            310.4 },
        { "a url field adds the hidden-elements section", { field("url", Kind::Text) }, none, false, 416.8 },
        { "a location field", { field("where", Kind::Location) }, none, false, 287.6 },
        { "many fields stop at 620", many, none, false, 620 },
    };
    for (const auto& test : cases) {
        // Each case gets its own store, so a saved setting such as the one-item list cannot reach
        // the next case.
        ClockHarness harness(test.prefs);
        harness.store->setSchema(test.schema, "Clock-jsx");
        std::map<std::string, std::string> sites;
        if (test.recordedSite)
            sites["Clock-jsx"] = "example.org";
        // The store is needed beside the schema because a list's saved value is looked up there.
        // The heights are sums of decimals without an exact binary form, hence the tolerance.
        EXPECT_NEAR(content::panelHeight(test.schema, *harness.store, harness.copy("Clock-jsx"), sites),
            test.height, 1e-9)
            << test.name;
    }
}

// The left edge is tried at the pointer plus 16; if the panel would then pass the work area's
// right edge, it goes to the pointer minus 16 minus the width. At 1800 with a width of 400, 1816 +
// 400 = 2216 is beyond 1920, so it becomes 1384.
TEST(WidgetSettingsContent, ThePanelSitsBesideThePointerInsideTheWorkArea)
{
    // Two screens side by side; the first has a top panel of 32 points.
    const std::vector<content::PanelScreen> screens {
        { { 0, 0, 1920, 1080 }, { 0, 32, 1920, 1048 } },
        { { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 1024 } },
    };
    struct Case {
        const char* name;
        ScreenPoint pointer;
        double width;
        double height;
        std::vector<content::PanelScreen> screens;
        ScreenPoint origin;
    };
    // The order of the clamps shows when a panel does not fit. Vertically the top wins: 580 with a
    // height of 1200 moves up to 1080 - 1200 = -120, then down to 32. Horizontally the right edge
    // wins: a width of 2000 ends at 1920 - 2000 = -80. The same steps over the zero rectangle give
    // 0 - 400 = -400 and 0.
    const Case cases[] = {
        { "right of the pointer, its top 20 above it", { 500, 400 }, 400, 300, screens, { 516, 380 } },
        { "near the right edge: to the left, 16 away", { 1800, 400 }, 400, 300, screens, { 1384, 380 } },
        { "near the left edge: to the right", { 10, 400 }, 400, 300, screens, { 26, 380 } },
        { "near the bottom: up until its bottom meets the work area's", { 500, 1000 }, 400, 300, screens,
            { 516, 780 } },
        { "near the top: below the top panel", { 500, 40 }, 400, 300, screens, { 516, 32 } },
        { "taller than the work area: its top at the work area's top", { 500, 600 }, 400, 1200, screens,
            { 516, 32 } },
        { "wider than the work area: its right edge at the work area's", { 500, 600 }, 2000, 300, screens,
            { -80, 580 } },
        { "on the second screen, near its right edge", { 3100, 500 }, 400, 300, screens, { 2684, 480 } },
        { "on no screen: inside the main screen's work area", { 5000, -300 }, 400, 300, screens,
            { 1520, 32 } },
        { "no screen at all: the zero rectangle", { 100, 100 }, 400, 300, {}, { -400, 0 } },
    };
    for (const auto& test : cases) {
        // The last argument is the main screen's index, which decides when the pointer is on no
        // screen. An empty list has no index 0, so none is passed.
        auto origin = content::panelOrigin(test.pointer, test.width, test.height, test.screens,
            test.screens.empty() ? std::nullopt : std::optional<std::size_t>(0));
        EXPECT_EQ(origin, test.origin) << test.name << ": " << origin.x << ", " << origin.y;
    }
}

TEST(WidgetSettingsContent, TheSiteOfAnAddress)
{
    struct Case {
        const char* address;
        std::optional<std::string> site;
    };
    const Case cases[] = {
        { "https://www.example.org/feed", "example.org" },
        { "HTTPS://x.org", "x.org" },
        { "Http://M.Example.co.uk/path", "example.co.uk" },
        { "news.ycombinator.com", "news.ycombinator.com" },
        { "www.example.org", "example.org" },
        { "ftp://example.org", std::nullopt },
        { "file:///etc/passwd", std::nullopt },
        { "zembrio://app/x", std::nullopt },
        { "https://", std::nullopt },
        { "", std::nullopt },
        { "http://exa mple.org", std::nullopt },
    };
    for (const auto& test : cases)
        EXPECT_EQ(content::siteOfAddress(test.address), test.site) << test.address;
}

// The sources are tried in order: the recorded site, the saved url, the schema's default. The
// first one present decides even when it yields nothing, so a saved null hides a good default. The
// recorded site skips the address parsing, which is why "Other.Site" keeps its capitals.
TEST(WidgetSettingsContent, TheWebSiteOfACopy)
{
    struct Case {
        const char* name;
        std::optional<JSONValue> defaultURL;
        const char* prefs;
        std::optional<std::string> recorded;
        std::optional<std::string> site;
    };
    const Case cases[] = {
        { "the recorded site wins, unchanged", JSONValue("https://a.org"), R"({"widgets": {}})", "Other.Site",
            "Other.Site" },
        { "the schema default as a bare host", JSONValue("www.b.org"), R"({"widgets": {}})", std::nullopt,
            "b.org" },
        { "the saved value wins over the default", JSONValue("https://a.org"),
            R"({"widgets": {"Clock-jsx": {"settings": {"url": "HTTPS://c.org"}}}})", std::nullopt, "c.org" },
        { "a saved null gives none even with a string default", JSONValue("https://a.org"),
            R"({"widgets": {"Clock-jsx": {"settings": {"url": null}}}})", std::nullopt, std::nullopt },
        { "a default of another kind gives none", JSONValue(3), R"({"widgets": {}})", std::nullopt,
            std::nullopt },
        { "no url field gives none", std::nullopt, R"({"widgets": {}})", std::nullopt, std::nullopt },
        { "another scheme gives none", JSONValue("ftp://a.org"), R"({"widgets": {}})", std::nullopt,
            std::nullopt },
    };
    for (const auto& test : cases) {
        ClockHarness harness(test.prefs);
        // Without a default no schema is set, so the widget has no url field at all. That differs
        // from the numeric default, where the field exists but holds no address.
        if (test.defaultURL)
            harness.store->setSchema({ field("url", Kind::Text, *test.defaultURL) }, "Clock-jsx");
        std::map<std::string, std::string> sites;
        if (test.recorded)
            sites["Clock-jsx"] = *test.recorded;
        EXPECT_EQ(content::webSite(*harness.store, harness.copy("Clock-jsx"), sites), test.site) << test.name;
    }
}

TEST(WidgetSettingsContent, TheColourRowsInOrder)
{
    const auto& rows = content::colorRows();
    // A wrong count has to stop the test here, since an EXPECT would go on to index rows that may
    // not exist.
    ASSERT_EQ(rows.size(), 3u);
    // These are C strings, so STREQ compares their characters; EXPECT_EQ would compare pointers.
    EXPECT_STREQ(rows[0].label, "Accent");
    EXPECT_STREQ(rows[0].help, "Highlights, today, selected chips");
    EXPECT_STREQ(rows[0].key, "accent");
    EXPECT_EQ(rows[0].fallback, content::ColorFallback::Accent);
    EXPECT_STREQ(rows[1].label, "Text");
    EXPECT_STREQ(rows[1].help, "Labels and numbers");
    EXPECT_STREQ(rows[1].key, "text");
    EXPECT_EQ(rows[1].fallback, content::ColorFallback::White);
    EXPECT_STREQ(rows[2].label, "Background");
    EXPECT_STREQ(rows[2].help, "The card behind it");
    EXPECT_STREQ(rows[2].key, "background");
    EXPECT_EQ(rows[2].fallback, content::ColorFallback::Grey);
}

TEST(WidgetSettingsContent, TheRequestIsTrimmedOfSpacesAndTabsOnly)
{
    struct Case {
        const char* change;
        std::optional<std::string> request;
    };
    // Text with nothing left after trimming gives no request, not an empty one. Line breaks
    // survive at both ends.
    const Case cases[] = {
        { "", std::nullopt },
        { "   \t ", std::nullopt },
        { "  show seconds\t", "show seconds" },
        { "\nbigger\n", "\nbigger\n" },
    };
    for (const auto& test : cases)
        EXPECT_EQ(content::request(test.change), test.request) << test.change;
}

TEST(WidgetSettingsContent, TheNamesOfTheCopy)
{
    ClockHarness harness(R"({"widgets": {"Clock-jsx": {}, "Clock-jsx~2": {"copyOf": "Clock-jsx"},
        "Clock-jsx~3": {"copyOf": "Clock-jsx", "settings": {"city": "Oslo"}}}})");
    // The empty default matters: the first copy's city adds nothing and its title stays "Clock",
    // while the "Oslo" saved for copy 3 becomes that copy's summary.
    harness.store->setSchema({ field("city", Kind::Text, JSONValue("")) }, "Clock-jsx");
    auto& store = *harness.store;
    EXPECT_EQ(content::panelTitle(store, harness.copy("Clock-jsx")), "Clock");
    // The title and the target name use the same summary and differ in the separator: a dash here,
    // a middle dot in the next check.
    EXPECT_EQ(content::panelTitle(store, harness.copy("Clock-jsx~3")), "Clock \u2014 Oslo");
    EXPECT_EQ(content::targetName(store, harness.copy("Clock-jsx~3")), "Clock \u00b7 Oslo");
    EXPECT_EQ(content::themeCaption(store, harness.copy("Clock-jsx")), "For \u201cClock\u201d");
    // The store's own summary of an added copy without one of its own.
    EXPECT_EQ(content::panelTitle(store, harness.copy("Clock-jsx~2")), "Clock \u2014 Copy 2");
}
