// FolderListing: resolving widget paths (XDG user folders included), the allowed folders and their escapes,
// and listings of real temporary folders.
#include "System/FolderListing.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace zembrio;
using zembrio::testing::ScopedEnvironment;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

namespace fs = std::filesystem;

namespace {

// A home folder in a temporary folder, with user-dirs.dirs naming Pictures inside it, Documents outside it,
// and Music turned off (set to the home folder itself).
class FolderListingTest : public ::testing::Test {
protected:
    // Each test runs on its own fixture object, so this builds a new tree for every test. With no
    // value for XDG_CONFIG_HOME, the XDG default of $HOME/.config applies, which is where the
    // user-dirs.dirs file is written.
    void SetUp() override
    {
        fs::create_directories(home() / ".config");
        fs::create_directories(outside());
        fs::create_directories(documents());
        // The entries cover different forms of the file: a value under $HOME, an absolute value
        // with a trailing slash, the home folder itself, and an unquoted relative value. The slash
        // after the Documents path must not show up doubled when a file name is joined to it.
        writeText(home() / ".config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
            "XDG_DOCUMENTS_DIR=\""
                + documents().native()
                + "/\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/\"\n"
                  "XDG_BROKEN_DIR=relative/path\n");
        m_environment.set("HOME", home().native());
        m_environment.set("XDG_CONFIG_HOME", std::nullopt);
    }

    fs::path home() const { return m_folder.path() / "home"; }
    fs::path outside() const { return m_folder.path() / "outside"; }
    fs::path documents() const { return m_folder.path() / "elsewhere/docs"; }

