// The desktop's icons through a GSettings show key of a schema compiled for the test, over a memory backend:
// changes made elsewhere are reported, and a key that is not installed reads as shown and is never written.
#include "Platform/Linux/GSettingsDesktopIcons.h"

#include "SettingsSchemas.h"
#include "System/PrivateBus.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

const char* const schemas = R"(
  <schema id="org.mate.background" path="/org/mate/background/">
    <key name="show-desktop-icons" type="b"><default>true</default></key>
    <key name="picture-filename" type="s"><default>''</default></key>
  </schema>
  <schema id="org.mate.relocatable">
    <key name="show-desktop-icons" type="b"><default>true</default></key>
  </schema>)";

TEST(GSettingsDesktopIcons, FollowsTheKeyWrittenElsewhere)
{
    TemporaryFolder folder;
    auto source = compileSchemas(folder.path(), schemas);
    auto backend = memoryBackend();
    GSettingsDesktopIcons icons(source.get(), backend.get(), "org.mate.background", "show-desktop-icons");
    int reports = 0;
    auto connection = icons.hiddenChanged.connect([&] { ++reports; });

    // The desktop's own settings panel, on another settings object over the same backend.
    auto panel = settingsOf(source.get(), backend.get(), "org.mate.background");
    g_settings_set_boolean(panel.get(), "show-desktop-icons", FALSE);
    runUntil([&] { return reports == 1; });
    EXPECT_TRUE(icons.areHidden());
    g_settings_set_boolean(panel.get(), "show-desktop-icons", TRUE);
    runUntil([&] { return reports == 2; });
    EXPECT_FALSE(icons.areHidden());
    // Other keys of the schema are not the icons' business.
    g_settings_set_string(panel.get(), "picture-filename", "/beach.png");
    while (g_main_context_iteration(nullptr, FALSE)) { }
    EXPECT_EQ(reports, 2);
}

TEST(GSettingsDesktopIcons, AKeyThatIsNotInstalledReadsShownAndIsNotWritten)
{
    TemporaryFolder folder;
    auto source = compileSchemas(folder.path(), schemas);
    auto backend = memoryBackend();
    struct Case {
        const char* name;
        GSettingsSchemaSource* source;
        const char* schemaID;
        const char* key;
    };
    const Case cases[] {
        { "no schemas at all", nullptr, "org.mate.background", "show-desktop-icons" },
        { "a missing schema", source.get(), "org.nemo.desktop", "show-desktop-icons" },
        { "a missing key", source.get(), "org.mate.background", "show-icons" },
        { "a text key", source.get(), "org.mate.background", "picture-filename" },
        { "a schema without a path", source.get(), "org.mate.relocatable", "show-desktop-icons" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(GSettingsDesktopIcons::isInstalled(c.source, c.schemaID, c.key));
        GSettingsDesktopIcons icons(c.source, backend.get(), c.schemaID, c.key);
        EXPECT_FALSE(icons.areHidden());
        std::optional<Status> result;
        icons.setHidden(true, [&](Status done) { result = std::move(done); });
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
    }
    EXPECT_TRUE(
        GSettingsDesktopIcons::isInstalled(source.get(), "org.mate.background", "show-desktop-icons"));
}

} // namespace
} // namespace zembrio::testing
