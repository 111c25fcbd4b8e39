// The choice of the desktop's icon setting from the desktops the session names and the schemas installed,
// and the switch made from it over real GSettings schemas compiled for the test and a memory backend.
#include "Platform/Linux/LinuxDesktopIcons.h"

#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "SettingsSchemas.h"
#include "Support/GLibPtr.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace zembrio::testing {
namespace {

using Backend = DesktopIconsChoice::Backend;

// chooseDesktopIcons gets the session's desktop list and a question about installed schemas, so
// the choice is tested here without GSettings or a bus.
TEST(DesktopIconsChoice, TakesTheFirstNamedDesktopWhoseSettingIsThere)
{
    struct Case {
        const char* desktops;
        std::set<std::string> installed;
        DesktopIconsChoice expected;
    };
    // GNOME needs two of these: the background schema that holds the key and the Nautilus desktop
    // schema that shows something reads it.
    const std::set<std::string> all { "org.mate.background", "org.nemo.desktop",
        "org.gnome.desktop.background", "org.gnome.nautilus.desktop" };
    // Names are split at colons and tried from the left, empty parts are passed over, and letter
    // case does not count. A name must match whole, so MATEX and xfce4 choose nothing. An expected
    // value of {} means that there is no setting to use.
    const Case cases[] {
        { "MATE", all, { Backend::ShowIconsKey, mateShowIconsKey } },
        { "mate", all, { Backend::ShowIconsKey, mateShowIconsKey } },
        { "X-Cinnamon", all, { Backend::ShowIconsKey, nemoShowIconsKey } },
        { "ubuntu:GNOME", all, { Backend::ShowIconsKey, gnomeShowIconsKey } },
        { "Unity:Unity7:ubuntu", all, { Backend::ShowIconsKey, gnomeShowIconsKey } },
        { "XFCE", {}, { Backend::Xfconf } },
        { "::xfce:", {}, { Backend::Xfconf } },
        // GNOME 3.28 and later keep the key, but no Nautilus desktop reads it: nothing to hide.
        { "ubuntu:GNOME", { "org.mate.background" }, {} },
        { "ubuntu:GNOME", { "org.gnome.desktop.background" }, {} },
        { "MATE", { "org.nemo.desktop" }, {} },
        // A desktop whose setting is missing gives way to the next one named.
        { "GNOME:MATE", { "org.mate.background" }, { Backend::ShowIconsKey, mateShowIconsKey } },
        { "KDE", all, {} },
        { "", all, {} },
        { ":", all, {} },
        { "MATEX", all, {} },
        { "xfce4", all, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktops);
        // The answer goes by the schema's id alone; whether the key itself is in the schema is not
        // part of these cases.
        auto choice = chooseDesktopIcons(
            c.desktops, [&](const ShowIconsKey& key) { return c.installed.count(key.schemaID) > 0; });
        EXPECT_EQ(choice, c.expected);
    }
}

// Builds a schema with one key. The path comes from the id, so org.mate.background gets
// /org/mate/background/, with the slash GSettings wants at both ends.
std::string showKeySchema(const char* schemaID, const char* keyName, const char* type = "b")
{
    std::string path = "/" + std::string(schemaID) + "/";
    std::replace(path.begin(), path.end(), '.', '/');
    // The default has to parse as the key's type: true for a boolean, a quoted text otherwise. So
    // type may be b or s, and a boolean key starts with the icons shown.
    std::string defaultValue = std::string(type) == "b" ? "true" : "'yes'";
    return "<schema id=\"" + std::string(schemaID) + "\" path=\"" + path + "\"><key name=\"" + keyName
        + "\" type=\"" + type + "\"><default>" + defaultValue + "</default></key></schema>";
}

// The tests hold the switch as a local, so it is gone before the backend, bus and defaults it was
// made from. The queue stands before the bus, and the home folder before the defaults, because the
// later member is built from the earlier one.
class DesktopIconsSwitchTest : public ::testing::Test {
protected:
    // Compiles the schemas anew and replaces the source of an earlier call, so shown() reads
    // through the schemas given last.
    std::unique_ptr<DesktopIconsSwitch> make(const char* desktops, const std::string& schemas)
    {
        m_source = compileSchemas(m_folder.path(), schemas);
        EXPECT_TRUE(m_source);
        return makeDesktopIcons({ desktops, m_source.get(), backend.get(), bus, defaults });
    }

