// The theme swatch in cairo and Pango. There is no blur behind a window on X11, so the materials of the glass
// themes are translucent whites and greys over the gradient, and shadows are stacked translucent outlines.
#include "UI/ThemeSwatch.h"

#include "Support/GLibPtr.h"
#include "UI/ScreenStyle.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace zembrio {

namespace {

constexpr SwatchColor black { 0, 0, 0 };
constexpr SwatchColor white { 1, 1, 1 };
constexpr SwatchColor clearColor { 0, 0, 0, 0 };
constexpr SwatchColor neonPink { 1.0, 0.31, 0.64 };
constexpr SwatchColor wallpaperTint { 0.62, 0.45, 0.68, 0.45 };

constexpr const char* roundedFamily = "Sans";
constexpr const char* monospaceFamily = "Monospace";
constexpr const char* serifFamily = "Serif";

void setColor(cairo_t* context, const SwatchColor& color)
{
    cairo_set_source_rgba(context, color.red, color.green, color.blue, color.alpha);
}

// The picture that stands for the desktop, in a unit square: made once, shared by every swatch, and kept for
// the life of the app.
cairo_pattern_t* desktopGradient()
{
    static cairo_pattern_t* const gradient = [] {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 1, 1);
        cairo_pattern_add_color_stop_rgb(pattern, 0, 0.96, 0.72, 0.56);
        cairo_pattern_add_color_stop_rgb(pattern, 0.5, 0.62, 0.45, 0.68);
        cairo_pattern_add_color_stop_rgb(pattern, 1, 0.24, 0.25, 0.47);
        return pattern;
    }();
    return gradient;
}

// A stand-in for a blurred shadow: outlines of the shape, from the blur's width down to the shape, each
// translucent, so that together they reach the shadow's opacity at the shape's edge.
void shapeShadow(cairo_t* context, double x, double y, double width, double height, double radius,
    SwatchColor color, double blur, double dx, double dy)
{
    int steps = std::max(1, static_cast<int>(std::lround(blur * 2)));
    double layerAlpha = 1 - std::pow(1 - color.alpha, 1.0 / steps);
    for (int step = 0; step < steps; ++step) {
        double grow = blur * (1 - (step + 0.5) / steps);
        roundedRectangle(
            context, x + dx - grow, y + dy - grow, width + 2 * grow, height + 2 * grow, radius + grow);
        setColor(context, color.withAlpha(layerAlpha));
        cairo_fill(context);
    }
}

// The materials of the glass themes as they look over a bright picture in each scheme.
SwatchColor ultraThinMaterial(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? SwatchColor { 0.10, 0.10, 0.12, 0.38 }
                                       : SwatchColor { 1, 1, 1, 0.32 };
}

SwatchColor regularMaterial(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? SwatchColor { 0.15, 0.15, 0.16, 0.74 }
                                       : SwatchColor { 0.97, 0.97, 0.97, 0.74 };
}

// One line of sample text, laid out at a size in pixels (one point of the card is one pixel).
class SampleText {
public:
    SampleText(cairo_t* context, const char* text, const char* family, double size, const char* weight)
        : m_layout(GObjectPtr<PangoLayout>::adopt(pango_cairo_create_layout(context)))
    {
        pango_cairo_context_set_resolution(pango_layout_get_context(m_layout.get()), 72);
        pango_layout_context_changed(m_layout.get());
        GUniquePtr<char> markup(
            g_markup_printf_escaped("<span font_family=\"%s\" size=\"%d\" weight=\"%s\">%s</span>", family,
                static_cast<int>(std::lround(size * PANGO_SCALE)), weight, text));
        pango_layout_set_markup(m_layout.get(), markup.get(), -1);
        PangoRectangle logical;
        pango_layout_get_pixel_extents(m_layout.get(), nullptr, &logical);
        m_width = logical.width;
        m_height = logical.height;
    }

    double width() const { return m_width; }
    double height() const { return m_height; }

    void draw(cairo_t* context, double x, double y, const SwatchColor& color) const
    {
        setColor(context, color);
        cairo_move_to(context, x, y);
        pango_cairo_show_layout(context, m_layout.get());
    }

private:
    GObjectPtr<PangoLayout> m_layout;
    double m_width { 0 };
    double m_height { 0 };
};

