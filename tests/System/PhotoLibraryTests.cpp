// The photo library over real folders of JPEGs made in the test, their tags written by gexiv2 and read back
// by the real reader, thumbnails made by gdk-pixbuf.
#include "System/PhotoLibrary.h"

#include "System/PhotoFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

// Writes small pictures into a temporary folder, scans it and checks the index that comes back:
// photos, albums, dates, places and ids. A scan has to come first, because thumbnails are made
// only for ids in the current index, and forgetting the library empties it again. The counting tag
// reader and decoder show when earlier work is reused. The reading of times, sizes and addresses
// is tested on its own through static functions, without a folder.
class PhotoLibraryTest : public ::testing::Test {
protected:
    // One level below the temporary folder, so tests can put files beside it that the library must
    // not reach. It has to match the path given to m_library.
    fs::path folder() const { return m_folder.path() / "Pictures"; }

    // Compares the file name alone, so names must differ within a test even across albums. The
    // pointer leads into contents and is valid only as long as that is.
    const PhotoLibrary::Photo* photoOf(const PhotoLibrary::Contents& contents, const std::string& name)
    {
        for (const auto& photo : contents.photos) {
            if (photo.file.filename() == name)
                return &photo;
        }
        return nullptr;
    }

    TemporaryFolder m_folder;
    CountingPhotoMetadata m_metadata;
    CountingPictureCoder m_coder;
    // Declared last because it is built from the members above. The time zone is fixed, so the
    // expected dates don't depend on the machine.
    PhotoLibrary m_library { { m_folder.path() / "Pictures", m_metadata, m_coder, "Europe/Berlin" } };
};

} // namespace

TEST_F(PhotoLibraryTest, AlbumsAreTheFirstLevelSubfolders)
{
    ASSERT_TRUE(writePhoto(folder() / "loose.jpg", 4, 3));
    ASSERT_TRUE(writePhoto(folder() / "Holidays/beach.jpg", 4, 3));
    // A photo two levels down belongs to the first-level folder, here Holidays, and an ending in
    // capitals is accepted.
    ASSERT_TRUE(writePhoto(folder() / "Holidays/Day 2/dunes.JPG", 4, 3));
    ASSERT_TRUE(writePhoto(folder() / "Family/cake.jpg", 4, 3));
    ASSERT_TRUE(writePicture(folder() / "Family/drawing.png", 5, 5, false, "png"));
    // Neither hidden names, nor files that are no pictures, nor links (which may lead anywhere) are photos.
    ASSERT_TRUE(writePhoto(folder() / ".thumbnails/cached.jpg", 4, 3));
    ASSERT_TRUE(writePhoto(folder() / "Family/.hidden.jpg", 4, 3));
    // The ending alone doesn't make a photo; this file has the right one but no picture in it.
    writeText(folder() / "Family/notes.jpg", "not a picture");
    writeText(folder() / "Family/list.txt", "cake");
    ASSERT_TRUE(writePhoto(m_folder.path() / "outside.jpg", 4, 3));
    fs::create_symlink(m_folder.path() / "outside.jpg", folder() / "link.jpg");
    // This link leads to the parent of the scanned folder. Following it would find outside.jpg and
    // then Pictures again, without end.
    fs::create_symlink(m_folder.path(), folder() / "Up");
    // A folder without photos makes no album, so two albums are expected below, not three.
    fs::create_directories(folder() / "Empty");

    auto contents = m_library.scan();
    std::set<std::string> names;
    for (const auto& photo : contents->photos)
        names.insert(photo.file.filename());
    EXPECT_EQ(
        names, (std::set<std::string> { "loose.jpg", "beach.jpg", "dunes.JPG", "cake.jpg", "drawing.png" }));

    std::map<std::string, std::size_t> counts;
    for (const auto& album : contents->albums)
        counts[album.title] = album.count;
    EXPECT_EQ(counts, (std::map<std::string, std::size_t> { { "Family", 2 }, { "Holidays", 2 } }));
    ASSERT_EQ(contents->albums.size(), 2u);
    EXPECT_EQ(photoOf(*contents, "dunes.JPG")->album, photoOf(*contents, "beach.jpg")->album);
    EXPECT_NE(photoOf(*contents, "cake.jpg")->album, photoOf(*contents, "beach.jpg")->album);
    // A photo directly in the scanned folder belongs to no album, which is an empty album id
    // rather than a missing photo.
    EXPECT_EQ(photoOf(*contents, "loose.jpg")->album, "");
    // The PNG without tags has its size from its header.
    EXPECT_EQ(photoOf(*contents, "drawing.png")->width, 5);
}

