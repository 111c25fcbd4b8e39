// The photos source over a real Pictures folder made in the test, with the consent layer's answers injected,
// the scans run when the test says and the folder watched through the default GLib main context.
#include "System/PhotosProvider.h"

#include "Platform/Testing/FakeSourcePlatform.h"
#include "Platform/Testing/RecordingWorkspace.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/PhotoFixtures.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace zembrio;
using namespace zembrio::testing;
namespace fs = std::filesystem;

namespace {

// Drives a photos provider through its sample and perform calls against photos written to a
// temporary folder, then checks the JSON and errors that come back. Scans wait on a work queue and
// their results on a main queue, and neither moves until the test pumps it, so the order of steps
// in a test decides what has happened so far. Consent comes from a fake whose state and next
// answer are plain fields. The library is shared with the provider, which lets a test look up
// files or thumbnails behind the provider's back. The limit and calendar rules are checked through
// static functions without the fixture.
constexpr double debounce = 0.2;

// Seconds since 1970 of a UTC time.
double utc(int year, int month, int day, int hour = 0, int minute = 0)
{
    // The fields must form a real calendar date, because GLib returns null for one such as 30
    // February. The result is in seconds, so callers that need the milliseconds of the JSON dates
    // multiply it by 1000.
    GUniquePtr<GDateTime> moment(g_date_time_new_utc(year, month, day, hour, minute, 0));
    return static_cast<double>(g_date_time_to_unix(moment.get()));
}

// Comparing whole key sets makes a test fail on an extra key as well as on a missing one, whatever
// their order.
std::set<std::string> keysOf(const Json& object)
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

class PhotosProviderTest : public ::testing::Test {
protected:
    fs::path folder() const { return m_folder.path() / "Pictures"; }

    void runWork()
    {
        // The main queue goes first because a delivered consent answer may wait there. A round
        // that ran some work is followed by another main queue turn, which hands over the results.
        // The loop ends when a round finds no work left.
        do
            m_queue.runPending();
        while (m_platform.work.queue->runPending() > 0);
    }

    Json sample()
    {
        std::optional<Json> payload;
        m_provider->sample([&](Json value) { payload = std::move(value); });
        runWork();
        EXPECT_TRUE(payload);
        // A missing answer has already failed the expectation above; the null JSON only lets the
        // test go on without reading an empty optional.
        return payload.value_or(Json());
    }

    // Runs the action to its end; the consent layer's questions are answered with `answer` first.
    SystemProvider::ActionResult perform(const std::string& action, Json arguments = Json::object())
    {
        std::optional<SystemProvider::ActionResult> result;
        m_provider->perform(action, arguments, { SystemProvider::MayRunCommands::No, "Slideshow" },
            [&](SystemProvider::ActionResult value) { result = value; });
        // The answer has to be delivered before the queues are run, or requestAccess would still
        // be waiting when the result is checked. Actions that ask nothing pass through here too.
        m_platform.consent.deliver();
        runWork();
        EXPECT_TRUE(result);
        return result.value_or(failure(SystemError::failed("No answer.")));
    }

    // Sets the state directly, so no question is recorded, unlike a grant that comes through
    // requestAccess.
    void grant() { m_platform.consent.states[ConsentSource::Photos] = ConsentState::Granted; }

    void startCounting()
    {
        // Pushed payloads are dropped and only the provider's requests for a new sample are
        // counted. Tests then fetch the payload themselves with sample().
        m_provider->start({ [](Json) {}, [this] { ++m_refreshes; } });
    }

