// Measures one frame of a mood backdrop at 2560 × 1440 (every catalogue mood, drawn into one image surface
// as the backdrop window would) against cairo filling the same surface with one linear gradient in the same
// run, and the CPU share that the frame costs at the backdrop's 12 frames a second. Target: a frame costs at
// most 8 times the one-gradient fill. Times are the drawing thread's CPU time, so other work on the machine
// slows the figures less. Pass a number of rounds to change the 41 measured per figure.
#include "Moods/MoodBackdrop.h"
#include "Support/GLibPtr.h"

#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace zembrio;

namespace {

// Milliseconds of CPU time this thread has used.
double threadMilliseconds()
{
    timespec time {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

constexpr int width = 2560;
constexpr int height = 1440;

template <typename Work> double medianMilliseconds(int rounds, cairo_surface_t* surface, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        double start = threadMilliseconds();
        work(i);
        cairo_surface_flush(surface);
        times.push_back(threadMilliseconds() - start);
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

void fillOneGradient(cairo_t* context)
{
    GUniquePtr<cairo_pattern_t> gradient(cairo_pattern_create_linear(0, 0, width, height));
    cairo_pattern_add_color_stop_rgb(gradient.get(), 0, 0.04, 0.06, 0.12);
    cairo_pattern_add_color_stop_rgb(gradient.get(), 1, 0.04, 0.10, 0.16);
    cairo_set_source(context, gradient.get());
    cairo_rectangle(context, 0, 0, width, height);
    cairo_fill(context);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 41;
    GUniquePtr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    GUniquePtr<cairo_t> context(cairo_create(surface.get()));

    // A warm-up of each, so that neither pays for first use.
    fillOneGradient(context.get());
    MoodBackdrop::draw(context.get(), Mood::catalogue().front(), width, height, 0);

    double reference
        = medianMilliseconds(rounds, surface.get(), [&](int) { fillOneGradient(context.get()); });
    std::printf("One-gradient fill of %d x %d: %.2f ms (reference)\n", width, height, reference);
    double worst = 0;
    for (const auto& mood : Mood::catalogue()) {
        // Each round a later time, as the animation draws it: the orbs move and the stars twinkle.
        double frame = medianMilliseconds(rounds, surface.get(), [&](int round) {
            MoodBackdrop::draw(
                context.get(), mood, width, height, 1e8 + round / MoodBackdrop::maximumFramesPerSecond);
        });
        worst = std::max(worst, frame);
        std::printf("%-12s frame %.2f ms, %.2f x the fill, %.1f %% of one core at %.0f frames a second\n",
            mood.id.c_str(), frame, frame / reference, frame * MoodBackdrop::maximumFramesPerSecond / 10,
            MoodBackdrop::maximumFramesPerSecond);
    }
    std::printf("Slowest frame: %.2f ms = %.2f x the one-gradient fill (target at most 8 x): %s\n", worst,
        worst / reference, worst / reference <= 8 ? "met" : "missed");
    return 0;
}
