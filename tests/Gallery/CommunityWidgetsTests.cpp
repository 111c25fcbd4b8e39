// The community folder's sync with real archives: unpacked when new or changed, left alone when unchanged
// (the archive is not even opened), kept on a bad archive; and the catalogue read all or nothing.
#include "Gallery/CommunityWidgets.h"
#include "GalleryFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace zembrio::testing {
namespace {

namespace fs = std::filesystem;

// Builds zips under the fixture's root, syncs them into one destination folder and compares the
// tree, the marker and the catalogue found there with what is expected. A sync stores the
// archive's fingerprint, its size and modification time, in .version, and the next sync goes by
// that marker to decide whether to unpack. Tests about later syncs therefore do a first one
// themselves, then change the archive, the marker or the folder. Files added by hand tell whether
// the folder was replaced.
class CommunityWidgetsTest : public GalleryTest {
protected:
    // Nothing in this class creates the folder. A test that writes into it without a sync before,
    // as the catalogue one does, has to create it first.
    fs::path destination() const { return root() / "support/Community Widgets"; }

    // The text file at the zip's root lies outside "Zembrio Widgets/", so it must never turn up in
    // the destination.
    fs::path archive(const std::string& clockText = "export default 1")
    {
        auto zip = zipOf("ZembrioWidgets.zip",
            { file("Zembrio Widgets/clock.widget/index.jsx", clockText),
                file("Zembrio Widgets/catalog.json",
                    R"([{"folder":"clock.widget","name":"Clock","description":"The time.","category":"Time","size":"small"}])"),
                file("ignored at the root.txt") });
        // Each call pins the same time, so two archives made here can differ in fingerprint by
        // size alone. A test that wants a changed archive must pass a text that changes the zip's
        // length.
        setModified(zip, 1766826000, 500000000);
        return zip;
    }

    // Returns a set because directory_iterator gives no fixed order. Plain files are listed too,
    // so callers filter out those they don't want.
    std::set<std::string> folderNames(const fs::path& folder) const
    {
        std::set<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.insert(item.path().filename().string());
        return names;
    }

