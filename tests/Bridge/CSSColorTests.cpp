// CSSColor: hexadecimal and rgb()/rgba() colour texts, and the texts it cannot read.
#include "Bridge/CSSColor.h"

#include <gtest/gtest.h>

using namespace zembrio;

// Each row of one table pairs a text with the colour CSSColor::parse must return, or with nullopt
// when the text cannot be read. The loop at the end parses every row and reports a mismatch with
// the text that caused it. Rows do not depend on each other, so a new notation needs only a new
// row.
TEST(CSSColor, ReadsHexAndRgbNotations)
{
    struct Case {
        // An absent text is a case apart from an empty one, so the column is optional too.
        std::optional<std::string> text;
        std::optional<RGBColor> expected;
    };
    const RGBColor red { 1, 0, 0, 1 };
    const RGBColor halfRed { 1, 0, 0, 0.5 };
    // Short hex doubles each digit, so "#abcd" gives 0xAA, 0xBB, 0xCC and alpha 0xDD, each over
    // 255. In rgb() texts, pieces that are not numbers drop out: "50%" leaves alpha at 1. Values
    // are not clamped, so 300 becomes 300 / 255.0.
    const Case cases[] = {
        { "#ABC", RGBColor { 0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1 } },
        { "  #abc \n", RGBColor { 0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1 } },
        { "#abcd", RGBColor { 0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 0xDD / 255.0 } },
        { "#ff000080", RGBColor { 1, 0, 0, 0x80 / 255.0 } },
        { "#FF0000", red },
        { "#AbCdEf12", RGBColor { 0xAB / 255.0, 0xCD / 255.0, 0xEF / 255.0, 0x12 / 255.0 } },
        { "\u00a0#abc\t", RGBColor { 0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0, 1 } },
        { "#12345", std::nullopt },
        { "#1234567", std::nullopt },
        { "#123456789", std::nullopt },
        { "#ab c", std::nullopt },
        { "#0x123", std::nullopt },
        { "##abc", std::nullopt },
        { "#ggg", std::nullopt },
        { "#", std::nullopt },
        { "#-12345", std::nullopt },
        { "rgb(255, 0, 0)", red },
        { "rgb(255 0 0)", red },
        { "rgba(255,0,0,1)", red },
        { "RGB(255,0,0)", red },
        { "rgba(255, 0, 0, 0.5)", halfRed },
        { "rgb(255 0 0 / 0.5)", halfRed },
        { "rgb(255 0 0 / 50%)", red },
        { "rgb( 255 ,0 , 0 )", red },
        { "rgb(255,,0,,0)", red },
        { "rgb(2.55e2, +0, 0.0)", red },
        { "rgb(255, 0, 0, 0.5, 9)", halfRed },
        { "rgb(x, 255, 0, 0)", red },
        { "rgb(255, 0, 0))", std::nullopt }, // "0)" is no number
        { "rgba  (255, 0, 0, 0.5)", halfRed },
        { "rgb(255,\t0,\t0)", red },
        { "rgb(255\t0\t0)", std::nullopt },
        { "rgb(300, -5, 0, 2)", RGBColor { 300 / 255.0, -5 / 255.0, 0, 2 } },
        { "rgb(100%, 0%, 0%)", std::nullopt },
        { "rgb(1, 2)", std::nullopt },
        { "rgb 255 0 0", std::nullopt },
        { "rgb(255, 0, 0", std::nullopt },
        { "rgb255, 0, 0)", std::nullopt },
        { "rgb()", std::nullopt },
        { "rgb)255,0,0(", std::nullopt },
        { "red", std::nullopt },
        { "transparent", std::nullopt },
        { " 255,0,0", std::nullopt },
        { "hsl(0, 100%, 50%)", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        // The view points into the row's own string, which outlives the parse call.
        auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(CSSColor::parse(text), c.expected) << c.text.value_or("(none)");
    }
}