    // Members are destroyed in reverse order, so m_environment goes before the folder that HOME
    // points into.
    TemporaryFolder m_folder;
    ScopedEnvironment m_environment;
};

// Keeps the order of the listing, so comparing the result checks the sorting as well as the
// contents. An entry without a name makes at() throw, which fails the test.
std::vector<std::string> namesOf(const Json& entries)
{
    std::vector<std::string> names;
    for (const Json& entry : entries)
        names.push_back(entry.at("name").get<std::string>());
    return names;
}

// Sets the time outright, so that sorting by time doesn't depend on how quickly the files were
// made. The call follows symbolic links, so it can't be used on one whose target is missing.
void setModified(const fs::path& path, int secondsAgo)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST_F(FolderListingTest, ResolvesTildesRelativePathsAndTheUserFolders)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string h = home().native();
    // Only the first component is replaced, and only on an exact, case-sensitive match:
    // "~/Pictures/Trips/a.jpg" loses "~/", then "Pictures" becomes h + "/Bilder". "PicturesOld",
    // "pictures" and paths that are already absolute stay as they are. Music points at the home
    // folder, which counts as turned off, so its plain name is kept. ".." is never folded, and an
    // unknown user after the tilde is taken as an ordinary name under the home folder.
    const Case cases[] = {
        { "~", h },
        { "", h + "/" },
        { "~/notes.txt", h + "/notes.txt" },
        { "notes.txt", h + "/notes.txt" },
        { "~/a/../b", h + "/a/../b" },
        { "Pictures", h + "/Bilder" },
        { "~/Pictures/Trips/a.jpg", h + "/Bilder/Trips/a.jpg" },
        { "Documents/report.pdf", documents().native() + "/report.pdf" },
        { "~/Music/song.mp3", h + "/Music/song.mp3" },
        { "Downloads/file.zip", h + "/Downloads/file.zip" },
        { "PicturesOld/a.jpg", h + "/PicturesOld/a.jpg" },
        { "pictures/a.jpg", h + "/pictures/a.jpg" },
        { "/var/tmp/../x", "/var/tmp/../x" },
        { h + "/Pictures/a.jpg", h + "/Pictures/a.jpg" },
        { "~root/x", "/root/x" },
        { "~no-such-user-zembrio/x", h + "/~no-such-user-zembrio/x" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        EXPECT_EQ(FolderListing::resolve(testCase.path).native(), testCase.expected);
    }
}

TEST_F(FolderListingTest, ListsFoldersOutsideTheHomeFolderToo)
{
    // Widgets may show any folder the user may read, as the user's own file manager would.
    writeText(outside() / "x.txt", "x\n");
    // The link and the ".." path both lead to the folder holding x.txt, so a total of 1 shows that
    // the target was listed and not the home folder.
    fs::create_symlink(outside(), home() / "link-out");
    for (const std::string& path :
        { outside().native(), std::string("~/link-out"), std::string("~/../outside") }) {
        SCOPED_TRACE(path);
        auto listing = FolderListing::list(path);
        ASSERT_TRUE(listing.ok()) << listing.error().description();
        EXPECT_EQ(listing->total, 1);
    }
}

TEST_F(FolderListingTest, ListsEntriesWithTheirFields)
{
    fs::path folder = home() / "Stuff";
    fs::create_directories(folder / "Albums");
    writeText(folder / "Photo.JPG", std::string(1234, 'x'));
    writeText(folder / "README", "read me\n");
    fs::create_symlink(folder / "gone", folder / "dangling");
    // The times are set after all the files are made, since adding an entry to a folder changes
    // that folder's own time. Ages of 10, 20 and 30 seconds give the order Albums, README,
    // Photo.JPG. The dangling link gets no time here and comes last because its fallback lies far
    // before 1970.
    setModified(folder / "Photo.JPG", 30);
    setModified(folder / "README", 20);
    setModified(folder / "Albums", 10);

    Result<FolderListing::Listing, FolderListing::Failure> listing = FolderListing::list("~/Stuff");
    ASSERT_TRUE(listing.ok()) << listing.error().description();
    EXPECT_EQ(listing->total, 4);
    EXPECT_EQ(namesOf(listing->entries),
        (std::vector<std::string> { "Albums", "README", "Photo.JPG", "dangling" }));

    const Json& albums = listing->entries[0];
    // The count catches an extra field, which the checks by name below would miss.
    EXPECT_EQ(albums.size(), 7u);
    EXPECT_EQ(albums.at("path"), (folder / "Albums").native());
    EXPECT_EQ(albums.at("isFolder"), true);
    EXPECT_EQ(albums.at("size"), 0);
    EXPECT_EQ(albums.at("kind"), "folder"); // the shared MIME database's own word
    EXPECT_EQ(albums.at("ext"), "");
    // Times are milliseconds since the Unix epoch, held as a double but without a fraction. The
    // tolerance of 5000 leaves five seconds for a slow run between setting the time and reading
    // the clock here.
    double modified = albums.at("modified").get<double>();
    double expected = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch() - std::chrono::seconds(10))
                          .count();
    EXPECT_NEAR(modified, expected, 5000);
    EXPECT_EQ(modified, std::round(modified));

    // The extension is given in lower case and without its dot: "Photo.JPG" gives "jpg", and
    // README, having no dot, gives an empty one.
    const Json& photo = listing->entries[2];
    EXPECT_EQ(photo.at("isFolder"), false);
    EXPECT_EQ(photo.at("size"), 1234);
    EXPECT_EQ(photo.at("ext"), "jpg");
    EXPECT_EQ(photo.at("kind"), "JPEG image");
    EXPECT_EQ(listing->entries[1].at("ext"), "");

    // A link to nothing is listed all the same, with the fallbacks.
    EXPECT_EQ(listing->entries[3],
        (Json { { "name", "dangling" }, { "path", (folder / "dangling").native() }, { "isFolder", false },
            { "size", 0 }, { "modified", -62135769600000.0 }, { "kind", "" }, { "ext", "" } }));
}

