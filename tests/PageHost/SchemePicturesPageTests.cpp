// Icons and user pictures behind the real web view: the page fetches each route and decodes what it gets
// with createImageBitmap, so status, header fields and picture sizes are what a widget sees. The icons come
// from the GTK icon theme (Adwaita) and an installed desktop file; the pictures, HEIC and AVIF included,
// from the test's home folder.
#include "Bridge/PictureFixtures.h"
#include "Bridge/WidgetSchemeHandler.h"
#include "PageHostFixtures.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/Gexiv2PhotoMetadata.h"
#include "Platform/Linux/GtkSystemIcons.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Support/AppPaths.h"

#include <gtest/gtest.h>
#include <map>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Runs the handler with real icon, picture and photo services over files written into the home
// folder, and checks what the page can decode. Suite setup writes the files first, then builds the
// services, the handler that uses them and the page, and the tests share them all. Each test is a
// table of addresses passed to fetchPicture, which returns the status, header fields and either a
// decoded size or a text. The expected sizes follow from the dimensions written in setup, so a
// change there has to be carried into the tables.
constexpr const char* desktopFileID = "org.zembrio.PictureTest";

class SchemePicturesPageTest : public ::testing::Test {
protected:
    // The home folder and XDG folders are the display wrapper's throwaway ones.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<TemporaryFolder>();
        fs::create_directories(s_folder->path() / "runtime");
        writeText(s_folder->path() / "runtime/index.html", "<!doctype html><title>pictures</title>");

        // Pictures is the XDG folder "Bilder"; widgets still write ~/Pictures.
        fs::path home = AppPaths::homeDirectory();
        fs::create_directories(AppPaths::configHome());
        // Has to be written before picturesDirectory() is asked for further down, or the library
        // would not be pointed at Bilder.
        writeText(AppPaths::configHome() / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
        fs::path pictures = home / "Bilder";
        fs::create_directories(pictures);
        ASSERT_TRUE(writePicture(pictures / "small.png", 10, 8, true, "png"));
        ASSERT_TRUE(writePicture(pictures / "My Photo.jpg", 30, 20, false, "jpeg"));
        // This picture and clear.png are wider than 2400 pixels, so they are the two that
        // /userimage has to scale down.
        ASSERT_TRUE(writePicture(pictures / "big.jpg", 3000, 2000, false, "jpeg"));
        ASSERT_TRUE(writePicture(pictures / "clear.png", 2600, 100, true, "png"));
        ASSERT_TRUE(writeHEIC(pictures / "photo.heic", 64, 48));
        ASSERT_TRUE(writePicture(pictures / "photo.avif", 64, 48, false, "avif"));
        // Named like a picture but holding text: the library scan has to leave it out, and
        // /userimage has to answer 422 for it.
        writeText(pictures / "fake.png", "not a picture\n");
        // Lies in the home folder but outside Bilder, so a photo address must not reach it.
        writeText(home / "notes.txt", "notes\n");

        // An installed application whose icon is a picture file that is not square.
        ASSERT_TRUE(writePicture(home / "app-icon.png", 100, 50, true, "png"));
        fs::create_directories(AppPaths::dataHome() / "applications");
        // The file name without ".desktop" is the ID that the /appicon address carries, and Icon=
        // holds an absolute path instead of a theme name.
        writeText(AppPaths::dataHome() / "applications" / (std::string(desktopFileID) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=Picture Test\nExec=true\nIcon="
                + (home / "app-icon.png").native() + "\n");

        s_queue = std::make_unique<GLibMainQueue>();
        s_icons = std::make_unique<GtkSystemIcons>();
        s_coder = std::make_unique<PixbufPictureCoder>();
        s_photoTags = std::make_unique<Gexiv2PhotoMetadata>();
        // The picture folder is looked up once, here. The library is shared because the handler
        // serves from it while the thumbnail test scans the same object to learn the addresses.
        s_photos = std::make_shared<PhotoLibrary>(
            PhotoLibrary::Services { AppPaths::picturesDirectory(), *s_photoTags, *s_coder });
        // With no widget roots, this handler has only the runtime page and the picture routes to
        // serve. The queue goes in as a plain pointer, so s_queue keeps ownership and has to
        // outlive the handler.
        s_handler = std::make_unique<WidgetSchemeHandler>([] { return WidgetSchemeHandler::Roots {}; },
            s_folder->path() / "runtime",
            SchemePictures { std::make_shared<IconRenderer>(*s_icons), std::make_shared<UserImage>(*s_coder),
                s_queue.get(), {}, {}, s_photos });
        s_page = std::make_unique<TestPage>();
        s_page->answerScheme = servedBy(*s_handler);
        ASSERT_TRUE(s_page->loadAndWait("zembrio://app/runtime/index.html"));
    }
    static void TearDownTestSuite()
    {
        // The reverse of setup: the page goes before the handler it asks, then the photo library
        // before the tag reader and coder it was built with, and the queue after everything that
        // was given it.
        s_page.reset();
        s_handler.reset();
        s_photos.reset();
        s_photoTags.reset();
        s_coder.reset();
        s_icons.reset();
        s_queue.reset();
        s_folder.reset();
    }

    // What the page gets for the address: status, the two header fields, and the decoded picture's size,
    // or the body's text when the answer is not a picture.
    static Result<Json> fetchPicture(const std::string& url)
    {
        // createImageBitmap rejects bytes the engine can't decode, so a 200 with a broken body
        // doesn't pass for a picture. Width and height are set only for a successful answer and
        // text only for a failed one, so a test has to look at the status side it expects.
        return s_page->run(R"(
            const response = await fetch(url);
            const blob = await response.blob();
            const seen = {
                status: response.status,
                contentType: response.headers.get("content-type"),
                cacheControl: response.headers.get("cache-control"),
            };
            if (response.ok) {
                const bitmap = await createImageBitmap(blob);
                seen.width = bitmap.width;
                seen.height = bitmap.height;
            } else {
                seen.text = await blob.text();
            }
            return seen;)",
            { { "url", url } });
    }

