// JSON helpers: parsing without exceptions, sorted pretty output, checked integer conversion.
#include "Support/Json.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::nestedArrays;

// Each test feeds literal or generated values to one helper and compares the exact text or
// optional that comes back. Failure shows as an empty result and not as an exception, which is how
// incomplete text, excessive nesting and numbers out of range are all told from success. The depth
// and excerpt cases are built from the helpers' own limits, so they follow when a limit changes.
TEST(Json, ParseRejectsIncompleteText)
{
    EXPECT_TRUE(parseJson(R"({"a": 1})"));
    EXPECT_FALSE(parseJson(R"({"a": )"));
    EXPECT_FALSE(parseJson(""));
}

// Nesting beyond the limit fails the whole text, however deep, without building (or overflowing) anything.
TEST(Json, ParseRefusesTextNestedDeeperThanTheLimit)
{
    // Builds {"a":{"a":…0}} with one object more than the limit, because objects have to count
    // towards the depth just as arrays do.
    std::string objects;
    for (int level = 0; level < maximumJsonDepth + 1; ++level)
        objects += R"({"a":)";
    objects += "0" + std::string(maximumJsonDepth + 1, '}');
    struct Case {
        const char* name;
        std::string text;
        bool parses;
    };
    // The first two rows pin the boundary: the limit itself parses and one more does not. The
    // unclosed million would fail as incomplete text anyway. What matters there is that the parser
    // gets to an answer without exhausting the stack.
    const Case cases[] = {
        { "arrays at the limit", nestedArrays(maximumJsonDepth), true },
        { "one array more", nestedArrays(maximumJsonDepth + 1), false },
        { "objects one more", objects, false },
        { "deep inside a wide document",
            R"({"ok": [1, 2, 3], "deep": )" + nestedArrays(maximumJsonDepth + 1) + R"(, "after": true})",
            false },
        { "30,000 deep", nestedArrays(30'000), false },
        { "a million deep", nestedArrays(1'000'000), false },
        { "a million deep and unclosed", std::string(1'000'000, '['), false },
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(parseJson(testCase.text).has_value(), testCase.parses) << testCase.name;
}

// Log lines show a bounded start of a value, cut between characters.
TEST(Json, ExcerptIsBounded)
{
    EXPECT_EQ(jsonExcerpt(Json { { "a", 1 } }), R"({"a":1})");
    std::string excerpt = jsonExcerpt(Json(std::string(100'000, 'x')));
    // The limit is in bytes and covers the text before the ellipsis, which adds three more bytes
    // in UTF-8.
    EXPECT_LE(excerpt.size(), jsonExcerptLength + std::string_view("…").size());
    EXPECT_TRUE(excerpt.starts_with("\"xxx"));
    EXPECT_TRUE(excerpt.ends_with("…"));
    // After the opening quote, the cut falls inside the first "é": the whole character goes.
    std::string accented = jsonExcerpt(Json(std::string(jsonExcerptLength - 2, 'e') + "éé"));
    // The quote and the plain letters fill the limit less one byte. The two-byte "é" would end one
    // byte past it, so it is dropped whole and the text stays one byte short of the limit.
    EXPECT_EQ(accented, "\"" + std::string(jsonExcerptLength - 2, 'e') + "…");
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
    // Fractions are cut towards zero, so 320.7 gives 320 and -2.9 gives -2. Values that do not fit
    // are refused and not wrapped: cut down to 32 bits, 4294967296 would turn into 0 and
    // 18446744073709551615 into -1. Strings and booleans are not taken as numbers, even "3" and
    // true.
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
    // A whole number loses its ".0", and 0.1 keeps the short form that reads back as the same
    // double, without the digits of its inexact binary value.
    EXPECT_EQ(shortestDecimal(3.0), "3");
    EXPECT_EQ(shortestDecimal(1e21), "1e+21");
    EXPECT_EQ(shortestDecimal(0.1), "0.1");
}
