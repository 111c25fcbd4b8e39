// The scheme handler's icon and picture routes: their statuses, header fields and bodies, and pictures read
// off the main thread and answered from the main queue.
#include "Bridge/WidgetSchemeHandler.h"

#include "Bridge/PictureFixtures.h"
#include "Platform/Linux/PixbufPictureCoder.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;

namespace {

class RecordingTask final : public SchemeTask {
public:
    explicit RecordingTask(std::string url)
        : m_url(std::move(url))
    {
    }
    const std::string& url() const override { return m_url; }
    void respond(SchemeResponse response) override { responses.push_back(std::move(response)); }

    std::vector<SchemeResponse> responses;

private:
    std::string m_url;
};

class WidgetSchemeHandlerPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.set("HOME", m_home.path().native());
        m_environment.set("XDG_CONFIG_HOME", std::nullopt);
        m_icons.symbolicNames = { "weather-clear-symbolic" };
        ASSERT_TRUE(writePicture(m_home.path() / "small.png", 6, 4, false, "png"));
        writeText(m_home.path() / "fake.png", "not a picture");
    }

    SchemePictures pictures()
    {
        return { std::make_shared<IconRenderer>(m_icons), std::make_shared<UserImage>(m_coder), &m_queue,
            [this](std::function<void()> work) { m_background.push_back(std::move(work)); } };
    }

    TemporaryFolder m_home;
    TemporaryFolder m_folder;
    ScopedEnvironment m_environment;
    FakeSystemIcons m_icons;
    PixbufPictureCoder m_coder;
    VirtualMainQueue m_queue;
    std::vector<std::function<void()>> m_background; // work handed off the main thread, run by the test
};

TEST_F(WidgetSchemeHandlerPicturesTest, IconAndPictureRoutesAnswerWithTheirHeaders)
{
    WidgetSchemeHandler handler([] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), pictures());
    const std::string smallPNG = contentsOf(m_home.path() / "small.png");
    struct Case {
        std::string url;
        SchemeResponse expected;
    };
    const Case cases[] = {
        { "zembrio://app/symbol/sun.max.fill.png?size=8",
            { 200, "image/png", "max-age=86400", "symbolic weather-clear-symbolic 16" } },
        { "zembrio://app/symbol/no.such.png", { 404, "image/png", "max-age=86400", "" } },
        { "zembrio://app/fileicon.png?path=~/small.png",
            { 200, "image/png", "max-age=86400", "file " + m_home.path().native() + "/small.png 32" } },
        { "zembrio://app/fileicon.pngs/more?path=~/small.png", { 404, "image/png", "max-age=86400", "" } },
        { "zembrio://other/symbol/sun.max.png", { 404, "text/plain", "no-store", "" } },
        { "zembrio://app/userimage?path=~/small.png", { 200, "image/png", "no-store", smallPNG } },
        { "zembrio://app/userimage?path=small.png&path=fake.png",
            { 200, "image/png", "no-store", smallPNG } },
        { "zembrio://app/userimage",
            { 415, "text/plain; charset=utf-8", "no-store", "That isn't a picture Zembrio can show." } },
        { "zembrio://app/userimage?path=fake.png",
            { 422, "text/plain; charset=utf-8", "no-store", "Zembrio couldn't read that picture." } },
        { "zembrio://app/userimage?path=gone.jpg",
            { 404, "text/plain; charset=utf-8", "no-store", "The picture isn't there any more." } },
        { "zembrio://app/userimage/more?path=small.png", { 404, "text/plain", "no-store", "" } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(handler.answer(testCase.url), testCase.expected);
    }
}