    // Every file the tests' photos come from: one album with three photos, one with one, one photo loose.
    void writeLibrary()
    {
        // The dates surround the end of February in common and leap years, and the two photos
        // rated 5 are the favorites. A failed assertion here leaves this helper but not the test
        // that called it.
        ASSERT_TRUE(writePhoto(folder() / "Trips/a.jpg", 4, 3, { .taken = "2027:02:28 08:00:00" }));
        ASSERT_TRUE(
            writePhoto(folder() / "Trips/b.jpg", 4, 3, { .taken = "2025:02:28 09:00:00", .rating = 5 }));
        ASSERT_TRUE(writePhoto(folder() / "Trips/c.jpg", 4, 3, { .taken = "2025:03:01 09:00:00" }));
        ASSERT_TRUE(writePhoto(folder() / "Home/d.jpg", 4, 3,
            { .taken = "2024:02:29 12:00:00", .latitude = 52.5, .longitude = 13.25, .rating = 5 }));
        ASSERT_TRUE(writePhoto(folder() / "e.jpg", 4, 3, { .taken = "2028:02:29 09:00:00" }));
    }

    // Members are built in this order and destroyed in reverse, so the queue, the platform, the
    // library and the workspace must stay above the provider that is given them.
    TemporaryFolder m_folder;
    VirtualMainQueue m_queue;
    FakeSourcePlatform m_platform { m_queue };
    CountingPhotoMetadata m_metadata;
    PixbufPictureCoder m_coder;
    // The time zone is fixed to UTC so that the taken times, which name no zone, can be compared
    // with the values of utc() on any machine.
    std::shared_ptr<PhotoLibrary> m_library { std::make_shared<PhotoLibrary>(
        PhotoLibrary::Services { m_folder.path() / "Pictures", m_metadata, m_coder, "UTC" }) };
    RecordingWorkspace m_workspace;
    std::unique_ptr<PhotosProvider> m_provider { std::make_unique<PhotosProvider>(
        PhotosServices { m_queue, m_platform.consent, m_library, m_platform.work.makeSerial("zembrio-photos"),
            &m_workspace, debounce }) };
    int m_refreshes { 0 };
};

} // namespace

TEST_F(PhotosProviderTest, TheAnswerDecidesTheAccessAndNoAnswerNeverReadsTheLibrary)
{
    writeLibrary();
    const Json empty = Json::array();
    // Without an answer both lists are still present, only empty, so a reader of the payload needs
    // no special case.
    EXPECT_EQ(
        sample(), (Json { { "access", "notDetermined" }, { "onThisDay", empty }, { "albums", empty } }));
    EXPECT_EQ(perform("photos").value(), empty);

    // The user says no: the answer is "denied", and nothing of the folder is read.
    m_platform.consent.answer = ConsentState::Denied;
    EXPECT_EQ(perform("requestAccess").value(), Json(false));
    // The sample and the photos action before this asked nothing: the single question comes from
    // requestAccess.
    ASSERT_EQ(m_platform.consent.questions.size(), 1u);
    EXPECT_EQ(m_platform.consent.questions.front().source, ConsentSource::Photos);
    // The asker is the name that perform() passes along with the action.
    EXPECT_EQ(m_platform.consent.questions.front().asker, "Slideshow");
    EXPECT_EQ(sample(), (Json { { "access", "denied" }, { "onThisDay", empty }, { "albums", empty } }));
    EXPECT_EQ(perform("photos").value(), empty);
    // Covers the undecided state as well as the refusal, since the counter has not been reset
    // since the start.
    EXPECT_EQ(m_metadata.reads, 0);

    // Taken back and asked again, the user says yes.
    m_platform.consent.reset(ConsentSource::Photos);
    m_platform.consent.answer = ConsentState::Granted;
    EXPECT_EQ(perform("requestAccess").value(), Json(true));
    EXPECT_EQ(m_platform.consent.questions.size(), 2u);
    Json granted = sample();
    EXPECT_EQ(granted["access"], "granted");
    // Favorites, Trips and Home. The loose e.jpg belongs to no album.
    EXPECT_EQ(granted["albums"].size(), 3u);
    EXPECT_GT(m_metadata.reads, 0);

    // Asked once more, the kept answer is given without a question.
    EXPECT_EQ(perform("requestAccess").value(), Json(true));
    EXPECT_EQ(m_platform.consent.questions.size(), 2u);
}

