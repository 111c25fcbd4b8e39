// The framed pictures' decoding within bounds and their fitting at a screen's scale factor.
#include "UI/FramedPicture.h"

#include <gtest/gtest.h>

using namespace zembrio;

namespace {

// GdkPixbuf allocates the encoded bytes, so they are copied into the string by their length, as
// PNG data holds zero bytes, and then freed with g_free.
std::string png(int width, int height)
{
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    // gdk_pixbuf_new leaves the pixels unset, so the fill gives them defined values.
    gdk_pixbuf_fill(pixbuf.get(), 0x336699ff);
    gchar* data = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf.get(), &data, &size, "png", nullptr, nullptr);
    std::string bytes(data, size);
    g_free(data);
    return bytes;
}

// Works as png() does, through the JPEG writer. Its loss in the pixels doesn't matter, as the
// cases compare sizes alone.
std::string jpeg(int width, int height)
{
    auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    gdk_pixbuf_fill(pixbuf.get(), 0x336699ff);
    gchar* data = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf.get(), &data, &size, "jpeg", nullptr, nullptr);
    std::string bytes(data, size);
    g_free(data);
    return bytes;
}

} // namespace

TEST(FramedPicture, DecodesWithinTheLimitsAndTheFormat)
{
    struct Case {
        const char* name;
        std::string bytes;
        PictureFormat format;
        std::optional<std::pair<int, int>> size;
    };
    // The first number bounds a side of the source, the second a side of the result: 800 × 400 is
    // scaled by 200 / 800 to 200 × 100.
    const PictureLimits limits { 1000, 200 };
    // The cut at 40 bytes falls after the PNG signature (8 bytes) and the header chunk (25 bytes),
    // so the size can still be read and the refusal has to come from the missing pixel data.
    const Case cases[] {
        { "small enough", png(120, 80), PictureFormat::PNG, std::pair { 120, 80 } },
        { "scaled to the largest side", png(800, 400), PictureFormat::PNG, std::pair { 200, 100 } },
        { "a side beyond the source limit", png(1001, 10), PictureFormat::PNG, std::nullopt },
        { "another format where only PNG is read", jpeg(40, 20), PictureFormat::PNG, std::nullopt },
        { "another format where any is read", jpeg(40, 20), PictureFormat::Any, std::pair { 40, 20 } },
        { "cut short", png(120, 80).substr(0, 40), PictureFormat::PNG, std::nullopt },
        { "nothing", "", PictureFormat::Any, std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto pixbuf = decodedPicture(test.bytes, limits, test.format);
        // A mismatch ends the test here, so a picture that gets past this line has a size to
        // compare with.
        ASSERT_EQ(bool(pixbuf), test.size.has_value());
        if (pixbuf) {
            EXPECT_EQ(std::pair(gdk_pixbuf_get_width(pixbuf.get()), gdk_pixbuf_get_height(pixbuf.get())),
                *test.size);
        }
    }
}

TEST(FramedPicture, FitsThePicturesPointsIntoTheRoomInsideTheMargin)
{
    struct Case {
        int pixelWidth, pixelHeight, scale;
        PictureFrame::Enlarges enlarges;
        double width, height;
        std::pair<double, double> shown;
    };
    using Enlarges = PictureFrame::Enlarges;
    // The margin of 10 comes off both sides: 460 × 400 leaves 440 × 380, so 560 × 320 at scale 1
    // shrinks by 440 / 560. With enlarging, 100 × 50 at scale 2 is 50 × 25 points and grows
    // fourfold to fill the width of 200. A width of 10 leaves no room, and a picture without width
    // has no ratio; both give zero.
    const Case cases[] {
        // Two pixels a point: a picture rendered for a high-density screen is drawn at half its pixels.
        { 560, 320, 2, Enlarges::No, 460, 400, { 280, 160 } },
        { 560, 320, 1, Enlarges::No, 460, 400, { 440, 440.0 * 320 / 560 } },
        { 100, 50, 1, Enlarges::No, 460, 400, { 100, 50 } },
        { 100, 50, 2, Enlarges::Yes, 220, 400, { 200, 100 } },
        { 100, 50, 1, Enlarges::Yes, 10, 400, { 0, 0 } },
        { 0, 50, 1, Enlarges::Yes, 460, 400, { 0, 0 } },
    };
    for (const auto& test : cases) {
        PictureFrame frame;
        frame.margin = 10;
        frame.enlarges = test.enlarges;
        auto shown = framedPictureSize(
            test.pixelWidth, test.pixelHeight, test.scale, test.width, test.height, frame);
        EXPECT_DOUBLE_EQ(shown.first, test.shown.first) << test.pixelWidth << " at " << test.scale;
        EXPECT_DOUBLE_EQ(shown.second, test.shown.second) << test.pixelWidth << " at " << test.scale;
    }
}