TEST_F(FolderListingTest, SortsLimitsAndLeavesHiddenFilesOut)
{
    fs::path folder = home() / "Sorted";
    fs::create_directories(folder);
    struct File {
        const char* name;
        std::size_t size;
        int secondsAgo;
    };
    // Made in this order, each older than the one before it was made.
    const File files[] = { { "file10", 10, 50 }, { "b.txt", 10, 40 }, { "file2", 5, 30 }, { "a.txt", 10, 20 },
        { "c.txt", 20, 10 }, { ".hidden", 99, 0 } };
    for (const File& file : files) {
        writeText(folder / file.name, std::string(file.size, 'x'));
        setModified(folder / file.name, file.secondsAgo);
    }

    struct Case {
        FolderListing::Options options;
        std::vector<std::string> names;
        std::int64_t total;
    };
    // Sort names are case-sensitive, and unknown ones such as "Size" fall back to newest first.
    // Names compare by the value of their digits, so file2 comes before file10. By size, c.txt
    // (20) leads, the three files of 10 bytes follow by name, and file2 (5) is last. The limit
    // cuts the entries but not the total, and zero or less gives no entries. Hidden files count in
    // the total only when they are asked for.
    const Case cases[] = {
        { { 200, false, "modified" }, { "c.txt", "a.txt", "file2", "b.txt", "file10" }, 5 },
        { { 200, false, "Size" }, { "c.txt", "a.txt", "file2", "b.txt", "file10" }, 5 },
        { { 200, false, "whatever" }, { "c.txt", "a.txt", "file2", "b.txt", "file10" }, 5 },
        { { 200, false, "name" }, { "a.txt", "b.txt", "c.txt", "file2", "file10" }, 5 },
        { { 200, false, "size" }, { "c.txt", "a.txt", "b.txt", "file10", "file2" }, 5 },
        { { 3, false, "name" }, { "a.txt", "b.txt", "c.txt" }, 5 },
        { { 0, false, "name" }, {}, 5 },
        { { -4, false, "name" }, {}, 5 },
        { { 200, true, "size" }, { ".hidden", "c.txt", "a.txt", "b.txt", "file10", "file2" }, 6 },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.options.sort + " " + std::to_string(testCase.options.limit));
        auto listing = FolderListing::list(folder.native(), testCase.options);
        ASSERT_TRUE(listing.ok()) << listing.error().description();
        EXPECT_EQ(namesOf(listing->entries), testCase.names);
        EXPECT_EQ(listing->total, testCase.total);
    }
}

TEST_F(FolderListingTest, FailuresNameThePathAsWritten)
{
    writeText(home() / "plain.txt", "text\n");
    using Case = FolderListing::Failure::Case;
    struct Expectation {
        std::string path;
        Case kind;
        std::string description;
    };
    // A missing path and a regular file give the same kind of failure. The second path is relative
    // and resolves to the file in the home folder, yet the description repeats the text the caller
    // passed and not the resolved path.
    const Expectation cases[] = {
        { "~/Missing", Case::NotAFolder, "~/Missing isn't a folder." },
        { "plain.txt", Case::NotAFolder, "plain.txt isn't a folder." },
    };
    for (const Expectation& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        auto listing = FolderListing::list(testCase.path);
        ASSERT_FALSE(listing.ok());
        EXPECT_EQ(listing.error().kind, testCase.kind);
        EXPECT_EQ(listing.error().description(), testCase.description);
    }
}

TEST_F(FolderListingTest, AFolderTheSystemRefusesIsNotAllowed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder: SystemTestsUnprivileged runs this as another user";
    fs::create_directories(home() / "Locked");
    // Without permission bits even the owner can't open the folder. It still exists and is a
    // folder, so the failure must differ from NotAFolder.
    fs::permissions(home() / "Locked", fs::perms::none);
    auto listing = FolderListing::list("~/Locked");
    ASSERT_FALSE(listing.ok());
    EXPECT_EQ(listing.error().kind, FolderListing::Failure::Case::NotAllowed);
}

} // namespace
