// The installer over real zips: the widget-root table, free names, counts by kind, hostile archives, and
// downloads from a loopback server; no working folder survives any install.
#include "Bridge/Downloader.h"
#include "Bridge/LoopbackServer.h"
#include "Gallery/WidgetInstaller.h"
#include "Gallery/ZipArchive.h"
#include "GalleryFixtures.h"
#include "Platform/Testing/VirtualMainQueue.h"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Drives WidgetInstaller with zips written by each test and checks two things: which folder and
// name it settles on, and what is left on disk afterwards. Root detection, free names and folder
// names are called directly, while the install tests go the whole way from a zip to a folder under
// widgets(). The download fixture further down derives from this one and adds a queue and a
// Downloader, so that an install by URL can be run to its result inside a test.
class WidgetInstallerTest : public GalleryTest {
protected:
    fs::path widgets() const { return root() / "widgets"; }
};

TEST_F(WidgetInstallerTest, FindsTheWidgetRootOfEachArchive)
{
    struct Case {
        std::vector<ZipItem> items;
        std::string root; // relative to the unpacked folder; "" for the folder itself
        std::string name;
    };
    const std::string jsx = "export default () => null;";
    // A folder that is the only visible one is entered, and a single .widget folder wins even with
    // a README or a picture beside it. A second visible folder or a loose .jsx makes the whole
    // unpacked folder the widget, named after the fallback "clock". The search has a depth limit:
    // a/b/c.widget is found, but a/b/c/d.widget stops at a/b/c and takes its name from c. The
    // colon in "my clock: beta" is replaced in the name only; the folder on disk keeps it.
    const std::vector<Case> cases {
        { { file("Clock.widget/index.jsx", jsx) }, "Clock.widget", "Clock.widget" },
        { { file("clock-main/Clock.widget/index.jsx", jsx) }, "clock-main/Clock.widget", "Clock.widget" },
        { { file("a/b/c.widget/index.jsx", jsx) }, "a/b/c.widget", "c.widget" },
        { { file("a/b/c/d.widget/index.jsx", jsx) }, "a/b/c", "c.widget" },
        { { file("Clock.widget/index.jsx", jsx), file("README.md"), file("screenshot.png") }, "Clock.widget",
            "Clock.widget" },
        { { file("Clock.widget/index.jsx", jsx), file("extra.jsx", jsx) }, "", "clock.widget" },
        { { file("Clock.widget/index.jsx", jsx), file("Docs/a.md") }, "", "clock.widget" },
        { { file("A.widget/index.jsx", jsx), file("B.widget/index.jsx", jsx) }, "", "clock.widget" },
        { { file("index.jsx", jsx), file("README.md") }, "", "clock.widget" },
        { { file("Clock/index.jsx", jsx) }, "Clock", "Clock.widget" },
        { { file("my clock: beta/index.jsx", jsx) }, "my clock: beta", "my clock- beta.widget" },
        { { file("__MACOSX/._x"), file(".DS_Store"), file("Clock.widget/index.jsx", jsx) }, "Clock.widget",
            "Clock.widget" },
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        // Each case unpacks into a folder of its own, because files left by an earlier case would
        // count as siblings and change which root is found.
        fs::path out = root() / ("case" + std::to_string(index));
        fs::create_directories(out);
        ASSERT_TRUE(ZipArchive::unpack(zipOf("case.zip", cases[index].items), out));
        auto found = WidgetInstaller::widgetRoot(out, "clock");
        ASSERT_TRUE(found) << found.error();
        // An empty root is compared with out itself: out / "" would end in a separator, and a path
        // with a trailing separator isn't equal to the same path without one.
        EXPECT_EQ(found->folder, cases[index].root.empty() ? out : out / cases[index].root);
        EXPECT_EQ(found->name, cases[index].name);
    }
}