TEST_F(PhotosProviderTest, OnThisDayHoldsTodaysDateInEarlierYears)
{
    writeLibrary();
    grant();
    // 29 February 2028, 10:00: common years have their 28 February instead.
    m_queue.setWallNow(utc(2028, 2, 29, 10));
    Json payload = sample();
    std::vector<std::string> dates;
    for (const auto& entry : payload["onThisDay"]) {
        EXPECT_EQ(keysOf(entry),
            (std::set<std::string> {
                "id", "url", "date", "yearsAgo", "width", "height", "favorite", "location" }));
        EXPECT_EQ(entry["url"], PhotoLibrary::url(entry["id"].get<std::string>()));
        // The payload's dates are in milliseconds, while GLib takes seconds.
        GUniquePtr<GDateTime> date(g_date_time_new_from_unix_utc(entry["date"].get<std::int64_t>() / 1000));
        dates.push_back(GUniquePtr<char>(g_date_time_format(date.get(), "%F %R")).get());
    }
    // Newest first. The photo of 1 March 2025 falls on another day, and e.jpg, taken on 29
    // February 2028 itself, is not from an earlier year. The whole day counts, so the 12:00 photo
    // is in although it is only 10:00 now.
    EXPECT_EQ(
        dates, (std::vector<std::string> { "2027-02-28 08:00", "2025-02-28 09:00", "2024-02-29 12:00" }));
    const Json& leap = payload["onThisDay"][2];
    // Taken later in the day than now, four calendar years back: three whole years.
    EXPECT_EQ(leap["yearsAgo"], 3);
    EXPECT_EQ(leap["favorite"], true);
    EXPECT_EQ(leap["location"], (Json { { "lat", 52.5 }, { "lon", 13.25 } }));
    EXPECT_EQ(leap["width"], 4);
    EXPECT_EQ(payload["onThisDay"][0]["yearsAgo"], 1);
    // A photo without coordinates keeps the key with a null value, as the key check above
    // requires.
    EXPECT_EQ(payload["onThisDay"][0]["location"], nullptr);

    // On 1 March every year has its own 1 March.
    m_queue.setWallNow(utc(2029, 3, 1, 10));
    dates.clear();
    Json march = sample();
    for (const auto& entry : march["onThisDay"])
        dates.push_back(std::to_string(entry["yearsAgo"].get<int>()));
    // Only c.jpg, taken on 1 March 2025 at 09:00, matches, and at 10:00 its fourth year is
    // complete. The photos of 28 and 29 February must not slip into this day.
    EXPECT_EQ(dates, (std::vector<std::string> { "4" }));
}

TEST_F(PhotosProviderTest, AlbumsAreTheSubfoldersAfterTheFavorites)
{
    writeLibrary();
    ASSERT_TRUE(writePhoto(folder() / "Zoo/f.jpg", 4, 3));
    // A folder without photos makes no album; if it did, there would be five entries instead of
    // four.
    fs::create_directories(folder() / "Empty");
    grant();
    Json albums = sample()["albums"];
    ASSERT_EQ(albums.size(), 4u);
    // Favorites leads although its count of 2 is below the 3 of Trips, so it stands outside the
    // order by count.
    EXPECT_EQ(albums[0],
        (Json { { "id", "favorites" }, { "title", "Favorites" }, { "count", 2 }, { "kind", "smart" } }));
    EXPECT_EQ(albums[1]["title"], "Trips");
    EXPECT_EQ(albums[1]["count"], 3);
    EXPECT_EQ(albums[1]["kind"], "album");
    // Equal counts keep the order by title.
    EXPECT_EQ(albums[2]["title"], "Home");
    EXPECT_EQ(albums[3]["title"], "Zoo");
    for (const auto& album : albums)
        EXPECT_EQ(keysOf(album), (std::set<std::string> { "id", "title", "count", "kind" }));
}

