// sRGB colour values, their hex colour text ("#rrggbb" or "#rrggbbaa") and their hue, saturation and
// brightness.
#pragma once

#include <string>

namespace zembrio {

// A colour in the sRGB colour space, each component from 0 to 1.
struct RGBColor {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };

    bool operator==(const RGBColor&) const = default;
};

// The same colour as hue (0 up to but not including 1, a full turn), saturation and brightness, each from 0
// to 1.
struct HSBColor {
    double hue { 0 };
    double saturation { 0 };
    double brightness { 0 };
    double alpha { 1 };

    bool operator==(const HSBColor&) const = default;
};

// "#" and two lower-case hex digits each for red, green and blue (component × 255, rounded half away from
// zero), and two more for alpha when alpha is below 0.999. Components outside 0…1 (or not numbers) are first
// brought into that range (not a number counts as 0), so every component gives exactly two digits.
std::string hexString(const RGBColor&);

// Hue, saturation and brightness of a colour; a grey (saturation 0) has hue 0, black has saturation 0.
HSBColor hsbColor(const RGBColor&);

// The sRGB colour of a hue, saturation and brightness; a hue outside 0…1 wraps around (one that is not a
// finite number counts as 0).
RGBColor rgbColor(const HSBColor&);

} // namespace zembrio
