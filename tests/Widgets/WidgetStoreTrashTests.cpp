// Deleting widgets through GIO's freedesktop Trash, in the Trash of a temporary home. GLib reads the home and
// data folders once, at its first call, so each test here sets them first thing; CTest runs every test in a
// process of its own, and a test that finds GLib already pointed elsewhere is skipped rather than touch the
// user's own Trash.
#include "Platform/Trash.h"
#include "WidgetStoreCopiesSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

// A home and data folder inside a temporary folder, set before GLib reads them.
class TemporaryHome {
public:
    explicit TemporaryHome(const fs::path& root)
        : home(root / "home")
        , dataHome(root / "home" / "data")
    {
        fs::create_directories(dataHome);
        m_environment.set("HOME", home.string());
        m_environment.set("XDG_DATA_HOME", dataHome.string());
    }

    // Whether GLib uses these folders, and not ones it read before they were set.
    bool active() const
    {
        return fs::path(g_get_home_dir()) == home && fs::path(g_get_user_data_dir()) == dataHome;
    }

    fs::path home;
    fs::path dataHome;

private:
    ScopedEnvironment m_environment;
};

} // namespace

TEST(WidgetStoreTrash, DeletingAWidgetFolderPutsItInTheTrash)
{
    TemporaryFolder root;
    TemporaryHome home(root.path());
    if (!home.active())
        GTEST_SKIP() << "GLib read its user folders before this test set them";

    CopiesHarness harness;
    harness.writeWidget("Tools/Weather.widget/index.jsx");
    harness.writeWidget("Tools/clock.jsx");
    harness.writePrefs(R"({"widgets": {"Tools-Weather-widget-index-jsx": {"menuBar": true}}})");
    auto& store = harness.make();

    auto deleted = store.deleteWidget(harness.widget("Tools-Weather-widget-index-jsx"));
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_FALSE(fs::exists(harness.widgetsFolder / "Tools/Weather.widget"));
    EXPECT_TRUE(fs::exists(home.dataHome / "Trash/files/Weather.widget/index.jsx"));
    EXPECT_TRUE(fs::exists(home.dataHome / "Trash/info/Weather.widget.trashinfo"));
    EXPECT_TRUE(fs::exists(harness.widgetsFolder / "Tools/clock.jsx"));
    EXPECT_FALSE(harness.saved().widgets.contains("Tools-Weather-widget-index-jsx"));
    EXPECT_FALSE(store.widget("Tools-Weather-widget-index-jsx"));
}

TEST(WidgetStoreTrash, AnItemThatIsNotThereIsNotTrashed)
{
    TemporaryFolder root;
    TemporaryHome home(root.path());
    if (!home.active())
        GTEST_SKIP() << "GLib read its user folders before this test set them";

    auto missing = root.path() / "missing.jsx";
    auto trashed = moveToTrash(missing);
    ASSERT_FALSE(trashed);
    EXPECT_FALSE(trashed.error().empty());
    EXPECT_FALSE(fs::exists(home.dataHome / "Trash/files/missing.jsx"));
}