TEST_F(PhotosProviderTest, ThePhotosActionPicksByAlbum)
{
    writeLibrary();
    grant();
    auto album = [](std::string name) {
        Json arguments = Json::object();
        arguments["album"] = std::move(name);
        return arguments;
    };
    // Turns ids back into file names through the library, keeping the order of the entries. An id
    // the library doesn't know adds no name, so the comparison of the lists then fails.
    auto namesOf = [this](const Json& entries) {
        std::vector<std::string> names;
        for (const auto& entry : entries) {
            auto contents = m_library->scan();
            for (const auto& photo : contents->photos) {
                if (photo.id == entry["id"])
                    names.push_back(photo.file.filename());
            }
        }
        return names;
    };
    const std::vector<std::string> newestFirst { "e.jpg", "a.jpg", "c.jpg", "b.jpg", "d.jpg" };
    EXPECT_EQ(namesOf(perform("photos").value()), newestFirst);
    EXPECT_EQ(namesOf(perform("photos", album("recent")).value()), newestFirst);
    // An empty name, like the number 7 below, means the recent photos and is not an error.
    EXPECT_EQ(namesOf(perform("photos", album("")).value()), newestFirst);
    EXPECT_EQ(namesOf(perform("photos", { { "album", 7 } }).value()), newestFirst);
    EXPECT_EQ(namesOf(perform("photos", album("favorites")).value()),
        (std::vector<std::string> { "b.jpg", "d.jpg" }));

    Json albums = sample()["albums"];
    // The id is taken from a sample because albums are picked by id. Trips holds a, c and b from
    // newest to oldest, so a limit of 2 must drop b.jpg: the cut comes after the sorting.
    Json trips = album(albums[1]["id"].get<std::string>());
    trips["limit"] = 2;
    EXPECT_EQ(namesOf(perform("photos", trips).value()), (std::vector<std::string> { "a.jpg", "c.jpg" }));
    // "Trips" is the album's title, not its id, so it gives an error and not an empty list.
    auto missing = perform("photos", album("Trips"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), SystemError::invalidArgument("No album with id \"Trips\""));

    // Shuffled: a pick without repeats.
    for (int round = 0; round < 5; ++round) {
        auto picked = namesOf(perform("photos", { { "shuffle", true }, { "limit", 3 } }).value());
        // The order is random, so only the size and the absence of repeats can be checked.
        EXPECT_EQ(picked.size(), 3u);
        EXPECT_EQ(std::set<std::string>(picked.begin(), picked.end()).size(), 3u);
    }
    // A shuffle value that is not a boolean doesn't make the action fail, and without a limit the
    // default of 60 leaves room for the five photos.
    EXPECT_EQ(perform("photos", { { "shuffle", "yes" } }).value().size(), 5u);
}

TEST(PhotosProviderArguments, TheLimitIsCheckedBeforeItBecomesAnInteger)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Anything but a finite number gives the default of 60; a finite one loses its fraction and is
    // held between 1 and 500. So 2.9 gives 2, and 0.5 becomes 0 and is raised to 1. Converting
    // 1e300 straight to an int would be undefined behaviour in C++, hence the check on the double
    // first.
    const std::pair<Json, int> cases[] = {
        { Json::object(), 60 },
        { { { "limit", nullptr } }, 60 },
        { { { "limit", "5" } }, 60 },
        { { { "limit", true } }, 60 },
        { { { "limit", std::nan("") } }, 60 },
        { { { "limit", infinity } }, 60 },
        { { { "limit", -infinity } }, 60 },
        { { { "limit", 0 } }, 1 },
        { { { "limit", 0.5 } }, 1 },
        { { { "limit", -3.7 } }, 1 },
        { { { "limit", 2.9 } }, 2 },
        { { { "limit", 1000 } }, 500 },
        { { { "limit", 1e300 } }, 500 },
        { { { "limit", -1e300 } }, 1 },
        { { { "limit", std::numeric_limits<std::uint64_t>::max() } }, 500 },
        { Json::array({ 5 }), 60 },
    };
    for (const auto& [arguments, limit] : cases)
        EXPECT_EQ(PhotosProvider::photoLimit(arguments), limit) << arguments.dump();
}

