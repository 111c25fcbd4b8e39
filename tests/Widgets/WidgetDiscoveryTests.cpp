// Widget ids, names and kinds, and discovery over real folder trees: ignored and hidden entries, depth,
// links, unreadable folders, order and the community source.
#include "Widgets/WidgetDiscovery.h"

#include "Gallery/CommunityWidgets.h"

#include "Support/FileDescriptor.h"
#include "TestSupport.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <unordered_set>

using namespace zembrio;
namespace fs = std::filesystem;
using zembrio::testing::TemporaryFolder;

namespace {

// Makes a widget file (and its folders) at a relative path inside the folder.
void addFile(const TemporaryFolder& folder, const std::string& relativePath)
{
    auto file = folder.path() / relativePath;
    // Succeeds quietly when the folders already exist, so several files can be added to one
    // folder.
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // scan starts.
    std::ofstream(file) << "export const render = () => null;\n";
}

// Keeps the order of the scan, so comparing the paths checks the sorting too.
std::vector<std::string> pathsOf(const std::vector<Widget>& widgets)
{
    std::vector<std::string> paths;
    for (auto& widget : widgets)
        paths.push_back(widget.relativePath);
    return paths;
}

} // namespace

TEST(WidgetDiscovery, IDsJoinComponentsAndReplaceDotsTildesAndEachSpace)
{
    struct Case {
        std::string relativePath;
        std::string id;
    };
    // Components are joined with "-" and empty ones are dropped, so "/a//b.jsx/" gives "a-b-jsx".
    // Ids are therefore not unique: "a.b.jsx" and "a~b.jsx" give that same id. The names that are
    // not UTF-8 stay distinct because the hex digits of each bad byte are kept.
    const Case cases[] = {
        { "Clock.jsx", "Clock-jsx" },
        { "Weather.widget/index.jsx", "Weather-widget-index-jsx" },
        { "My Tools/cpu_meter.jsx", "My_Tools-cpu_meter-jsx" },
        { "My Tools/ram meter.jsx", "My_Tools-ram_meter-jsx" },
        { "a\tb.jsx", "a_b-jsx" },
        { "a  b.jsx", "a__b-jsx" }, // one "_" per white-space character, not per run
        { "a\u00A0b\u3000c.jsx", "a_b_c-jsx" }, // no-break and ideographic spaces
        { "/a//b.jsx/", "a-b-jsx" },
        { "a.b.jsx", "a-b-jsx" },
        { "a~b.jsx", "a-b-jsx" },
        { "Uhr-\u00C4.jsx", "Uhr-\u00C4-jsx" },
        // A name that is not UTF-8 (Latin-1 here): each invalid byte as U+FFFD and its two hex digits.
        { "caf\xE9.jsx", "caf\uFFFDE9-jsx" },
        { "caf\xE8.jsx", "caf\uFFFDE8-jsx" },
        { "\xE2\x82/x.jsx", "\uFFFDE2\uFFFD82-x-jsx" },
        { "", "" },
    };
    for (auto& test : cases) {
        EXPECT_EQ(WidgetDiscovery::widgetID(test.relativePath), test.id) << test.relativePath;
        // The community id is the plain id behind a fixed prefix, so both must follow the same
        // replacement rules.
        EXPECT_EQ(CommunityWidgets::widgetID(test.relativePath), "community-" + test.id) << test.relativePath;
    }
}

TEST(WidgetDiscovery, NamesAndTopLevelItems)
{
    struct Case {
        std::string relativePath;
        std::string name;
        std::string topLevelItem;
    };
    // The name joins the top-level folder and the file without its extension, leaving out folders
    // in between: "Suite.widget/parts/chart.js" is "Suite / chart". A file called index or widget,
    // or named like its folder, adds nothing of its own. One ".widget" ending is removed from a
    // folder, in lower case only, and underscores become spaces.
    const Case cases[] = {
        { "Clock.jsx", "Clock", "Clock.jsx" },
        { "cpu_meter.jsx", "cpu meter", "cpu_meter.jsx" },
        { "Weather.widget/index.jsx", "Weather", "Weather.widget" },
        { "Weather.widget/extra.jsx", "Weather / extra", "Weather.widget" },
        { "Battery/battery.jsx", "Battery", "Battery" },
        { "Notes.widget/widget.coffee", "Notes", "Notes.widget" },
        { "Tools/INDEX.jsx", "Tools", "Tools" },
        { "My Tools/cpu_meter.jsx", "My Tools / cpu meter", "My Tools" },
        { "Suite.widget/parts/chart.js", "Suite / chart", "Suite.widget" },
        { "Suite.widget/my_parts/index.jsx", "my parts", "Suite.widget" }, // the parent, for an index
        { "Twice.widget.widget/index.jsx", "Twice.widget", "Twice.widget.widget" },
        { "Loud.WIDGET/index.jsx", "Loud.WIDGET", "Loud.WIDGET" },
        { "/Clock.jsx/", "Clock", "Clock.jsx" },
        { "a.b.jsx", "a.b", "a.b.jsx" },
        { "README", "README", "README" },
        { "///", "///", "///" },
    };
    for (auto& test : cases) {
        // Both results come from the relative path, so the same id and kind can serve every case,
        // even the .coffee one.
        Widget widget { "id", test.relativePath, Widget::Kind::JSX };
        EXPECT_EQ(widget.name(), test.name) << test.relativePath;
        EXPECT_EQ(widget.topLevelItem(), test.topLevelItem) << test.relativePath;
    }
}

