// The backdrop's figures (orb centres, star count and places), pixel probes of the vignette drawn with cairo
// into real image surfaces, and a picture of every mood at two screen sizes for a person to look at.
#include "Moods/MoodBackdrop.h"

#include "Support/GLibPtr.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zembrio {
namespace {

// One frame drawn into a new transparent image surface of the size in pixels.
GUniquePtr<cairo_surface_t> render(const Mood& mood, int width, int height, double time)
{
    // The surface is declared before the context, so the context is destroyed first on return.
    GUniquePtr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    GUniquePtr<cairo_t> context(cairo_create(surface.get()));
    MoodBackdrop::draw(context.get(), mood, width, height, time);
    // Cairo may hold back drawing; the flush completes it before pixelAt and samePixels read the
    // memory directly.
    cairo_surface_flush(surface.get());
    return surface;
}

// Channels run from 0 to 255. Cairo stores them multiplied by alpha, so they equal the plain
// colour only where the pixel is opaque.
struct Pixel {
    int red, green, blue, alpha;
};

Pixel pixelAt(cairo_surface_t* surface, int x, int y)
{
    // Rows lie a stride apart, counted in bytes. Nothing checks the bounds, so x and y must lie
    // inside the surface.
    const unsigned char* row = cairo_image_surface_get_data(surface)
        + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    // An ARGB32 pixel is one 32-bit word in the machine's byte order with alpha on top, so
    // shifting the word works on either order. For example, 0xFF808080 gives alpha 255 and 128 for
    // each colour.
    std::uint32_t value;
    std::memcpy(&value, row + 4 * x, 4);
    return { int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), int(value >> 24) };
}

bool samePixels(cairo_surface_t* one, cairo_surface_t* other)
{
    // The height comes from the first surface alone, so both must be equally high, as pictures
    // rendered at one size are.
    int height = cairo_image_surface_get_height(one);
    return cairo_image_surface_get_stride(one) == cairo_image_surface_get_stride(other)
        && std::memcmp(cairo_image_surface_get_data(one), cairo_image_surface_get_data(other),
               static_cast<std::size_t>(cairo_image_surface_get_stride(one)) * height)
        == 0;
}

// A mood of one flat grey, without orbs or stars: only the vignette changes its pixels.
Mood flatMood(bool light)
{
    // A copy, so the changes below stay out of the catalogue and the fields not set here keep
    // valid values.
    Mood mood = Mood::catalogue().front();
    mood.base = { "#808080", "#808080", "#808080" };
    mood.orbs.clear();
    mood.stars = false;
    mood.isLight = light;
    return mood;
}

std::vector<MoodBackdrop::Star> stars(double width, double height)
{
    std::vector<MoodBackdrop::Star> result;
    // Keeps the order in which the stars are visited, which the tests rely on when they index the
    // result.
    MoodBackdrop::forEachStar(width, height, [&](const MoodBackdrop::Star& star) { result.push_back(star); });
    return result;
}

