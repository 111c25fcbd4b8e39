// The theme swatch's colours per theme and scheme, the choice of its sample, and pixels of drawn swatches.
#include "UI/ThemeSwatch.h"

#include "Support/GLibPtr.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zembrio;

namespace zembrio {

// Checks the theme swatch at two levels: the style values that themeSwatchStyle gives for a theme
// and scheme, and the pixels that drawThemeSwatch leaves in an in-memory image. DrawnSwatch draws
// once, in its constructor, and is only read afterwards; isColor then compares a pixel's 0 to 255
// components with the 0 to 1 components that styles use. The choice of the sample is tested
// without drawing. PrintTo lets GoogleTest show a colour's components when a comparison fails, and
// it has to be in SwatchColor's namespace to be found by argument-dependent lookup.
inline void PrintTo(const SwatchColor& color, std::ostream* out)
{
    *out << "(" << color.red << ", " << color.green << ", " << color.blue << " @ " << color.alpha << ")";
}

} // namespace zembrio

namespace {

constexpr SwatchColor black { 0, 0, 0 };
constexpr SwatchColor white { 1, 1, 1 };
// Alpha 0, so nothing of it shows; equality with a style's background therefore covers the alpha
// too.
constexpr SwatchColor clear { 0, 0, 0, 0 };

// A swatch drawn into an image of its own.
class DrawnSwatch {
public:
    DrawnSwatch(WidgetTheme theme, ColorScheme scheme, int width = 200, int height = 96)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height))
    {
        // The context lives only as long as the constructor; the surface keeps the finished
        // drawing for the later reads.
        GUniquePtr<cairo_t> context(cairo_create(m_surface.get()));
        drawThemeSwatch(context.get(), width, height, theme, std::nullopt, scheme);
        // Cairo asks for a flush before the pixels are read directly, as drawing may still be
        // pending.
        cairo_surface_flush(m_surface.get());
        // Repeats the placing of the card, centred and rounded to whole pixels. If drawThemeSwatch
        // placed it otherwise, cardPixel would read the wrong points.
        m_left = std::round((width - swatchCardWidth) / 2);
        m_top = std::round((height - swatchCardHeight) / 2);
    }

    // The opaque colour at a point of the image, each component between 0 and 255.
    std::array<int, 3> pixel(int x, int y) const
    {
        auto* data = cairo_image_surface_get_data(m_surface.get());
        // Rows are stepped by cairo's stride, in bytes, which may be more than width * 4. The
        // point must lie inside the image, as no bounds are checked.
        int stride = cairo_image_surface_get_stride(m_surface.get());
        // ARGB32 is a 32-bit number in the machine's byte order, so shifts find the components on
        // any machine. Alpha is dropped and the components are premultiplied by it, so the result
        // is the true colour only where the drawing is opaque.
        auto value = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
        return { int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff) };
    }
    // A point given in the card's own coordinates.
    std::array<int, 3> cardPixel(int x, int y) const { return pixel(m_left + x, m_top + y); }

private:
    GUniquePtr<cairo_surface_t> m_surface;
    int m_left { 0 };
    int m_top { 0 };
};

