// The preview renderer end to end: the built runtime page in real offscreen preview pages, in the real web
// process with our extension, rendering the suite's fixture widgets on the GLib main loop. What a builder
// gets back: the picture of the widget's card, its meta and schema, its errors, what it tried to reach, and
// the time-out when the page never reports or its process ends.
#include "Bridge/LoopbackServer.h"
#include "Bridge/PreviewRenderer.h"
#include "PagePictures.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestPage.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#ifndef ZEMBRIO_RUNTIME_FOLDER
#error "ZEMBRIO_RUNTIME_FOLDER must name the folder the runtime page is built in"
#endif
#ifndef ZEMBRIO_PREVIEW_FIXTURES
#error "ZEMBRIO_PREVIEW_FIXTURES must name the suite's folder of fixture widgets"
#endif

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

const std::string timeoutText = "The widget didn't finish loading within 12 seconds.";

// The real preview pages, keeping each page made, the type of every message it posted and how often its
// process ended, so that a test can follow a render and reach its page while the renderer lives.
class ReachablePreviewPages final : public PreviewPages {
public:
    struct Made {
        PreviewPage* page { nullptr };
        std::vector<std::string> heard;
        int processEnds { 0 };
    };

    std::unique_ptr<PreviewPage> make(PreviewAppearance appearance, PreviewPage::Handlers handlers) override
    {
        auto made = std::make_shared<Made>();
        handlers.receive = [made, receive = std::move(handlers.receive)](PageMessage message) {
            auto body = parseJson(message.body);
            made->heard.push_back(body && body->is_object() ? body->value("type", "") : "");
            receive(std::move(message));
        };
        handlers.processEnded = [made, ended = std::move(handlers.processEnded)] {
            ++made->processEnds;
            ended();
        };
        auto page = m_pages.make(appearance, std::move(handlers));
        made->page = page.get();
        m_made.push_back(made);
        return page;
    }

    Made& last() { return *m_made.back(); }

private:
    WebKitPreviewPages m_pages;
    std::vector<std::shared_ptr<Made>> m_made;
};

// The screen's scale: a picture has so many pixels to the point.
int screenScale()
{
    return gdk_window_get_scale_factor(gdk_get_default_root_window());
}

// A decoded picture, read in points.
struct Picture {
    GObjectPtr<GdkPixbuf> pixels;
    int scale { screenScale() };

    double width() const { return static_cast<double>(gdk_pixbuf_get_width(pixels.get())) / scale; }
    double height() const { return static_cast<double>(gdk_pixbuf_get_height(pixels.get())) / scale; }
    // The pixel at the top left of the point.
    Pixel at(double x, double y) const
    {
        GdkPixbuf* picture = pixels.get();
        auto column = static_cast<int>(x * scale);
        auto row = static_cast<int>(y * scale);
        return pixelAt(picture, column, row);
    }
};

std::vector<std::string> keysOf(const std::vector<SettingField>& fields)
{
    std::vector<std::string> keys;
    for (const SettingField& field : fields)
        keys.push_back(field.key);
    return keys;
}

bool isTimeout(const WidgetPreview& preview)
{
    return !preview.image && !preview.meta && preview.settings.empty()
        && preview.errors == std::vector<std::string> { timeoutText };
}

