// The miniature preview of a widget theme: a sample card drawn in the theme's colours over a gradient that
// stands for a desktop picture. Plain cairo, so that any view, or a test, can draw it at any size.
#pragma once

#include "Widgets/WidgetTheme.h"

#include <cairo.h>

#include <optional>
#include <string_view>

namespace zembrio {

// Whether the desktop is drawn light or dark; the swatch's solid and pastel cards follow it.
enum class ColorScheme { Light, Dark };

struct SwatchColor {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };

    SwatchColor withAlpha(double opacity) const { return { red, green, blue, opacity }; }
    bool operator==(const SwatchColor&) const = default;
};

// The fonts of the sample texts as fontconfig families.
struct SwatchFonts {
    const char* text; // "WEATHER", the vitals' texts
    const char* temperature; // "21°"
    bool operator==(const SwatchFonts&) const = default;
};

// A theme's colours and shape in the swatch.
struct ThemeSwatchStyle {
    SwatchColor label;
    SwatchColor background; // what fills the card when the theme fills it with its own colour
    SwatchColor secondary; // the label at 0.6
    SwatchColor accent;
    double cornerRadius { 14 };
    SwatchFonts fonts;
};

// The system colours the swatch names: the primary text colour and orange, in either scheme.
SwatchColor primaryColor(ColorScheme);
SwatchColor orangeColor(ColorScheme);

ThemeSwatchStyle themeSwatchStyle(WidgetTheme, ColorScheme);

// A system-vitals widget is previewed with the vitals sample: an id that contains "vital" or "system-pulse"
// in any case. Every other id, and none, gets the weather sample.
bool showsVitalsSample(std::optional<std::string_view> widgetID);

// The card's size, centred in whatever size the swatch is given.
inline constexpr double swatchCardWidth = 118;
inline constexpr double swatchCardHeight = 70;

// Fills the rectangle (0, 0, width, height) of the context with the gradient and draws the theme's card
// centred on it. The context's state is as it was afterwards.
void drawThemeSwatch(cairo_t*, double width, double height, WidgetTheme,
    std::optional<std::string_view> widgetID, ColorScheme);

} // namespace zembrio