// The colours a sample is drawn in; a shadow pass draws everything in the shadow's one colour.
struct Inks {
    SwatchColor label;
    SwatchColor secondary;
    SwatchColor accent;
    SwatchColor foreground; // of the view around the swatch, for what has no colour of its own

    static Inks all(SwatchColor color) { return { color, color, color, color }; }
};

// "sun.max.fill", drawn in a square of `size` whose top left corner is (x, y).
void drawSun(cairo_t* context, double x, double y, double size, const SwatchColor& color)
{
    double cx = x + size / 2;
    double cy = y + size / 2;
    setColor(context, color);
    cairo_arc(context, cx, cy, size * 0.22, 0, 2 * M_PI);
    cairo_fill(context);
    cairo_set_line_width(context, size * 0.09);
    cairo_set_line_cap(context, CAIRO_LINE_CAP_ROUND);
    for (int ray = 0; ray < 8; ++ray) {
        double angle = ray * M_PI / 4;
        cairo_move_to(context, cx + std::cos(angle) * size * 0.34, cy + std::sin(angle) * size * 0.34);
        cairo_line_to(context, cx + std::cos(angle) * size * 0.46, cy + std::sin(angle) * size * 0.46);
    }
    cairo_stroke(context);
}

// "cpu": a chip with three pins on each side, in a square of `size`.
void drawChip(cairo_t* context, double x, double y, double size, const SwatchColor& color)
{
    setColor(context, color);
    double inset = size * 0.2;
    cairo_set_line_width(context, std::max(0.6, size * 0.1));
    roundedRectangle(context, x + inset, y + inset, size - 2 * inset, size - 2 * inset, size * 0.1);
    cairo_stroke(context);
    roundedRectangle(context, x + size * 0.38, y + size * 0.38, size * 0.24, size * 0.24, size * 0.03);
    cairo_fill(context);
    for (int pin = 0; pin < 3; ++pin) {
        double along = size * (0.32 + pin * 0.18);
        cairo_move_to(context, x + along, y);
        cairo_line_to(context, x + along, y + inset);
        cairo_move_to(context, x + along, y + size - inset);
        cairo_line_to(context, x + along, y + size);
        cairo_move_to(context, x, y + along);
        cairo_line_to(context, x + inset, y + along);
        cairo_move_to(context, x + size - inset, y + along);
        cairo_line_to(context, x + size, y + along);
    }
    cairo_stroke(context);
}

// A text made smaller, when it would be wider than `width`, so that it fits: the desktop's sans faces are
// wider than the rounded face the samples were made for, and a value cut off says nothing.
SampleText fitted(
    cairo_t* context, const char* text, const char* family, double size, const char* weight, double width)
{
    SampleText sample(context, text, family, size, weight);
    if (sample.width() <= width || sample.width() <= 0)
        return sample;
    return SampleText(context, text, family, std::floor(size * width / sample.width() * 4) / 4, weight);
}

// The weather sample: "WEATHER" over "21°" at the start and the sun at the end, on one bottom line, with a
// 10-point margin, centred in the card.
void drawWeatherSample(cairo_t* context, const ThemeSwatchStyle& style, const Inks& inks)
{
    constexpr double margin = 10;
    constexpr double sunSize = 17;
    SampleText title(context, "WEATHER", style.fonts.text, 7, "semibold");
    SampleText temperature(context, "21°", style.fonts.temperature, 24, "medium");
    double column = title.height() + 1 + temperature.height();
    double row = std::max(column, sunSize);
    double top = (swatchCardHeight - row - 2 * margin) / 2 + margin;
    double bottom = top + row;
    title.draw(context, margin, bottom - column, inks.secondary);
    temperature.draw(context, margin, bottom - temperature.height(), inks.label);
    drawSun(context, swatchCardWidth - margin - sunSize, bottom - sunSize, sunSize, inks.accent);
}

