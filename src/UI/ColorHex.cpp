// sRGB colour values, their hex colour text ("#rrggbb" or "#rrggbbaa") and their hue, saturation and
// brightness.
#include "UI/ColorHex.h"

#include <algorithm>
#include <cmath>

namespace zembrio {

namespace {

// Writes colours as hex text and converts them to hue, saturation and brightness and back, without
// any shared state. Only the hex text clamps its components; the two conversions use them as given
// and pass alpha through unchanged.
double clampedComponent(double value)
{
    // Clamping would let NaN through, and rounding it to an integer has no defined result.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

void appendHexByte(std::string& text, double component)
{
    static constexpr char digits[] = "0123456789abcdef";
    // For example, 0.5 × 255 is 127.5, which rounds to 128 and is written as "80".
    auto byte = static_cast<unsigned>(std::lround(clampedComponent(component) * 255));
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
}

} // namespace

std::string hexString(const RGBColor& color)
{
    std::string text = "#";
    appendHexByte(text, color.red);
    appendHexByte(text, color.green);
    appendHexByte(text, color.blue);
    if (color.alpha < 0.999)
        appendHexByte(text, color.alpha);
    return text;
}

HSBColor hsbColor(const RGBColor& color)
{
    double maximum = std::max({ color.red, color.green, color.blue });
    double minimum = std::min({ color.red, color.green, color.blue });
    double chroma = maximum - minimum;
    HSBColor result { 0, 0, maximum, color.alpha };
    // Black and greys stop here, which also keeps both divisions below from dividing by zero.
    if (maximum <= 0 || chroma <= 0)
        return result;
    result.saturation = chroma / maximum;
    double sector;
    // The comparison is exact because maximum is a copy of one component. In a tie either branch
    // agrees: yellow (1, 1, 0) gives sector 1 both ways.
    if (maximum == color.red)
        sector = (color.green - color.blue) / chroma;
    else if (maximum == color.green)
        sector = 2 + (color.blue - color.red) / chroma;
    else
        sector = 4 + (color.red - color.green) / chroma;
    result.hue = sector / 6;
    // Hues between magenta and red come out negative: (1, 0, 0.5) gives sector -0.5, hue -0.083,
    // and so 0.917.
    if (result.hue < 0)
        result.hue += 1;
    return result;
}

RGBColor rgbColor(const HSBColor& color)
{
    // Keeps only the part within one turn: 1.25 becomes 0.25, and -0.25 becomes 0.75.
    double turn = std::isfinite(color.hue) ? color.hue - std::floor(color.hue) : 0;
    double sector = turn * 6;
    // A tiny negative hue can round up to a full turn and give sector 6; the cap makes it the end
    // of sector 5, which is red again.
    int index = std::min(static_cast<int>(sector), 5);
    double fraction = sector - index;
    double value = color.brightness;
    double lowest = value * (1 - color.saturation);
    double falling = value * (1 - color.saturation * fraction);
    double rising = value * (1 - color.saturation * (1 - fraction));
    // In each sector one component is at its highest, one at its lowest, and the third moves
    // between them. Hue 0.25 at full saturation and brightness is sector 1.5, so index 1 gives
    // (0.5, 1, 0).
    switch (index) {
    case 0:
        return { value, rising, lowest, color.alpha };
    case 1:
        return { falling, value, lowest, color.alpha };
    case 2:
        return { lowest, value, rising, color.alpha };
    case 3:
        return { lowest, falling, value, color.alpha };
    case 4:
        return { rising, lowest, value, color.alpha };
    default:
        return { value, lowest, falling, color.alpha };
    }
}

} // namespace zembrio
