// TextRecognition::join: blank pieces, reading order and row grouping.
#include "System/TextRecognition.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace zembrio;

namespace {

using Piece = TextRecognizer::Piece;

} // namespace

TEST(TextRecognition, JoinsInReadingOrder)
{
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        const char* text;
    };
    const Case cases[] = {
        { "nothing", {}, "" },
        { "right piece first on one line",
            { { 0.6, 0.5, 0.3, 0.1, "world" }, { 0.1, 0.5, 0.3, 0.1, "Hello" } }, "Hello world" },
        { "three stacked lines, bottom first",
            { { 0.1, 0.1, 0.5, 0.1, "three" }, { 0.1, 0.4, 0.5, 0.1, "two" }, { 0.1, 0.7, 0.5, 0.1, "one" } },
            "one\ntwo\nthree" },
        { "blank pieces add nothing",
            { { 0.1, 0.5, 0.3, 0.1, " \t " }, { 0.5, 0.5, 0.3, 0.1, "" }, { 0.1, 0.2, 0.3, 0.1, "kept" } },
            "kept" },
        { "untrimmed texts are kept", { { 0.1, 0.5, 0.3, 0.1, " a " }, { 0.5, 0.5, 0.3, 0.1, "b" } },
            " a  b" },
        // A heading 0.2 tall with its centre at 0.6; a label 0.04 tall beside it.
        { "a label near a tall heading's centre shares its row",
            { { 0.5, 0.59, 0.2, 0.04, "label" }, { 0.1, 0.5, 0.3, 0.2, "Heading" } }, "Heading label" },
        { "a label a label's height off the centre does not",
            { { 0.5, 0.63, 0.2, 0.04, "label" }, { 0.1, 0.5, 0.3, 0.2, "Heading" } }, "label\nHeading" },
        // Centres 0.50, 0.46, 0.42 with heights 0.1: each within 0.05 of the one before, not the first.
        { "rows chain from piece to piece",
            { { 0.1, 0.45, 0.2, 0.1, "a" }, { 0.4, 0.41, 0.2, 0.1, "b" }, { 0.7, 0.37, 0.2, 0.1, "c" } },
            "a b c" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextRecognition::join(c.pieces), c.text) << c.name;
}

TEST(TextRecognition, OrdersAnyBoxesWithoutFailing)
{
    // Boxes that no recogniser gives (negative, huge, not numbers) still come out as one text each.
    std::vector<Piece> pieces;
    for (int index = 0; index < 200; ++index)
        pieces.push_back({ (index * 37 % 11) / 10.0, (index * 53 % 17) / 16.0 - 0.5, 0.1,
            index % 3 ? 0.2 : 1e9, std::to_string(index) });
    pieces.push_back({ std::nan(""), std::nan(""), std::nan(""), std::nan(""), "nan" });
    std::string text = TextRecognition::join(pieces);
    EXPECT_NE(text.find("nan"), std::string::npos);
    EXPECT_NE(text.find("199"), std::string::npos);
}
