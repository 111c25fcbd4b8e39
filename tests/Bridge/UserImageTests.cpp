// UserImage: picture extensions, the size cap, the failures with their statuses and sentences, and real
// PNG, JPEG, HEIC, AVIF, BMP, TIFF files handed over as stored or re-encoded, in a temporary home folder.
#include "Bridge/UserImage.h"

#include "Bridge/PictureFixtures.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "System/FolderListing.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace fs = std::filesystem;

namespace {

class UserImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME points here, so "~/small.PNG" and the bare "edge.jpg" both lead into this folder in
        // the tests below.
        fs::create_directories(home());
        // A sibling of home, which lets tests reach a file through "..", an absolute path or a
        // link that leaves the home folder.
        fs::create_directories(m_folder.path() / "outside");
        m_environment.set("HOME", home().native());
        m_environment.set("XDG_CONFIG_HOME", std::nullopt);
    }

    fs::path home() const { return m_folder.path() / "home"; }

    TemporaryFolder m_folder;
    ScopedEnvironment m_environment;
    // Declared before m_images, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    PixbufPictureCoder m_coder;
    UserImage m_images { m_coder };
};

// No file is created for these paths, so the answer rests on the name alone. The last two accepted
// paths show that case doesn't matter.
TEST(UserImage, TwelveExtensionsArePictures)
{
    for (const char* path : { "a.gif", "a.webp", "a.svg", "a.png", "a.jpg", "a.jpeg", "a.heic", "a.heif",
             "a.tif", "a.tiff", "a.bmp", "a.avif", "/x/Photo.JPG", "~/b.HeIc" })
        EXPECT_TRUE(UserImage::isImage(path)) << path;
    // Only the last extension counts, so "a.png.txt" is refused. ".png" is a bare file name that
    // starts with a dot, not a name with an extension.
    for (const char* path : { "a", "a.txt", "a.png.txt", "png", ".png", "a.jpe", "", "/x/folder/" })
        EXPECT_FALSE(UserImage::isImage(path)) << path;
}

TEST(UserImage, FailuresHaveTheirStatusAndSentence)
{
    using F = UserImage::Failure;
    struct Case {
        F failure;
        int status;
        const char* message;
    };
    // The texts must match to the letter. The "80 MB" is written out here, whereas the cap test
    // uses UserImage::sizeCap, so a changed cap has to be carried into this sentence by hand.
    const Case cases[] = {
        { F::NotAPicture, 415, "That isn't a picture Zembrio can show." },
        { F::TooLarge, 413, "That picture is over 80 MB." },
        { F::Missing, 404, "The picture isn't there any more." },
        { F::NoAccess, 403,
            "Linux didn't let Zembrio read it. Check that you may read it (file permissions)." },
        { F::Unreadable, 422, "Zembrio couldn't read that picture." },
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(UserImage::status(testCase.failure), testCase.status);
        EXPECT_EQ(UserImage::message(testCase.failure), testCase.message);
    }
}

TEST_F(UserImageTest, PicturesArriveAsStoredOrReEncoded)
{
    ASSERT_TRUE(writePicture(home() / "small.PNG", 10, 8, true, "png"));
    // 2400 is the longest side that still passes unchanged; the next file is one pixel wider and
    // gets scaled down.
    ASSERT_TRUE(writePicture(home() / "edge.jpg", 2400, 1600, false, "jpeg"));
    ASSERT_TRUE(writePicture(home() / "over.jpeg", 2401, 1600, false, "jpeg"));
    ASSERT_TRUE(writePicture(home() / "tall.jpg", 1000, 3000, false, "jpeg"));
    ASSERT_TRUE(writePicture(home() / "clear.png", 3000, 1000, true, "png"));
    ASSERT_TRUE(writePicture(home() / "opaque.png", 3000, 1000, false, "png"));
    ASSERT_TRUE(writeHEIC(home() / "photo.heic", 64, 48));
    ASSERT_TRUE(writePicture(home() / "photo.avif", 64, 48, false, "avif"));
    ASSERT_TRUE(writePicture(home() / "scan.bmp", 20, 10, false, "bmp"));
    ASSERT_TRUE(writePicture(home() / "layer.tiff", 20, 10, true, "tiff"));
    ASSERT_TRUE(writePicture(home() / "huge.tif", 4800, 200, false, "tiff"));

    struct Case {
        std::string path;
        std::string mime;
        bool asStored;
        DecodedPicture expected; // the format and size of the bytes handed over
    };
    // PNG and JPEG files stay as stored while neither side exceeds 2400. Others are re-encoded, as
    // PNG when they have alpha and as JPEG when they don't, which is why "opaque.png" changes its
    // type. Scaling keeps the proportions: 1000 x 3000 is multiplied by 2400 / 3000 = 0.8 and
    // becomes 800 x 2400. The small HEIC, AVIF, BMP and TIFF files are converted without a change
    // of size.
    const Case cases[] = {
        { "~/small.PNG", "image/png", true, { "png", 10, 8, true } },
        { "edge.jpg", "image/jpeg", true, { "jpeg", 2400, 1600, false } },
        { (home() / "over.jpeg").native(), "image/jpeg", false, { "jpeg", 2400, 1599, false } },
        { "tall.jpg", "image/jpeg", false, { "jpeg", 800, 2400, false } },
        { "clear.png", "image/png", false, { "png", 2400, 800, true } },
        { "opaque.png", "image/jpeg", false, { "jpeg", 2400, 800, false } },
        { "photo.heic", "image/jpeg", false, { "jpeg", 64, 48, false } },
        { "photo.avif", "image/jpeg", false, { "jpeg", 64, 48, false } },
        { "scan.bmp", "image/jpeg", false, { "jpeg", 20, 10, false } },
        { "layer.tiff", "image/png", false, { "png", 20, 10, true } },
        { "huge.tif", "image/jpeg", false, { "jpeg", 2400, 100, false } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        Result<UserImage::Loaded, UserImage::Failure> loaded = m_images.read(testCase.path);
        // The message is evaluated only when the assertion fails, so error() isn't called on a
        // successful result.
        ASSERT_TRUE(loaded.ok()) << UserImage::message(loaded.error());
        EXPECT_EQ(loaded->mime, testCase.mime);
        std::string stored = contentsOf(FolderListing::resolve(testCase.path));
        // This works in both directions: a re-encoded picture must differ from the file, and a
        // stored one must equal it byte for byte.
        EXPECT_EQ(loaded->data == stored, testCase.asStored);
        std::optional<DecodedPicture> decoded = decodePicture(loaded->data);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format, testCase.expected.format);
        EXPECT_EQ(decoded->width, testCase.expected.width);
        // The shorter side may be rounded either way: 1600 * 2400 / 2401 is about 1599.3, so 1599
        // and 1600 are both accepted.
        EXPECT_NEAR(decoded->height, testCase.expected.height, 1);
        EXPECT_EQ(decoded->hasAlpha, testCase.expected.hasAlpha);
    }
}