TEST_F(WidgetInstallerTest, ArchivesWithNothingVisibleFailAsEmpty)
{
    // The second archive does have a visible folder, a, but with only __MACOSX inside it. A folder
    // that leads to nothing visible counts as empty too.
    for (const auto& items : { std::vector<ZipItem> { file("__MACOSX/._x"), file(".DS_Store") },
             std::vector<ZipItem> { file("a/__MACOSX/._x") } }) {
        auto installed = WidgetInstaller::install(zipOf("empty.zip", items), "clock", widgets());
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "The download didn't contain any files.");
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetInstallerTest, FreeNamesNumberBeforeTheExtensionAndCountFilesAsTaken)
{
    fs::create_directories(widgets());
    EXPECT_EQ(WidgetInstaller::uniqueDestination("clock.widget", widgets()), widgets() / "clock.widget");
    // A plain file takes the name as much as a folder would. Numbering starts at 2, so the next
    // free name is "clock 2.widget", and once that exists too, "clock 3.widget".
    writeText(widgets() / "clock.widget", "a file");
    EXPECT_EQ(WidgetInstaller::uniqueDestination("clock.widget", widgets()), widgets() / "clock 2.widget");
    fs::create_directory(widgets() / "clock 2.widget");
    EXPECT_EQ(WidgetInstaller::uniqueDestination("clock.widget", widgets()), widgets() / "clock 3.widget");
}

TEST_F(WidgetInstallerTest, FolderNamesOfNames)
{
    // Slashes and colons become hyphens, a blank name falls back to "widget", and an extension
    // already there isn't doubled. Only spaces and tabs are trimmed at the ends: the line feed of
    // "line\n" stays in the folder name.
    const std::pair<std::string, std::string> cases[]
        = { { "clock", "clock.widget" }, { "a/b:c", "a-b-c.widget" }, { " \t ", "widget.widget" },
              { "  x.widget\t", "x.widget" }, { "line\n", "line\n.widget" } };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(WidgetInstaller::widgetFolderName(name), folder) << name;
}

TEST_F(WidgetInstallerTest, InstallingTwiceTakesTheNextNameAndCountsKinds)
{
    // One .jsx and one .coffee file in the same widget, so that each of the two counts below must
    // come to exactly 1.
    auto zip = zipOf("clock.zip",
        { file("Clock.widget/index.jsx", "export default 1"),
            file("Clock.widget/old.coffee", "command: 'date'") });
    // The same zip and fallback name twice: the second install must leave the first folder alone
    // and move on to "Clock 2.widget".
    auto first = WidgetInstaller::install(zip, "clock", widgets());
    auto second = WidgetInstaller::install(zip, "clock", widgets());
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(first->folder, widgets() / "Clock.widget");
    EXPECT_EQ(second->folder, widgets() / "Clock 2.widget");
    EXPECT_EQ(second->modernCount, 1);
    EXPECT_EQ(second->legacyCount, 1);
    // One modern file is enough to make the widget not legacy only; the archive further down holds
    // nothing but a .coffee file and is.
    EXPECT_FALSE(second->isLegacyOnly());

    auto legacy = WidgetInstaller::install(
        zipOf("old.zip", { file("Old.widget/index.coffee", "command: 'date'") }), "old", widgets());
    ASSERT_TRUE(legacy);
    EXPECT_TRUE(legacy->isLegacyOnly());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetInstallerTest, AWholeFolderWidgetIsInstalledUnderTheFallbackName)
{
    // With index.jsx at the top of the archive there is no folder to take a name from, so the name
    // comes from the second argument, with its capital kept.
    auto installed = WidgetInstaller::install(
        zipOf("loose.zip", { file("index.jsx", "export default 1"), file("README.md") }), "Clock", widgets());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->folder, widgets() / "Clock.widget");
    // The whole unpacked folder becomes the widget, so the README comes along, and the files sit
    // directly in Clock.widget with no folder between.
    EXPECT_EQ(treeOf(installed->folder), (std::set<std::string> { "README.md", "index.jsx" }));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetInstallerTest, AHostileArchiveInstallsNothingAndSaysSo)
{
    // The good entry comes first, so a valid file precedes the bad ones and the install must still
    // leave nothing of it. The error names "../x", the first bad entry in archive order.
    auto zip = zipOf("evil.zip",
        { file("Evil.widget/index.jsx", "export default 1"), file("../x"), file("/tmp/zembrio-evil-absolute"),
            { "Evil.widget/passwd", "/etc/passwd", ZipItem::Type::Symlink } });
    auto installed = WidgetInstaller::install(zip, "evil", widgets());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(),
        "Couldn't unpack the widget: It holds “../x”, which would land outside the "
        "widget's folder.");
    EXPECT_FALSE(fs::exists(widgets() / "Evil.widget"));
    EXPECT_FALSE(fs::exists(temporary().parent_path() / "x"));
    EXPECT_FALSE(fs::exists(root() / "x"));
    EXPECT_FALSE(fs::exists("/tmp/zembrio-evil-absolute"));
    EXPECT_TRUE(leftovers().empty());

    // Only the link: the widget installs without it, and the result names it.
    auto linked
        = WidgetInstaller::install(zipOf("link.zip",
                                       { file("Evil.widget/index.jsx", "export default 1"),
                                           { "Evil.widget/passwd", "/etc/passwd", ZipItem::Type::Symlink } }),
            "evil", widgets());
    ASSERT_TRUE(linked) << linked.error();
    // The skipped path is the one in the archive, with its Evil.widget/ prefix, while treeOf()
    // below gives paths relative to the installed folder.
    EXPECT_EQ(linked->skipped, std::vector<std::string> { "Evil.widget/passwd" });
    EXPECT_EQ(treeOf(linked->folder), std::set<std::string> { "index.jsx" });
}

