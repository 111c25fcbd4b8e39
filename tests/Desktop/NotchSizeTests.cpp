// The notch island's size choice and its persisted raw text.
#include "Desktop/NotchSize.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zembrio;

// Each case must come back from its own raw text, so changing a raw value breaks the round trip or
// the list of expected texts.
TEST(NotchSize, AllCasesInOrderWithRawValuesAndTitles)
{
    std::vector<std::string> raw, titles;
    for (NotchSize size : NotchSize::allCases) {
        raw.emplace_back(size.rawValue());
        titles.push_back(size.title());
        EXPECT_EQ(NotchSize::fromRaw(size.rawValue()), size);
    }
    EXPECT_EQ(raw, (std::vector<std::string> { "small", "medium", "large" }));
    EXPECT_EQ(titles, (std::vector<std::string> { "Small", "Medium", "Large" }));
}

TEST(NotchSize, RawLookupIsExact)
{
    // Case is not folded and spaces are not trimmed: "Small" is a title, not a raw text.
    for (const char* text : { "Small", "MEDIUM", " large", "large ", "", "tiny" })
        EXPECT_EQ(NotchSize::fromRaw(text), std::nullopt) << '"' << text << '"';
}
