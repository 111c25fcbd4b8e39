// Every widget of the community archive the build packed, rendered through the preview renderer in the built
// runtime page, in the light and in the dark: each reports its meta under its catalogue name, no errors, and
// a picture, which is kept in the build's shots folder for a person to look at.
#include "Bridge/PreviewRenderer.h"
#include "Gallery/CommunityWidgets.h"
#include "Gallery/WidgetImport.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/WebKitPreviewPages.h"
#include "Platform/Testing/EmptySystemHub.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "TestPage.h"
#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#ifndef ZEMBRIO_COMMUNITY_ARCHIVE
#error "ZEMBRIO_COMMUNITY_ARCHIVE must name the community archive the build packs"
#endif

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

class CommunityWidgetsPageTest : public ::testing::Test {
protected:
    CommunityWidgetsPageTest()
        : m_shell(m_queue, [] {
            return ShellRunner::Environment { { "PATH", "/usr/bin:/bin" } };
        })
    {
        fs::create_directories(widgets());
    }

    fs::path community() const { return m_folder.path() / "Community Widgets"; }
    fs::path widgets() const { return m_folder.path() / "widgets"; }

    std::shared_ptr<PreviewRenderer> make(PreviewAppearance appearance)
    {
        PreviewServices services { m_queue,
            { m_hub, m_network, m_shell, m_workspace, m_fetches, m_fetcher, m_queue }, m_pages,
            ZEMBRIO_RUNTIME_FOLDER, nullptr, community() };
        return PreviewRenderer::make(services, community(), widgets(), appearance);
    }

    TemporaryFolder m_folder;
    GLibMainQueue m_queue;
    EmptySystemHub m_hub;
    NetworkAccess m_network;
    RecordingWorkspace m_workspace;
    ShellRunner m_shell;
    FetchGovernor m_fetches;
    WidgetFetcher m_fetcher { m_queue };
    WebKitPreviewPages m_pages;
};

TEST_F(CommunityWidgetsPageTest, EveryBundledWidgetRendersWithoutErrorsInLightAndDark)
{
    ASSERT_TRUE(CommunityWidgets::sync(fs::path(ZEMBRIO_COMMUNITY_ARCHIVE), community()));
    auto catalog = CommunityWidgets::catalog(community());
    ASSERT_GE(catalog.size(), 12u);
    fs::path shots = ZEMBRIO_SHOTS_FOLDER;
    fs::create_directories(shots);

    // Previews take the appearance of the GTK settings of the default screen, so each variant is one pass.
    for (bool dark : { false, true }) {
        const char* variant = dark ? "dark" : "light";
        SCOPED_TRACE(variant);
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
        std::vector<std::shared_ptr<PreviewRenderer>> renderers;
        std::vector<std::optional<WidgetPreview>> previews(catalog.size());
        for (std::size_t index = 0; index < catalog.size(); ++index) {
            renderers.push_back(make(dark ? PreviewAppearance::Dark : PreviewAppearance::Light));
            renderers.back()->render(catalog[index].folder + "/index.jsx", {}, WidgetTheme::Frosted, 1.5,
                [&previews, index](WidgetPreview preview) { previews[index] = std::move(preview); });
        }
        ASSERT_TRUE(waitUntil([&] {
            return std::all_of(
                previews.begin(), previews.end(), [](const auto& preview) { return preview.has_value(); });
        }));
        for (std::size_t index = 0; index < catalog.size(); ++index) {
            const auto& entry = catalog[index];
            const WidgetPreview& preview = *previews[index];
            SCOPED_TRACE(entry.folder);
            ASSERT_TRUE(fs::exists(community() / entry.folder / "index.jsx"));
            auto declared = WidgetImport::declaredHosts(contentsOf(community() / entry.folder / "index.jsx"));
            EXPECT_EQ(preview.errors, std::vector<std::string>());
            EXPECT_TRUE(preview.attemptedCommands.empty());
            // A widget fetches only from the hosts it declares (the preview answers with its samples).
            for (const auto& host : preview.attemptedHosts)
                EXPECT_NE(std::find(declared.begin(), declared.end(), host), declared.end()) << host;
            ASSERT_TRUE(preview.meta);
            EXPECT_EQ(preview.meta->name, entry.name);
            ASSERT_TRUE(preview.image);
            writeText(
                shots / ("community-" + fs::path(entry.folder).stem().string() + "-" + variant + ".png"),
                preview.image->png);
        }
    }
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

} // namespace
} // namespace zembrio::testing