    static std::unique_ptr<TemporaryFolder> s_folder;
    static std::unique_ptr<GLibMainQueue> s_queue;
    static std::unique_ptr<GtkSystemIcons> s_icons;
    static std::unique_ptr<PixbufPictureCoder> s_coder;
    static std::unique_ptr<Gexiv2PhotoMetadata> s_photoTags;
    static std::shared_ptr<PhotoLibrary> s_photos;
    static std::unique_ptr<WidgetSchemeHandler> s_handler;
    static std::unique_ptr<TestPage> s_page;
};

std::unique_ptr<TemporaryFolder> SchemePicturesPageTest::s_folder;
std::unique_ptr<GLibMainQueue> SchemePicturesPageTest::s_queue;
std::unique_ptr<GtkSystemIcons> SchemePicturesPageTest::s_icons;
std::unique_ptr<PixbufPictureCoder> SchemePicturesPageTest::s_coder;
std::unique_ptr<Gexiv2PhotoMetadata> SchemePicturesPageTest::s_photoTags;
std::shared_ptr<PhotoLibrary> SchemePicturesPageTest::s_photos;
std::unique_ptr<WidgetSchemeHandler> SchemePicturesPageTest::s_handler;
std::unique_ptr<TestPage> SchemePicturesPageTest::s_page;