TEST(WidgetDiscovery, KindsComeFromTheExtensionInAnyCase)
{
    struct Case {
        std::string fileName;
        std::optional<Widget::Kind> kind;
    };
    // The extension is taken from the last component, so a folder called "Clock.jsx" does not make
    // the README inside it a widget. In "old.js.txt" the last extension counts.
    const Case cases[] = {
        { "Clock.jsx", Widget::Kind::JSX },
        { "Clock.JSX", Widget::Kind::JSX },
        { "folder/Clock.jsx", Widget::Kind::JSX },
        { "old.js", Widget::Kind::Legacy },
        { "old.COFFEE", Widget::Kind::Legacy },
        { "old.js.txt", std::nullopt },
        { "notes.txt", std::nullopt },
        { "README", std::nullopt },
        { "Clock.jsx/README", std::nullopt },
        { "Clock.", std::nullopt },
        { "", std::nullopt },
    };
    for (auto& test : cases)
        EXPECT_EQ(WidgetDiscovery::kind(test.fileName), test.kind) << test.fileName;

    // Raw values must match exactly, unlike file extensions: "JSX" is refused here.
    EXPECT_EQ(Widget::kindFromRaw("jsx"), Widget::Kind::JSX);
    EXPECT_EQ(Widget::kindFromRaw("legacy"), Widget::Kind::Legacy);
    EXPECT_EQ(Widget::kindFromRaw("JSX"), std::nullopt);
    EXPECT_EQ(Widget::kindFromRaw(""), std::nullopt);
    // Each kind must read back from its own raw value, or stored kinds would be lost.
    for (auto kind : { Widget::Kind::JSX, Widget::Kind::Legacy })
        EXPECT_EQ(Widget::kindFromRaw(Widget::rawValue(kind)), kind);
}

TEST(WidgetDiscovery, WidgetPathsAvoidHiddenItemsAndIgnoredFolders)
{
    struct Case {
        std::string relativePath;
        bool isWidgetPath;
    };
    // One hidden or ignored component at any depth rules out the path, as in "a/src/b/Clock.jsx".
    // Ignored names must match the whole component, so "lib.widget" passes. The file itself must
    // also have a widget's extension.
    const Case cases[] = {
        { "Clock.jsx", true },
        { "a/b/old.coffee", true },
        { "/a//Clock.jsx", true },
        { "lib/Clock.jsx", false },
        { "a/node_modules/Clock.jsx", false },
        { "a/src/b/Clock.jsx", false },
        { "Lib/Clock.jsx", true }, // ignored names are case-sensitive
        { "lib.widget/Clock.jsx", true },
        { "a/.hidden.jsx", false },
        { ".git/Clock.jsx", false },
        { "a/notes.txt", false },
        { "", false },
        { "//", false },
    };
    for (auto& test : cases)
        EXPECT_EQ(WidgetDiscovery::isWidgetPath(test.relativePath), test.isWidgetPath) << test.relativePath;
}

