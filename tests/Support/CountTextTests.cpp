// Counted texts read right for none, one and many.
#include "Support/CountText.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

TEST(CountText, WordsOneAndMany)
{
    struct Case {
        std::int64_t count;
        const char* expected;
    };
    for (auto [count, expected] : std::vector<Case> { { 0, "0 Copies" }, { 1, "1 Copy" }, { 2, "2 Copies" },
             { 1200, "1200 Copies" }, { -1, "-1 Copies" } })
        EXPECT_EQ(countText(count, "Copy", "Copies"), expected);
    EXPECT_EQ(countWord(1, "widget", "widgets"), "widget");
    EXPECT_EQ(countWord(3, "widget", "widgets"), "widgets");
}

} // namespace
} // namespace zembrio