TEST_F(SchemePicturesPageTest, IconsArrivePngsOfTwiceThePointSize)
{
    struct Case {
        std::string url; // relative to the page
        int pixels; // 0: not found
    };
    // Without a size an icon is 32 pixels, which is 16 points doubled, and size=24 gives 48. The
    // ends are limited: size=1000 gives 1024 instead of 2000, and size=2 gives 8 instead of 4.
    // Setup makes Bilder and no ~/Pictures, so the two addresses with that path that succeed also
    // show that it leads to the XDG folder.
    const Case cases[] = {
        { "/symbol/cpu.png", 32 },
        { "/symbol/battery.100.png?size=24", 48 },
        { "/symbol/sun.max.fill.png?size=1000&weight=bold", 1024 },
        { "/symbol/wifi.png?size=2", 8 },
        { "/symbol/no.such.symbol.png", 0 },
        { "/appicon/" + std::string(desktopFileID) + ".png?size=40", 80 },
        { "/appicon/org.example.NotInstalled.png", 0 },
        { "/fileicon.png?path=~/Pictures", 32 },
        { "/fileicon.png?path=~/Pictures/photo.heic&size=20", 40 },
        { "/fileicon.png?path=~/missing.txt", 0 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        Result<Json> seen = fetchPicture(testCase.url);
        ASSERT_TRUE(seen.ok()) << seen.error();
        // Checked before the branch, so a missing icon is held to the same content type and cache
        // time as a found one.
        EXPECT_EQ(seen->at("contentType"), "image/png");
        EXPECT_EQ(seen->at("cacheControl"), "max-age=86400");
        if (testCase.pixels == 0) {
            EXPECT_EQ(seen->at("status"), 404);
            EXPECT_EQ(seen->at("text"), "");
            continue;
        }
        EXPECT_EQ(seen->at("status"), 200);
        EXPECT_EQ(seen->at("width"), testCase.pixels);
        // Both sides are compared with one number, so the 100 by 50 application icon has to arrive
        // as an 80 by 80 square.
        EXPECT_EQ(seen->at("height"), testCase.pixels);
    }
}

TEST_F(SchemePicturesPageTest, PicturesArriveAsStoredOrReEncoded)
{
    struct Case {
        std::string path;
        const char* contentType;
        int width;
        int height;
    };
    // The width is held to 2400: 3000 by 2000 shrinks by 0.8 to 2400 by 1600, and 2600 by 100
    // becomes 2400 by 92. Smaller pictures keep their size. HEIC and AVIF arrive as JPEG, while
    // clear.png stays PNG even though it is scaled. "Pictures/big.jpg" shows that a path without
    // "~/" is found too.
    const Case cases[] = {
        { "~/Pictures/small.png", "image/png", 10, 8 },
        { "Pictures/big.jpg", "image/jpeg", 2400, 1600 },
        { "~/Pictures/clear.png", "image/png", 2400, 92 },
        { "~/Pictures/photo.heic", "image/jpeg", 64, 48 },
        { "~/Pictures/photo.avif", "image/jpeg", 64, 48 },
        { "~/Pictures/My Photo.jpg", "image/jpeg", 30, 20 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        // Written the way the runtime writes it, with URLSearchParams (spaces as "+").
        Result<Json> url = s_page->run(
            "return '/userimage?' + new URLSearchParams({ path }).toString()", { { "path", testCase.path } });
        ASSERT_TRUE(url.ok()) << url.error();
        // For the last case the address is /userimage?path=%7E%2FPictures%2FMy+Photo.jpg, so the
        // handler has to undo both the percent codes and the plus sign.
        Result<Json> seen = fetchPicture(url->get<std::string>());
        ASSERT_TRUE(seen.ok()) << seen.error();
        EXPECT_EQ(seen->at("status"), 200);
        EXPECT_EQ(seen->at("contentType"), testCase.contentType);
        EXPECT_EQ(seen->at("cacheControl"), "no-store");
        EXPECT_EQ(seen->at("width"), testCase.width);
        // One pixel of slack for rounding: the exact height of clear.png is 100 * 2400 / 2600,
        // about 92.3.
        EXPECT_NEAR(seen->at("height").get<int>(), testCase.height, 1);
    }
}

// The library is the XDG Pictures folder ("Bilder" here); its photos, HEIC included, arrive as JPEG
// thumbnails at their addresses, and nothing else does.
TEST_F(SchemePicturesPageTest, PhotoThumbnailsArriveForTheLibrarysPhotosOnly)
{
    // The addresses are built from the IDs that the scan returns, so the test doesn't depend on
    // how an ID is made.
    auto contents = s_photos->scan();
    std::map<std::string, std::string> urls;
    for (const auto& photo : contents->photos)
        urls[photo.file.filename()] = PhotoLibrary::url(photo.id);
    // Asked with contains, because the [] used in the table below would add an empty entry for a
    // name the scan did not find.
    EXPECT_FALSE(urls.contains("fake.png"));
    struct Case {
        std::string url;
        int width; // 0: not found
        int height;
    };
    // big.jpg asked for at 200 arrives 256 wide, and without a size 896 wide. Small photos are not
    // enlarged: photo.heic stays 64 by 48 even for size=2048. The two notes.txt addresses spell a
    // way out of the library, once with "~" and once with encoded slashes, and both have to end in
    // 404.
    const Case cases[] = {
        { urls["big.jpg"] + "?size=200", 256, 171 },
        { urls["big.jpg"], 896, 597 },
        { urls["photo.heic"] + "?size=2048", 64, 48 },
        { urls["My Photo.jpg"] + "?size=64", 30, 20 },
        { "/photos/..~..~notes.txt", 0, 0 },
        { "/photos/..%2F..%2Fnotes.txt", 0, 0 },
        { "/photos/" + std::string(64, '0'), 0, 0 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        Result<Json> seen = fetchPicture(testCase.url);
        ASSERT_TRUE(seen.ok()) << seen.error();
        if (testCase.width == 0) {
            EXPECT_EQ(seen->at("status"), 404);
            EXPECT_EQ(seen->at("text"), "");
            continue;
        }
        EXPECT_EQ(seen->at("status"), 200);
        EXPECT_EQ(seen->at("contentType"), "image/jpeg");
        EXPECT_EQ(seen->at("cacheControl"), "max-age=86400");
        EXPECT_EQ(seen->at("width"), testCase.width);
        // The exact heights of big.jpg are 2000 * 256 / 3000, about 170.7, and 2000 * 896 / 3000,
        // about 597.3.
        EXPECT_NEAR(seen->at("height").get<int>(), testCase.height, 1);
    }
}

TEST_F(SchemePicturesPageTest, PictureFailuresArriveAsSentences)
{
    struct Case {
        const char* url;
        int status;
        const char* text;
    };
    // notes.txt and fake.png both hold plain text, so it is the name that separates 415 from 422:
    // only the one that looks like a picture gets as far as a failed read. An address without a
    // path counts as 415, and gone.jpg is never written by setup.
    const Case cases[] = {
        { "/userimage", 415, "That isn't a picture Zembrio can show." },
        { "/userimage?path=~/notes.txt", 415, "That isn't a picture Zembrio can show." },
        { "/userimage?path=~/Pictures/gone.jpg", 404, "The picture isn't there any more." },
        { "/userimage?path=~/Pictures/fake.png", 422, "Zembrio couldn't read that picture." },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        Result<Json> seen = fetchPicture(testCase.url);
        ASSERT_TRUE(seen.ok()) << seen.error();
        EXPECT_EQ(seen->at("status"), testCase.status);
        EXPECT_EQ(seen->at("contentType"), "text/plain; charset=utf-8");
        EXPECT_EQ(seen->at("cacheControl"), "no-store");
        EXPECT_EQ(seen->at("text"), testCase.text);
    }
}

} // namespace
} // namespace zembrio::testing