TEST(WidgetDiscovery, ScanFindsWidgetFilesInNaturalOrder)
{
    TemporaryFolder root;
    // Of these twenty files twelve are widgets. The other eight are hidden, lie in an ignored or
    // hidden folder, or have no widget extension.
    for (auto* file : { "Clock.jsx", "Weather.widget/index.jsx", "Weather.widget/extra.jsx",
             "Weather.widget/lib/util.jsx", "old.js", "old.COFFEE", "notes.txt", "README", ".hidden.jsx",
             ".git/x.jsx", "node_modules/m.jsx", "a/src/s.jsx", "a/node_modules/n.jsx", "Lib/x.jsx",
             "w10.jsx", "w2.jsx", "My Tools/ram meter.jsx", "a.b.jsx", "a-b.jsx", "folder.jsx/inner.jsx" })
        addFile(root, file);

    auto widgets = WidgetDiscovery::scan(root.path(), Widget::Source::User);

    struct Expected {
        std::string relativePath;
        std::string id;
        Widget::Kind kind;
    };
    // Sorting ignores case and compares runs of digits as numbers, so "w2" comes before "w10". The
    // first two entries share an id and differ in path, and both are listed. "folder.jsx" is a
    // folder and is walked like any other, despite its name.
    const Expected expected[] = {
        { "a-b.jsx", "a-b-jsx", Widget::Kind::JSX },
        { "a.b.jsx", "a-b-jsx", Widget::Kind::JSX },
        { "Clock.jsx", "Clock-jsx", Widget::Kind::JSX },
        { "folder.jsx/inner.jsx", "folder-jsx-inner-jsx", Widget::Kind::JSX },
        { "Lib/x.jsx", "Lib-x-jsx", Widget::Kind::JSX },
        { "My Tools/ram meter.jsx", "My_Tools-ram_meter-jsx", Widget::Kind::JSX },
        { "old.COFFEE", "old-COFFEE", Widget::Kind::Legacy },
        { "old.js", "old-js", Widget::Kind::Legacy },
        { "w2.jsx", "w2-jsx", Widget::Kind::JSX },
        { "w10.jsx", "w10-jsx", Widget::Kind::JSX },
        { "Weather.widget/extra.jsx", "Weather-widget-extra-jsx", Widget::Kind::JSX },
        { "Weather.widget/index.jsx", "Weather-widget-index-jsx", Widget::Kind::JSX },
    };
    // The count must be settled first, since the loop indexes the expected entries by the scan's
    // length.
    ASSERT_EQ(widgets.size(), std::size(expected)) << ::testing::PrintToString(pathsOf(widgets));
    for (std::size_t index = 0; index < widgets.size(); ++index) {
        EXPECT_EQ(widgets[index],
            (Widget { expected[index].id, expected[index].relativePath, expected[index].kind,
                Widget::Source::User }))
            << index;
    }
}

TEST(WidgetDiscovery, ScanStopsAtNinePathComponents)
{
    TemporaryFolder root;
    // Eight folders and the file make nine components, the deepest path still found. The next two
    // have ten and eleven.
    addFile(root, "a/b/c/d/e/f/g/h/w.jsx");
    addFile(root, "a/b/c/d/e/f/g/h/i/deep.jsx");
    addFile(root, "a/b/c/d/e/f/g/h/i/j/deeper.jsx");

    EXPECT_EQ(pathsOf(WidgetDiscovery::scan(root.path(), Widget::Source::User)),
        std::vector<std::string> { "a/b/c/d/e/f/g/h/w.jsx" });
}

TEST(WidgetDiscovery, ScanFollowsEachLinkedFolderOnce)
{
    TemporaryFolder root;
    TemporaryFolder outside;
    addFile(root, "one/w.jsx");
    addFile(outside, "e.jsx");
    // Leads back to the root. Without a record of folders already walked, the scan would go on
    // into loop/loop and so on.
    fs::create_directory_symlink(root.path(), root.path() / "loop");
    fs::create_directory_symlink(root.path() / "one", root.path() / "two");
    // A link from a folder to itself, so the same loop also arises below the root.
    fs::create_directory_symlink(root.path() / "one", root.path() / "one" / "self");
    fs::create_directory_symlink(outside.path(), root.path() / "outside");
    // The once-only rule is for folders. A linked file is listed next to its target, so
    // "linked.jsx" appears as well as the w.jsx it points to.
    fs::create_symlink(root.path() / "one" / "w.jsx", root.path() / "linked.jsx");
    // Neither dangling link may appear in the result or stop the scan.
    fs::create_symlink(root.path() / "missing.jsx", root.path() / "dangling.jsx");
    fs::create_directory_symlink(root.path() / "missing", root.path() / "dangling");

    auto paths = pathsOf(WidgetDiscovery::scan(root.path(), Widget::Source::User));

    // Which of "one" and "two" is walked first depends on the order the file system lists them in.
    ASSERT_EQ(paths.size(), 3u) << ::testing::PrintToString(paths);
    EXPECT_EQ(paths[0], "linked.jsx");
    EXPECT_TRUE(paths[1] == "one/w.jsx" || paths[1] == "two/w.jsx") << paths[1];
    EXPECT_EQ(paths[2], "outside/e.jsx");

    // Scanning through a link to the root finds the same widgets.
    TemporaryFolder other;
    // Inside, "loop" points to the real root while the scan began at a link to it. The two must be
    // recognised as one folder by what they lead to, not by their path text, or the widgets would
    // be found twice.
    fs::create_directory_symlink(root.path(), other.path() / "root");
    EXPECT_EQ(pathsOf(WidgetDiscovery::scan(other.path() / "root", Widget::Source::User)).size(), 3u);
}