TEST(PhotosProviderCalendar, EachEarlierYearHasOneWholeDay)
{
    GUniquePtr<GTimeZone> zone(g_time_zone_new_identifier("Europe/Berlin"));
    // 29 February 2028 in Berlin.
    auto ranges = PhotosProvider::onThisDayRanges(utc(2028, 2, 29, 10) * 1000, 30, zone.get());
    // The ranges run backwards from the year before: index 0 is 2027 and index 29 is 1998.
    ASSERT_EQ(ranges.size(), 30u);
    for (std::size_t index = 0; index < ranges.size(); ++index) {
        int year = 2027 - static_cast<int>(index);
        // The span includes 2000, which is a leap year only by the rule for multiples of 400.
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // Midnight in Berlin is 23:00 UTC the day before in winter.
        EXPECT_EQ(ranges[index].first, utc(year, 2, leap ? 28 : 27, 23) * 1000) << year;
        EXPECT_EQ(ranges[index].second - ranges[index].first, 86'400'000) << year;
    }
    // Around the change to summer time a day is 23 hours long.
    auto spring = PhotosProvider::onThisDayRanges(utc(2025, 3, 31, 12) * 1000, 1, zone.get());
    ASSERT_EQ(spring.size(), 1u);
    // 31 March 2024 begins at 23:00 UTC the day before, in winter time, but ends at 22:00 UTC, in
    // summer time. An end made by adding 24 hours would reach an hour into 1 April.
    EXPECT_EQ(spring[0].first, utc(2024, 3, 30, 23) * 1000);
    EXPECT_EQ(spring[0].second, utc(2024, 3, 31, 22) * 1000);
    auto onFirstOfMarch = PhotosProvider::onThisDayRanges(utc(2029, 3, 1, 10) * 1000, 30, zone.get());
    // Midnight of 1 March falls on the last day of February in UTC: the 29th in 2028, and the 28th
    // in 2025, at index 3.
    EXPECT_EQ(onFirstOfMarch[0].first, utc(2028, 2, 29, 23) * 1000);
    EXPECT_EQ(onFirstOfMarch[3].first, utc(2025, 2, 28, 23) * 1000);

    GUniquePtr<GTimeZone> utcZone(g_time_zone_new_utc());
    const double now = utc(2026, 6, 15, 10) * 1000;
    // At 10:00 the photo taken at 11:00 is still an hour short of two years, while the one taken
    // at 09:00 has completed them.
    EXPECT_EQ(PhotosProvider::yearsAgo(utc(2024, 6, 15, 11) * 1000, now, utcZone.get()), 1);
    EXPECT_EQ(PhotosProvider::yearsAgo(utc(2024, 6, 15, 9) * 1000, now, utcZone.get()), 2);
    // A date in the future gives 0 and never a negative count.
    EXPECT_EQ(PhotosProvider::yearsAgo(utc(2027, 1, 1) * 1000, now, utcZone.get()), 0);
}