// The vitals sample: a header row over four tiles, with a 7-point margin, centred in the card.
void drawVitalsSample(cairo_t* context, const ThemeSwatchStyle& style, const Inks& inks)
{
    constexpr double margin = 7;
    constexpr double chipSize = 8;
    constexpr double gap = 3;
    constexpr double tilePadding = 3;
    constexpr const char* tiles[][2]
        = { { "CPU", "15%" }, { "MEM", "13.4G" }, { "DISK", "84G" }, { "LOAD", "1.2" } };

    SampleText system(context, "SYSTEM", style.fonts.text, 7, "bold");
    SampleText uptime(context, "UP 1h 29m", style.fonts.text, 5, "medium");
    double header = std::max({ chipSize, system.height(), uptime.height() });

    double inner = swatchCardWidth - 2 * margin;
    double tileWidth = (inner - 3 * gap) / 4;
    double contentWidth = tileWidth - 2 * tilePadding;
    SampleText probeName(context, "CPU", style.fonts.text, 4.5, "bold");
    SampleText probeValue(context, "15%", style.fonts.text, 8, "semibold");
    double tileHeight = tilePadding + probeName.height() + 1 + probeValue.height() + 1 + 2 + tilePadding;

    double top = (swatchCardHeight - (header + 4 + tileHeight) - 2 * margin) / 2 + margin;
    drawChip(context, margin, top + (header - chipSize) / 2, chipSize, inks.foreground);
    system.draw(context, margin + chipSize + 4, top + (header - system.height()) / 2, inks.foreground);
    uptime.draw(context, swatchCardWidth - margin - uptime.width(), top + (header - uptime.height()) / 2,
        inks.secondary);

    double tileTop = top + header + 4;
    for (int index = 0; index < 4; ++index) {
        double x = margin + index * (tileWidth + gap);
        roundedRectangle(context, x, tileTop, tileWidth, tileHeight, 4);
        setColor(context, inks.label.withAlpha(inks.label.alpha * 0.08));
        cairo_fill(context);
        SampleText name(context, tiles[index][0], style.fonts.text, 4.5, "bold");
        SampleText value = fitted(context, tiles[index][1], style.fonts.text, 8, "semibold", contentWidth);
        double y = tileTop + tilePadding;
        name.draw(context, x + tilePadding, y, inks.secondary);
        y += name.height() + 1;
        // A value made smaller keeps the line of the others: it sits on its bottom.
        value.draw(context, x + tilePadding, y + probeValue.height() - value.height(), inks.label);
        y += probeValue.height() + 1;
        roundedRectangle(context, x + tilePadding, y, contentWidth, 2, 1);
        setColor(context, inks.accent);
        cairo_fill(context);
    }
}

void drawSample(cairo_t* context, const ThemeSwatchStyle& style, bool vitals, const Inks& inks)
{
    if (vitals)
        drawVitalsSample(context, style, inks);
    else
        drawWeatherSample(context, style, inks);
}

bool containsFolded(const std::string& folded, const char* needle)
{
    return folded.find(needle) != std::string::npos;
}

} // namespace

SwatchColor primaryColor(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? white : black;
}

SwatchColor orangeColor(ColorScheme scheme)
{
    return scheme == ColorScheme::Dark ? SwatchColor { 1.0, 0.624, 0.039 } : SwatchColor { 1.0, 0.584, 0.0 };
}

