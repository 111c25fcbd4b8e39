// JSON helpers: parsing without exceptions, sorted pretty output, checked integer conversion.
#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace zembrio;

TEST(Json, ParseRejectsIncompleteText)
{
    EXPECT_TRUE(parseJson(R"({"a": 1})"));
    EXPECT_FALSE(parseJson(R"({"a": )"));
    EXPECT_FALSE(parseJson(""));
}

TEST(Json, PrettyFormSortsKeys)
{
    auto value = *parseJson(R"({"b": 1, "a": [true]})");
    EXPECT_EQ(prettyJson(value), "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");
}

TEST(Json, IntegerValueRangeChecks)
{
    struct Case {
        Json input;
        std::optional<int> expected;
    };
    const Case cases[] = {
        { 3, 3 },
        { 320.7, 320 },
        { -2.9, -2 },
        { 1e300, std::nullopt },
        { std::numeric_limits<double>::infinity(), std::nullopt },
        { std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { 4294967296LL, std::nullopt },
        { 18446744073709551615ULL, std::nullopt },
        { "3", std::nullopt },
        { true, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(integerValue<int>(c.input), c.expected) << c.input.dump();
}

TEST(Json, ShortestDecimal)
{
    EXPECT_EQ(shortestDecimal(8080), "8080");
    EXPECT_EQ(shortestDecimal(12.5), "12.5");
    EXPECT_EQ(shortestDecimal(3.0), "3");
    EXPECT_EQ(shortestDecimal(1e21), "1e+21");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
}