TEST_F(PhotoLibraryTest, DatesPlacesAndRatingsComeFromTheTags)
{
    ASSERT_TRUE(writePhoto(folder() / "leap.jpg", 4, 3, { .taken = "2024:02:29 10:00:00" }));
    // The offset in the tags takes precedence over the library's zone: 12:00 at +05:30 is 06:30
    // UTC, while the same time without an offset is read as Berlin time, 10:00 UTC.
    ASSERT_TRUE(
        writePhoto(folder() / "offset.jpg", 4, 3, { .taken = "2023:07:01 12:00:00", .offset = "+05:30" }));
    ASSERT_TRUE(writePhoto(folder() / "summer.jpg", 4, 3,
        { .taken = "2023:07:01 12:00:00", .latitude = 48.8584, .longitude = -2.2945, .rating = 5 }));
    // 2023 had no 29 February, so this time is refused and the file's own is used. The rating of 3
    // shows that a rating by itself doesn't make a favourite, as 5 does.
    ASSERT_TRUE(
        writePhoto(folder() / "impossible.jpg", 4, 3, { .taken = "2023:02:29 10:00:00", .rating = 3 }));
    ASSERT_TRUE(writePhoto(folder() / "untagged.jpg", 4, 3));
    fs::last_write_time(folder() / "untagged.jpg", fs::last_write_time(folder() / "untagged.jpg"));

    auto contents = m_library.scan();
    // Berlin is an hour ahead of UTC in February and two in July.
    EXPECT_EQ(photoOf(*contents, "leap.jpg")->date, 1709197200000.0);
    EXPECT_EQ(photoOf(*contents, "offset.jpg")->date, 1688193000000.0);
    const auto* summer = photoOf(*contents, "summer.jpg");
    EXPECT_EQ(summer->date, 1688205600000.0);
    ASSERT_TRUE(summer->latitude && summer->longitude);
    // EXIF keeps coordinates as fractions of degrees, minutes and seconds, so a small difference
    // is allowed. The negative longitude checks that the hemisphere is kept too.
    EXPECT_NEAR(*summer->latitude, 48.8584, 1e-4);
    EXPECT_NEAR(*summer->longitude, -2.2945, 1e-4);
    EXPECT_TRUE(summer->favorite);
    EXPECT_FALSE(photoOf(*contents, "impossible.jpg")->favorite);
    EXPECT_FALSE(photoOf(*contents, "leap.jpg")->latitude);

    // Without a valid time in its tags a photo is dated by its file.
    struct stat info;
    ASSERT_EQ(stat((folder() / "untagged.jpg").c_str(), &info), 0);
    // Dividing the nanoseconds as integers cuts them to whole milliseconds: 1,999,999 ns add 1.
    EXPECT_EQ(photoOf(*contents, "untagged.jpg")->date,
        static_cast<double>(info.st_mtim.tv_sec) * 1000.0 + info.st_mtim.tv_nsec / 1'000'000);
    ASSERT_EQ(stat((folder() / "impossible.jpg").c_str(), &info), 0);
    // Only the seconds of the file's time are used here, so the fraction left out may make up to
    // 1000 ms.
    EXPECT_NEAR(
        photoOf(*contents, "impossible.jpg")->date, static_cast<double>(info.st_mtim.tv_sec) * 1000.0, 1000);
    // Newest first.
    for (std::size_t index = 1; index < contents->photos.size(); ++index)
        EXPECT_GE(contents->photos[index - 1].date, contents->photos[index].date);
}