    static void setModified(const fs::path& file, time_t seconds, long nanoseconds)
    {
        // utimensat takes the access time first and the modification time second; both get the
        // same value. Call this after the last write, since writing sets the modification time
        // anew.
        struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
};

TEST_F(CommunityWidgetsTest, TheFingerprintIsTheSizeAndTheShortestModificationTime)
{
    writeText(root() / "a.zip", "12345");
    setModified(root() / "a.zip", 1766826000, 500000000);
    // Five bytes give the "5" before the dash. 500000000 ns is half a second, written as ".5"
    // without trailing zeros.
    EXPECT_EQ(CommunityWidgets::fingerprint(root() / "a.zip").valueOr(""), "5-1766826000.5");
    setModified(root() / "a.zip", 1766826000, 0);
    // A whole second still keeps one decimal, ".0".
    EXPECT_EQ(CommunityWidgets::fingerprint(root() / "a.zip").valueOr(""), "5-1766826000.0");
    EXPECT_FALSE(CommunityWidgets::fingerprint(root() / "missing.zip"));
}

TEST_F(CommunityWidgetsTest, UnpacksTheCollectionWithItsMarkerAndLeavesNoWorkingFolder)
{
    auto zip = archive();
    ASSERT_TRUE(CommunityWidgets::sync(zip, destination()));
    // The paths have lost their "Zembrio Widgets/" prefix, and .version is the one file that
    // didn't come from the zip.
    EXPECT_EQ(treeOf(destination()),
        (std::set<std::string> { ".version", "catalog.json", "clock.widget", "clock.widget/index.jsx" }));
    EXPECT_EQ(contentsOf(destination() / ".version"), CommunityWidgets::fingerprint(zip).valueOr("?"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CommunityWidgetsTest, AnUnchangedArchiveIsNotUnpackedAgain)
{
    auto zip = archive();
    ASSERT_TRUE(CommunityWidgets::sync(zip, destination()));
    // No archive holds this file, so it survives only while the folder is left in place.
    writeText(destination() / "mine.jsx", "the user's own");
    // Same size and time, other bytes: still counts as unchanged, so the archive is never read.
    auto print = CommunityWidgets::fingerprint(zip).valueOr("");
    writeText(zip, std::string(fs::file_size(zip), 'x'));
    // The rewrite above moved the modification time, so it has to be put back before the
    // fingerprints are compared.
    setModified(zip, 1766826000, 500000000);
    ASSERT_EQ(CommunityWidgets::fingerprint(zip).valueOr(""), print);
    // The zip is now nothing but x's and could not be unpacked, so a success here means that sync
    // stopped at the marker.
    ASSERT_TRUE(CommunityWidgets::sync(zip, destination()));
    EXPECT_TRUE(fs::exists(destination() / "mine.jsx"));
}

TEST_F(CommunityWidgetsTest, AChangedArchiveOrALostMarkerReplacesTheFolderWhole)
{
    ASSERT_TRUE(CommunityWidgets::sync(archive(), destination()));
    writeText(destination() / "mine.jsx", "the user's own");
    // The time is pinned, so only the longer widget text, 25 characters instead of 16, makes this
    // archive count as changed.
    ASSERT_TRUE(CommunityWidgets::sync(archive("export default 2 // newer"), destination()));
    EXPECT_FALSE(fs::exists(destination() / "mine.jsx"));
    EXPECT_EQ(contentsOf(destination() / "clock.widget/index.jsx"), "export default 2 // newer");

    writeText(destination() / "mine.jsx", "again");
    // The next archive has the same text as the one installed. Only the lost marker can cause the
    // replacement.
    fs::remove(destination() / ".version");
    ASSERT_TRUE(CommunityWidgets::sync(archive("export default 2 // newer"), destination()));
    EXPECT_FALSE(fs::exists(destination() / "mine.jsx"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CommunityWidgetsTest, ABadArchiveKeepsTheOldFolder)
{
    ASSERT_TRUE(CommunityWidgets::sync(archive(), destination()));
    auto before = treeOf(destination());
    // Three ways to be bad: a sound zip without the collection's folder, a zip signature with no
    // archive behind it, and a good entry followed by one that climbs out of the target. The last
    // must fail as a whole, not just skip the entry.
    auto noCollection = zipOf("other.zip", { file("Other/clock.widget/index.jsx") });
    writeText(root() / "broken.zip", "PK\x03\x04 broken");
    auto hostile = zipOf("hostile.zip", { file("Zembrio Widgets/a.jsx"), file("../escape") });
    for (const auto& zip : { noCollection, root() / "broken.zip", hostile }) {
        auto synced = CommunityWidgets::sync(zip, destination());
        ASSERT_FALSE(synced) << zip;
        EXPECT_EQ(synced.error(), "Couldn't unpack the widget: Couldn't unpack the community widgets.");
        EXPECT_EQ(treeOf(destination()), before);
    }
    EXPECT_FALSE(CommunityWidgets::sync(root() / "missing.zip", destination()));
    // No archive at all counts as success and changes nothing, while a path to a missing file is
    // an error.
    EXPECT_TRUE(CommunityWidgets::sync(std::nullopt, destination()));
    EXPECT_EQ(treeOf(destination()), before);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CommunityWidgetsTest, TheCatalogueIsReadAllOrNothing)
{
    fs::create_directories(destination());
    auto read = [&](const std::string& text) {
        writeText(destination() / "catalog.json", text);
        return CommunityWidgets::catalog(destination());
    };
    const std::string good
        = R"({"folder":"a.widget","name":"A","description":"d","category":"c","size":"small","added":"2025-03-07","installs":12,"extra":true})";
    // The same entry twice gives two entries: the reader doesn't merge duplicates. The unknown
    // "extra" key is ignored.
    auto entries = read("[" + good + "," + good + "]");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].installs, 12);
    EXPECT_EQ(entries[0], entries[1]);
    EXPECT_EQ(CommunityWidgets::Entry::fromJson(entries[0].json()), entries[0]);

    // The first two texts pair a good entry with one that lacks its folder or has installs as a
    // string, so an empty result shows that one bad entry drops the good one too.
    for (const std::string& bad :
        { "[" + good + R"(,{"name":"B","description":"d","category":"c","size":"s"}])",
            "[" + good
                + R"(,{"folder":"b","name":"B","description":"d","category":"c","size":"s","installs":"9"}])",
            "{\"entries\":[" + good + "]}", std::string("not json"), std::string("[1]") })
        EXPECT_TRUE(read(bad).empty()) << bad;
    // A null date counts as absent, and installs may be left out.
    EXPECT_EQ(read(R"([{"folder":"b","name":"B","description":"d","category":"c","size":"s","added":null}])")
                  .size(),
        1u);
    fs::remove(destination() / "catalog.json");
    EXPECT_TRUE(CommunityWidgets::catalog(destination()).empty());
}

TEST_F(CommunityWidgetsTest, AddedDatesAreFullISODatesAtMidnightUTC)
{
    CommunityWidgets::Entry entry;
    entry.added = "2025-03-07";
    ASSERT_TRUE(entry.addedDate());
    // 1741305600 is 20154 days of 86400 seconds after the epoch, which is 2025-03-07 at 00:00 UTC.
    EXPECT_EQ(entry.addedDate()->time_since_epoch().count(), 1741305600);
    // "2025-02-30" has the right form but is no calendar day, so checking the pattern alone would
    // not do.
    for (const char* other : { "2025-3-7", "07.03.2025", "2025-02-30", "2025-03-07T00:00:00Z", "" }) {
        entry.added = other;
        EXPECT_FALSE(entry.addedDate()) << other;
    }
    entry.added.reset();
    EXPECT_FALSE(entry.addedDate());
}

// The archive the build packs: the folders other parts name, each with its catalogue entry, and nothing
// in the collection without one.
TEST_F(CommunityWidgetsTest, TheBuiltArchiveCataloguesEveryWidgetItHolds)
{
    ASSERT_TRUE(CommunityWidgets::sync(fs::path(ZEMBRIO_COMMUNITY_ARCHIVE), destination()));
    std::set<std::string> catalogued;
    for (const auto& entry : CommunityWidgets::catalog(destination())) {
        // insert reports false in second for a name already there, which catches two entries for
        // one folder.
        EXPECT_TRUE(catalogued.insert(entry.folder).second) << entry.folder;
        EXPECT_TRUE(entry.addedDate()) << entry.folder;
        EXPECT_FALSE(entry.description.empty());
    }
    std::set<std::string> folders;
    for (const auto& name : folderNames(destination())) {
        // These two files belong to the collection itself, so they have no catalogue entry.
        if (name != "catalog.json" && name != ".version")
            folders.insert(name);
    }
    // Equal sets check both directions: no folder without an entry, and no entry without a folder.
    EXPECT_EQ(folders, catalogued);
    for (const char* named : { "clock.widget", "daylight.widget", "todo.widget", "quote.widget",
             "focus.widget", "break-coach.widget", "air-quality.widget", "now-playing.widget",
             "system-pulse.widget", "battery.widget", "starfield.widget", "text-capture.widget",
             "calendar.widget", "network.widget", "photos.widget", "weather.widget", "notes.widget" })
        EXPECT_TRUE(fs::exists(destination() / named / "index.jsx")) << named;
    // This looks for the literal source text, so even other spacing or quotes in that widget's
    // settings would fail it.
    EXPECT_NE(contentsOf(destination() / "text-capture.widget/index.jsx")
                  .find("key: \"shortcut\", type: \"shortcut\""),
        std::string::npos);
}

TEST_F(CommunityWidgetsTest, TopLevelIDsStartWithTheCommunityPrefix)
{
    // After the prefix, the slash and the dots of the path each become a dash.
    EXPECT_EQ(CommunityWidgets::widgetID("clock.widget/index.jsx"), "community-clock-widget-index-jsx");
}

} // namespace
} // namespace zembrio::testing
