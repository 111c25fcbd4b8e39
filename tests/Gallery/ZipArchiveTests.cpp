// Unpacking hostile zips: nothing lands outside the folder, links and pipes are never written, and archives
// over the bounds fail; packing a folder gives a zip that unpacks to the same tree.
#include "Gallery/ZipArchive.h"
#include "GalleryFixtures.h"

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Unpacks zips made by the fixtures into root()/out and compares the resulting tree, contents and
// skipped names with what the archive held. Entries that would leave the folder fail the whole
// unpack, while links are passed over and reported. The last test goes the other way, packing a
// folder and unpacking the result.
class ZipArchiveTest : public GalleryTest {
protected:
    // Makes the folder on each call, so a test can remove it and get an empty one back by calling
    // this again.
    fs::path target() const
    {
        fs::create_directories(root() / "out");
        return root() / "out";
    }
};

TEST_F(ZipArchiveTest, UnpacksFilesAndFoldersWithoutTheirModes)
{
    // The fixture writes each entry with mode 0644, folders included. A folder really given that
    // mode couldn't be entered by an ordinary user, so reading index.jsx below depends on the mode
    // being ignored. No entry names lib; it is made for the file inside it.
    auto zip = zipOf("a.zip",
        { folder("Clock.widget/"), file("Clock.widget/index.jsx", "export default 1"),
            file("Clock.widget/lib/x.js", "y") });
    auto unpacked = ZipArchive::unpack(zip, target());
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_TRUE(unpacked->skipped.empty());
    EXPECT_EQ(treeOf(target()),
        (std::set<std::string> {
            "Clock.widget", "Clock.widget/index.jsx", "Clock.widget/lib", "Clock.widget/lib/x.js" }));
    EXPECT_EQ(contentsOf(target() / "Clock.widget/index.jsx"), "export default 1");
    EXPECT_EQ(modeOf(target() / "Clock.widget/index.jsx") & 0111, 0u);
}

TEST_F(ZipArchiveTest, FolderEntriesMayComeAfterTheirFilesAndAFileIsNeverWrittenOver)
{
    // The file comes first, so w/a already exists when its own entry arrives; that entry must
    // neither fail nor clear the folder.
    auto late = zipOf("late.zip", { file("w/a/index.jsx", "1"), folder("w/a/"), folder("w/") });
    ASSERT_TRUE(ZipArchive::unpack(late, target()));
    EXPECT_EQ(contentsOf(target() / "w/a/index.jsx"), "1");
    fs::remove_all(target());
    // With the same path twice the first entry stays and the second is dropped without failing the
    // unpack.
    auto twice = zipOf("twice.zip", { file("w/index.jsx", "first"), file("w/index.jsx", "second") });
    ASSERT_TRUE(ZipArchive::unpack(twice, target()));
    EXPECT_EQ(contentsOf(target() / "w/index.jsx"), "first");
}

TEST_F(ZipArchiveTest, AnEntryThatClimbsOutOrIsAbsoluteFailsTheUnpackAndWritesNothingOutside)
{
    struct Case {
        std::string path;
    };
    // "a/../../x" goes down one level and up two, so it ends one above the target. Backslashes
    // count as separators, and a drive letter counts as outside.
    for (const auto& hostile : { Case { "../x" }, Case { "a/../../x" }, Case { "/tmp/zembrio-absolute-x" },
             Case { "..\\x" }, Case { "C:/x" } }) {
        SCOPED_TRACE(hostile.path);
        fs::remove_all(root() / "out");
        auto zip = zipOf("bad.zip", { file("ok.jsx"), file(hostile.path) });
        auto unpacked = ZipArchive::unpack(zip, target());
        ASSERT_FALSE(unpacked);
        EXPECT_NE(unpacked.error().find("outside the widget's folder"), std::string::npos)
            << unpacked.error();
        EXPECT_FALSE(fs::exists(root() / "x"));
        EXPECT_FALSE(fs::exists("/tmp/zembrio-absolute-x"));
    }
}

// Zip keeps links (and no hard links or pipes, which libarchive writes as plain files or not at all).
TEST_F(ZipArchiveTest, LinksAreSkippedAndNamed)
{
    // w/up would lead three levels up, and the last file is addressed through it. As the link is
    // never made, w/up becomes a real folder and the file stays inside.
    auto zip = zipOf("links.zip",
        { file("w/index.jsx"), { "w/passwd", "/etc/passwd", ZipItem::Type::Symlink },
            { "w/up", "../../..", ZipItem::Type::Symlink }, file("w/up/escaped", "through the link") });
    auto unpacked = ZipArchive::unpack(zip, target());
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->skipped, (std::vector<std::string> { "w/passwd", "w/up" }));
    EXPECT_EQ(treeOf(target()), (std::set<std::string> { "w", "w/index.jsx", "w/up", "w/up/escaped" }));
    // symlink_status doesn't follow links, so a link to a folder would fail here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target() / "w/up")));
}

TEST_F(ZipArchiveTest, ArchivesOverTheBoundsFail)
{
    // Each call breaks one bound. Together the files hold 6000 bytes against 5000, though either
    // alone would fit; then two entries stand against 1; and a/b/c/d has four levels against 3.
    auto zip = zipOf("big.zip", { file("a", std::string(3000, 'a')), file("b", std::string(3000, 'b')) });
    EXPECT_FALSE(ZipArchive::unpack(zip, target(), { 5000, 100, 32 }));
    EXPECT_FALSE(ZipArchive::unpack(zip, target() / "..", { 1 << 20, 1, 32 }));
    auto deep = zipOf("deep.zip", { file("a/b/c/d") });
    EXPECT_FALSE(ZipArchive::unpack(deep, target(), { 1 << 20, 100, 3 }));
}

TEST_F(ZipArchiveTest, DamagedOrMissingArchivesFailWithASentence)
{
    writeText(root() / "junk.zip", "PK not really a zip");
    for (const auto& zip : { root() / "junk.zip", root() / "missing.zip" }) {
        auto unpacked = ZipArchive::unpack(zip, target());
        ASSERT_FALSE(unpacked);
        EXPECT_FALSE(unpacked.error().empty());
        EXPECT_EQ(unpacked.error().back(), '.');
    }
}

TEST_F(ZipArchiveTest, APackedFolderUnpacksToTheSameTreeAndLeavesLinksOut)
{
    fs::create_directories(root() / "in/Zembrio Widgets/clock.widget");
    writeText(root() / "in/Zembrio Widgets/clock.widget/index.jsx", "export default () => null;\n");
    writeText(root() / "in/Zembrio Widgets/catalog.json", "[]");
    // treeOf() lists links too, so a link that survived the round trip would show up in the set
    // below.
    fs::create_symlink("/etc/passwd", root() / "in/Zembrio Widgets/link");
    ASSERT_TRUE(ZipArchive::pack(root() / "in", root() / "c.zip"));
    // No partial file may remain beside the finished zip.
    EXPECT_FALSE(fs::exists(root() / "c.zip.partial"));
    ASSERT_TRUE(ZipArchive::unpack(root() / "c.zip", target()));
    EXPECT_EQ(treeOf(target()),
        (std::set<std::string> { "Zembrio Widgets", "Zembrio Widgets/catalog.json",
            "Zembrio Widgets/clock.widget", "Zembrio Widgets/clock.widget/index.jsx" }));
    EXPECT_EQ(
        contentsOf(target() / "Zembrio Widgets/clock.widget/index.jsx"), "export default () => null;\n");
}

} // namespace
} // namespace zembrio::testing
