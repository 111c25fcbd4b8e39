// The wallpaper tint: averages of real picture files, its cache, and where the desktop picture comes from.
#include "Widgets/WallpaperColor.h"

#include "Platform/Linux/GnomeDesktopPicture.h"
#include "Platform/Linux/PixbufPictureReader.h"
#include "Support/GLibPtr.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include "SettingsSchemas.h"
#include "TestSupport.h"
#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace zembrio;
namespace fs = std::filesystem;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

namespace {

using Rgba = std::array<guint8, 4>;
using Fill = std::function<Rgba(int x, int y)>;

// The colour is captured by value because the returned function outlives the parameter.
Fill uniform(Rgba color)
{
    return [color](int, int) { return color; };
}

// Writes a PNG of the given size; without alpha the file has three channels.
void writePicture(const fs::path& path, int width, int height, const Fill& fill, bool hasAlpha = true)
{
    // gdk_pixbuf_new() returns a reference owned by the caller, which adopt() takes over without
    // adding another.
    auto pixbuf
        = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, hasAlpha, 8, width, height));
    // A failed ASSERT leaves just this helper. The calling test is marked as failed but carries
    // on.
    ASSERT_TRUE(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    // Rows may be padded, so the stride has to be asked for and not computed as width times
    // channels.
    int rowstride = gdk_pixbuf_get_rowstride(pixbuf.get());
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Rgba color = fill(x, y);
            // Copies as many bytes as the pixbuf has channels: with three, the alpha of the fill
            // colour is dropped. Pixel (2, 1) of such a picture starts at rowstride + 6.
            std::copy(color.begin(), color.begin() + channels, pixels + y * rowstride + x * channels);
        }
    }
    GError* error = nullptr;
    // The closing nullptr ends the variable list of save options; here there are none.
    ASSERT_TRUE(gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr))
        << (error ? error->message : "");
}

// The real reader, counting what it is asked.
class CountingReader final : public PictureReader {
public:
    std::optional<Bitmap> thumbnail(const fs::path& path, int maxPixelSize) override
    {
        // Counted before the real reader runs, so failed reads count too. The cache tests rely on
        // this to tell a repeated failure from a remembered one.
        ++calls;
        lastMaxPixelSize = maxPixelSize;
        return m_reader.thumbnail(path, maxPixelSize);
    }
    int calls { 0 };
    int lastMaxPixelSize { 0 };

private:
    PixbufPictureReader m_reader;
};

class FakeDesktopPicture final : public DesktopPicture {
public:
    // Gives the same path for every display and records the keys in the order they are asked.
    // Until a test sets the path, there is no desktop picture.
    std::optional<fs::path> picturePath(std::string_view displayKey) override
    {
        askedKeys.emplace_back(displayKey);
        return path;
    }
    std::optional<fs::path> path;
    std::vector<std::string> askedKeys;
};

// GoogleTest builds a new fixture for each test, so the call counter and the asked keys start out
// empty and the folder is not shared.
class WallpaperColorTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    CountingReader reader;
    FakeDesktopPicture desktop;
    // Declared last because it is built from the reader and the desktop picture: members are
    // constructed in declaration order and destroyed in reverse.
    WallpaperColor wallpaperColor { reader, desktop };
};

} // namespace