ThemeSwatchStyle themeSwatchStyle(WidgetTheme theme, ColorScheme scheme)
{
    bool dark = scheme == ColorScheme::Dark;
    ThemeSwatchStyle style;
    style.accent = orangeColor(scheme);
    style.fonts = { roundedFamily, roundedFamily };
    switch (theme) {
    case WidgetTheme::LiquidGlass:
    case WidgetTheme::Frosted:
    case WidgetTheme::Wallpaper:
        style.label = primaryColor(scheme);
        style.background = clearColor;
        break;
    case WidgetTheme::Clear:
    case WidgetTheme::Neon:
        style.label = white;
        style.background = clearColor;
        break;
    case WidgetTheme::Solid:
        style.label = dark ? white : black;
        style.background = dark ? SwatchColor { 0.11, 0.11, 0.11 } : white;
        break;
    case WidgetTheme::Midnight:
        style.label = white;
        style.background = black;
        break;
    case WidgetTheme::Paper:
        style.label = { 0.17, 0.15, 0.13 };
        style.background = { 0.97, 0.94, 0.88 };
        style.accent = { 0.76, 0.42, 0.10 };
        style.fonts.temperature = serifFamily;
        break;
    case WidgetTheme::Terminal:
        style.label = { 0.62, 0.96, 0.65 };
        style.background = { 0.04, 0.05, 0.04 };
        style.accent = { 0.62, 0.96, 0.65 };
        style.cornerRadius = 7;
        style.fonts = { monospaceFamily, monospaceFamily };
        break;
    case WidgetTheme::Pastel:
        style.label = dark ? white : black;
        style.background = dark ? SwatchColor { 0.36, 0.30, 0.20 } : SwatchColor { 1.0, 0.93, 0.82 };
        break;
    }
    style.secondary = style.label.withAlpha(0.6);
    return style;
}

bool showsVitalsSample(std::optional<std::string_view> widgetID)
{
    if (!widgetID)
        return false;
    GUniquePtr<char> folded(g_utf8_casefold(widgetID->data(), static_cast<gssize>(widgetID->size())));
    std::string text = folded ? folded.get() : "";
    return containsFolded(text, "vital") || containsFolded(text, "system-pulse");
}

void drawThemeSwatch(cairo_t* context, double width, double height, WidgetTheme theme,
    std::optional<std::string_view> widgetID, ColorScheme scheme)
{
    auto style = themeSwatchStyle(theme, scheme);
    bool vitals = showsVitalsSample(widgetID);
    Inks inks { style.label, style.secondary, style.accent, primaryColor(scheme) };

    cairo_save(context);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_clip(context);
    cairo_save(context);
    cairo_scale(context, std::max(width, 1e-6), std::max(height, 1e-6));
    cairo_rectangle(context, 0, 0, 1, 1);
    cairo_set_source(context, desktopGradient());
    cairo_fill(context);
    cairo_restore(context);

    // Whole pixels keep the card's edges and texts sharp.
    cairo_translate(
        context, std::round((width - swatchCardWidth) / 2), std::round((height - swatchCardHeight) / 2));
    double radius = style.cornerRadius;
    auto shape = [&] { roundedRectangle(context, 0, 0, swatchCardWidth, swatchCardHeight, radius); };
    auto fill = [&](const SwatchColor& color) {
        shape();
        setColor(context, color);
        cairo_fill(context);
    };

    switch (theme) {
    case WidgetTheme::LiquidGlass:
        fill(ultraThinMaterial(scheme));
        break;
    case WidgetTheme::Frosted:
        fill(regularMaterial(scheme));
        break;
    case WidgetTheme::Clear:
        // No card: the shadow falls from the content itself.
        cairo_save(context);
        cairo_translate(context, 0, 1);
        drawSample(context, style, vitals, Inks::all(black.withAlpha(0.4)));
        cairo_restore(context);
        break;
    case WidgetTheme::Wallpaper:
        fill(wallpaperTint);
        fill(ultraThinMaterial(scheme));
        break;
    case WidgetTheme::Neon:
        shapeShadow(
            context, 0, 0, swatchCardWidth, swatchCardHeight, radius, neonPink.withAlpha(0.6), 8, 0, 0);
        fill({ 0.05, 0.04, 0.09 });
        break;
    case WidgetTheme::Solid:
    case WidgetTheme::Midnight:
    case WidgetTheme::Paper:
    case WidgetTheme::Terminal:
    case WidgetTheme::Pastel:
        shapeShadow(context, 0, 0, swatchCardWidth, swatchCardHeight, radius, black.withAlpha(0.2), 4, 0, 2);
        fill(style.background);
        break;
    }

    drawSample(context, style, vitals, inks);

    if (theme == WidgetTheme::Neon) {
        roundedRectangle(context, 0.5, 0.5, swatchCardWidth - 1, swatchCardHeight - 1, radius - 0.5);
        setColor(context, neonPink);
        cairo_set_line_width(context, 1);
        cairo_stroke(context);
    }
    cairo_restore(context);
}

} // namespace zembrio
