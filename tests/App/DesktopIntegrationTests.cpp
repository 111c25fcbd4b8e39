// DesktopIntegration: the Exec value of the installed menu entry, installing only what is missing, removing
// what is there, and running the update tools found on the PATH.
#include "App/DesktopIntegration.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

TEST(DesktopIntegrationExec, QuotesAndEscapesThePathAsDesktopEntriesDo)
{
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two escapings follow one another. A backslash in the path becomes two inside the quotes and
    // four in the string value, which this source writes as eight. A space or an apostrophe asks
    // for the quotes but takes no backslash, and letters beyond ASCII need neither. The %U at the
    // end stays outside the quotes.
    const Case cases[] = {
        { "/usr/bin/zembrio", "/usr/bin/zembrio %U" },
        { "/opt/My Apps/zembrio", "\"/opt/My Apps/zembrio\" %U" },
        // Inside quotes '"', '`', '$' and '\' take a backslash, which the string value then doubles.
        { "/opt/a\"b/zembrio", "\"/opt/a\\\\\"b/zembrio\" %U" },
        { "/opt/$HOME/zembrio", "\"/opt/\\\\$HOME/zembrio\" %U" },
        { "/opt/a\\b/zembrio", "\"/opt/a\\\\\\\\b/zembrio\" %U" },
        { "/opt/a`b/zembrio", "\"/opt/a\\\\`b/zembrio\" %U" },
        { "/opt/it's/zembrio", "\"/opt/it's/zembrio\" %U" },
        // A field code's sign stands for itself only doubled, quoted or not.
        { "/opt/100%/zembrio", "/opt/100%%/zembrio %U" },
        { "/opt/100% sure/zembrio", "\"/opt/100%% sure/zembrio\" %U" },
        { "/opt/élève/zembrio", "/opt/élève/zembrio %U" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopIntegration::execValue(c.path), std::optional<std::string>(c.exec)) << c.path;
}

// A line break, a tab and an empty path give no value at all, rather than an entry with a changed
// path.
TEST(DesktopIntegrationExec, APathNoEntryCanHoldHasNone)
{
    EXPECT_EQ(DesktopIntegration::execValue("/opt/a\nb/zembrio"), std::nullopt);
    EXPECT_EQ(DesktopIntegration::execValue("/opt/a\tb/zembrio"), std::nullopt);
    EXPECT_EQ(DesktopIntegration::execValue(""), std::nullopt);
}

TEST(DesktopIntegrationExec, ReplacesOnlyTheMainGroupsExec)
{
    // The second group has an Exec line of its own with another argument. It must come through
    // unchanged, as must the lines around the one replaced.
    const std::string entry = "[Desktop Entry]\nName=Zembrio\nExec=zembrio %U\nIcon=x\n"
                              "[Desktop Action New]\nExec=zembrio --new\n";
    EXPECT_EQ(DesktopIntegration::withExec(entry, "/bin/zembrio %U"),
        "[Desktop Entry]\nName=Zembrio\nExec=/bin/zembrio %U\nIcon=x\n"
        "[Desktop Action New]\nExec=zembrio --new\n");
}

// A folder of resources as the app ships them and a data folder that doesn't exist yet, so an
// install has to make the folders it needs.
class DesktopIntegrationFiles : public ::testing::Test {
protected:
    DesktopIntegrationFiles()
    {
        fs::create_directories(resources);
        writeText(
            resources / "com.zembrio.Zembrio.desktop", "[Desktop Entry]\nName=Zembrio\nExec=zembrio %U\n");
        writeText(resources / "com.zembrio.Zembrio.svg", "<svg/>");
        writeText(resources / "zembrio-mime.xml", "<mime-info/>");
    }

    // Declared first because the paths below are built from it, in the order of declaration.
    TemporaryFolder temporary;
    fs::path resources = temporary.path() / "resources";
    fs::path data = temporary.path() / "data";
    fs::path desktopFile = data / "applications/com.zembrio.Zembrio.desktop";
    fs::path icon = data / "icons/hicolor/scalable/apps/com.zembrio.Zembrio.svg";
    fs::path mimePackage = data / "mime/packages/zembrio-mime.xml";
};

TEST_F(DesktopIntegrationFiles, InstallsTheThreeFilesWithTheRunningExecutable)
{
    // The space in the path shows that the installed entry gets the quoted form of Exec, not the
    // plain path put in as it is.
    auto outcome = DesktopIntegration::installMissing(resources, data, "/opt/Zem brio/zembrio");
    // The order is part of the result: menu entry, icon, MIME package. The tests below rely on it
    // too.
    EXPECT_EQ(outcome.done, (std::vector<fs::path> { desktopFile, icon, mimePackage }));
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(contentsOf(desktopFile), "[Desktop Entry]\nName=Zembrio\nExec=\"/opt/Zem brio/zembrio\" %U\n");
    EXPECT_EQ(contentsOf(icon), "<svg/>");
    EXPECT_EQ(contentsOf(mimePackage), "<mime-info/>");
    // The folder holds the entry and nothing else, so no half-written or temporary file is left
    // next to it.
    EXPECT_EQ(
        temporary.names(data / "applications"), (std::set<std::string> { "com.zembrio.Zembrio.desktop" }));
}

TEST_F(DesktopIntegrationFiles, InstallsOnlyTheMissingOnes)
{
    fs::create_directories(desktopFile.parent_path());
    // A bare command name, so the entry isn't taken for one whose program is gone, and it stays.
    writeText(desktopFile, "[Desktop Entry]\nExec=mine\n");
    fs::create_directories(icon.parent_path());
    // A link to nowhere counts as there. fs::exists follows the link and would say no, so an
    // install that relied on it would take the icon for missing.
    fs::create_symlink("/nowhere", icon);
    auto outcome = DesktopIntegration::installMissing(resources, data, "/usr/bin/zembrio");
    EXPECT_EQ(outcome.done, (std::vector<fs::path> { mimePackage }));
    EXPECT_EQ(contentsOf(desktopFile), "[Desktop Entry]\nExec=mine\n");
    EXPECT_TRUE(fs::is_symlink(icon));

    // The second run finds all three in place. Having nothing to do leaves both lists empty and is
    // not a failure.
    outcome = DesktopIntegration::installMissing(resources, data, "/usr/bin/zembrio");
    EXPECT_TRUE(outcome.done.empty());
    EXPECT_TRUE(outcome.failures.empty());
}

TEST_F(DesktopIntegrationFiles, AnEntryThatStartsAProgramNoLongerThereIsReplaced)
{
    fs::create_directories(desktopFile.parent_path());
    struct Case {
        const char* exec;
        bool replaced;
    };
    // An entry is replaced when its Exec names an absolute path, quoted or not, where there is no
    // program. A bare name, a program that exists and a value whose quote never closes leave the
    // file as it is.
    const Case cases[] {
        { "\"/gone/old checkout/zembrio\" %U", true },
        { "/gone/zembrio %U", true },
        { "zembrio %U", false }, // found on the PATH, or not: not ours to judge
        { "/bin/sh -c true", false },
        { "\"unclosed", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        // It has no Name line, so the expected text below, which has one, shows that the whole
        // file is installed anew and not just its Exec line.
        std::string entry = std::string("[Desktop Entry]\nExec=") + c.exec + "\n";
        writeText(desktopFile, entry);
        DesktopIntegration::installMissing(resources, data, "/usr/bin/zembrio");
        EXPECT_EQ(contentsOf(desktopFile),
            c.replaced ? "[Desktop Entry]\nName=Zembrio\nExec=/usr/bin/zembrio %U\n" : entry);
    }
}

TEST_F(DesktopIntegrationFiles, AResourceThatCannotBeInstalledLeavesTheOthers)
{
    // Two different failures: the icon has no source to copy, and the MIME package, at 300 KiB, is
    // over the size an install accepts.
    fs::remove(resources / "com.zembrio.Zembrio.svg");
    writeText(resources / "zembrio-mime.xml", std::string(300 * 1024, 'x'));
    auto outcome = DesktopIntegration::installMissing(resources, data, "/usr/bin/zembrio");
    EXPECT_EQ(outcome.done, (std::vector<fs::path> { desktopFile }));
    // An assertion that ends the test, since the next lines index the list. The failures follow
    // the install order, icon before MIME package.
    ASSERT_EQ(outcome.failures.size(), 2u);
    EXPECT_NE(outcome.failures[0].find("com.zembrio.Zembrio.svg"), std::string::npos);
    EXPECT_NE(outcome.failures[1].find("too large"), std::string::npos);
    EXPECT_FALSE(fs::exists(icon));
    EXPECT_FALSE(fs::exists(mimePackage));
}

TEST_F(DesktopIntegrationFiles, UninstallRemovesWhatIsThere)
{
    DesktopIntegration::installMissing(resources, data, "/usr/bin/zembrio");
    // A file the user has already deleted is left out of the result and is not reported as a
    // failure.
    fs::remove(icon);
    // Another app's entry in the same folder, which must survive.
    writeText(data / "applications/other.desktop", "[Desktop Entry]\n");
    auto outcome = DesktopIntegration::uninstall(resources, data);
    EXPECT_EQ(outcome.done, (std::vector<fs::path> { desktopFile, mimePackage }));
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_FALSE(fs::exists(desktopFile));
    EXPECT_FALSE(fs::exists(mimePackage));
    EXPECT_TRUE(fs::exists(data / "applications/other.desktop"));
    EXPECT_TRUE(DesktopIntegration::uninstall(resources, data).done.empty());
}

TEST_F(DesktopIntegrationFiles, RunsTheUpdateToolsFoundOnThePath)
{
    fs::path tools = temporary.path() / "bin";
    fs::create_directories(tools);
    fs::path record = temporary.path() / "ran";
    writeText(tools / "update-mime-database", "#!/bin/sh\necho \"$0 $1\" >>'" + record.string() + "'\n");
    ::chmod((tools / "update-mime-database").c_str(), 0755);
    ScopedEnvironment environment;
    environment.set("PATH", tools.string());

    // Only the folders that are there are refreshed.
    EXPECT_TRUE(DesktopIntegration::refreshDatabases(data, DesktopIntegration::Wait::Yes).empty());
    DesktopIntegration::installMissing(resources, data, "/usr/bin/zembrio");
    // Waiting matters: the record is read right after, and the tool must have finished writing by
    // then.
    EXPECT_EQ(DesktopIntegration::refreshDatabases(data, DesktopIntegration::Wait::Yes),
        (std::vector<std::string> { "update-mime-database" }));
    // Exactly one line. The refresh before the install ran nothing, because the MIME folder wasn't
    // there yet.
    EXPECT_EQ(contentsOf(record),
        (tools / "update-mime-database").string() + " " + (data / "mime").string() + "\n");
}

} // namespace
} // namespace zembrio::testing
