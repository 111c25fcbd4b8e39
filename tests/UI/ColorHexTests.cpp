// Hex colour texts of sRGB colours, and conversions to and from hue, saturation and brightness.
#include "UI/ColorHex.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace zembrio;

// The expected texts are compared whole, so the leading #, the digit case and the zero before a
// small value all count.
TEST(ColorHex, HexStringRoundsEachComponentToTwoLowerCaseDigits)
{
    struct Case {
        RGBColor color;
        const char* expected;
    };
    // The third component of the rounding row is 0.002 × 255 = 0.51, which gives 1 and needs its
    // leading zero. An alpha of 0.998 gives 254.49, so fe. In the last row 1.5 is held at ff,
    // while -0.25 and NaN both give 00.
    const Case cases[] {
        { { 0, 0, 0, 1 }, "#000000" },
        { { 1, 1, 1, 1 }, "#ffffff" },
        { { 0xab / 255.0, 0xcd / 255.0, 0xef / 255.0, 1 }, "#abcdef" },
        // 127.5 rounds half away from zero; 0.2 × 255 = 51.
        { { 0.5, 0.2, 0.002, 1 }, "#803301" },
        // Alpha from 0.999 up adds no digits; below it, two more.
        { { 1, 0, 0, 0.999 }, "#ff0000" },
        { { 1, 0, 0, 0.998 }, "#ff0000fe" },
        { { 0, 0, 1, 0.5 }, "#0000ff80" },
        { { 0, 0, 1, 0 }, "#0000ff00" },
        // Out of range or not a number: still two digits a component.
        { { 1.5, -0.25, std::numeric_limits<double>::quiet_NaN(), 1 }, "#ff0000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexString(c.color), c.expected)
            << c.color.red << ' ' << c.color.green << ' ' << c.color.blue;
}

TEST(ColorHex, HueSaturationAndBrightnessOfKnownColours)
{
    struct Case {
        RGBColor color;
        HSBColor expected;
    };
    // Hue is a fraction of a full turn, and a grey has hue and saturation 0. In the last row the
    // largest component is 0.6 and the smallest 0.3, so saturation is 0.3 / 0.6 = 0.5. Red leads,
    // so hue is (0.3 - 0.45) / 0.3 / 6 = -1/12, which wraps to 11/12.
    const Case cases[] {
        { { 0, 0, 0, 1 }, { 0, 0, 0, 1 } },
        { { 0.5, 0.5, 0.5, 1 }, { 0, 0, 0.5, 1 } },
        { { 1, 0, 0, 1 }, { 0, 1, 1, 1 } },
        { { 0, 1, 0, 1 }, { 1.0 / 3, 1, 1, 1 } },
        { { 0, 0, 1, 0.5 }, { 2.0 / 3, 1, 1, 0.5 } },
        { { 1, 0, 1, 1 }, { 5.0 / 6, 1, 1, 1 } },
        { { 0.8, 0.4, 0.4, 1 }, { 0, 0.5, 0.8, 1 } },
        { { 0.6, 0.3, 0.45, 1 }, { 11.0 / 12, 0.5, 0.6, 1 } },
    };
    for (const auto& c : cases) {
        HSBColor hsb = hsbColor(c.color);
        EXPECT_NEAR(hsb.hue, c.expected.hue, 1e-9) << hexString(c.color);
        EXPECT_NEAR(hsb.saturation, c.expected.saturation, 1e-9) << hexString(c.color);
        EXPECT_NEAR(hsb.brightness, c.expected.brightness, 1e-9) << hexString(c.color);
        // Alpha passes through unchanged and is compared exactly; the other parts are computed and
        // need a tolerance.
        EXPECT_EQ(hsb.alpha, c.expected.alpha);

        RGBColor back = rgbColor(hsb);
        EXPECT_NEAR(back.red, c.color.red, 1e-9) << hexString(c.color);
        EXPECT_NEAR(back.green, c.color.green, 1e-9) << hexString(c.color);
        EXPECT_NEAR(back.blue, c.color.blue, 1e-9) << hexString(c.color);
        EXPECT_EQ(back.alpha, c.color.alpha);
    }
}

TEST(ColorHex, HueWrapsAroundAFullTurn)
{
    for (double hue : { 1.0, 2.0, -1.0 })
        EXPECT_EQ(hexString(rgbColor({ hue, 1, 1, 1 })), "#ff0000") << hue;
    // 4/3 less one whole turn is 1/3, which is green.
    EXPECT_EQ(hexString(rgbColor({ 4.0 / 3, 1, 1, 1 })), "#00ff00");
    // A hue that is not a number counts as 0.
    EXPECT_EQ(hexString(rgbColor({ std::numeric_limits<double>::quiet_NaN(), 1, 1, 1 })), "#ff0000");
}