TEST_F(WidgetSchemeHandlerPicturesTest, WithheldPersonalRoutesAnswerNotFoundAndOthersStillWork)
{
    m_icons.applications = { "org.example.Clock.desktop" };
    std::filesystem::create_directories(m_folder.path() / "widgets");
    writeText(m_folder.path() / "widgets/Clock.jsx", "export default 1;\n");
    auto roots = [this] { return WidgetSchemeHandler::Roots { { "widgets", m_folder.path() / "widgets" } }; };
    WidgetSchemeHandler served(roots, m_folder.path() / "runtime", pictures());
    WidgetSchemeHandler withheld(roots, m_folder.path() / "runtime", pictures(), ServePersonalResources::No);
    struct Case {
        std::string url;
        SchemeResponse withheld;
        int servedStatus;
    };
    const Case cases[] = {
        { "zembrio://app/userimage?path=~/small.png", { 404, "text/plain; charset=utf-8", "no-store", "" },
            200 },
        { "zembrio://app/userimage?path=gone.jpg", { 404, "text/plain; charset=utf-8", "no-store", "" },
            404 },
        { "zembrio://app/fileicon.png?path=~/small.png", { 404, "image/png", "max-age=86400", "" }, 200 },
        { "zembrio://app/photos/ABC~L0~001?size=256", { 404, "image/jpeg", "max-age=86400", "" }, 404 },
        { "zembrio://app/nowplaying/artwork/7", { 404, "image/jpeg", "max-age=3600", "" }, 404 },
        { "zembrio://app/capture/preview.jpg?t=1", { 404, "image/jpeg", "no-store", "" }, 404 },
        // App icons, symbols and widget files are nobody's personal data.
        { "zembrio://app/symbol/sun.max.png",
            { 200, "image/png", "max-age=86400", "symbolic weather-clear-symbolic 32" }, 200 },
        { "zembrio://app/appicon/org.example.Clock.png",
            { 200, "image/png", "max-age=86400", "application org.example.Clock.desktop 32" }, 200 },
        { "zembrio://app/widgets/Clock.jsx",
            { 200, "text/javascript; charset=utf-8", "no-store", "export default 1;\n" }, 200 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(withheld.answer(testCase.url), testCase.withheld);
        EXPECT_EQ(served.answer(testCase.url).status, testCase.servedStatus);
    }

    // A withheld picture is answered at once, never read.
    auto picture = std::make_shared<RecordingTask>("zembrio://app/userimage?path=small.png");
    withheld.start(picture);
    EXPECT_TRUE(m_background.empty());
    ASSERT_EQ(picture->responses.size(), 1u);
    EXPECT_EQ(picture->responses.front().status, 404);
    EXPECT_TRUE(picture->responses.front().body.empty());
}

TEST_F(WidgetSchemeHandlerPicturesTest, PicturesAreReadOffTheMainThreadAndAnsweredOnIt)
{
    WidgetSchemeHandler handler([] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), pictures());
    auto picture = std::make_shared<RecordingTask>("zembrio://app/userimage?path=small.png");
    auto icon = std::make_shared<RecordingTask>("zembrio://app/symbol/sun.max.png");
    handler.start(picture);
    handler.start(icon);
    EXPECT_EQ(icon->responses.size(), 1u); // icons are answered at once
    EXPECT_TRUE(picture->responses.empty());
    ASSERT_EQ(m_background.size(), 1u);

    m_background.front()();
    EXPECT_TRUE(picture->responses.empty()); // read, but not yet answered on the main queue
    m_queue.runPending();
    ASSERT_EQ(picture->responses.size(), 1u);
    EXPECT_EQ(picture->responses.front(),
        (SchemeResponse { 200, "image/png", "no-store", contentsOf(m_home.path() / "small.png") }));
}

TEST_F(WidgetSchemeHandlerPicturesTest, WithoutPicturesTheRoutesAnswerNotFound)
{
    WidgetSchemeHandler handler([] { return WidgetSchemeHandler::Roots {}; }, m_folder.path());
    EXPECT_EQ(handler.answer("zembrio://app/symbol/sun.max.png"),
        (SchemeResponse { 404, "image/png", "max-age=86400", "" }));
    auto task = std::make_shared<RecordingTask>("zembrio://app/userimage?path=small.png");
    handler.start(task);
    ASSERT_EQ(task->responses.size(), 1u);
    EXPECT_EQ(task->responses.front(), (SchemeResponse { 404, "text/plain; charset=utf-8", "no-store", "" }));
}

} // namespace

TEST_F(WidgetSchemeHandlerPicturesTest, TheArtworkRouteServesTheLatestCoverByItsId)
{
    auto artwork = std::make_shared<NowPlayingArtwork>();
    auto served = pictures();
    served.artwork = artwork;
    WidgetSchemeHandler handler([] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), served);
    WidgetSchemeHandler withheld(
        [] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), served, ServePersonalResources::No);
    const SchemeResponse missing { 404, "image/jpeg", "max-age=3600", "" };
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/a1"), missing);

    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
    artwork->set(png, "a1");
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/a1"),
        (SchemeResponse { 200, "image/png", "max-age=3600", png }));
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/a2"), missing);
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/"), missing);
    EXPECT_EQ(withheld.answer("zembrio://app/nowplaying/artwork/a1"), missing);

    artwork->set("\xff\xd8\xff", "a2");
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/a1"), missing);
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/a2").contentType, "image/jpeg");

    // A "cover" that is no picture (a player may name any file) is not served.
    artwork->set("-----BEGIN OPENSSH PRIVATE KEY-----", "a3");
    EXPECT_EQ(handler.answer("zembrio://app/nowplaying/artwork/a3"), missing);
}

