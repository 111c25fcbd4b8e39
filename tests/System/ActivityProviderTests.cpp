// ActivityProvider: the typing pace, the counter and distance rules, the day's document, and the ticks over
// fake input counters on a virtual clock.
#include "System/ActivityProvider.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/X11InputCounters.h"
#include "Platform/Testing/FakeDesktopSession.h"
#include "Platform/Testing/FakeInputCounters.h"
#include "Platform/Testing/FakeRunningApps.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "Support/DocumentFile.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;

namespace {

// 2024-05-07 12:00:00 UTC.
constexpr double noonMay7 = 1715083200;

// Day strings follow the local time zone, so the tests fix it to keep midnight where the constants
// expect it. tzset makes the C library take up the changed TZ.
void useUTC()
{
    setenv("TZ", "UTC", 1);
    tzset();
}

} // namespace

TEST(ActivityProvider, WordsPerMinute)
{
    // Samples are pairs of time and key count. Five keys make a word, and the time runs from the
    // oldest counted sample to now, but is taken as at least 15 s. In the first row 50 keys are 10
    // words over 10 s, raised to 15: 10 / 15 × 60 = 40. In the second, 300 keys are 60 words in 60
    // s, which gives 60.
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::int64_t>> samples;
        double now;
        std::int64_t expected;
    };
    const Case cases[] = {
        { "50 keys within 10 s count over 15 s", { { 100, 20 }, { 105, 20 }, { 110, 10 } }, 110, 40 },
        { "300 keys whose oldest pair is exactly 60 s old", { { 100, 150 }, { 130, 150 } }, 160, 60 },
        { "a pair exactly 60 s old still counts", { { 100, 25 } }, 160, 5 },
        { "a pair 60.5 s old does not", { { 100, 25 } }, 160.5, 0 },
        { "nothing typed", {}, 160, 0 },
    };
    for (const Case& c : cases) {
        TypingPace pace { c.samples };
        EXPECT_EQ(pace.wordsPerMinute(c.now), c.expected) << c.name;
    }
    TypingPace pace;
    pace.add(10, 0);
    // No keys, so no sample is added, and the one from time 0 is only 30 s old and stays.
    pace.add(0, 30);
    EXPECT_EQ(pace.samples.size(), 1u);
    // Adding also drops samples older than a minute, even when no key came, so the list cannot
    // grow without end.
    pace.add(0, 60.5);
    EXPECT_TRUE(pace.samples.empty());
}

TEST(ActivityProvider, ACounterThatGoesBackwardsAddsNothing)
{
    struct Case {
        std::uint64_t last, now, delta;
    };
    // A fall is taken as a counter that began anew, not as one that wrapped: 4294967295 to 0 gives
    // 0, not 1. The last row exceeds 32 bits, so the difference has to be computed in 64.
    const Case cases[] = {
        { 5, 8, 3 },
        { 8, 8, 0 },
        { 8, 5, 0 },
        { 4294967295u, 0, 0 },
        { 0, 4294967296u, 4294967296u },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActivityProvider::countDelta(c.last, c.now), c.delta) << c.last << " to " << c.now;
}

