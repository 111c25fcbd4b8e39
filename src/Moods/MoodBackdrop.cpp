// The four layers of a mood's backdrop, drawn with cairo.
#include "Moods/MoodBackdrop.h"

#include "Support/GLibPtr.h"

#include <numbers>

namespace zembrio {

namespace {

void addStop(cairo_pattern_t* pattern, double offset, const RGBColor& color, double opacity)
{
    cairo_pattern_add_color_stop_rgba(pattern, offset, color.red, color.green, color.blue, opacity);
}

// Fills the rectangle with the pattern, which keeps its first and last colours beyond its ends.
void fillWith(cairo_t* context, cairo_pattern_t* pattern, double x, double y, double width, double height)
{
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(context, pattern);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
}

void drawBase(cairo_t* context, const Mood& mood, double width, double height)
{
    if (mood.base.empty())
        return;
    GUniquePtr<cairo_pattern_t> gradient(cairo_pattern_create_linear(0, 0, width, height));
    double last = static_cast<double>(mood.base.size() - 1);
    for (std::size_t index = 0; index < mood.base.size(); ++index)
        addStop(gradient.get(), last > 0 ? static_cast<double>(index) / last : 0,
            Mood::color(mood.base[index]), 1);
    fillWith(context, gradient.get(), 0, 0, width, height);
}

void drawOrbs(cairo_t* context, const Mood& mood, double width, double height, double time)
{
    for (std::size_t index = 0; index < mood.orbs.size(); ++index) {
        const auto& orb = mood.orbs[index];
        auto centre = MoodBackdrop::orbCentre(orb, index, width, height, time);
        double radius = MoodBackdrop::orbRadius(orb, width, height);
        if (!(radius > 0) || !std::isfinite(radius) || !std::isfinite(centre.x) || !std::isfinite(centre.y))
            continue;
        auto color = Mood::color(orb.color);
        GUniquePtr<cairo_pattern_t> gradient(
            cairo_pattern_create_radial(centre.x, centre.y, 0, centre.x, centre.y, radius));
        addStop(gradient.get(), 0, color, orb.opacity);
        addStop(gradient.get(), 0.5, color, orb.opacity * 0.35);
        addStop(gradient.get(), 1, color, 0);
        // Beyond its end radius the orb is fully transparent and changes nothing, so only the part of the
        // canvas under its disc's square is filled.
        double left = std::max(0.0, centre.x - radius);
        double top = std::max(0.0, centre.y - radius);
        double right = std::min(width, centre.x + radius);
        double bottom = std::min(height, centre.y + radius);
        if (right > left && bottom > top)
            fillWith(context, gradient.get(), left, top, right - left, bottom - top);
    }
}

void drawStars(cairo_t* context, double width, double height, double time)
{
    MoodBackdrop::forEachStar(width, height, [&](const MoodBackdrop::Star& star) {
        double radius = star.diameter / 2;
        cairo_new_path(context);
        cairo_arc(context, star.x + radius, star.y + radius, radius, 0, 2 * std::numbers::pi);
        cairo_set_source_rgba(context, 1, 1, 1, MoodBackdrop::starOpacity(star, time));
        cairo_fill(context);
    });
}

void drawVignette(cairo_t* context, const Mood& mood, double width, double height)
{
    double larger = std::max(width, height);
    double inner = 0.35 * larger;
    GUniquePtr<cairo_pattern_t> gradient(
        cairo_pattern_create_radial(width / 2, height / 2, inner, width / 2, height / 2, 0.8 * larger));
    cairo_pattern_add_color_stop_rgba(gradient.get(), 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(gradient.get(), 1, 0, 0, 0, MoodBackdrop::vignetteOpacity(mood));
    cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(context, gradient.get());
    // Inside its start radius the vignette is fully transparent and changes nothing, so that disc is left
    // out of the fill: it winds the other way round.
    cairo_rectangle(context, 0, 0, width, height);
    cairo_new_sub_path(context);
    cairo_arc_negative(context, width / 2, height / 2, inner, 0, -2 * std::numbers::pi);
    cairo_close_path(context);
    cairo_fill(context);
}

} // namespace

MoodBackdrop::Point MoodBackdrop::orbCentre(
    const Mood::Orb& orb, std::size_t index, double width, double height, double time)
{
    double phase = 2.1 * static_cast<double>(index);
    double swing = time * orb.speed;
    return { width * (orb.x + orb.drift * std::sin(phase + swing)),
        height * (orb.y + orb.drift * std::cos(phase + 0.8 * swing)) };
}

double MoodBackdrop::orbRadius(const Mood::Orb& orb, double width, double height)
{
    return std::max(width, height) * orb.radius;
}

std::size_t MoodBackdrop::starCount(double width, double height)
{
    double count = std::max(width * height / 14000, 40.0);
    // A canvas too large to count (or not a number) gets the fewest: the count bounds a frame's work.
    if (!(count < 1e6))
        return 40;
    return static_cast<std::size_t>(count);
}

void MoodBackdrop::draw(cairo_t* context, const Mood& mood, double width, double height, double time)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return;
    cairo_save(context);
    cairo_set_operator(context, CAIRO_OPERATOR_OVER);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(context, CAIRO_ANTIALIAS_DEFAULT);
    // Nothing is drawn outside the canvas, where the orbs' and the vignette's fills would reach.
    cairo_new_path(context);
    cairo_rectangle(context, 0, 0, width, height);
    cairo_clip(context);
    drawBase(context, mood, width, height);
    drawOrbs(context, mood, width, height, time);
    if (mood.stars)
        drawStars(context, width, height, time);
    drawVignette(context, mood, width, height);
    cairo_restore(context);
}

} // namespace zembrio
