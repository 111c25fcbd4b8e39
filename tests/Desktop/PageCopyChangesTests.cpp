// The checks of the page messages that change a copy: a message from elsewhere than a parser may carry
// infinities and NaN, which never reach a copy.
#include "Desktop/PageCopyChanges.h"

#include <gtest/gtest.h>
#include <limits>

namespace zembrio {
namespace {

TEST(PageCopyChanges, OnlyFiniteNumbersPass)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        BridgeMessage::Resized resized;
        bool finite;
    };
    const Case resizes[] = {
        { "scale", { "c", 1.5, 2, WidgetSize { 10, 20 } }, true },
        { "nothing", { "c", std::nullopt, std::nullopt, std::nullopt }, true },
        { "NaN scale", { "c", nan, std::nullopt, std::nullopt }, false },
        { "infinite scaleY", { "c", 1, inf, std::nullopt }, false },
        { "NaN width", { "c", std::nullopt, std::nullopt, WidgetSize { nan, 1 } }, false },
        { "infinite height", { "c", std::nullopt, std::nullopt, WidgetSize { 1, -inf } }, false },
    };
    for (const Case& testCase : resizes) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(PageCopyChanges::isFinite(testCase.resized), testCase.finite);
    }
    EXPECT_TRUE(PageCopyChanges::isFinite(BridgeMessage::Moved { "c", { 0, -5 } }));
    EXPECT_FALSE(PageCopyChanges::isFinite(BridgeMessage::Moved { "c", { nan, 0 } }));
    EXPECT_FALSE(PageCopyChanges::isFinite(BridgeMessage::Moved { "c", { 0, inf } }));
}

} // namespace
} // namespace zembrio