TEST(ActivityProvider, PointerTravel)
{
    struct Case {
        const char* name;
        ScreenPoint from, to;
        std::optional<double> scale;
        double millimeters;
    };
    // Without a usable scale, missing or zero, a pixel counts as 0.25 mm, so 100 pixels give 25.
    // The jump limit is in pixels, not millimetres: 4000 pixels at 0.3 count as nothing, while
    // 3999 at 1 count in full. The diagonal moves by 30 and 40, which is a distance of 50.
    const Case cases[] = {
        { "1000 pixels on a monitor of 0.3 mm per pixel", { 0, 0 }, { 1000, 0 }, 0.3, 300 },
        { "a diagonal", { 10, 10 }, { 40, 50 }, 1, 50 },
        { "an unknown monitor", { 0, 0 }, { 100, 0 }, std::nullopt, 25 },
        { "a monitor of no size", { 0, 0 }, { 100, 0 }, 0, 25 },
        { "no movement", { 5, 5 }, { 5, 5 }, 0.3, 0 },
        { "a jump of 4000 pixels", { 0, 0 }, { 4000, 0 }, 0.3, 0 },
        { "just below a jump", { 0, 0 }, { 3999, 0 }, 1, 3999 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ActivityProvider::millimeters(c.from, c.to, c.scale), c.millimeters) << c.name;
}

TEST(ActivityProvider, DayStrings)
{
    useUTC();
    EXPECT_EQ(ActivityTally::dayString(0), "1970-01-01");
    EXPECT_EQ(ActivityTally::dayString(noonMay7), "2024-05-07");
    // Half a second before midnight still belongs to the old day, and midnight itself to the new
    // one.
    EXPECT_EQ(ActivityTally::dayString(noonMay7 + 12 * 3600 - 0.5), "2024-05-07");
    EXPECT_EQ(ActivityTally::dayString(noonMay7 + 12 * 3600), "2024-05-08");
}

TEST(ActivityProvider, TheDocumentNeedsAllSixKeysOfTheirKinds)
{
    // `mouseMillimeters` is written as a whole number here and is still accepted as a distance,
    // while `keys` and `clicks` must be whole and not negative.
    const Json complete = Json::parse(
        R"({"day": "2024-05-07", "keys": 12, "clicks": 3, "switches": 2, "activeSeconds": 30.5, "mouseMillimeters": 7})");
    struct Case {
        const char* name;
        std::string key;
        std::optional<Json> value; // none removes the key
        bool accepted;
    };
    const Case cases[] = {
        { "as written", "", std::nullopt, true },
        { "another key beside", "extra", Json("x"), true },
        { "no mouseMillimeters", "mouseMillimeters", std::nullopt, false },
        { "no day", "day", std::nullopt, false },
        { "keys as text", "keys", Json("12"), false },
        { "keys as a fraction", "keys", Json(1.5), false },
        { "negative clicks", "clicks", Json(-1), false },
        { "activeSeconds as null", "activeSeconds", Json(nullptr), false },
        { "day as a number", "day", Json(20240507), false },
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that one row's change does not reach the next. An empty
        // key leaves the document as it is.
        Json document = complete;
        if (!c.key.empty()) {
            if (c.value)
                document[c.key] = *c.value;
            else
                document.erase(c.key);
        }
        auto tally = ActivityTally::fromJson(document);
        EXPECT_EQ(tally.has_value(), c.accepted) << c.name;
    }
    ActivityTally tally { "2024-05-07", 12, 3, 2, 30.5, 7 };
    EXPECT_EQ(ActivityTally::fromJson(complete), tally);
    // What json writes, fromJson has to read back as an equal tally, or a restart would lose the
    // day.
    EXPECT_EQ(ActivityTally::fromJson(tally.json()), tally);
    EXPECT_FALSE(ActivityTally::fromJson(Json::array()));
}

namespace {

// Holds the fakes and the folder that a provider works with. The tests change the fakes after the
// provider is made and then move the virtual clock, so that its next tick sees the new values. The
// providers are locals of the test bodies and are therefore destroyed before these members.
class ActivityFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        useUTC();
        // Noon leaves twelve hours to midnight, so the day changes only in a test that moves the
        // clock there.
        queue.setWallNow(noonMay7);
        // The user counts as active unless a test says otherwise, so that ticks add active
        // seconds.
        session.idle = 0;
    }

    // Each call makes a new provider over the same fakes and the same document, which is how a
    // test plays a restart of the program.
    std::unique_ptr<ActivityProvider> make()
    {
        return std::make_unique<ActivityProvider>(
            ActivityProvider::Services { queue, input, session, apps, file(), ownPID });
    }
    std::filesystem::path file() const { return folder.path() / ActivityProvider::documentName; }

    // Relies on the provider calling back before sample returns; otherwise the payload would still
    // be null.
    Json sample(ActivityProvider& provider)
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        return payload;
    }
    // The provider ticks once a second, so the default advance brings one tick. A longer one
    // brings a tick for each second in it.
    void tick(double seconds = 1) { queue.advance(seconds); }

    // Given to the provider as the process of this program, whose activation must not count as a
    // switch.
    static constexpr std::int64_t ownPID = 100;
    TemporaryFolder folder;
    VirtualMainQueue queue;
    FakeInputCounters input;
    FakeDesktopSession session;
    FakeRunningApps apps;
};

} // namespace

TEST_F(ActivityFixture, ASourceNeverStartedReportsTodaysZeros)
{
    auto provider = make();
    // Idle time is reported in whole seconds, rounded down: 12.7 gives 12. When the session cannot
    // tell it, the payload holds null rather than 0.
    session.idle = 12.7;
    Json expected = Json::parse(R"({"day": "2024-05-07", "keys": 0, "clicks": 0, "wordsPerMinute": 0,
        "appSwitches": 0, "mouseMeters": 0.0, "activeSeconds": 0, "idleSeconds": 12})");
    EXPECT_EQ(sample(*provider), expected);
    session.idle = std::nullopt;
    EXPECT_EQ(sample(*provider)["idleSeconds"], nullptr);
}