// Each test stages the fixture widgets in a folder of its own, as a builder stages the widget it previews;
// the preview pages, and so their one context, are the suite's.
class PreviewRendererPageTest : public ::testing::Test {
protected:
    PreviewRendererPageTest()
        : m_shell(m_queue, [] {
            return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } };
        })
    {
        fs::copy(ZEMBRIO_PREVIEW_FIXTURES, staged(), fs::copy_options::recursive);
        fs::create_directories(widgets());
        fs::create_directories(community());
    }

    static void SetUpTestSuite() { s_pages = std::make_unique<ReachablePreviewPages>(); }
    static void TearDownTestSuite() { s_pages.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(fs::path(ZEMBRIO_RUNTIME_FOLDER) / "index.html"))
            << "The runtime page is not built in " << ZEMBRIO_RUNTIME_FOLDER;
    }

    fs::path staged() const { return m_folder.path() / "staged"; }
    fs::path widgets() const { return m_folder.path() / "widgets"; }
    fs::path community() const { return m_folder.path() / "community"; }

    std::shared_ptr<PreviewRenderer> make(PreviewLimits limits = {})
    {
        PreviewServices services { m_queue,
            { m_hub, m_network, m_shell, m_workspace, m_fetches, m_fetcher, m_queue }, *s_pages,
            ZEMBRIO_RUNTIME_FOLDER, nullptr, community(), limits };
        return PreviewRenderer::make(services, staged(), widgets(), PreviewAppearance::App);
    }

    // A render whose result lands in the value returned; it is checked to come only once.
    using Outcome = std::shared_ptr<std::optional<WidgetPreview>>;
    static Outcome render(PreviewRenderer& renderer, const std::string& entry,
        const std::map<std::string, JSONValue>& settings = {}, double settle = 0.1)
    {
        auto outcome = std::make_shared<std::optional<WidgetPreview>>();
        renderer.render(entry, settings, WidgetTheme::Midnight, settle, [outcome](WidgetPreview preview) {
            EXPECT_FALSE(outcome->has_value()) << "a second completion";
            *outcome = std::move(preview);
        });
        return outcome;
    }

    static bool finished(const Outcome& outcome, std::chrono::seconds bound = std::chrono::seconds(60))
    {
        return waitUntil([&] { return outcome->has_value(); }, bound);
    }

    static ReachablePreviewPages& pages() { return *s_pages; }

private:
    TemporaryFolder m_folder;
    GLibMainQueue m_queue;
    EmptySystemHub m_hub;
    NetworkAccess m_network;
    RecordingWorkspace m_workspace;
    ShellRunner m_shell;
    FetchGovernor m_fetches;
    WidgetFetcher m_fetcher { m_queue };

    static std::unique_ptr<ReachablePreviewPages> s_pages;
};

std::unique_ptr<ReachablePreviewPages> PreviewRendererPageTest::s_pages;

// The picture's copy in the temporary folder, for a person to look at when a test failed.
void keepForLooking(const PagePicture& picture, const std::string& name)
{
    fs::path file = fs::temp_directory_path() / name;
    writeText(file, picture.png);
    std::cout << "The picture is in " << file.string() << "\n";
}

TEST_F(PreviewRendererPageTest, ACardIsPicturedWithItsSettingsMetaAndSchema)
{
    auto renderer = make();
    auto outcome
        = render(*renderer, "Card.jsx", { { "colour", JSONValue(std::string("rgb(200, 40, 40)")) } });
    ASSERT_TRUE(finished(outcome));
    const WidgetPreview& preview = **outcome;
    EXPECT_EQ(preview.errors, std::vector<std::string>());
    ASSERT_TRUE(preview.meta);
    EXPECT_EQ(preview.meta->name, "Colour Card");
    EXPECT_EQ(keysOf(preview.settings), (std::vector<std::string> { "colour", "title" }));
    EXPECT_TRUE(preview.attemptedCommands.empty());
    EXPECT_TRUE(preview.attemptedHosts.empty());

    // The small card of 164 points, with the 2 points of margin on each side.
    ASSERT_TRUE(preview.image);
    Picture picture { decodePNG(preview.image->png) };
    ASSERT_TRUE(picture.pixels);
    EXPECT_EQ(
        std::pair(gdk_pixbuf_get_width(picture.pixels.get()), gdk_pixbuf_get_height(picture.pixels.get())),
        std::pair(preview.image->width, preview.image->height));
    double width = picture.width();
    double height = picture.height();
    EXPECT_NEAR(width, 168, 1);
    EXPECT_NEAR(height, 168, 1);

    // The card's colour below its title, to its edges; nothing in the margin or past the rounded corners.
    const Pixel colour { 200, 40, 40, 255 };
    for (auto [x, y] :
        { std::pair { width / 2, height * 3 / 4 }, { 6.0, height / 2 }, { width - 7, height / 2 },
            { width / 2, height - 7 }, { 24.0, 24.0 }, { width - 25, height - 25 } })
        EXPECT_EQ(picture.at(x, y), colour) << "at " << x << ", " << y;
    for (auto [x, y] : { std::pair { 0.0, height / 2 }, { width / 2, 0.0 }, { width - 1, height / 2 },
             { width / 2, height - 1 }, { 4.0, 4.0 }, { width - 5, 4.0 }, { 4.0, height - 5 },
             { width - 5, height - 5 } })
        EXPECT_EQ(picture.at(x, y).alpha, 0) << "at " << x << ", " << y;
    if (HasFailure())
        keepForLooking(*preview.image, "zembrio-preview-card.png");
}

