// Cutting a byte stream into bounded lines.
#include "MCP/LineBuffer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zembrio;

namespace {

// Feeds the pieces one after another and writes down what comes out: each line, and "<too long>".
std::vector<std::string> linesOf(const std::vector<std::string>& pieces, std::size_t limit)
{
    LineBuffer buffer(limit);
    std::vector<std::string> taken;
    for (const auto& piece : pieces) {
        // Taking until nothing is left after each piece shows a line as soon as it can be cut, and
        // gives an overlong line one entry, not one per piece.
        buffer.append(piece);
        while (auto item = buffer.take())
            taken.push_back(item->kind == LineBuffer::Item::Kind::TooLong ? "<too long>" : item->text);
    }
    return taken;
}

} // namespace

TEST(LineBuffer, CutsAtLineFeedsWhateverThePieces)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases {
        { "two lines in one piece", { "one\ntwo\n" }, { "one", "two" } },
        { "a line split over pieces", { "on", "e", "\ntw", "o\n" }, { "one", "two" } },
        { "an unfinished line waits", { "one\ntw" }, { "one" } },
        { "empty lines are lines", { "\n\nx\n" }, { "", "", "x" } },
        { "a line of exactly the limit", { "abcd\n" }, { "abcd" } },
        { "a finished line over the limit", { "abcde\nok\n" }, { "<too long>", "ok" } },
        { "an unfinished line over the limit, its rest skipped", { "abc", "defg", "hij\nok\n" },
            { "<too long>", "ok" } },
        { "the rest skipped over several pieces", { "abcdef", "ghi", "jk", "l\nok\n" },
            { "<too long>", "ok" } },
    };
    // The limit of 4 leaves out the line feed: "abcd\n" passes and "abcde\n" doesn't. In the split
    // case "abc" and "defg" make 7 characters, so the line is given up before its end is seen, and
    // everything up to the next line feed is dropped.
    for (const auto& c : cases)
        EXPECT_EQ(linesOf(c.pieces, 4), c.lines) << c.name;
}

TEST(LineBuffer, KeepsWhatNoLineFeedEndedYet)
{
    LineBuffer buffer;
    buffer.append("one\n{\"result\"");
    ASSERT_TRUE(buffer.take());
    // An empty take() doesn't lose the unfinished text; rest() still has it.
    EXPECT_FALSE(buffer.take());
    EXPECT_EQ(buffer.rest(), "{\"result\"");
}