TEST(MoodBackdrop, OrbsSwingFromTheirRestingPlacesAtTheirOwnPhase)
{
    auto focus = *Mood::named("focus");
    // At time 0 the first orb has no phase: the sine leaves x at its resting 0.2 of the width,
    // while the cosine is 1 and puts y at the full swing, 0.31 of the height.
    auto first = MoodBackdrop::orbCentre(focus.orbs[0], 0, 1000, 1000, 0);
    EXPECT_NEAR(first.x, 200, 1e-9);
    EXPECT_NEAR(first.y, 310, 1e-9);
    EXPECT_NEAR(MoodBackdrop::orbRadius(focus.orbs[0], 1000, 1000), 550, 1e-9);
    // The second orb's index shifts its phase, so it is already away from its resting place at
    // time 0. The tolerance matches figures rounded to two decimals.
    auto second = MoodBackdrop::orbCentre(focus.orbs[1], 1, 1000, 1000, 0);
    EXPECT_NEAR(second.x, 901.79, 0.005);
    EXPECT_NEAR(second.y, 769.71, 0.005);
    EXPECT_NEAR(MoodBackdrop::orbRadius(focus.orbs[1], 1000, 1000), 500, 1e-9);
    // The radius follows the larger side; the swing, width and height.
    EXPECT_NEAR(MoodBackdrop::orbRadius(focus.orbs[0], 2560, 1440), 1408, 1e-9);
    auto wide = MoodBackdrop::orbCentre(focus.orbs[0], 0, 2560, 1440, 0);
    EXPECT_NEAR(wide.x, 512, 1e-9);
    EXPECT_NEAR(wide.y, 1440 * 0.31, 1e-9);

    // After a quarter turn of the horizontal swing, the vertical one has gone 0.8 of the way.
    Mood::Orb orb { "#ffffff", 0.5, 0.5, 0.2, 0.1, 1, 1 };
    // The sine is 1 here, so x is 50 + 0.1 × 100 = 60. The cosine of 0.8 × π/2 is about 0.309, so
    // y is about 53.09.
    double t = M_PI / 2;
    auto moved = MoodBackdrop::orbCentre(orb, 0, 100, 100, t);
    EXPECT_NEAR(moved.x, 60, 1e-9);
    EXPECT_NEAR(moved.y, 50 + 10 * std::cos(0.8 * t), 1e-9);
}

TEST(MoodBackdrop, StarCountFollowsTheAreaWithAtLeastForty)
{
    struct Case {
        double width, height;
        std::size_t count;
    };
    // The counts fit one star per 14,000 square points, rounded down: 1000 × 1000 gives 71.4, so
    // 71. The area of 96 × 96 gives less than one, and the minimum of 40 takes over.
    const Case cases[] = {
        { 1000, 1000, 71 },
        { 1512, 982, 106 },
        { 2560, 1440, 263 },
        { 700, 799, 40 },
        { 96, 96, 40 },
        { 3840, 2160, 592 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MoodBackdrop::starCount(c.width, c.height), c.count) << c.width << "×" << c.height;
        // The loop that visits the stars must agree with the count computed on its own.
        EXPECT_EQ(stars(c.width, c.height).size(), c.count);
    }
}

TEST(MoodBackdrop, StarsStandWhereTheSeededGeneratorPutsThem)
{
    auto field = stars(1000, 1000);
    ASSERT_EQ(field.size(), 71u);
    struct Expected {
        double x, y, diameter, rate;
    };
    // Fixed figures pin the generator's seed and the order in which it is drawn from; a change to
    // either moves every star. The tolerances are half of the last decimal given.
    const Expected expected[] = {
        { 961.906, 925.032, 1.6964, 0.5947 },
        { 353.923, 217.481, 1.1143, 0.6612 },
        { 673.059, 742.374, 2.1769, 0.8480 },
    };
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_NEAR(field[index].x, expected[index].x, 0.0005) << index;
        EXPECT_NEAR(field[index].y, expected[index].y, 0.0005) << index;
        EXPECT_NEAR(field[index].diameter, expected[index].diameter, 0.00005) << index;
        EXPECT_NEAR(field[index].rate, expected[index].rate, 0.00005) << index;
    }
    for (const auto& star : field) {
        EXPECT_GE(star.diameter, 1.0);
        EXPECT_LE(star.diameter, 2.4);
        EXPECT_GE(star.rate, 0.2);
        EXPECT_LE(star.rate, 0.9);
    }

    // Another canvas scales the places (and counts anew); only the opacity changes with the time.
    auto wide = stars(2000, 1000);
    ASSERT_EQ(wide.size(), 142u);
    // The same random sequence is used for each canvas, so the first star keeps its fractions of
    // width and height: x doubles with the width and y stays.
    EXPECT_NEAR(wide[0].x, 2 * field[0].x, 1e-9);
    EXPECT_NEAR(wide[0].y, field[0].y, 1e-9);
    // The star's own x serves as the phase of its twinkle, so neighbours do not pulse together.
    // The absolute sine keeps the opacity between 0.45 and 1.
    EXPECT_EQ(MoodBackdrop::starOpacity(field[0], 0), 0.45 + 0.55 * std::abs(std::sin(field[0].x)));
    EXPECT_NE(MoodBackdrop::starOpacity(field[0], 0), MoodBackdrop::starOpacity(field[0], 1));
    for (double time : { 0.0, 0.25, 1e6 }) {
        double opacity = MoodBackdrop::starOpacity(field[1], time);
        EXPECT_GE(opacity, 0.45);
        EXPECT_LE(opacity, 1.0);
    }
}

