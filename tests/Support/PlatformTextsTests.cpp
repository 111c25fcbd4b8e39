// The texts said in place of those that name the Mac.
#include "Support/PlatformTexts.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace zembrio;

namespace {

// True when the word occurs in the text on its own, not inside a longer word ("Mac" in "Machine" does not
// count).
bool containsWord(std::string_view text, std::string_view word)
{
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        auto end = at + word.size();
        if ((at == 0 || !isLetter(text[at - 1])) && (end == text.size() || !isLetter(text[end])))
            return true;
    }
    return false;
}

} // namespace

TEST(PlatformTexts, SentencesAreSaidInTheirLinuxForm)
{
    EXPECT_EQ(platformText("Needs macOS 26; shows a blur on this Mac."),
        "Not available on Linux; shows a blur instead.");
    EXPECT_EQ(platformText("The classic macOS blur."), "The classic Linux blur.");
    // Any other text, or a listed one that differs slightly, is said as it stands.
    EXPECT_EQ(platformText("Pure black and quiet."), "Pure black and quiet.");
    EXPECT_EQ(platformText("The classic macOS blur"), "The classic macOS blur");
    EXPECT_EQ(platformText(""), "");
}

TEST(PlatformTexts, LinuxSentencesNameNoMacThing)
{
    std::set<std::string_view> macTexts;
    for (const auto& sentence : platformSentences) {
        EXPECT_TRUE(macTexts.insert(sentence.macText).second) << "listed twice: " << sentence.macText;
        EXPECT_NE(sentence.macText, sentence.linuxText);
        for (const auto& word : platformWords) {
            EXPECT_FALSE(containsWord(sentence.linuxText, word.macText))
                << '"' << sentence.linuxText << "\" still says " << word.macText;
        }
    }
}

TEST(PlatformTexts, WordTableListsEachMacWordOnceBeforeTheWordsItContains)
{
    for (std::size_t i = 0; i < platformWords.size(); ++i) {
        for (std::size_t later = i + 1; later < platformWords.size(); ++later) {
            EXPECT_NE(platformWords[i].macText, platformWords[later].macText);
            EXPECT_FALSE(containsWord(platformWords[later].macText, platformWords[i].macText))
                << platformWords[later].macText << " must come before " << platformWords[i].macText;
        }
    }
}