TEST_F(WidgetInstallerTest, ACorruptArchiveFailsWithTheReason)
{
    // The space after \x04 is needed: a hex escape takes in every hex digit that follows, and the
    // "a" of "and" is one.
    writeText(root() / "bad.zip", "PK\x03\x04 and then nothing a zip holds");
    auto installed = WidgetInstaller::install(root() / "bad.zip", "bad", widgets());
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.error().starts_with("Couldn't unpack the widget: ")) << installed.error();
    EXPECT_TRUE(leftovers().empty());
}

class WidgetInstallerDownloadTest : public WidgetInstallerTest {
protected:
    // Turns the callback install into a plain call: it starts the download, runs the queue until
    // the callback has come, and returns what the callback was given.
    Result<InstallResult> installFrom(const std::string& url)
    {
        // The optional tells "no callback yet" from a result that is itself a failure, which is
        // what the loop below waits on.
        std::optional<Result<InstallResult>> outcome;
        WidgetInstaller::install(m_downloader, url, "clock", widgets(),
            [&](Result<InstallResult> result) { outcome.emplace(std::move(result)); });
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value. The next line therefore has to cope with a missing outcome.
        EXPECT_TRUE(runUntil(m_queue, [&] { return outcome.has_value(); }));
        return outcome ? *outcome : Result<InstallResult>(failure("no outcome"));
    }

    // Declared before the downloader, which is built with it: members are constructed in this
    // order and destroyed in the reverse one, so the queue outlives its user.
    VirtualMainQueue m_queue;
    Downloader m_downloader { m_queue };
};

TEST_F(WidgetInstallerDownloadTest, DownloadsAndInstallsAnArchive)
{
    writeZip(root() / "served.zip", { file("Clock.widget/index.jsx", "export default 1") });
    // The handler captures the body by reference, so it is declared before the server and outlives
    // it.
    std::string body = contentsOf(root() / "served.zip");
    LoopbackServer server([&](const LoopbackServer::Request& request) {
        // The redirect gives a bare path, so the downloader has to resolve it against the server's
        // address. The second request, for /clock.zip, gets the archive.
        if (request.target == "/moved")
            return LoopbackServer::Response { 302, { { "Location", "/clock.zip" } }, {} };
        return LoopbackServer::Response { 200, {}, body };
    });
    auto installed = installFrom(server.url("/moved"));
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->folder, widgets() / "Clock.widget");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetInstallerDownloadTest, AnErrorStatusFailsAndLeavesNothing)
{
    LoopbackServer server([](const LoopbackServer::Request&) {
        return LoopbackServer::Response { 404, {}, "not here" };
    });
    auto installed = installFrom(server.url("/clock.zip"));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), Downloader::badStatusText(404));
    // Holds whether the widgets folder was never made or was made and stayed empty.
    EXPECT_FALSE(fs::exists(widgets()) && !fs::is_empty(widgets()));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WidgetInstallerDownloadTest, OnlyWebAddressesAreDownloaded)
{
    writeText(root() / "local.zip", "PK");
    for (const auto& url : { "file://" + (root() / "local.zip").string(),
             std::string("ftp://127.0.0.1/x.zip"), std::string("not an address") }) {
        auto installed = installFrom(url);
        ASSERT_FALSE(installed) << url;
        EXPECT_EQ(installed.error(), "Only http and https addresses can be downloaded.");
    }
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace zembrio::testing