TEST(MoodBackdrop, TheVignetteDarkensTheEdgesAndLessSoForALightMood)
{
    for (bool light : { false, true }) {
        auto surface = render(flatMood(light), 400, 300, 0);
        // The canvas centre, from which the vignette's distances are measured: x = 340 lies 140
        // points out, and the corner √(200² + 150²) = 250.
        auto centre = pixelAt(surface.get(), 200, 150);
        auto corner = pixelAt(surface.get(), 0, 0);
        EXPECT_EQ(centre.red, 128) << "inside its start radius the vignette leaves the base alone";
        EXPECT_EQ(centre.alpha, 255);
        // No seam where the vignette starts, 140 points out.
        for (int x : { 338, 339, 340, 341 })
            EXPECT_NEAR(pixelAt(surface.get(), x, 150).red, 128, 1) << x;
        EXPECT_EQ(corner.alpha, 255);
        // The corner lies 250 points out: (250 − 140) / (320 − 140) of the way to the full black.
        double darkening = (250.0 - 140) / (320 - 140) * MoodBackdrop::vignetteOpacity(flatMood(light));
        // The corner gets 110/180, about 0.61, of the vignette's opacity. With an opacity of 0.5,
        // for example, red would fall from 128 to about 89.
        EXPECT_NEAR(corner.red, 128 * (1 - darkening), 2) << (light ? "light" : "dark");
        EXPECT_LT(corner.red, centre.red);
    }
    auto dark = render(flatMood(false), 400, 300, 0);
    auto light = render(flatMood(true), 400, 300, 0);
    // The margin of 10 levels makes sure the two moods differ by more than rounding.
    EXPECT_GT(pixelAt(light.get(), 0, 0).red, pixelAt(dark.get(), 0, 0).red + 10);
}

TEST(MoodBackdrop, OrbsAndStarsLightTheirPlaces)
{
    Mood mood = flatMood(false);
    // The vignette's black cannot change a black base, so any light in the picture comes from the
    // stars.
    mood.base = { "#000000", "#000000", "#000000" };
    mood.stars = true;
    auto starry = render(mood, 1000, 1000, 0);
    auto first = stars(1000, 1000)[0];
    // A star's x and y are its top left corner; half the diameter leads to its middle, here pixel
    // 962, 925.
    auto star = pixelAt(starry.get(), int(first.x + first.diameter / 2), int(first.y + first.diameter / 2));
    EXPECT_GT(star.red, 60);
    EXPECT_EQ(star.red, star.blue) << "stars are white";
    EXPECT_EQ(pixelAt(starry.get(), 500, 500).red, 0);

    mood.stars = false;
    // A radius of 0.1 makes 100 pixels on this canvas, and a swing of 0 holds the orb at the
    // centre.
    mood.orbs = { Mood::Orb { "#ff0000", 0.5, 0.5, 0.1, 0, 0.07, 1 } };
    auto orb = render(mood, 1000, 1000, 0);
    auto centre = pixelAt(orb.get(), 500, 500);
    EXPECT_GE(centre.red, 250);
    EXPECT_EQ(centre.green, 0);
    // Halfway out the orb is at 0.35 of its opacity; beyond its radius, gone.
    EXPECT_NEAR(pixelAt(orb.get(), 550, 500).red, 0.35 * 255, 3);
    // This pixel is 101 out, just past the edge.
    EXPECT_EQ(pixelAt(orb.get(), 601, 500).red, 0);
}

