// The conversation rows' rules: the running time's text, the clock's ticks, and each state's mark.
#include "AI/AIEntryContent.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using namespace AIEntryContent;
using Entry = AIWidgetSession::Entry;

// Feeds fixed times and hand-made entries to plain functions, so no real clock or window is
// needed. The elapsed text and the time until the next tick must fit together, since a tick is due
// when the text changes. What an entry shows depends on its kind first, then on its state and
// detail.
TEST(AIEntryContentTest, ElapsedTimeCountsWholeSecondsThenMinutes)
{
    struct Case {
        double from;
        double to;
        const char* text;
    };
    // Fractions are cut off, not rounded, so 59.999 seconds is still "59s". 760 seconds is 12
    // times 60 plus 40, hence "12m 40s". The value -1e300 fits no integer type, so negative times
    // have to become zero before any conversion.
    const Case cases[] = {
        { 100, 100, "0s" },
        { 100, 100.99, "0s" },
        { 100, 142.5, "42s" },
        { 100, 159.999, "59s" },
        { 100, 160, "1m 0s" },
        { 100, 165, "1m 5s" },
        { 100, 175, "1m 15s" },
        { 0, 760, "12m 40s" },
        // Minutes are not carried into hours.
        { 0, 3725, "62m 5s" },
        // A start a little in the future is no negative time.
        { 100, 99.2, "0s" },
        { 100, -1e300, "0s" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(elapsed(testCase.from, testCase.to), testCase.text);
    }
}

TEST(AIEntryContentTest, TheClockTicksOnTheStepsOwnSeconds)
{
    // The wait is what is left of the current second: 0.25 seconds in, 0.75 remain. On a whole
    // second it is a full 1 and not 0, so a timer set with it does not fire again at once.
    EXPECT_DOUBLE_EQ(untilNextTick(10, 10), 1);
    EXPECT_DOUBLE_EQ(untilNextTick(10, 10.25), 0.75);
    EXPECT_DOUBLE_EQ(untilNextTick(10, 85), 1);
    // Ahead of its start, the clock says 0s until its first whole second.
    EXPECT_DOUBLE_EQ(untilNextTick(10, 9.5), 1.5);
}

TEST(AIEntryContentTest, EachStateHasItsMarkAndOnlyARunningStepAClock)
{
    struct Case {
        Entry::State state;
        const char* symbol;
        Tone tone;
    };
    const Case cases[] = {
        { Entry::State::Running, nullptr, Tone::Plain },
        { Entry::State::Done, "checkmark.circle.fill", Tone::Success },
        { Entry::State::Warning, "exclamationmark.circle.fill", Tone::Warning },
        { Entry::State::Failed, "xmark.circle.fill", Tone::Error },
    };
    for (const auto& testCase : cases) {
        Entry step;
        step.kind = Entry::Kind::Step;
        step.state = testCase.state;
        Mark mark = stepMark(testCase.state);
        // EXPECT_STREQ takes null pointers and finds two of them equal, so the running state's
        // missing symbol needs no case of its own.
        EXPECT_STREQ(mark.symbol, testCase.symbol);
        EXPECT_EQ(mark.tone, testCase.tone);
        EXPECT_EQ(showsClock(step), testCase.state == Entry::State::Running);
        // A step opens only when it has detail to show, whatever its state: each is tried here
        // first without and then with detail.
        EXPECT_FALSE(opens(step));
        step.detail = "12 lines";
        EXPECT_TRUE(opens(step));
    }
    // Running, with a detail and a symbol, so the kind is the one reason left for it to have no
    // clock and not to open.
    Entry status;
    status.kind = Entry::Kind::Status;
    status.state = Entry::State::Running;
    status.symbol = "hammer";
    status.detail = "not a step";
    EXPECT_FALSE(showsClock(status));
    EXPECT_FALSE(opens(status));
    // Whatever the entry's own symbol says.
    EXPECT_STREQ(lineSymbol(Entry::Kind::Status), "sparkle");
    EXPECT_STREQ(lineSymbol(Entry::Kind::Error), "exclamationmark.triangle.fill");
    // Compared as a pointer: a user's line has no symbol at all, not an empty name.
    EXPECT_EQ(lineSymbol(Entry::Kind::User), nullptr);
}

} // namespace
} // namespace zembrio

// Stands outside the namespace, hence the qualified name in the call below.
TEST(AIEntryContentTest, ARowShowsAtMostTwentyThousandCharactersOfAText)
{
    // A letter and a combining accent: two code points and three bytes in UTF-8, but one character
    // to a reader. A limit that counted bytes or code points would cut the last case too early.
    const std::string accent = "e\u0301";
    struct Case {
        std::string text;
        std::string shown;
    };
    // Exactly 20000 characters stay as they are; one more brings the cut. The ellipsis comes on
    // top of the 20000 and does not replace the last of them.
    const Case cases[] {
        { "short", "short" },
        { std::string(20000, 'a'), std::string(20000, 'a') },
        { std::string(20001, 'a'), std::string(20000, 'a') + "\u2026" },
        // Counted in characters as a person sees them, never cutting one in two.
        { [&] {
             std::string text;
             for (int index = 0; index < 20001; ++index)
                 text += accent;
             return text;
         }(),
            [&] {
                std::string text;
                for (int index = 0; index < 20000; ++index)
                    text += accent;
                return text + "\u2026";
            }() },
    };
    for (const auto& test : cases)
        EXPECT_EQ(zembrio::AIEntryContent::shownText(test.text), test.shown) << test.text.size();
}