TEST(PhotoLibraryTimes, OnlyValidTimesAreRead)
{
    // The zone for times without a usable offset. UTC keeps the expected seconds free of any
    // shift.
    GUniquePtr<GTimeZone> utc(g_time_zone_new_utc());
    struct Case {
        std::string taken;
        std::optional<std::string> offset;
        std::optional<double> seconds;
    };
    // An offset is subtracted: 05:30 at +05:30 is midnight UTC, and midnight at -01:00 is 3600 s
    // later. Colons or dashes may separate the date, but not a mix of them. Spaces at the end are
    // allowed; hour 24, a sign in the year and a date without a time are not.
    const Case cases[] = {
        { "2024:02:29 00:00:00", std::nullopt, 1709164800 },
        { "2024-02-29T00:00:00", std::nullopt, 1709164800 },
        { "2024:02:29 00:00:00  ", std::nullopt, 1709164800 },
        { "2024:02:29 05:30:00", "+05:30", 1709164800 },
        { "2024:02:29 00:00:00", "-01:00", 1709168400 },
        // An offset that is no offset is left aside, not the time.
        { "2024:02:29 00:00:00", "Z", 1709164800 },
        { "2023:02:29 00:00:00", std::nullopt, std::nullopt },
        { "0000:00:00 00:00:00", std::nullopt, std::nullopt },
        { "2024:13:01 00:00:00", std::nullopt, std::nullopt },
        { "2024:02:28 24:00:00", std::nullopt, std::nullopt },
        { "2024:02:28", std::nullopt, std::nullopt },
        { "2024:02-28 00:00:00", std::nullopt, std::nullopt },
        { "+024:02:28 00:00:00", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.taken);
        std::optional<std::string_view> offset;
        if (testCase.offset)
            offset = *testCase.offset;
        // The table holds seconds, but takenAt answers in milliseconds.
        std::optional<double> expected;
        if (testCase.seconds)
            expected = *testCase.seconds * 1000;
        EXPECT_EQ(PhotoLibrary::takenAt(testCase.taken, offset, utc.get()), expected);
    }
}

TEST_F(PhotoLibraryTest, ThumbnailsApplyTheOrientation)
{
    // A 2×1 picture stored turned a quarter (orientation 6) is shown 1×2.
    ASSERT_TRUE(writePhoto(folder() / "turned.jpg", 2, 1, { .orientation = 6 }));
    ASSERT_TRUE(writePhoto(folder() / "wide.jpg", 300, 100));
    auto contents = m_library.scan();
    const auto* turned = photoOf(*contents, "turned.jpg");
    // The index already gives the size as shown, before a thumbnail is made.
    EXPECT_EQ(turned->width, 1);
    EXPECT_EQ(turned->height, 2);

    auto jpeg = m_library.jpeg(turned->id, 128);
    ASSERT_TRUE(jpeg);
    auto decoded = decodePicture(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->format, "jpeg");
    // A picture smaller than the requested edge isn't enlarged: 1×2 stays 1×2 although 128 was
    // asked for.
    EXPECT_EQ(decoded->width, 1);
    EXPECT_EQ(decoded->height, 2);

    // A larger picture fits the edge on its longer side.
    auto wide = decodePicture(*m_library.jpeg(photoOf(*contents, "wide.jpg")->id, 128));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 128);
    // 100 × 128 / 300 is 42.67, rounded to 43.
    EXPECT_EQ(wide->height, 43);
}

TEST_F(PhotoLibraryTest, ThumbnailsAreMadeOnlyForIdsInTheIndex)
{
    ASSERT_TRUE(writePhoto(folder() / "a.jpg", 4, 3));
    writeText(m_folder.path() / ".ssh/id_rsa", "secret");
    EXPECT_FALSE(m_library.jpeg("anything", 128)); // nothing before a scan

    auto contents = m_library.scan();
    ASSERT_EQ(contents->photos.size(), 1u);
    const std::string id = contents->photos.front().id;
    // Besides names and paths, this tries near misses of a real id: one character less, one more
    // in front and a slash behind. An id must match as a whole.
    const std::string outside[] = { "", "a.jpg", (folder() / "a.jpg").native(), "../../.ssh/id_rsa",
        "../.ssh/id_rsa", id + "/", id.substr(1), "x" + id };
    for (const auto& other : outside)
        EXPECT_FALSE(m_library.jpeg(other, 128)) << other;
    EXPECT_TRUE(m_library.jpeg(id, 128));

    // Access taken back: the index and the thumbnails go.
    m_library.forget();
    EXPECT_FALSE(m_library.jpeg(id, 128));
    // The file hasn't changed, so the new scan gives it the same id as before and the old one
    // works again.
    m_library.scan();
    EXPECT_TRUE(m_library.jpeg(id, 128));

    // A photo gone from the folder is gone from the index at the next scan.
    fs::remove(folder() / "a.jpg");
    m_library.scan();
    EXPECT_FALSE(m_library.jpeg(id, 128));
}