TEST(WidgetDiscovery, ScanOfAMissingRootOrAFileIsEmpty)
{
    TemporaryFolder root;
    addFile(root, "Clock.jsx");
    // A missing root, a root that is a file and an empty path each give an empty list and no
    // exception.
    EXPECT_TRUE(WidgetDiscovery::scan(root.path() / "missing", Widget::Source::User).empty());
    EXPECT_TRUE(WidgetDiscovery::scan(root.path() / "Clock.jsx", Widget::Source::User).empty());
    EXPECT_TRUE(WidgetDiscovery::scan(fs::path(), Widget::Source::User).empty());
}

TEST(WidgetDiscovery, ScanLeavesOutAFolderTheSystemRefuses)
{
    // Root may read a folder whatever its permissions say, so the refusal tested here would not
    // happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root: WidgetsTestsUnprivileged runs this as another user";
    TemporaryFolder root;
    addFile(root, "Clock.jsx");
    addFile(root, "closed/Hidden.jsx");
    // With no permissions left, the folder cannot be listed. That must cost its own contents and
    // not the rest of the scan.
    fs::permissions(root.path() / "closed", fs::perms::none);

    EXPECT_EQ(pathsOf(WidgetDiscovery::scan(root.path(), Widget::Source::User)),
        std::vector<std::string> { "Clock.jsx" });
}

TEST(WidgetDiscovery, ScanListsPlainFilesAndLinksToThemOnly)
{
    TemporaryFolder root;
    addFile(root, "Clock.jsx");
    // The relative target is resolved from the folder that holds the link, so it points to the
    // Clock.jsx beside it.
    fs::create_symlink("Clock.jsx", root.path() / "Linked.jsx");
    // A pipe with a widget's extension. Opening one to read normally waits for a writer, so
    // listing it would leave whoever loads the widget hanging.
    ASSERT_EQ(::mkfifo((root.path() / "Pipe.jsx").c_str(), 0600), 0);
    // A link is judged by its target, so the pipe must not get in this way either.
    fs::create_symlink("Pipe.jsx", root.path() / "LinkedPipe.jsx");
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto socketPath = (root.path() / "Socket.jsx").native();
    // Strictly less, to leave room for the closing zero: copy() writes none, and the zeroed
    // address supplies it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // Binding is what creates the socket file in the folder.
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(pathsOf(WidgetDiscovery::scan(root.path(), Widget::Source::User)),
        (std::vector<std::string> { "Clock.jsx", "Linked.jsx" }));
}

TEST(WidgetDiscovery, FilesWhoseNamesAreNotUTF8GetDistinctValidIDs)
{
    TemporaryFolder root;
    // Linux file names are plain bytes, so these Latin-1 names can be created although 0xE9 and
    // 0xE8 are not valid UTF-8 here. Replacing both with the same character would give the two
    // files one id.
    addFile(root, "caf\xE9.jsx");
    addFile(root, "caf\xE8.jsx");
    auto widgets = WidgetDiscovery::scan(root.path(), Widget::Source::User);
    ASSERT_EQ(widgets.size(), 2u);
    EXPECT_NE(widgets[0].id, widgets[1].id);
    // The length is passed explicitly, so the whole id is checked, including any zero byte inside
    // it.
    for (const auto& widget : widgets)
        EXPECT_TRUE(g_utf8_validate(widget.id.data(), static_cast<gssize>(widget.id.size()), nullptr))
            << widget.id;
}

TEST(WidgetDiscovery, CommunityWidgetsCarryTheCommunityIDAndSource)
{
    TemporaryFolder root;
    addFile(root, "clock/index.jsx");

    auto community = WidgetDiscovery::scan(root.path(), Widget::Source::Community);
    ASSERT_EQ(community.size(), 1u);
    EXPECT_EQ(community[0].id, "community-clock-index-jsx");
    // The scan and the gallery's own function must agree on the id, or an installed community
    // widget would not be matched to its gallery entry.
    EXPECT_EQ(community[0].id, CommunityWidgets::widgetID(community[0].relativePath));
    EXPECT_EQ(community[0].source, Widget::Source::Community);

    // The same file found as a user widget is a different widget.
    auto user = WidgetDiscovery::scan(root.path(), Widget::Source::User);
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0].id, "clock-index-jsx");
    // The third element is a copy of the first and must fall together with it, which needs hashing
    // and equality to agree. The user and community widgets share a path but remain two entries.
    std::unordered_set<Widget> both { community[0], user[0], Widget { community[0] } };
    EXPECT_EQ(both.size(), 2u);
}
