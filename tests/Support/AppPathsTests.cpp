// AppPaths: XDG places read afresh from the environment, the display form of paths, folder creation.
#include "Support/AppPaths.h"

#include "TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zembrio;
using zembrio::testing::contentsOf;
using zembrio::testing::modeOf;
using zembrio::testing::ScopedEnvironment;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

// Table-driven tests set HOME and the XDG variables for a row, then compare what AppPaths returns
// with literal paths. The folder tests work under a TemporaryFolder instead and read permission
// bits back from disk. Expected texts are written out in full, so a change in a folder name, a
// file name or an error sentence has to be made here too.
TEST(AppPaths, PlacesFollowTheEnvironmentOnEveryCall)
{
    struct Case {
        std::optional<std::string> dataHome;
        std::optional<std::string> configHome;
        std::string support;
        std::string config;
    };
    // The first three rows share one result: an unset, an empty and a relative XDG value all fall
    // back to the folders under HOME. Only an absolute value counts, so "/xdg/data" gives
    // "/xdg/data/Zembrio" while "relative/data" is ignored.
    const Case cases[] = {
        { std::nullopt, std::nullopt, "/home/al/.local/share/Zembrio", "/home/al/.config/Zembrio" },
        { "", "", "/home/al/.local/share/Zembrio", "/home/al/.config/Zembrio" },
        { "relative/data", "relative/config", "/home/al/.local/share/Zembrio", "/home/al/.config/Zembrio" },
        { "/xdg/data", "/xdg/config", "/xdg/data/Zembrio", "/xdg/config/Zembrio" },
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        environment.set("HOME", "/home/al");
        environment.set("XDG_DATA_HOME", c.dataHome);
        environment.set("XDG_CONFIG_HOME", c.configHome);
        SCOPED_TRACE(c.support);
        EXPECT_EQ(AppPaths::supportDirectory(), c.support);
        EXPECT_EQ(AppPaths::defaultWidgetsFolder(), c.support + "/widgets");
        EXPECT_EQ(AppPaths::prefsFile(), c.support + "/widget-settings.json");
        EXPECT_EQ(AppPaths::configDirectory(), c.config);
        EXPECT_EQ(AppPaths::defaultsFile(), c.config + "/defaults.json");
    }

    // One environment changes between two calls here, so a path remembered from the first call
    // would fail the second expectation.
    ScopedEnvironment environment;
    environment.set("HOME", "/home/bo");
    environment.set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(AppPaths::classicWidgetsFolder(), "/home/bo/.local/share/Übersicht/widgets");
    environment.set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(AppPaths::classicWidgetsFolder(), "/data/Übersicht/widgets");
}

TEST(AppPaths, DisplayPath)
{
    struct Case {
        std::string home;
        std::string path;
        std::string expected;
    };
    // HOME is shortened only on a whole path component: with "/home/al", "/home/alice/x" stays as
    // it is, and a home of "/" shortens nothing. Trailing slashes go, but the double slash inside
    // "a//b" stays. A component that equals the classic name is replaced whatever its case, its
    // accent or its Unicode form, while "Übersichten" and "my Übersicht" merely contain it and
    // stay. The decomposed literal is split in two because the "be" after \x88 would otherwise be
    // read as more hex digits.
    const Case cases[] = {
        { "/home/al", "/", "/" },
        { "/home/al", "///", "/" },
        { "/home/al", "/home/al", "~" },
        { "/home/al", "/home/al/", "~" },
        { "/home/al", "/home/al/x//", "~/x" },
        { "/home/al", "/home/alice/x", "/home/alice/x" },
        { "/home/al/", "/home/al/x", "~/x" },
        { "/home/al", "/srv/home/al/x", "/srv/home/al/x" },
        { "/", "/etc", "/etc" },
        { "/home/al", "/home/al/.local/share/Übersicht/widgets", "~/.local/share/Classic Widgets/widgets" },
        { "/home/al",
            "/data/U\xCC\x88"
            "bersicht/widgets",
            "/data/Classic Widgets/widgets" }, // decomposed Ü
        { "/home/al", "/data/ubersicht", "/data/Classic Widgets" },
        { "/home/al", "/data/UBERSICHT/", "/data/Classic Widgets" },
        { "/home/al", "/data/ÜBERSİCHT", "/data/Classic Widgets" },
        { "/home/al", "/data/Übersichten/x", "/data/Übersichten/x" },
        { "/home/al", "/data/my Übersicht", "/data/my Übersicht" },
        { "/home/al", "a//b", "a//b" },
        { "/home/al", "Übersicht", "Classic Widgets" },
    };
    for (const auto& c : cases) {
        ScopedEnvironment environment;
        environment.set("HOME", c.home);
        EXPECT_EQ(AppPaths::displayPath(c.path), c.expected) << c.home << " " << c.path;
    }
}

TEST(AppPaths, EnsureDirectoryMakesParentsWithTheMode)
{
    TemporaryFolder temporary;
    auto deep = temporary.path() / "a" / "b" / "c";
    ASSERT_TRUE(AppPaths::ensureDirectory(deep, 0700));
    // The outermost parent is checked as well as the last folder, since the mode has to reach the
    // folders made on the way.
    EXPECT_EQ(modeOf(temporary.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(deep), 0700u);
    // A folder that already exists counts as success, so callers can ask again without checking
    // first.
    EXPECT_TRUE(AppPaths::ensureDirectory(deep, 0700));

    std::ofstream(temporary.path() / "file") << "x";
    // The error names "file", the component that is in the way, and not "inside", the folder that
    // was asked for.
    auto blocked = AppPaths::ensureDirectory(temporary.path() / "file" / "inside");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), "Couldn't create the folder “file”: a file with that name is in its place.");
}

TEST(AppPaths, SupportDirectoryIsPrivate)
{
    TemporaryFolder temporary;
    ScopedEnvironment environment;
    // Points the support folder into the temporary one, so the test neither creates nor changes
    // anything in the real data folder.
    environment.set("XDG_DATA_HOME", temporary.path().native());
    ASSERT_TRUE(AppPaths::ensureSupportDirectory());
    EXPECT_EQ(modeOf(AppPaths::supportDirectory()), 0700u);

    ::chmod(AppPaths::supportDirectory().c_str(), 0755);
    // Finding the folder is not enough: the second call has to tighten 0755 back to 0700.
    ASSERT_TRUE(AppPaths::ensureSupportDirectory());
    EXPECT_EQ(modeOf(AppPaths::supportDirectory()), 0700u);
}