    // The key as the file manager reads it.
    bool shown(const ShowIconsKey& key)
    {
        // A settings object of its own over the shared backend, so the value read is what was
        // written there and not what the switch remembers. The key must be a boolean in the
        // schemas last compiled, as GSettings aborts the program over an unknown key.
        auto settings = settingsOf(m_source.get(), backend.get(), key.schemaID);
        return g_settings_get_boolean(settings.get(), key.key);
    }

    // No loop is turned here, so this suits a switch that answers within the call; the Xfce test
    // does not use it.
    static Status hide(DesktopIconsSwitch& icons, bool hidden)
    {
        std::optional<Status> result;
        icons.setHidden(hidden, [&](Status done) { result = std::move(done); });
        EXPECT_TRUE(result) << "the setting is written at once";
        return result.value_or(failure("no answer"));
    }

    GObjectPtr<GSettingsBackend> backend { memoryBackend() };
    VirtualMainQueue queue;
    ScriptedSystemBus bus { queue };
    TemporaryFolder home;
    UserDefaults defaults { home.path() / "defaults.json" };

private:
    TemporaryFolder m_folder;
    SchemaSourcePtr m_source;
};

TEST_F(DesktopIconsSwitchTest, MATEHidesAndShowsThroughItsKey)
{
    auto icons = make("MATE", showKeySchema("org.mate.background", "show-desktop-icons"));
    EXPECT_TRUE(icons->canHide());
    EXPECT_FALSE(icons->areHidden());
    int reports = 0;
    auto connection = icons->hiddenChanged.connect([&] { ++reports; });

    EXPECT_TRUE(hide(*icons, true));
    EXPECT_FALSE(shown(mateShowIconsKey));
    EXPECT_TRUE(icons->areHidden());

    EXPECT_TRUE(hide(*icons, false));
    EXPECT_TRUE(shown(mateShowIconsKey));
    EXPECT_FALSE(icons->areHidden());
    EXPECT_EQ(reports, 2);
    // The MATE setting goes through GSettings alone, without a call on the scripted bus.
    EXPECT_TRUE(bus.calls.empty());
}

TEST_F(DesktopIconsSwitchTest, WithoutASettingNothingIsHiddenAndARequestFails)
{
    struct Case {
        const char* name;
        const char* desktops;
        std::string schemas;
    };
    const Case cases[] {
        { "a desktop without a backend", "KDE", showKeySchema("org.mate.background", "show-desktop-icons") },
        { "a schema without the key", "MATE", showKeySchema("org.mate.background", "show-icons") },
        { "a key that is not a boolean", "MATE",
            showKeySchema("org.mate.background", "show-desktop-icons", "s") },
        { "no schema", "X-Cinnamon", showKeySchema("org.mate.background", "show-desktop-icons") },
    };
    // The last case has to compile MATE's boolean key, because the check after the loop reads that
    // key through the schemas of the last make().
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto icons = make(c.desktops, c.schemas);
        EXPECT_FALSE(icons->canHide());
        EXPECT_FALSE(icons->areHidden());
        auto result = hide(*icons, true);
        // Stops here if the request succeeded, since the next line reads the error.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "This desktop has no icons Zembrio can hide.");
        EXPECT_FALSE(icons->areHidden());
    }
    // The key of the desktop that was not chosen is left alone.
    EXPECT_TRUE(shown(mateShowIconsKey));
}

TEST_F(DesktopIconsSwitchTest, XfceReadsTheStyleFromXfconf)
{
    auto icons = make("XFCE", "");
    EXPECT_TRUE(icons->canHide());
    EXPECT_FALSE(icons->areHidden()) << "shown until xfconfd answers";
    // Making the switch is enough to send the question. Nothing in this test answers it, so the
    // icons still count as shown.
    ASSERT_EQ(bus.calls.size(), 1u);
    EXPECT_EQ(bus.calls[0].method, "GetProperty");
    EXPECT_EQ(bus.calls[0].arguments, (std::vector<BusArgument> { "xfce4-desktop", "/desktop-icons/style" }));
}

} // namespace
} // namespace zembrio::testing
