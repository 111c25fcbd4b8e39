// The thumbnail cache with the preview renderer's real offscreen pages: a fixture widget's thumbnail is
// rendered once and written into the "Thumbnails" folder; after a restart with an unchanged key it is read
// from that file, and nothing is rendered.
#include "App/PreviewThumbnailRenderer.h"
#include "Bridge/NetworkAccess.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "Platform/SerialWorkQueue.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Shell/ShellRunner.h"
#include "TestPage.h"
#include "Widgets/WidgetStoreCopiesSupport.h"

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

// Drives WidgetThumbnails and PreviewThumbnailRenderer over the harness's store, with widgets and
// pictures under one temporary folder. The fixture owns what has to outlive a renderer (store,
// queues, pages, files), so a test can drop one renderer with its thumbnails and build a second
// pair on the same state. Results arrive through the main context, so a test runs waitUntil before
// it looks at them.
class ThumbnailRenderPageTest : public ::testing::Test {
protected:
    ThumbnailRenderPageTest()
        : m_shell(m_queue, [] {
            return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } };
        })
    {
        // The folder comes first because copy_file does not create it. The file Card.jsx goes by
        // the id Card-jsx, in the preferences as in the lookups and picture names below.
        fs::create_directories(m_harness.widgetsFolder);
        fs::copy_file(fs::path(ZEMBRIO_PREVIEW_FIXTURES) / "Card.jsx", m_harness.widgetsFolder / "Card.jsx");
        m_harness.writePrefs(R"({"widgets": {"Card-jsx": {}}})");
        m_harness.make();
    }

    PreviewServices services()
    {
        return { m_queue, { m_hub, m_network, m_shell, m_workspace, m_fetches, m_fetcher, m_queue }, m_pages,
            ZEMBRIO_RUNTIME_FOLDER, nullptr, m_harness.communityFolder };
    }

    fs::path folder() const { return m_harness.temporary.path() / "support" / "Thumbnails"; }
    WidgetCopy copy() { return { m_harness.widget("Card-jsx"), "Card-jsx" }; }

    CopiesHarness m_harness;
    // Declared ahead of m_shell and m_fetcher, which are constructed with it; members are
    // destroyed in the reverse order.
    GLibMainQueue m_queue;
    EmptySystemHub m_hub;
    NetworkAccess m_network;
    RecordingWorkspace m_workspace;
    ShellRunner m_shell;
    FetchGovernor m_fetches;
    WidgetFetcher m_fetcher { m_queue };
    WebKitPreviewPages m_pages;
    SerialWorkQueue m_files { "thumbnail-files" };
};

TEST_F(ThumbnailRenderPageTest, AThumbnailIsRenderedOnceAndThenReadFromItsFile)
{
    ASSERT_TRUE(fs::exists(fs::path(ZEMBRIO_RUNTIME_FOLDER) / "index.html"));
    auto key = WidgetThumbnails::token(copy(), *m_harness.store, ThumbnailAppearance::Light);
    {
        PreviewThumbnailRenderer renderer(services());
        WidgetThumbnails thumbnails({ renderer, folder(), m_files, m_queue });
        thumbnails.load(copy(), *m_harness.store, ThumbnailAppearance::Light);
        // Waiting for failure as well lets a failed render end the wait at once instead of at the
        // 60 second bound; the next check then tells the two apart.
        ASSERT_TRUE(waitUntil([&] { return thumbnails.image("Card-jsx") || thumbnails.failed("Card-jsx"); }));
        ASSERT_NE(thumbnails.image("Card-jsx"), nullptr) << "the render gave a picture";
        EXPECT_GT(thumbnails.image("Card-jsx")->width, 100);
        EXPECT_EQ(renderer.started(), 1);
        // The picture can be in memory before its file is on disk, so the block may not end until
        // the file the second half reads is there.
        EXPECT_TRUE(waitUntil([&] { return fs::exists(folder() / ("Card-jsx-" + key + ".png")); }));
        thumbnails.load(copy(), *m_harness.store, ThumbnailAppearance::Light);
        EXPECT_EQ(renderer.started(), 1) << "the same key asks for nothing";
    }

    // After a restart: the file of the unchanged key is read, and nothing renders.
    PreviewThumbnailRenderer renderer(services());
    WidgetThumbnails thumbnails({ renderer, folder(), m_files, m_queue });
    thumbnails.load(copy(), *m_harness.store, ThumbnailAppearance::Light);
    ASSERT_TRUE(waitUntil([&] { return thumbnails.image("Card-jsx") || thumbnails.failed("Card-jsx"); }));
    ASSERT_NE(thumbnails.image("Card-jsx"), nullptr);
    // This renderer is new and counts from zero, so one start here would mean the file was not
    // used.
    EXPECT_EQ(renderer.started(), 0);
    EXPECT_EQ(thumbnails.active(), 0);
}

} // namespace
} // namespace zembrio::testing