TEST_F(PreviewRendererPageTest, ACommandAndAFetchAreRecordedOnceAndNeitherHappens)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 200, { { "Content-Type", "text/plain" } }, "reached" };
    });
    fs::path marker = widgets() / "ran";
    std::string command = "touch '" + marker.string() + "'";
    auto renderer = make();
    auto outcome = render(*renderer, "Reacher.jsx",
        { { "command", JSONValue(command) }, { "url", JSONValue(server.url("/reached")) } }, 0.3);
    ASSERT_TRUE(finished(outcome));
    const WidgetPreview& preview = **outcome;
    EXPECT_EQ(preview.errors, std::vector<std::string>());
    EXPECT_EQ(preview.attemptedCommands, std::vector<std::string> { command });
    EXPECT_EQ(preview.attemptedHosts, std::vector<std::string> { "127.0.0.1" });
    EXPECT_TRUE(preview.image);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PreviewRendererPageTest, AWidgetThatThrowsWhileRenderingReportsItsError)
{
    auto renderer = make();
    auto outcome = render(*renderer, "Thrower.jsx");
    ASSERT_TRUE(finished(outcome));
    const WidgetPreview& preview = **outcome;
    ASSERT_EQ(preview.errors.size(), 1u) << Json(preview.errors);
    EXPECT_NE(
        preview.errors.front().find("Thrower threw while rendering: boom while drawing"), std::string::npos)
        << preview.errors.front();
    ASSERT_TRUE(preview.meta);
    EXPECT_EQ(preview.meta->name, "Thrower");
}

TEST_F(PreviewRendererPageTest, APageThatNeverReportsEndsWithTheTimeOut)
{
    auto renderer = make({ .ready = 2, .report = 1 });
    auto outcome = render(*renderer, "Busy.jsx", {}, 0.2);
    ASSERT_TRUE(finished(outcome));
    EXPECT_TRUE(isTimeout(**outcome)) << Json((*outcome)->errors);
    // Stuck in its script, the page has its process ended.
    EXPECT_TRUE(waitUntil([] { return pages().last().processEnds == 1; }));
}

TEST_F(PreviewRendererPageTest, TwoRenderersAtOnceEachGetTheirOwnPicture)
{
    auto small = make();
    auto wide = make();
    auto smallOutcome = render(*small, "Card.jsx");
    auto wideOutcome = render(*wide, "WideCard.jsx");
    ASSERT_TRUE(finished(smallOutcome));
    ASSERT_TRUE(finished(wideOutcome));

    struct Case {
        const char* name;
        const WidgetPreview& preview;
        std::pair<double, double> size; // in points: the card's and the margin
        Pixel colour;
    };
    for (const Case& test : { Case { "Colour Card", **smallOutcome, { 168, 168 }, { 0, 0, 255, 255 } },
             Case { "Wide Card", **wideOutcome, { 348, 114 }, { 20, 160, 60, 255 } } }) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.preview.errors, std::vector<std::string>());
        ASSERT_TRUE(test.preview.meta);
        EXPECT_EQ(test.preview.meta->name, test.name);
        ASSERT_TRUE(test.preview.image);
        Picture picture { decodePNG(test.preview.image->png) };
        ASSERT_TRUE(picture.pixels);
        EXPECT_NEAR(picture.width(), test.size.first, 1);
        EXPECT_NEAR(picture.height(), test.size.second, 1);
        EXPECT_EQ(picture.at(picture.width() / 2, picture.height() * 3 / 4), test.colour);
    }
}

TEST_F(PreviewRendererPageTest, AnEndedWebProcessEndsTheRenderAtOnce)
{
    // It would settle for a minute, and time out twelve seconds later.
    auto renderer = make();
    auto outcome = render(*renderer, "Card.jsx", {}, 60);
    // Drawn: the page tells the card's status.
    ReachablePreviewPages::Made& page = pages().last();
    ASSERT_TRUE(waitUntil([&] { return std::ranges::count(page.heard, "status") > 0; }));
    EXPECT_FALSE(outcome->has_value());

    page.page->page().terminateProcess();
    ASSERT_TRUE(finished(outcome, std::chrono::seconds(20)));
    EXPECT_TRUE(isTimeout(**outcome)) << Json((*outcome)->errors);
}

} // namespace
} // namespace zembrio::testing
