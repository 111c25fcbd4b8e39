// ICU text helpers: natural order, grapheme counts, locale-aware numbers, trimming.
#include "Support/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace zembrio;

TEST(Text, NaturalOrderIsNumericAndCaseInsensitive)
{
    std::vector<std::string> names { "w10.jsx", "W2.jsx", "a/b.jsx", "w1.jsx", "B.jsx" };
    std::sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (std::vector<std::string> { "a/b.jsx", "B.jsx", "w1.jsx", "W2.jsx", "w10.jsx" }));
    EXPECT_EQ(naturalCompare("Clock.jsx", "clock.jsx"), 0);
}

TEST(Text, GraphemesCountWhatUsersSee)
{
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    EXPECT_EQ(graphemeCount("e\xCC\x81"), 1u); // e + combining acute
    EXPECT_EQ(graphemeCount("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"), 1u); // thumbs up, skin tone
}

TEST(Text, NumbersFollowTheLocale)
{
    EXPECT_EQ(formatNumber(1234.5, "en_US"), "1,234.5");
    EXPECT_EQ(formatNumber(1234.5, "de_DE"), "1.234,5");
    EXPECT_EQ(formatNumber(1, "en_US"), "1");
}

TEST(Text, TrimAndLowerCase)
{
    EXPECT_EQ(trimWhitespace("  a b \n"), "a b");
    EXPECT_EQ(trimWhitespace("\xC2\xA0x\xE2\x80\xA8"), "x"); // no-break space, line separator
    EXPECT_EQ(trimWhitespace(" \t "), "");
    EXPECT_EQ(lowercased("ÄPI.Example.COM"), "äpi.example.com");
    EXPECT_EQ(asciiLower("CMD+Ä"), "cmd+Ä");
}