// Whether a pixel has the colour, within the one step that cairo's rounding and sampling may take.
::testing::AssertionResult isColor(const std::array<int, 3>& pixel, double red, double green, double blue)
{
    std::array<double, 3> expected { red * 255, green * 255, blue * 255 };
    for (int index = 0; index < 3; ++index) {
        // For 0.11 the expected value is 28.05: 27, 28 and 29 pass, while 30 is 1.95 away and
        // fails.
        if (std::abs(pixel[index] - expected[index]) > 1.5)
            return ::testing::AssertionFailure()
                << "the pixel is (" << pixel[0] << ", " << pixel[1] << ", " << pixel[2] << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ThemeSwatch, EachThemeHasItsColoursCornerAndFonts)
{
    struct Case {
        WidgetTheme theme;
        ColorScheme scheme;
        SwatchColor label;
        SwatchColor background;
        SwatchColor accent;
        double radius;
        SwatchFonts fonts;
    };
    const SwatchColor orange = orangeColor(ColorScheme::Light);
    const SwatchColor darkOrange = orangeColor(ColorScheme::Dark);
    const SwatchFonts sans { "Sans", "Sans" };
    const Case cases[] = {
        { WidgetTheme::LiquidGlass, ColorScheme::Light, black, clear, orange, 14, sans },
        { WidgetTheme::LiquidGlass, ColorScheme::Dark, white, clear, darkOrange, 14, sans },
        { WidgetTheme::Frosted, ColorScheme::Light, black, clear, orange, 14, sans },
        { WidgetTheme::Clear, ColorScheme::Light, white, clear, orange, 14, sans },
        { WidgetTheme::Solid, ColorScheme::Light, black, white, orange, 14, sans },
        { WidgetTheme::Solid, ColorScheme::Dark, white, { 0.11, 0.11, 0.11 }, darkOrange, 14, sans },
        { WidgetTheme::Wallpaper, ColorScheme::Dark, white, clear, darkOrange, 14, sans },
        { WidgetTheme::Midnight, ColorScheme::Light, white, black, orange, 14, sans },
        { WidgetTheme::Paper, ColorScheme::Light, { 0.17, 0.15, 0.13 }, { 0.97, 0.94, 0.88 },
            { 0.76, 0.42, 0.10 }, 14, { "Sans", "Serif" } },
        { WidgetTheme::Terminal, ColorScheme::Dark, { 0.62, 0.96, 0.65 }, { 0.04, 0.05, 0.04 },
            { 0.62, 0.96, 0.65 }, 7, { "Monospace", "Monospace" } },
        { WidgetTheme::Neon, ColorScheme::Light, white, clear, orange, 14, sans },
        { WidgetTheme::Pastel, ColorScheme::Light, black, { 1.0, 0.93, 0.82 }, orange, 14, sans },
        { WidgetTheme::Pastel, ColorScheme::Dark, white, { 0.36, 0.30, 0.20 }, darkOrange, 14, sans },
    };
    for (const auto& test : cases) {
        auto style = themeSwatchStyle(test.theme, test.scheme);
        SCOPED_TRACE(
            std::string(test.theme.name()) + (test.scheme == ColorScheme::Dark ? " dark" : " light"));
        EXPECT_EQ(style.label, test.label);
        EXPECT_EQ(style.background, test.background);
        // The secondary colour has no column of its own, since it is the label's colour at alpha
        // 0.6 in each case.
        EXPECT_EQ(style.secondary, test.label.withAlpha(0.6));
        EXPECT_EQ(style.accent, test.accent);
        EXPECT_EQ(style.cornerRadius, test.radius);
        // The fonts are C strings, so their characters are compared; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(style.fonts.text, test.fonts.text);
        EXPECT_STREQ(style.fonts.temperature, test.fonts.temperature);
    }
    // The cases take their orange from orangeColor itself, so a wrong value there would still pass
    // them. This pins the light one to fixed numbers.
    EXPECT_EQ(orange, (SwatchColor { 1.0, 0.584, 0.0 }));
}

TEST(ThemeSwatch, OnlySolidAndPastelChangeTheirCardWithTheScheme)
{
    for (WidgetTheme theme : WidgetTheme::allCases) {
        bool changes = themeSwatchStyle(theme, ColorScheme::Light).background
            != themeSwatchStyle(theme, ColorScheme::Dark).background;
        // Fails both ways: when another theme's background starts to depend on the scheme, and
        // when Solid's or Pastel's stops doing so. Only backgrounds count here; Liquid Glass
        // changes its label with the scheme and is still expected to give false.
        EXPECT_EQ(changes, theme == WidgetTheme::Solid || theme == WidgetTheme::Pastel) << theme.name();
    }
    // Drawn: the solid card turns from white to grey level 0.11, the pastel card from cream to brown, while
    // the midnight card stays black.
    const int x = 59, y = 4; // inside the card, above its texts
    EXPECT_TRUE(isColor(DrawnSwatch(WidgetTheme::Solid, ColorScheme::Light).cardPixel(x, y), 1, 1, 1));
    EXPECT_TRUE(
        isColor(DrawnSwatch(WidgetTheme::Solid, ColorScheme::Dark).cardPixel(x, y), 0.11, 0.11, 0.11));
    EXPECT_TRUE(
        isColor(DrawnSwatch(WidgetTheme::Pastel, ColorScheme::Light).cardPixel(x, y), 1.0, 0.93, 0.82));
    EXPECT_TRUE(
        isColor(DrawnSwatch(WidgetTheme::Pastel, ColorScheme::Dark).cardPixel(x, y), 0.36, 0.30, 0.20));
    EXPECT_TRUE(isColor(DrawnSwatch(WidgetTheme::Midnight, ColorScheme::Light).cardPixel(x, y), 0, 0, 0));
    EXPECT_TRUE(isColor(DrawnSwatch(WidgetTheme::Midnight, ColorScheme::Dark).cardPixel(x, y), 0, 0, 0));
}

TEST(ThemeSwatch, TheTerminalCardHasTheSmallerCornerOverTheGradient)
{
    DrawnSwatch terminal(WidgetTheme::Terminal, ColorScheme::Light);
    DrawnSwatch midnight(WidgetTheme::Midnight, ColorScheme::Light);
    // A point just inside the corner: on the terminal card, outside the midnight card's rounder corner.
    EXPECT_TRUE(isColor(terminal.cardPixel(3, 3), 0.04, 0.05, 0.04));
    // With radius 14 the corner's arc is centred on (14, 14), and the middle of this pixel is 10.5
    // * sqrt(2), about 14.8, away from it: outside the card. With the terminal's radius 7 the
    // distance is 3.5 * sqrt(2), about 4.9: inside.
    EXPECT_FALSE(isColor(midnight.cardPixel(3, 3), 0, 0, 0));
    // The gradient starts at the top left corner and ends at the bottom right one.
    EXPECT_TRUE(isColor(terminal.pixel(0, 0), 0.96, 0.72, 0.56));
    // The last pixel of the default 200 by 96 image. Its middle falls just short of the gradient's
    // end, which the tolerance of 3 steps allows for.
    auto end = terminal.pixel(199, 95);
    EXPECT_NEAR(end[0], 0.24 * 255, 3);
    EXPECT_NEAR(end[2], 0.47 * 255, 3);
    // The neon card is dark inside its pink edge.
    DrawnSwatch neon(WidgetTheme::Neon, ColorScheme::Light);
    // Neon's style has a clear background, so this dark colour comes from the drawing and only a
    // pixel can check it.
    EXPECT_TRUE(isColor(neon.cardPixel(59, 4), 0.05, 0.04, 0.09));
    EXPECT_TRUE(isColor(neon.cardPixel(59, 0), 1.0, 0.31, 0.64));
}

TEST(ThemeSwatch, VitalsWidgetsGetTheVitalsSample)
{
    struct Case {
        std::optional<std::string_view> id;
        bool vitals;
    };
    // Case is ignored and the words may stand anywhere in the id, but the hyphen in "system-pulse"
    // counts: with a space it does not match. Bytes that are not valid UTF-8 must simply give
    // false.
    const Case cases[] = {
        { std::nullopt, false },
        { "", false },
        { "weather-jsx", false },
        { "vital-signs-jsx", true },
        { "My-VITALS-jsx", true },
        { "Pack-System-Pulse-jsx~2", true },
        { "SYSTEM-PULSE", true },
        { "system pulse", false },
        { "vita-l", false },
        { std::string_view("\xff\xfe", 2), false },
    };
    for (const auto& test : cases)
        EXPECT_EQ(showsVitalsSample(test.id), test.vitals) << (test.id ? *test.id : "none");
}
