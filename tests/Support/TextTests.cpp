// ICU text helpers: natural order, grapheme counts, locale-aware numbers, trimming, repairing UTF-8.
#include "Support/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace zembrio;

// Checks the text helpers with small literal inputs, many of them written as escaped bytes so that
// the exact UTF-8 is visible. Ordering and counting are tested against what a reader sees rather
// than against bytes. The two table-driven tests run their rows through one loop and print the
// input when a row fails.
TEST(Text, NaturalOrderIsNumericAndCaseInsensitive)
{
    std::vector<std::string> names { "w10.jsx", "W2.jsx", "a/b.jsx", "w1.jsx", "B.jsx" };
    // Digits compare as a number, so 2 comes before 10, and case is ignored, which puts "B.jsx"
    // between "a/b.jsx" and "w1.jsx".
    std::sort(names.begin(), names.end(), naturalLess);
    EXPECT_EQ(names, (std::vector<std::string> { "a/b.jsx", "B.jsx", "w1.jsx", "W2.jsx", "w10.jsx" }));
    EXPECT_EQ(naturalCompare("Clock.jsx", "clock.jsx"), 0);
}

TEST(Text, GraphemesCountWhatUsersSee)
{
    EXPECT_EQ(graphemeCount(""), 0u);
    EXPECT_EQ(graphemeCount("abc"), 3u);
    // Three bytes and two code points, yet one character on screen, so counting either of those
    // would fail here.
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
    // The ASCII version lowers A to Z and leaves "Ä" as it is, unlike lowercased above.
    EXPECT_EQ(asciiLower("CMD+Ä"), "cmd+Ä");
}

TEST(Text, InvalidUTF8IsReplacedOrEscapedByteByByte)
{
    // `replaced` puts U+FFFD in place of a bad byte; `escaped` adds the byte's two hex digits
    // after it. "caf\xE9" and "caf\xE8" become the same text when replaced but stay distinct when
    // escaped. A NUL byte is handled like an invalid one.
    struct Case {
        std::string text;
        std::string replaced;
        std::string escaped;
    };
    const Case cases[] = {
        { "Caf\u00E9", "Caf\u00E9", "Caf\u00E9" },
        { "caf\xE9", "caf\uFFFD", "caf\uFFFDE9" },
        { "caf\xE8", "caf\uFFFD", "caf\uFFFDE8" },
        { "\xE2\x82!", "\uFFFD\uFFFD!", "\uFFFDE2\uFFFD82!" }, // a sequence cut short
        { "\xC0\xAF", "\uFFFD\uFFFD", "\uFFFDC0\uFFFDAF" }, // an overlong "/"
        { std::string("a\0b", 3), "a\uFFFDb", "a\uFFFD00b" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validUTF8(c.text), c.replaced) << c.text;
        EXPECT_EQ(validUTF8(c.text, InvalidUTF8::Escape), c.escaped) << c.text;
    }
}

TEST(Text, FirstGraphemesKeepsWholeCharacters)
{
    // A count beyond the end gives the whole text, and a count of zero gives none of it.
    struct Case {
        const char* text;
        std::size_t count;
        const char* expected;
    };
    const Case cases[] {
        { "abcdef", 3, "abc" },
        { "abc", 3, "abc" },
        { "ab", 5, "ab" },
        { "", 2, "" },
        { "ééé", 2, "éé" },
        // A flag is two code points, and e with a combining acute two more: each one character.
        { "🇫🇷🇩🇪x", 1, "🇫🇷" },
        { "e\u0301e\u0301", 1, "e\u0301" },
        { "abc", 0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstGraphemes(c.text, c.count), c.expected) << c.text << " " << c.count;
}

TEST(Text, RandomUUIDsAreFreshAndUpperCase)
{
    std::string id = randomUUID();
    ASSERT_EQ(id.size(), 36u);
    // The hyphens of the usual 8-4-4-4-12 grouping; with the 32 digits they make the 36
    // characters.
    for (std::size_t index : { 8, 13, 18, 23 })
        EXPECT_EQ(id[index], '-');
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_NE(id, randomUUID());
}