TEST_F(ActivityFixture, TicksCountKeysClicksTravelAndActiveTime)
{
    auto provider = make();
    // Set before start, so these become the starting point: the first tick adds 1050 - 1000 = 50
    // keys and 52 - 50 = 2 clicks.
    input.current = { 1000, 50 };
    provider->start({});
    EXPECT_TRUE(input.counting());
    // What the counters held at the start is not today's.
    input.current = { 1050, 52 };
    // A move of 1000 pixels at 0.3 mm each is 300 mm, reported as 0.3 m. It is below the jump
    // limit, so it counts in full.
    input.position = ScreenPoint { 1000, 0 };
    input.scale = [](ScreenPoint) { return std::optional(0.3); };
    tick();
    // A new count that starts lower adds nothing; what follows it does.
    input.current = { 3, 0 };
    tick();
    // The fall to 3 and 0 became the new starting point, so this adds 2 keys and 1 click. The
    // totals are 50 + 0 + 2 = 52 and 2 + 0 + 1 = 3.
    input.current = { 5, 1 };
    tick();
    // After 61 s without input the user no longer counts as active, so the fourth tick adds no
    // active second and the sum stays at 3.
    session.idle = 61;
    tick();
    Json payload = sample(*provider);
    EXPECT_EQ(payload["keys"], 52);
    EXPECT_EQ(payload["clicks"], 3);
    EXPECT_EQ(payload["mouseMeters"], 0.3);
    EXPECT_EQ(payload["activeSeconds"], 3);
    EXPECT_EQ(payload["idleSeconds"], 61);
    // 52 keys within 3 s, counted over 15 s: 52 / 5 / 15 × 60 = 41.6.
    EXPECT_EQ(payload["wordsPerMinute"], 42);
    provider->stop();
    EXPECT_FALSE(input.counting());
}

TEST_F(ActivityFixture, SwitchesToOtherAppsCountButNotToThisOne)
{
    auto provider = make();
    // Active before start, so it is where the provider begins and not a switch.
    apps.activeApp = RunningApp { 7, "xterm" };
    provider->start({});
    apps.activeApp = RunningApp { 8, "org.gnome.Nautilus" };
    apps.report();
    // The same app reported twice is one switch.
    apps.report();
    apps.activeApp = RunningApp { ownPID, "zembrio" };
    apps.report();
    apps.activeApp = std::nullopt;
    apps.report();
    // Coming back to this app after our own and after none counts as the second switch; the two
    // steps between add nothing.
    apps.activeApp = RunningApp { 7, "xterm" };
    apps.report();
    // Switches are gathered as they are reported but join the day's tally at the next tick, so the
    // sample still shows 0.
    EXPECT_EQ(sample(*provider)["appSwitches"], 0);
    tick();
    EXPECT_EQ(sample(*provider)["appSwitches"], 2);
    provider->stop();
    // A stopped provider must no longer follow the active app, so this report leaves the count at
    // 2.
    apps.activeApp = RunningApp { 8, "org.gnome.Nautilus" };
    apps.report();
    EXPECT_EQ(sample(*provider)["appSwitches"], 2);
}

TEST_F(ActivityFixture, StopWritesTheDayAndARestartGoesOnWithoutWhatCameMeanwhile)
{
    auto provider = make();
    provider->start({});
    input.current = { 10, 2 };
    tick();
    provider->stop();
    DocumentRead written = readDocument(file());
    ASSERT_TRUE(written.loaded());
    // The values are 10 keys, 2 clicks, no switches, one active second from the single tick, and
    // no distance.
    EXPECT_EQ(ActivityTally::fromJson(written.value), (ActivityTally { "2024-05-07", 10, 2, 0, 1, 0 }));

    // The counters run on while nothing is listening. The new provider loads 10 keys from the
    // document and starts counting from 500, so the move to 503 makes 13, and the clicks stay at
    // 2.
    input.current = { 500, 90 };
    auto again = make();
    again->start({});
    input.current = { 503, 90 };
    tick();
    EXPECT_EQ(sample(*again)["keys"], 13);
    EXPECT_EQ(sample(*again)["clicks"], 2);
}