TEST(MoodBackdrop, TheSameMoodSizeAndTimeGiveTheSamePicture)
{
    auto owl = *Mood::named("night-owl");
    auto one = render(owl, 640, 360, 12.5);
    auto again = render(owl, 640, 360, 12.5);
    auto later = render(owl, 640, 360, 40);
    EXPECT_TRUE(samePixels(one.get(), again.get()));
    EXPECT_FALSE(samePixels(one.get(), later.get()));
    // Nothing is drawn on a canvas without area, and a context keeps its state.
    GUniquePtr<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4));
    GUniquePtr<cairo_t> context(cairo_create(surface.get()));
    // Not cairo's default operator, so a draw that set its own and failed to restore it would show
    // at the end.
    cairo_set_operator(context.get(), CAIRO_OPERATOR_SOURCE);
    MoodBackdrop::draw(context.get(), owl, 0, 4, 0);
    // NaN compares false with everything, so a plain check for width <= 0 would let it through.
    MoodBackdrop::draw(context.get(), owl, NAN, 4, 0);
    cairo_surface_flush(surface.get());
    EXPECT_EQ(pixelAt(surface.get(), 2, 2).alpha, 0);
    MoodBackdrop::draw(context.get(), owl, 4, 4, 0);
    EXPECT_EQ(cairo_get_operator(context.get()), CAIRO_OPERATOR_SOURCE);
}

TEST(MoodBackdrop, AStillPictureNeverAsksThePausedFlagOrTheMotionSetting)
{
    using Animated = MoodBackdrop::Animated;
    struct Case {
        Animated animated;
        bool paused, reduced;
        bool still;
        std::string asked;
    };
    // The last column records which questions were asked, in order. A picture that is not animated
    // asks none, and a paused one is settled before the motion setting is looked up.
    const Case cases[] = {
        { Animated::No, false, false, true, "" },
        { Animated::No, true, true, true, "" },
        { Animated::Yes, true, false, true, "paused " },
        { Animated::Yes, false, true, true, "paused reduced " },
        { Animated::Yes, false, false, false, "paused reduced " },
    };
    for (const auto& c : cases) {
        std::string asked;
        bool still = MoodBackdrop::standsStill(
            c.animated,
            [&] {
                asked += "paused ";
                return c.paused;
            },
            [&] {
                asked += "reduced ";
                return c.reduced;
            });
        EXPECT_EQ(still, c.still) << c.asked;
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(MoodBackdrop, EveryMoodIsPicturedAtTwoScreenSizes)
{
    std::filesystem::path folder = std::filesystem::path(ZEMBRIO_SHOTS_FOLDER) / "moods";
    std::filesystem::create_directories(folder);
    struct Size {
        int width, height;
    };
    for (const auto& mood : Mood::catalogue()) {
        for (Size size : { Size { 1000, 1000 }, Size { 2560, 1440 } }) {
            auto surface = render(mood, size.width, size.height, 0);
            auto file = folder
                / (mood.id + "-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png");
            // Removes the picture of an earlier run, so the size check below can only pass on a
            // file written now. A missing file is no error here.
            std::filesystem::remove(file);
            // Ends the test on a failed write, because file_size would throw for a file that is
            // not there.
            ASSERT_EQ(cairo_surface_write_to_png(surface.get(), file.c_str()), CAIRO_STATUS_SUCCESS) << file;
            EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
            // The picture is opaque from corner to corner.
            EXPECT_EQ(pixelAt(surface.get(), 0, 0).alpha, 255);
            EXPECT_EQ(pixelAt(surface.get(), size.width - 1, size.height - 1).alpha, 255);
        }
    }
}

} // namespace
} // namespace zembrio
