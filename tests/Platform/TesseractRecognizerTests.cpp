// TesseractRecognizer on pictures of text: the lines it reads, their boxes in normalised y-up coordinates,
// and stills it refuses.
#include "Platform/Linux/TesseractRecognizer.h"
#include "Platform/TextPictures.h"

#include <gtest/gtest.h>

using namespace zembrio;

TEST(TesseractRecognizer, ReadsLinesWithUpwardBoxes)
{
    TesseractRecognizer recognizer;
    auto pieces
        = recognizer.recognize(textpictures::textPicture(640, 200, { "Hello world", "second line" }, 40));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].text, "Hello world");
    EXPECT_EQ(pieces[1].text, "second line");
    // The first line is the higher one: its box lies above the second's.
    EXPECT_GT(pieces[0].y, pieces[1].y + pieces[1].height / 2);
    for (const auto& piece : pieces) {
        EXPECT_GE(piece.x, 0);
        EXPECT_GE(piece.y, 0);
        EXPECT_LE(piece.x + piece.width, 1);
        EXPECT_LE(piece.y + piece.height, 1.0001);
        EXPECT_GT(piece.height, 0.1);
    }
}

TEST(TesseractRecognizer, FindsNothingInBlankOrBadStills)
{
    TesseractRecognizer recognizer;
    EXPECT_TRUE(recognizer.recognize(textpictures::textPicture(300, 100, {}, 20)).empty());
    struct Case {
        const char* name;
        PictureCoder::Picture picture;
    };
    const Case cases[] = {
        { "no pixels", { 0, 0, false, {} } },
        { "too few bytes", { 10, 10, false, std::vector<std::uint8_t>(10) } },
        { "too large", { 100000, 1, false, std::vector<std::uint8_t>(300000) } },
        { "negative", { -4, -4, true, std::vector<std::uint8_t>(64) } },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(recognizer.recognize(c.picture).empty()) << c.name;
}