TEST_F(WidgetSchemeHandlerPicturesTest, TheCaptureRouteServesTheLatestFrame)
{
    auto frames = std::make_shared<ScreenCaptureFrameStore>();
    auto served = pictures();
    served.captureFrames = frames;
    WidgetSchemeHandler handler([] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), served);
    WidgetSchemeHandler withheld(
        [] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), served, ServePersonalResources::No);
    const SchemeResponse missing { 404, "image/jpeg", "no-store", "" };
    EXPECT_EQ(handler.answer("zembrio://app/capture/preview.jpg"), missing);
    frames->replace("\xff\xd8\xff first");
    frames->replace("\xff\xd8\xff second");
    // Pages add the frame number to the address so their image reloads; it changes nothing here.
    EXPECT_EQ(handler.answer("zembrio://app/capture/preview.jpg?frame=2"),
        (SchemeResponse { 200, "image/jpeg", "no-store", "\xff\xd8\xff second" }));
    EXPECT_EQ(withheld.answer("zembrio://app/capture/preview.jpg"), missing);
    frames->clear();
    EXPECT_EQ(handler.answer("zembrio://app/capture/preview.jpg"), missing);
}

namespace {

// Tags nobody wrote: the library takes each picture's size from its header.
class NoPhotoTags final : public PhotoMetadata {
public:
    std::optional<Tags> read(const std::filesystem::path&) override { return std::nullopt; }
};

} // namespace

TEST_F(WidgetSchemeHandlerPicturesTest, ThePhotoRouteServesOnlyPhotosOfTheIndex)
{
    std::filesystem::create_directories(m_home.path() / "Pictures/Trips");
    ASSERT_TRUE(writePicture(m_home.path() / "Pictures/Trips/a.jpg", 300, 200, false, "jpeg"));
    writeText(m_home.path() / ".ssh/id_rsa", "secret");
    NoPhotoTags tags;
    auto library = std::make_shared<PhotoLibrary>(
        PhotoLibrary::Services { m_home.path() / "Pictures", tags, m_coder, "UTC" });
    auto served = pictures();
    served.photos = library;
    WidgetSchemeHandler handler([] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), served);
    WidgetSchemeHandler withheld(
        [] { return WidgetSchemeHandler::Roots {}; }, m_folder.path(), served, ServePersonalResources::No);
    const std::string address = "zembrio://app" + PhotoLibrary::url("never-scanned");
    const SchemeResponse missing { 404, "image/jpeg", "max-age=86400", "" };
    EXPECT_EQ(handler.answer(address), missing);

    auto contents = library->scan();
    ASSERT_EQ(contents->photos.size(), 1u);
    const std::string photo = "zembrio://app" + PhotoLibrary::url(contents->photos.front().id);
    SchemeResponse thumbnail = handler.answer(photo + "?size=200");
    EXPECT_EQ(thumbnail.status, 200);
    EXPECT_EQ(thumbnail.contentType, "image/jpeg");
    EXPECT_EQ(thumbnail.cacheControl, "max-age=86400");
    auto decoded = decodePicture(thumbnail.body);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 256);
    EXPECT_EQ(decodePicture(handler.answer(photo).body)->width, 300); // 896 by default; a smaller one stays

    // Nothing but an id of the index names a photo: no path is ever made from the address.
    const std::string outside[] = {
        "zembrio://app/photos/..~..~.ssh~id_rsa",
        "zembrio://app/photos/%2E%2E%2F%2E%2E%2F.ssh%2Fid_rsa",
        "zembrio://app/photos/..%2F..%2F.ssh%2Fid_rsa",
        "zembrio://app" + PhotoLibrary::url((m_home.path() / ".ssh/id_rsa").native()),
        "zembrio://app" + PhotoLibrary::url((m_home.path() / "Pictures/Trips/a.jpg").native()),
        "zembrio://app/photos/Trips~a.jpg",
        "zembrio://app/photos/",
        photo + "/x",
        photo + "x",
        photo.substr(0, photo.size() - 1),
    };
    for (const auto& url : outside) {
        // Addresses whose decoded path leaves "/photos/" are not even the photo route's.
        SchemeResponse answer = handler.answer(url);
        EXPECT_EQ(answer.status, 404) << url;
        EXPECT_EQ(answer.body, "") << url;
    }
    EXPECT_EQ(withheld.answer(photo), missing);

    // Made off the main thread, answered on it.
    auto task = std::make_shared<RecordingTask>(photo + "?size=128");
    handler.start(task);
    EXPECT_TRUE(task->responses.empty());
    ASSERT_EQ(m_background.size(), 1u);
    m_background.front()();
    m_queue.runPending();
    ASSERT_EQ(task->responses.size(), 1u);
    EXPECT_EQ(task->responses.front().status, 200);
    EXPECT_EQ(decodePicture(task->responses.front().body)->width, 128);

    // Once access is taken back the library forgets, and the route serves nothing.
    library->forget();
    EXPECT_EQ(handler.answer(photo), missing);
}