TEST(PixbufPictureReader, ThumbnailsFitTheSizeWithoutGrowing)
{
    TemporaryFolder folder;
    struct Case {
        int width, height, maxPixelSize;
        int expectedWidth, expectedHeight;
    };
    // The longer side is brought down to the limit and the other follows in proportion: 100x50 at
    // 24 gives 24 and 50 * 24 / 100 = 12. The last two already fit and keep their size.
    const Case cases[] {
        { 100, 50, 24, 24, 12 },
        { 50, 100, 24, 12, 24 },
        { 480, 480, 24, 24, 24 },
        { 24, 10, 24, 24, 10 },
        { 10, 5, 24, 10, 5 },
    };
    for (const auto& c : cases) {
        fs::path path = folder.path() / "picture.png";
        writePicture(path, c.width, c.height, uniform({ 10, 200, 30, 255 }));
        auto bitmap = PixbufPictureReader().thumbnail(path, c.maxPixelSize);
        ASSERT_TRUE(bitmap) << c.width << "x" << c.height;
        EXPECT_EQ(bitmap->width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(bitmap->height, c.expectedHeight) << c.width << "x" << c.height;
        // The bitmap is tightly packed with four bytes a pixel: 24x12 gives 1152. This must be an
        // ASSERT, as the next check indexes into the pixels.
        ASSERT_EQ(bitmap->pixels.size(), static_cast<std::size_t>(c.expectedWidth * c.expectedHeight * 4));
        // One pixel is enough, since scaling a single-coloured picture leaves its colour
        // unchanged.
        EXPECT_EQ(Rgba({ bitmap->pixels[0], bitmap->pixels[1], bitmap->pixels[2], bitmap->pixels[3] }),
            Rgba({ 10, 200, 30, 255 }));
    }
}

TEST(PixbufPictureReader, PixelsAreStraightRgbaAlsoWithoutAnAlphaChannel)
{
    TemporaryFolder folder;
    // Pixel (0, 0) is opaque blue and (1, 0) is translucent red. With a width of three, the second
    // row begins with red, so swapped or shifted rows would show up.
    auto checkerboard = [](int x, int y) {
        return (x + y) % 2 ? Rgba { 255, 0, 0, 64 } : Rgba { 0, 0, 255, 255 };
    };
    // At 3x2 the picture is well under the limit of 24, so no scaling blends the neighbouring
    // colours.
    writePicture(folder.path() / "alpha.png", 3, 2, checkerboard);
    writePicture(folder.path() / "opaque.png", 3, 2, checkerboard, false);

    auto alpha = PixbufPictureReader().thumbnail(folder.path() / "alpha.png", 24);
    ASSERT_TRUE(alpha);
    // Straight means that colours are not multiplied by alpha: red stays 255 at alpha 64, where
    // premultiplied data would hold 64.
    EXPECT_EQ(alpha->pixels,
        (std::vector<std::uint8_t> {
            0, 0, 255, 255, 255, 0, 0, 64, 0, 0, 255, 255, 255, 0, 0, 64, 0, 0, 255, 255, 255, 0, 0, 64 }));
    auto opaque = PixbufPictureReader().thumbnail(folder.path() / "opaque.png", 24);
    ASSERT_TRUE(opaque);
    // Without an alpha channel each pixel gets alpha 255. Three pixels of three bytes make nine
    // bytes a row, which the pixbuf may pad, and such padding must not reach the result.
    EXPECT_EQ(opaque->pixels,
        (std::vector<std::uint8_t> { 0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255, 0, 0,
            255, 255, 255, 0, 0, 255 }));
}

TEST(PixbufPictureReader, NothingForFilesThatAreNoPicture)
{
    TemporaryFolder folder;
    writeText(folder.path() / "text.png", "not a picture");
    writeText(folder.path() / "empty.png", "");
    writePicture(folder.path() / "good.png", 4, 4, uniform({ 1, 2, 3, 255 }));
    PixbufPictureReader reader;
    // The name ends in .png in each of the first three cases, so the content, or the lack of a
    // file, must decide.
    EXPECT_FALSE(reader.thumbnail(folder.path() / "text.png", 24));
    EXPECT_FALSE(reader.thumbnail(folder.path() / "empty.png", 24));
    EXPECT_FALSE(reader.thumbnail(folder.path() / "missing.png", 24));
    // The path is the folder itself, which exists but is no picture.
    EXPECT_FALSE(reader.thumbnail(folder.path(), 24));
    // This file is readable; the size of 0 alone makes the result empty.
    EXPECT_FALSE(reader.thumbnail(folder.path() / "good.png", 0));
}

TEST_F(WallpaperColorTest, AverageRaisesSaturationAndKeepsHueAndBrightness)
{
    struct Case {
        const char* name;
        int width, height;
        Fill fill;
        const char* expected;
    };
    // Saturation is multiplied by 1.3 with hue and brightness held, so the highest channel stays
    // put. For muted orange the lowest falls from 100 to 70. The middle one lay halfway between
    // lowest and highest and remains there: 70 + 130 / 2 = 135, or 0x87.
    const Case cases[] {
        // Grey has no saturation to raise.
        { "grey", 40, 30, uniform({ 128, 128, 128, 255 }), "#808080" },
        { "black", 8, 8, uniform({ 0, 0, 0, 255 }), "#000000" },
        { "white", 8, 8, uniform({ 255, 255, 255, 255 }), "#ffffff" },
        // Saturation 0.5 becomes 0.65 at hue 0 and brightness 200/255: the lowest channel falls from 100
        // to 70.
        { "muted red", 30, 40, uniform({ 200, 100, 100, 255 }), "#c84646" },
        // The same at hue 30°: the middle channel moves to keep the hue.
        { "muted orange", 64, 64, uniform({ 200, 150, 100, 255 }), "#c88746" },
        // Saturation 0.9 would become 1.17 and stops at 1.
        { "strong red", 50, 50, uniform({ 200, 20, 20, 255 }), "#c80000" },
        // Half (200, 0, 0) and half (0, 0, 100): the mean (100, 0, 50) is already fully saturated.
        { "two halves", 48, 24,
            [](int x, int) {
                // The colours meet at column 24 of 48, so scaling to 24x12 leaves twelve columns
                // of each and the mean stays exact.
                return x < 24 ? Rgba { 200, 0, 0, 255 } : Rgba { 0, 0, 100, 255 };
            },
            "#640032" },
        // Drawn over a zeroed pixel, half-transparent red leaves half the red.
        { "translucent", 16, 16, uniform({ 255, 0, 0, 128 }), "#800000" },
        { "transparent", 16, 16, uniform({ 255, 255, 255, 0 }), "#000000" },
    };
    for (const auto& c : cases) {
        fs::path path = folder.path() / (std::string(c.name) + ".png");
        writePicture(path, c.width, c.height, c.fill);
        EXPECT_EQ(wallpaperColor.average(path), c.expected) << c.name;
        // The picture is reduced to at most 24 pixels a side before averaging, whatever its own
        // size.
        EXPECT_EQ(reader.lastMaxPixelSize, 24);
    }
}

TEST_F(WallpaperColorTest, AverageOfSomethingThatIsNoPictureIsNothing)
{
    writeText(folder.path() / "notes.jpg", "plain text");
    // The reader's failure is passed on as nullopt, so callers can tell "no colour" from black.
    EXPECT_EQ(wallpaperColor.average(folder.path() / "notes.jpg"), std::nullopt);
    EXPECT_EQ(wallpaperColor.average(folder.path() / "missing.png"), std::nullopt);
}

TEST_F(WallpaperColorTest, APictureIsDecodedOncePerModificationTime)
{
    fs::path path = folder.path() / "desktop.png";
    writePicture(path, 64, 48, uniform({ 128, 128, 128, 255 }));
    // Kept so that the time can be set by hand below. The test then does not depend on how finely
    // the file system records times.
    auto firstTime = fs::last_write_time(path);
    desktop.path = path;

    // The two displays are asked about separately but share one picture, so a single read serves
    // both: the cache goes by file, not by display.
    EXPECT_EQ(wallpaperColor.hex("display-1"), "#808080");
    EXPECT_EQ(wallpaperColor.hex("display-2"), "#808080");
    EXPECT_EQ(reader.calls, 1);
    EXPECT_EQ(desktop.askedKeys, (std::vector<std::string> { "display-1", "display-2" }));

    // New content under the old modification time is not looked at: only the time is read.
    writePicture(path, 64, 48, uniform({ 200, 20, 20, 255 }));
    // Writing the file changed its modification time, so the old time has to be put back before
    // asking.
    fs::last_write_time(path, firstTime);
    EXPECT_EQ(wallpaperColor.hex("display-1"), "#808080");
    EXPECT_EQ(reader.calls, 1);

    // A new modification time decodes the picture again, once.
    fs::last_write_time(path, firstTime + std::chrono::seconds(10));
    EXPECT_EQ(wallpaperColor.hex("display-1"), "#c80000");
    EXPECT_EQ(wallpaperColor.hex("display-1"), "#c80000");
    // Two requests at the new time add one read, bringing the total from 1 to 2.
    EXPECT_EQ(reader.calls, 2);

    // Going back to the first time finds the colour still cached.
    fs::last_write_time(path, firstTime);
    // The file now holds strong red, yet grey is returned. Entries for both times are kept side by
    // side, so the new one has not replaced the old.
    EXPECT_EQ(wallpaperColor.hex("display-1"), "#808080");
    EXPECT_EQ(reader.calls, 2);
}

TEST_F(WallpaperColorTest, EachPicturePathHasItsOwnColour)
{
    writePicture(folder.path() / "a.png", 8, 8, uniform({ 0, 0, 0, 255 }));
    writePicture(folder.path() / "b.png", 8, 8, uniform({ 255, 255, 255, 255 }));
    // With equal modification times, the path alone can tell the two entries apart. A cache keyed
    // by time would give black for both.
    fs::last_write_time(folder.path() / "b.png", fs::last_write_time(folder.path() / "a.png"));
    desktop.path = folder.path() / "a.png";
    EXPECT_EQ(wallpaperColor.hex("screen"), "#000000");
    desktop.path = folder.path() / "b.png";
    EXPECT_EQ(wallpaperColor.hex("screen"), "#ffffff");
    EXPECT_EQ(reader.calls, 2);
}

TEST_F(WallpaperColorTest, NoPictureOrAnUndecodableOneIsNothingAndTriedAgain)
{
    EXPECT_EQ(wallpaperColor.hex("screen"), std::nullopt);
    // Without a path there is nothing to decode, so the reader is not asked at all.
    EXPECT_EQ(reader.calls, 0);

    fs::path path = folder.path() / "desktop.png";
    writeText(path, "half a download");
    desktop.path = path;
    EXPECT_EQ(wallpaperColor.hex("screen"), std::nullopt);
    EXPECT_EQ(wallpaperColor.hex("screen"), std::nullopt);
    // Two requests cause two reads: a failure is not cached.
    EXPECT_EQ(reader.calls, 2);

    // Even under the same modification time, the now readable picture is read.
    auto time = fs::last_write_time(path);
    writePicture(path, 8, 8, uniform({ 255, 255, 255, 255 }));
    // Had the earlier failure been remembered under this path and time, the next request would
    // still give nothing.
    fs::last_write_time(path, time);
    EXPECT_EQ(wallpaperColor.hex("screen"), "#ffffff");
    EXPECT_EQ(reader.calls, 3);

    // A picture file that has gone is nothing too.
    desktop.path = folder.path() / "gone.png";
    EXPECT_EQ(wallpaperColor.hex("screen"), std::nullopt);
    // The reader is asked even about a missing file, and that counts as the fourth read.
    EXPECT_EQ(reader.calls, 4);
}

namespace {

// A private schema folder with the two GNOME schemas the desktop picture is read from.
const char* const interfaceSchema = R"(
  <enum id="test.ColorScheme">
    <value nick="default" value="0"/>
    <value nick="prefer-dark" value="1"/>
    <value nick="prefer-light" value="2"/>
  </enum>
  <schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
    <key name="color-scheme" enum="test.ColorScheme"><default>'default'</default></key>
  </schema>)";

// The dark key is optional so that desktops whose schema lacks it can be tested. GSettings aborts
// the process when a key missing from the schema is used, so a reader has to look for the key
// first.
std::string backgroundSchema(bool withDarkKey)
{
    std::string keys = R"(<key name="picture-uri" type="s"><default>''</default></key>)";
    if (withDarkKey)
        keys += R"(<key name="picture-uri-dark" type="s"><default>''</default></key>)";
    return R"(<schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">)" + keys
        + "</schema>";
}

