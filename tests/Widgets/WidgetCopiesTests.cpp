// Copy ids: reading a copy id back into its widget id and copy number, and forming it.
#include "Widgets/WidgetCopies.h"

#include "Widgets/WidgetDiscovery.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zembrio;

TEST(WidgetCopies, NumbersAreTheDecimalAfterTheFirstCut)
{
    struct Case {
        std::string copyID;
        std::optional<std::int64_t> number;
    };
    // Leading tildes are skipped and the text is cut at the next one, so "~a~7" gives 7 but "~2"
    // has no second part. The rest must be one decimal with at most one sign: "3~4" and "~3" fail
    // as a whole. Values beyond the 64-bit range give nothing and are not clamped.
    const Case cases[] = {
        { "clock-jsx", std::nullopt }, { "clock-jsx~3", 3 }, { "clock-jsx~x", std::nullopt },
        { "clock-jsx~", std::nullopt }, { "clock-jsx~3~4", std::nullopt }, { "clock-jsx~+5", 5 },
        { "clock-jsx~-1", -1 }, { "clock-jsx~007", 7 }, { "w~~3", std::nullopt }, { "~a~7", 7 },
        { "~2", std::nullopt }, { "", std::nullopt }, { "~~", std::nullopt },
        { "a~9223372036854775807", std::numeric_limits<std::int64_t>::max() },
        { "a~-9223372036854775808", std::numeric_limits<std::int64_t>::min() },
        { "a~9223372036854775808", std::nullopt }, { "a~-9223372036854775809", std::nullopt },
        { "a~+", std::nullopt }, { "a~-", std::nullopt }, { "a~+-5", std::nullopt },
        { "a~++5", std::nullopt }, { "a~--5", std::nullopt }, { "a~ 5", std::nullopt },
        { "a~5 ", std::nullopt }, { "a~0x10", std::nullopt }, { "a~1.0", std::nullopt },
        { "a~\xD9\xA3", std::nullopt }, // an Arabic-Indic three
    };
    for (auto& test : cases)
        EXPECT_EQ(WidgetCopies::number(test.copyID), test.number) << test.copyID;
}

TEST(WidgetCopies, WidgetIDsAreTheTextBeforeTheFirstCut)
{
    struct Case {
        std::string copyID;
        std::string widgetID;
    };
    // The same cut as for numbers, but whatever follows it is ignored, even if it is no number. An
    // id made up of tildes alone has no text to return and comes back unchanged.
    const Case cases[] = {
        { "clock-jsx~3", "clock-jsx" },
        { "clock-jsx", "clock-jsx" },
        { "clock-jsx~", "clock-jsx" },
        { "a~b~c", "a" },
        { "~2", "2" },
        { "~a~b", "a" },
        { "w~~3", "w" },
        { "", "" },
        { "~", "~" },
        { "~~", "~~" },
    };
    for (auto& test : cases)
        EXPECT_EQ(WidgetCopies::widgetID(test.copyID), test.widgetID) << test.copyID;
}

TEST(WidgetCopies, IDsReadBackIntoWidgetIDAndNumber)
{
    EXPECT_EQ(WidgetCopies::id("clock-jsx", 2), "clock-jsx~2");
    // Zero and negative numbers survive the round trip as well. The minimum is the hard one: its
    // magnitude does not fit in the type, so it cannot be parsed as a positive number and then
    // negated.
    for (std::int64_t number : { std::int64_t(2), std::int64_t(-1), std::int64_t(0),
             std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min() }) {
        auto copyID = WidgetCopies::id("clock-jsx", number);
        EXPECT_EQ(WidgetCopies::number(copyID), number) << copyID;
        EXPECT_EQ(WidgetCopies::widgetID(copyID), "clock-jsx") << copyID;
    }

    Widget clock { "clock-jsx", "clock.jsx", Widget::Kind::JSX };
    // A copy that carries the widget's plain id has no number, which sets it apart from the
    // numbered copies.
    EXPECT_EQ((WidgetCopy { clock, "clock-jsx" }).number(), std::nullopt);
    EXPECT_EQ((WidgetCopy { clock, "clock-jsx~4" }).number(), 4);
}

TEST(WidgetCopies, AWidgetNamedWithATildeIsFoundFromItsOwnID)
{
    // Widget ids have their tildes replaced, which leaves the one added by id() as the sole tilde
    // in "a-b-jsx~2". If "a~b" kept its own, the cut would yield "a" and the widget would not be
    // found.
    auto id = WidgetDiscovery::widgetID("a~b.jsx");
    EXPECT_EQ(id, "a-b-jsx");
    EXPECT_EQ(WidgetCopies::widgetID(id), id);
    EXPECT_EQ(WidgetCopies::widgetID(WidgetCopies::id(id, 2)), id);
}