TEST_F(ActivityFixture, YesterdaysDocumentStartsTheDayAtZero)
{
    // Complete and well formed, so the earlier day is the one reason not to use its numbers.
    ASSERT_TRUE(writeDocument(file(), ActivityTally { "2024-05-06", 400, 30, 9, 600, 1200 }.json()).ok());
    auto provider = make();
    provider->start({});
    Json payload = sample(*provider);
    EXPECT_EQ(payload["day"], "2024-05-07");
    EXPECT_EQ(payload["keys"], 0);
    EXPECT_EQ(payload["activeSeconds"], 0);
}

TEST_F(ActivityFixture, AnIncompleteDocumentIsIgnored)
{
    // The day is today's, but `mouseMillimeters` is missing. The whole document is refused; the
    // keys it does hold are not taken over.
    ASSERT_TRUE(writeDocument(file(), Json::parse(R"({"day": "2024-05-07", "keys": 400, "clicks": 30,
        "switches": 9, "activeSeconds": 600})"))
                    .ok());
    auto provider = make();
    provider->start({});
    EXPECT_EQ(sample(*provider)["keys"], 0);
}

TEST_F(ActivityFixture, TheDayIsSavedOnceAMinuteAndRollsOverAtMidnight)
{
    auto provider = make();
    provider->start({});
    input.current = { 20, 0 };
    tick();
    // One tick has passed and nothing is on disk yet, so a save does not follow each tick. The
    // minute that comes next brings one.
    EXPECT_FALSE(std::filesystem::exists(file()));
    tick(60);
    EXPECT_TRUE(readDocument(file()).loaded());

    // Just before midnight, then the first tick after it.
    queue.setWallNow(noonMay7 + 12 * 3600 - 0.5);
    // The tick comes one second later, half a second into May 8. The 25 - 20 = 5 keys since the
    // last tick therefore go to the new day, and the 20 before them stay with the old one.
    input.current = { 25, 0 };
    tick();
    Json payload = sample(*provider);
    EXPECT_EQ(payload["day"], "2024-05-08");
    EXPECT_EQ(payload["keys"], 5);
    // The pace keeps its minute across midnight.
    EXPECT_GT(payload["wordsPerMinute"].get<int>(), 0);
}

// On a headless X server of its own: what XTEST input types and clicks reaches the counts, and the idle
// time grows while nothing happens.
TEST(LiveActivity, KeysClicksAndIdleTimeOfARealXServer)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display";
    useUTC();
    GLibMainQueue queue;
    X11InputCounters input;
    X11DesktopSession session;
    FakeRunningApps apps;
    ActivityProvider provider(ActivityProvider::Services { queue, input, session, apps, {}, getpid() });
    provider.start({});
    // A round trip, so that the server counts for us before the first key comes.
    ASSERT_TRUE(input.pointer());

    // Waits for the command to end, so the clicks are sent after all the typing. ASSERT_TRUE needs
    // a function that returns void, which this lambda is.
    auto run = [](const char* command) {
        gint status = 0;
        ASSERT_TRUE(g_spawn_command_line_sync(command, nullptr, nullptr, &status, nullptr)) << command;
        EXPECT_EQ(status, 0) << command;
    };
    // 26 letters, 10 digits and 14 more letters make 50 keys.
    run("xdotool type --delay 5 abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmn");
    // Three clicks are sent but two are expected: the one of button 3 does not count.
    run("xdotool click 1 click 1 click 3");
    // Takes a new sample on every call, so the waits below see the counts change as the main loop
    // runs.
    auto payload = [&] {
        Json value;
        provider.sample([&](Json sampled) { value = std::move(sampled); });
        return value;
    };
    // Waits with "at least", so that a count that is too high ends the wait as well; the exact
    // numbers are checked once things have settled.
    zembrio::testing::runUntil([&] { return payload()["keys"] >= 50 && payload()["clicks"] >= 2; });
    // Two more ticks: nothing else comes.
    double settled = queue.now() + 2.2;
    zembrio::testing::runUntil([&] { return queue.now() >= settled; });
    EXPECT_EQ(payload()["keys"], 50);
    EXPECT_EQ(payload()["clicks"], 2);
    EXPECT_GT(payload()["wordsPerMinute"], 0);
    // The 2.2 s of quiet since the input was counted give at least two whole idle seconds.
    EXPECT_GE(payload()["idleSeconds"], 2);
    provider.stop();
}