TEST_F(PhotosProviderTest, AChangeInTheFolderLeadsToANewSample)
{
    writeLibrary();
    startCounting();
    // Without access the folder is not watched.
    ASSERT_TRUE(writePhoto(folder() / "new.jpg", 4, 3));
    // Takes in pending file events without blocking. This must come before the virtual clock
    // moves, since a debounce can only run out once an event has started it.
    while (g_main_context_iteration(nullptr, false)) { }
    m_queue.advance(debounce * 2);
    EXPECT_EQ(m_refreshes, 0);

    // The answer itself asks for a sample, and from then on the folder is watched.
    m_platform.consent.answer = ConsentState::Granted;
    EXPECT_EQ(perform("requestAccess").value(), Json(true));
    EXPECT_EQ(m_refreshes, 1);
    Json before = sample();

    ASSERT_TRUE(writePhoto(folder() / "Trips/later.jpg", 4, 3, { .taken = "2027:02:28 09:00:00" }));
    while (g_main_context_iteration(nullptr, false)) { }
    m_queue.advance(debounce * 2);
    // However many file events the one write caused, they lead to a single refresh after the
    // debounce.
    EXPECT_EQ(m_refreshes, 2);
    Json after = sample();
    // Index 1 is Trips, the largest album after Favorites, which grows from 3 to 4.
    EXPECT_EQ(after["albums"][1]["count"], before["albums"][1]["count"].get<int>() + 1);

    // Stopped, it watches no more.
    m_provider->stop();
    ASSERT_TRUE(writePhoto(folder() / "Trips/last.jpg", 4, 3));
    while (g_main_context_iteration(nullptr, false)) { }
    m_queue.advance(debounce * 2);
    EXPECT_EQ(m_refreshes, 2);
}

TEST_F(PhotosProviderTest, TakingAccessBackForgetsTheIndex)
{
    writeLibrary();
    grant();
    startCounting();
    Json payload = sample();
    // This test sets no wall clock, so today's list may be empty; the first photo of the library
    // then serves as well.
    std::string id = payload["onThisDay"].empty() ? m_library->scan()->photos.front().id
                                                  : payload["onThisDay"][0]["id"].get<std::string>();
    EXPECT_TRUE(m_library->jpeg(id, 128));

    m_platform.consent.reset(ConsentSource::Photos);
    EXPECT_EQ(m_refreshes, 1);
    // The index is gone as soon as access is taken back, before another sample is asked for. The
    // check after the next sample shows that sampling without access doesn't rebuild it.
    EXPECT_FALSE(m_library->jpeg(id, 128));
    EXPECT_EQ(sample()["access"], "notDetermined");
    EXPECT_FALSE(m_library->jpeg(id, 128));
    m_provider->stop();
}

TEST_F(PhotosProviderTest, OpenShowsTheFolderAndOtherActionsAreUnknown)
{
    // Neither access nor an existing folder is needed here: the test grants nothing and writes no
    // photo.
    EXPECT_EQ(perform("open").value(), Json(true));
    GUniquePtr<char> uri(g_filename_to_uri(folder().c_str(), nullptr, nullptr));
    EXPECT_EQ(m_workspace.opened(), (std::vector<std::string> { uri.get() }));
    EXPECT_EQ(perform("delete").error(), SystemError::unknownAction("photos", "delete"));
}

TEST_F(PhotosProviderTest, RequestsDuringAScanShareTheNextOne)
{
    writeLibrary();
    grant();
    int answers = 0;
    // Calls the provider directly because the fixture's perform() would run the queues after each
    // request, and no two requests would overlap.
    for (int request = 0; request < 10; ++request)
        m_provider->perform("photos", Json::object(), {}, [&](SystemProvider::ActionResult) { ++answers; });
    m_provider->sample([&](Json) { ++answers; });
    // One scan runs, and one more waits for those that came during it.
    EXPECT_EQ(m_platform.work.queue->runPending(), 1u);
    m_queue.runPending();
    // The first request alone gets the first scan's result. The other ten came after that scan was
    // asked for and must wait for a fresh one.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(m_platform.work.queue->runPending(), 1u);
    m_queue.runPending();
    // The second scan answers nine photos requests and the sample together, and no third scan is
    // left behind.
    EXPECT_EQ(answers, 11);
    EXPECT_EQ(m_platform.work.queue->pendingCount(), 0u);

    // A source that goes while it scans still answers, with nothing.
    std::optional<Json> late;
    m_provider->sample([&](Json payload) { late = std::move(payload); });
    // The provider is destroyed with its scan still queued, so the scan and its reply must not
    // rely on the provider being alive.
    m_provider.reset();
    runWork();
    ASSERT_TRUE(late);
    EXPECT_EQ((*late)["onThisDay"], Json::array());
}