TEST_F(PhotoLibraryTest, NearbySizesShareOneThumbnail)
{
    ASSERT_TRUE(writePhoto(folder() / "a.jpg", 400, 300));
    auto contents = m_library.scan();
    const std::string id = contents->photos.front().id;
    // 200 and 250 both round up to an edge of 256, so the second request needs no decode of its
    // own.
    auto first = m_library.jpeg(id, PhotoLibrary::pixels("200"));
    auto second = m_library.jpeg(id, PhotoLibrary::pixels("250"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(m_coder.decodes, 1);
    EXPECT_EQ(decodePicture(*first)->width, 256);
    // 257 is just past that step and goes to 384, which takes a second decode of the same photo.
    m_library.jpeg(id, PhotoLibrary::pixels("257"));
    EXPECT_EQ(m_coder.decodes, 2);
}

TEST_F(PhotoLibraryTest, IdsAreOpaqueAndFollowTheFile)
{
    ASSERT_TRUE(writePhoto(folder() / "Holidays/beach.jpg", 4, 3, { .taken = "2020:01:01 10:00:00" }));
    auto first = m_library.scan();
    // A reference into the first result, which is still compared with after two more scans, so
    // first must live to the end of the test.
    const auto& photo = first->photos.front();
    EXPECT_EQ(photo.id.find("beach"), std::string::npos);
    EXPECT_EQ(photo.id.find('/'), std::string::npos);
    EXPECT_EQ(first->albums.front().id.find("Holidays"), std::string::npos);
    EXPECT_EQ(m_metadata.reads, 1);

    // An unchanged file keeps its id and is not read again.
    auto again = m_library.scan();
    EXPECT_EQ(again->photos.front().id, photo.id);
    EXPECT_EQ(again->albums.front().id, first->albums.front().id);
    // The counter is still at 1 after two scans, so the tags of the unchanged file were reused.
    EXPECT_EQ(m_metadata.reads, 1);

    // An edited one gets a new id, so that no page is served the old thumbnail.
    ASSERT_TRUE(writePhoto(folder() / "Holidays/beach.jpg", 8, 6, { .taken = "2020:01:01 10:00:00" }));
    auto edited = m_library.scan();
    // Path and date taken are the same as before, so an id made from those two alone would not
    // change here.
    EXPECT_NE(edited->photos.front().id, photo.id);
    EXPECT_EQ(edited->photos.front().width, 8);
    EXPECT_EQ(m_metadata.reads, 2);
}

TEST(PhotoLibraryAddresses, PixelsQuantiseTheSize)
{
    // Sizes round up to a multiple of 128 and are held between 128 and 2048: 129 gives 256, "+300"
    // gives 384, 5000 gives 2048. Text that isn't a whole number, or one too large for 64 bits,
    // gives 896 as a missing size does. The smallest and largest 64-bit numbers are still valid,
    // so rounding up must not overflow on them.
    const std::pair<std::optional<std::string_view>, int> cases[] = {
        { std::nullopt, 896 },
        { "", 896 },
        { "abc", 896 },
        { "12.5", 896 },
        { " 300", 896 },
        { "300 ", 896 },
        { "1e3", 896 },
        { "+-5", 896 },
        { "--5", 896 },
        { "99999999999999999999", 896 },
        { "-9223372036854775808", 128 },
        { "64", 128 },
        { "65", 128 },
        { "0", 128 },
        { "-5", 128 },
        { "129", 256 },
        { "+300", 384 },
        { "1000", 1024 },
        { "2048", 2048 },
        { "5000", 2048 },
        { "9223372036854775807", 2048 },
    };
    for (const auto& [size, edge] : cases)
        EXPECT_EQ(PhotoLibrary::pixels(size), edge) << (size ? *size : "absent");
}

TEST(PhotoLibraryAddresses, TheAddressEscapesTheIdAndReadsBack)
{
    // A slash in an id becomes "~", which keeps the id a single part of the path; reading it back
    // turns it into a slash again.
    EXPECT_EQ(PhotoLibrary::url("ABC/L0/001"), "/photos/ABC~L0~001");
    EXPECT_EQ(PhotoLibrary::id("ABC~L0~001"), "ABC/L0/001");
    // "?" and "#" would end the path and "%" would begin an escape, so they are percent-encoded,
    // as is the space.
    EXPECT_EQ(PhotoLibrary::url("a b?c#d%"), "/photos/a%20b%3Fc%23d%25");
    EXPECT_EQ(PhotoLibrary::url("0123abcdef"), "/photos/0123abcdef");
}