TEST_F(UserImageTest, GifWebPAndSvgPassThroughAsStored)
{
    // Not even decoded: the bytes need not be a picture.
    writeText(home() / "anim.gif", "GIF89a not really");
    writeText(home() / "photo.WEBP", "RIFF....WEBP");
    writeText(home() / "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    struct Case {
        const char* path;
        const char* mime;
    };
    // With contents like these the type has to follow from the extension, and ".WEBP" shows that
    // its case is ignored.
    const Case cases[]
        = { { "anim.gif", "image/gif" }, { "~/photo.WEBP", "image/webp" }, { "logo.svg", "image/svg+xml" } };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        auto loaded = m_images.read(testCase.path);
        ASSERT_TRUE(loaded.ok());
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(*loaded,
            (UserImage::Loaded { contentsOf(FolderListing::resolve(testCase.path)), testCase.mime }));
    }
}

TEST_F(UserImageTest, FailuresOfPathsAndFiles)
{
    writeText(home() / "notes.txt", "text\n");
    writeText(home() / "notes.png", "this is text, not a picture\n");
    writeText(home() / "README", "no extension\n");
    fs::create_directories(home() / "album.jpg");
    writeText(m_folder.path() / "outside/secret.png", "x");
    // The link has a picture extension and lies in home, but its target is outside.
    fs::create_symlink(m_folder.path() / "outside/secret.png", home() / "link.png");
    using F = UserImage::Failure;
    struct Case {
        std::string path;
        F failure;
    };
    // The extension is judged before the contents: "README" and "notes.txt" exist and are still
    // NotAPicture, while "notes.png" holds text and is Unreadable. A folder named like a picture
    // is Unreadable too. Missing needs a picture extension on a path where nothing exists, even if
    // its parent folder is absent. The three ways to secret.png, whose content is just "x", all
    // give Unreadable.
    const Case cases[] = {
        { "", F::NotAPicture },
        { "~", F::NotAPicture },
        { "README", F::NotAPicture },
        { "notes.txt", F::NotAPicture },
        { "notes.png", F::Unreadable },
        { "album.jpg", F::Unreadable },
        { "missing.jpg", F::Missing },
        { "~/gone/missing.heic", F::Missing },
        { (m_folder.path() / "outside/secret.png").native(), F::Unreadable },
        { "~/../outside/secret.png", F::Unreadable },
        { "link.png", F::Unreadable },
        { "/nonexistent/passwd.png", F::Missing },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        auto loaded = m_images.read(testCase.path);
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error(), testCase.failure);
    }
}

TEST_F(UserImageTest, FilesUpToTheCapAreRead)
{
    // GIF files are handed over without decoding, so size alone decides the outcome here.
    fs::path atCap = home() / "at-cap.gif";
    fs::path overCap = home() / "over-cap.gif";
    writeText(atCap, "GIF89a");
    writeText(overCap, "GIF89a");
    // resize_file needs an existing file and fills the added length with zeros, so no large buffer
    // has to be written. The cap itself is still allowed; one byte more is TooLarge.
    fs::resize_file(atCap, UserImage::sizeCap);
    fs::resize_file(overCap, UserImage::sizeCap + 1);

    auto atCapRead = m_images.read("at-cap.gif");
    ASSERT_TRUE(atCapRead.ok());
    // The full length must arrive, so a read cut short would fail here.
    EXPECT_EQ(atCapRead->data.size(), UserImage::sizeCap);
    auto overCapRead = m_images.read("over-cap.gif");
    ASSERT_FALSE(overCapRead.ok());
    EXPECT_EQ(overCapRead.error(), UserImage::Failure::TooLarge);
}

TEST_F(UserImageTest, AFileTheSystemRefusesIsNoAccess)
{
    // Permission bits don't stop root from reading, so the expected failure couldn't occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file: BridgeTestsUnprivileged runs this as another user";
    // A valid picture, written before its permissions are taken away, leaves the refused read as
    // the only reason to fail. Removing the file later depends on the folder's permissions, not on
    // its own.
    ASSERT_TRUE(writePicture(home() / "private.png", 4, 4, false, "png"));
    fs::permissions(home() / "private.png", fs::perms::none);
    auto loaded = m_images.read("private.png");
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), UserImage::Failure::NoAccess);
}

} // namespace
