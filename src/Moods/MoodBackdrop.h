// The picture behind the desktop widgets while a mood is on: a diagonal gradient of the mood's base colours,
// its soft coloured orbs drifting slowly, for some moods a field of twinkling stars, and a darkening towards
// the edges. Every frame is a pure function of the mood, the canvas size and the time, drawn with cairo into
// any context, on screen or not.
#pragma once

#include "Moods/Mood.h"
#include "Moods/SeededGenerator.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace zembrio {

class MoodBackdrop {
public:
    struct Point {
        double x { 0 };
        double y { 0 };
    };
    // A star's square: its top-left corner and side in points, and the rate of its twinkle.
    struct Star {
        double x { 0 };
        double y { 0 };
        double diameter { 0 };
        double rate { 0 };
    };

    // The animated picture's most frames a second.
    static constexpr double maximumFramesPerSecond = 12;
    // The state of the star generator when the first star is drawn.
    static constexpr std::uint64_t starSeed = 0x538454127B096493;
    // A frame's time is the wall clock in seconds since 1 January 2001 00:00:00 UTC (referenceDateSeconds).

    enum class Animated { No, Yes };
    // Whether the picture stands still at its last frame: a still picture always, else while the mood
    // controller is paused, else while the desktop asks for reduced motion. The readers are asked in that
    // order and only as far as needed, so a still picture never asks the controller.
    static bool standsStill(Animated animated, const std::function<bool()>& controllerPaused,
        const std::function<bool()>& reducedMotion)
    {
        return animated == Animated::No || controllerPaused() || reducedMotion();
    }

    // Draws one frame into the context, over the rectangle (0, 0, width, height) in its user space (points,
    // y down), at the time in seconds. The context's state is left as it was found.
    static void draw(cairo_t*, const Mood&, double width, double height, double time);

    // Where the orb of the index is centred at the time: it swings about its resting place, each orb at its
    // own phase and vertically at 0.8 times its horizontal rate.
    static Point orbCentre(const Mood::Orb&, std::size_t index, double width, double height, double time);
    // The orb's outer radius: its fraction of the canvas's larger side.
    static double orbRadius(const Mood::Orb&, double width, double height);

    // W × H / 14000 whole stars, never fewer than 40.
    static std::size_t starCount(double width, double height);
    // Calls the visitor with each star of the canvas in drawing order. The stars are made afresh from the
    // fixed state each time, never stored, so they keep their places for one canvas size.
    template <typename Visitor> static void forEachStar(double width, double height, Visitor&& visit)
    {
        SeededGenerator generator(starSeed);
        std::size_t count = starCount(width, height);
        for (std::size_t index = 0; index < count; ++index) {
            double u1 = generator.closed(0, 1);
            double u2 = generator.closed(0, 1);
            double diameter = generator.closed(1.0, 2.4);
            double rate = generator.closed(0.2, 0.9);
            visit(Star { width * u1, height * u2, diameter, rate });
        }
    }
    // A star's opacity at the time: it twinkles at its rate, its corner's x in points as the phase.
    static double starOpacity(const Star& star, double time)
    {
        return 0.45 + 0.55 * std::abs(std::sin(star.x + star.rate * time));
    }

    // The black of the vignette at the edges: weaker for a light mood.
    static double vignetteOpacity(const Mood& mood) { return mood.isLight ? 0.06 : 0.28; }
};

} // namespace zembrio
