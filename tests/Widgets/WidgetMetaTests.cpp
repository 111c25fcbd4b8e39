// WidgetMeta and PreviewReport: tolerant reading of what a widget and its page report.
#include "Widgets/WidgetMeta.h"

#include <gtest/gtest.h>

using namespace zembrio;

// Each row compares the whole WidgetMeta, so a field of the wrong type must fall back to its
// default without disturbing its neighbours: author 5 is dropped while name and icon are kept. A
// root that is not an object gives nullopt instead of an empty WidgetMeta.
TEST(WidgetMeta, ReadsTolerantly)
{
    struct Case {
        Json meta;
        std::optional<WidgetMeta> expected;
    };
    // Numbers are cut, not rounded: width 320.7 with height 180 reads as 320×180, and sdk 2.9 as
    // 2. Values far out of range, such as 1e300 or 1e12, leave the field unset, and a size needs
    // both sides as numbers.
    const Case cases[] = {
        { Json::object(), WidgetMeta {} },
        { nullptr, std::nullopt },
        { Json::array(), std::nullopt },
        { Json { { "name", "  Clock \n" }, { "description", " \t\n " }, { "author", 5 },
              { "icon", "clock.png" } },
            WidgetMeta { .name = "Clock", .icon = "clock.png" } },
        { Json { { "version", 2 } }, WidgetMeta { .version = "2" } },
        { Json { { "version", 1.5 } }, WidgetMeta { .version = "1.5" } },
        { Json { { "version", " 1.0.3 " } }, WidgetMeta { .version = "1.0.3" } },
        { Json { { "version", "" } }, WidgetMeta {} },
        { Json { { "version", true } }, WidgetMeta {} },
        { Json { { "size", " 2x2 " } }, WidgetMeta { .size = "2x2" } },
        { Json { { "size", { { "width", 320.7 }, { "height", 180 } } } },
            WidgetMeta { .size = "320\u00D7180" } },
        { Json { { "size", { { "width", 320 } } } }, WidgetMeta {} },
        { Json { { "size", { { "width", 320 }, { "height", "180" } } } }, WidgetMeta {} },
        { Json { { "size", { { "width", 1e300 }, { "height", 180 } } } }, WidgetMeta {} },
        { Json { { "sdk", 2 } }, WidgetMeta { .sdk = 2 } },
        { Json { { "sdk", 2.9 } }, WidgetMeta { .sdk = 2 } },
        { Json { { "sdk", "2" } }, WidgetMeta {} },
        { Json { { "sdk", 1e12 } }, WidgetMeta {} },
        { Json { { "network", "API.example.com" } }, WidgetMeta { .network = { "api.example.com" } } },
        { Json { { "network", Json::array({ "a.com", 3, "https://B.com:8080/x" }) } },
            WidgetMeta { .network = { "a.com", "b.com" } } },
        { Json { { "network", { { "host", "a.com" } } } }, WidgetMeta {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WidgetMeta::read(c.meta), c.expected) << c.meta.dump();
}

TEST(WidgetMeta, NilIfEmpty)
{
    // The test is for zero length and nothing is trimmed, so a single space comes back as it is.
    EXPECT_EQ(nilIfEmpty(""), std::nullopt);
    EXPECT_EQ(nilIfEmpty(" "), " ");
}

TEST(PreviewReport, ReadsThePreviewMessage)
{
    Json message {
        { "meta", { { "name", "Clock" } } },
        { "settings", Json::array({ { { "key", "city" }, { "type", "text" } } }) },
        { "errors", Json::array({ "first", "second" }) },
        { "bounds", { { "x", 1 }, { "y", 2.5 }, { "width", 300 }, { "height", 200 } } },
    };
    auto report = PreviewReport::read(message);
    EXPECT_EQ(report.meta, WidgetMeta { .name = "Clock" });
    ASSERT_EQ(report.settings.size(), 1u);
    EXPECT_EQ(report.settings[0].key, "city");
    EXPECT_EQ(report.errors, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(report.bounds, (PreviewReport::Bounds { 1, 2.5, 300, 200 }));

    // Each part is wrong in its own way and must fall back to its default. The number 2 costs the
    // errors list its valid "first" too, unlike the network list above, which skips a bad element
    // and keeps the rest. Bounds without a height are dropped whole.
    Json malformed {
        { "meta", "Clock" },
        { "settings", Json::array({ "city" }) },
        { "errors", Json::array({ "first", 2 }) },
        { "bounds", { { "x", 1 }, { "y", 2 }, { "width", 300 } } },
    };
    EXPECT_EQ(PreviewReport::read(malformed), PreviewReport {});
    // A null message gives an empty report, whereas WidgetMeta::read answers null with nullopt.
    EXPECT_EQ(PreviewReport::read(nullptr), PreviewReport {});
}