using zembrio::testing::compileSchemas;
using SourcePtr = zembrio::testing::SchemaSourcePtr;

void setString(GSettingsSchemaSource* source, GSettingsBackend* backend, const char* schemaID,
    const char* key, const std::string& value)
{
    // The settings object is tied to the given source and backend, so the value lands where the
    // object under test will look for it.
    auto settings = zembrio::testing::settingsOf(source, backend, schemaID);
    // On failure this returns from the helper alone, before the null settings object could be
    // used.
    ASSERT_TRUE(settings) << schemaID;
    EXPECT_TRUE(g_settings_set_string(settings.get(), key, value.c_str())) << key;
}

} // namespace

TEST(GnomeDesktopPicture, ReadsThePictureFileOfTheDesktopSettings)
{
    struct Case {
        const char* name;
        bool hasBackground;
        bool hasDarkKey;
        const char* colorScheme;
        const char* uri;
        const char* darkURI;
        std::optional<fs::path> expected;
    };
    // The colour scheme picks between the two URIs, and the plain key is used when the dark one
    // does not exist. A file URI is decoded, so "%20" becomes a space. A web address or a bare
    // path gives nothing.
    const Case cases[] {
        { "no background schema", false, false, "default", "", "", std::nullopt },
        { "file URI", true, true, "default", "file:///home/me/Pictures/Beach%20Day.jpg", "file:///dark.png",
            "/home/me/Pictures/Beach Day.jpg" },
        { "prefers dark", true, true, "prefer-dark", "file:///light.png", "file:///dark.png", "/dark.png" },
        { "prefers light", true, true, "prefer-light", "file:///light.png", "file:///dark.png",
            "/light.png" },
        { "dark without dark key", true, false, "prefer-dark", "file:///light.png", "", "/light.png" },
        { "empty", true, true, "default", "", "", std::nullopt },
        { "not a file", true, true, "default", "https://example.com/picture.png", "", std::nullopt },
        { "not a URI", true, true, "default", "/home/me/picture.png", "", std::nullopt },
    };
    // Folder, schemas and backend are made anew for each case, so no value from one case can leak
    // into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // The interface schema is present in each case, as the colour scheme is set below without
        // a condition.
        SourcePtr source = compileSchemas(folder.path(),
            std::string(interfaceSchema) + (c.hasBackground ? backgroundSchema(c.hasDarkKey) : ""));
        ASSERT_TRUE(source);
        // The memory backend keeps the values inside the process, so the test neither reads nor
        // changes the user's real desktop settings.
        auto backend = GObjectPtr<GSettingsBackend>::adopt(g_memory_settings_backend_new());
        setString(source.get(), backend.get(), "org.gnome.desktop.interface", "color-scheme", c.colorScheme);
        // These conditions mirror the schemas compiled above: writing to a key the schema does not
        // have would abort the whole test program.
        if (c.hasBackground) {
            setString(source.get(), backend.get(), "org.gnome.desktop.background", "picture-uri", c.uri);
            if (c.hasDarkKey)
                setString(source.get(), backend.get(), "org.gnome.desktop.background", "picture-uri-dark",
                    c.darkURI);
        }
        GnomeDesktopPicture picture(source.get(), backend.get());
        EXPECT_EQ(picture.picturePath("any screen"), c.expected);
        // A second display key gives the same answer, as the desktop settings hold one picture for
        // every screen.
        EXPECT_EQ(picture.picturePath("another screen"), c.expected);
    }
}

TEST(GnomeDesktopPicture, NothingWithoutAnySchemas)
{
    // Null pointers for source and backend must be accepted and lead to an empty answer.
    GnomeDesktopPicture picture(nullptr, nullptr);
    EXPECT_EQ(picture.picturePath("screen"), std::nullopt);
}
