// LoginItem: the autostart entry written and removed on real files, and which entries count as ours.
#include "App/LoginItem.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio::testing {
namespace {

// The tests give LoginItem the path of its entry, so they work in a temporary folder and not in
// the real autostart folder. The file at that path is all the tests and the item share. One test
// lets setEnabled write and delete it; the others put a text or a folder there and check what
// isEnabled and setEnabled make of it.
TEST(LoginItem, WritesAnEntryThatStartsTheExecutableAndRemovesIt)
{
    TemporaryFolder config;
    // Nothing here creates the autostart folder, so setEnabled has to. The space in the
    // executable's path is why Exec must be quoted.
    LoginItem item(config.path() / "autostart" / LoginItem::fileName, "/opt/Zembrio Build/zembrio");
    EXPECT_FALSE(item.isEnabled());

    ASSERT_TRUE(item.setEnabled(LoginItem::Enabled::Yes));
    EXPECT_TRUE(item.isEnabled());
    auto text = contentsOf(item.file());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Exec=\"/opt/Zembrio Build/zembrio\" %U\n"), std::string::npos) << text;

    ASSERT_TRUE(item.setEnabled(LoginItem::Enabled::No));
    EXPECT_FALSE(std::filesystem::exists(item.file()));
    EXPECT_FALSE(item.isEnabled());
    // Switching off what is already off is no failure.
    EXPECT_TRUE(item.setEnabled(LoginItem::Enabled::No));
}

TEST(LoginItem, CountsOnlyItsOwnEntriesThatTheDesktopHasNotSwitchedOff)
{
    struct Case {
        const char* name;
        std::string text;
        bool enabled;
    };
    // The helper row fails a check that only compares the start of the command. The last row would
    // count as ours but for its 71680 filler characters.
    const Case cases[] = {
        { "ours", "[Desktop Entry]\nType=Application\nExec=/usr/bin/zembrio %U\n", true },
        { "on the PATH", "[Desktop Entry]\nType=Application\nExec=zembrio\n", true },
        { "hidden", "[Desktop Entry]\nType=Application\nExec=zembrio\nHidden=true\n", false },
        { "switched off", "[Desktop Entry]\nExec=zembrio\nX-GNOME-Autostart-enabled=false\n", false },
        { "another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/zembrio-helper\n", false },
        { "no Exec", "[Desktop Entry]\nType=Application\n", false },
        { "not a desktop entry", "Exec=zembrio\n", false },
        { "too large", "[Desktop Entry]\nExec=zembrio\n#" + std::string(70 * 1024, 'x') + "\n", false },
    };
    for (const auto& test : cases) {
        TemporaryFolder config;
        LoginItem item(config.path() / LoginItem::fileName, "/usr/bin/zembrio");
        writeText(item.file(), test.text);
        EXPECT_EQ(item.isEnabled(), test.enabled) << test.name;
    }
}

TEST(LoginItem, AFolderInThePlaceOfTheEntryIsNotEnabled)
{
    TemporaryFolder config;
    LoginItem item(config.path() / LoginItem::fileName, "/usr/bin/zembrio");
    std::filesystem::create_directories(item.file());
    // A file inside keeps the folder from being deleted like an empty one, so switching off has to
    // fail.
    writeText(item.file() / "inside", "");
    EXPECT_FALSE(item.isEnabled());
    auto removed = item.setEnabled(LoginItem::Enabled::No);
    ASSERT_FALSE(removed);
    // rfind from position 0 can match only at the very start, so this checks the prefix and leaves
    // the system's reason open.
    EXPECT_EQ(removed.error().rfind("Couldn't stop Zembrio from opening at login: ", 0), 0u)
        << removed.error();
}

} // namespace
} // namespace zembrio::testing
