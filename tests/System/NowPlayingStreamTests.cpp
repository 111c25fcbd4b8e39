// The now-playing helper stream: line splitting and its bound, error lines, and the start-up, relaunch and
// give-up timings on the virtual clock, over hand-driven processes and over real helper scripts.
#include "System/NowPlayingStream.h"

#include "Platform/Linux/GioHelperProcesses.h"
#include "Platform/Testing/FakeHelperProcesses.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/PrivateBus.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Starts a stream, feeds it helper output and watches what it reports: titles taken from its
// update signal and a count of its unavailable signal. Output goes from the process to the stream,
// which cuts it into lines and parses them; commands go the other way through send. The stream's
// delays run on a virtual queue, so they pass only when a test advances it. One fixture drives
// fake processes by hand, the other runs shell scripts whose output and exits need the real main
// loop as well. A stream has to be started before a process exists to print or to take commands.
class StreamHarness {
public:
    // Passing std::nullopt as the command stands for a helper that isn't installed.
    StreamHarness(
        HelperProcesses& helpers, std::optional<HelperCommand> command = HelperCommand { "/helper", {} })
        : stream(queue, helpers, std::move(command), artwork)
    {
        // An update without a title is recorded as "-", so the length of titles is also the number
        // of updates.
        connections.push_back(stream.updated.connect(
            [this](const SystemNowPlaying& update) { titles.push_back(update.title.value_or("-")); }));
        connections.push_back(stream.unavailable.connect([this] { ++unavailable; }));
    }

    // The queue and the artwork store are declared before the stream because its constructor takes
    // them. Members are built in this order and destroyed in reverse, so both outlive it.
    VirtualMainQueue queue { 100 };
    NowPlayingArtwork artwork;
    NowPlayingStream stream;
    std::vector<std::string> titles;
    int unavailable { 0 };
    std::vector<Connection> connections;
};

class NowPlayingStreamTest : public ::testing::Test {
protected:
    // Looks up the newest launch at the time of the call, so after a relaunch the same expression
    // means the new process. EXPECT is used because ASSERT can't stand in a function that returns
    // a value.
    FakeHelperProcess& process()
    {
        auto* latest = helpers.latest();
        EXPECT_NE(latest, nullptr);
        return *latest;
    }

    // Declared before the harness, whose stream launches through it and must be gone first.
    FakeHelperProcesses helpers;
    StreamHarness harness { helpers };
};

TEST_F(NowPlayingStreamTest, LinesAreSplitOnlyAtLineFeeds)
{
    harness.stream.start();
    ASSERT_EQ(helpers.launches.size(), 1u);
    EXPECT_EQ(helpers.launches[0]->executable, "/helper");
    process().print("{\"title\":\"one\"}\n{\"title\":\"two\"}\n");
    EXPECT_EQ(harness.titles, (std::vector<std::string> { "one", "two" }));
    // A chunk may end in the middle of a key. Nothing is reported until the line feed arrives, so
    // the count stays at 2.
    process().print("{\"tit");
    process().print("le\":\"thr");
    EXPECT_EQ(harness.titles.size(), 2u);
    process().print("ee\"}\n{\"title\":\"unfinished\"}");
    EXPECT_EQ(harness.titles, (std::vector<std::string> { "one", "two", "three" }));
    // A last line without its line feed is lost with the helper.
    process().exit();
    // The relaunch comes 2 s after the exit. The bare line feed then goes to the new process; if
    // the old remainder had been kept, it would complete "unfinished" and report a fourth title.
    harness.queue.advance(2);
    process().print("\n");
    EXPECT_EQ(harness.titles.size(), 3u);
    process().print("{\"title\":\"four\"}\n");
    EXPECT_EQ(harness.titles.back(), "four");
}

TEST_F(NowPlayingStreamTest, AnOversizedLineIsDroppedUpToItsLineFeed)
{
    harness.stream.start();
    std::string chunk(1024 * 1024, 'x');
    process().print("{\"title\":\"");
    for (std::size_t sent = 0; sent <= NowPlayingStream::lineLimit; sent += chunk.size())
        process().print(chunk);
    // The closing characters still belong to the oversized line and are dropped with it. Reading
    // starts again after the line feed, within the same chunk.
    process().print("\"}\n{\"title\":\"after\"}\n");
    EXPECT_EQ(harness.titles, (std::vector<std::string> { "after" }));

    // A line just within the limit is read.
    std::string padding(NowPlayingStream::lineLimit - 40, ' ');
    // The text around the padding is 18 + 6 = 24 bytes, so this line is limit - 40 + 24, which is
    // 16 bytes under the limit.
    process().print("{\"title\":\"within\"," + padding + "\"x\":1}\n");
    EXPECT_EQ(harness.titles.back(), "within");
}

TEST_F(NowPlayingStreamTest, ErrorLinesGiveUpAndOtherLinesAreIgnored)
{
    harness.stream.start();
    // Neither plain text nor a JSON array is an update, and neither makes the stream give up.
    process().print("not json\n[1]\n");
    EXPECT_EQ(harness.unavailable, 0);
    process().print("{\"error\": \"no player\"}\n");
    EXPECT_EQ(harness.unavailable, 1);
    // This line isn't JSON, but it contains "error" in quotes, and that is enough. The signal is
    // raised again for a second error line, hence 2.
    process().print("broken \"error\" line\n");
    EXPECT_EQ(harness.unavailable, 2);
    EXPECT_TRUE(harness.titles.empty());
}

TEST_F(NowPlayingStreamTest, ArtworkIsStoredOnlyWithItsId)
{
    harness.stream.start();
    process().print("{\"title\":\"a\",\"artwork\":\"aGk=\"}\n");
    // The image of the line before came without an id, so it must not turn up under the id named
    // here.
    process().print("{\"title\":\"b\",\"artworkId\":\"a1\"}\n");
    EXPECT_EQ(harness.artwork.data("a1"), nullptr);
    process().print("{\"title\":\"c\",\"artworkId\":\"a1\",\"artwork\":\"aGk=\"}\n");
    ASSERT_NE(harness.artwork.data("a1"), nullptr);
    EXPECT_EQ(*harness.artwork.data("a1"), "hi");
}

TEST_F(NowPlayingStreamTest, CommandsReachOnlyARunningHelper)
{
    EXPECT_FALSE(harness.stream.send("play"));
    harness.stream.start();
    EXPECT_TRUE(harness.stream.send("seek 12.5"));
    // The line feed is added by send; callers pass the bare command.
    EXPECT_EQ(helpers.launches[0]->input, "seek 12.5\n");
    // A running helper that refuses the write makes send return false, so the caller learns that
    // the command was lost.
    helpers.launches[0]->takesInput = false;
    EXPECT_FALSE(harness.stream.send("play"));
    helpers.launches[0]->takesInput = true;
    process().print("{\"title\":\"a\"}\n");
    process().exit();
    // Between the exit and the relaunch 2 s later there is no process to write to, and send says
    // so.
    EXPECT_FALSE(harness.stream.send("play"));
    harness.queue.advance(2);
    EXPECT_EQ(helpers.launches.size(), 2u);
    EXPECT_TRUE(harness.stream.send("next"));
    harness.stream.stop();
    EXPECT_FALSE(harness.stream.send("play"));
    // After stop the stream no longer holds the process object.
    EXPECT_FALSE(helpers.launches[1]->held);
}

TEST_F(NowPlayingStreamTest, SilenceAfterALaunchGivesUpAndTheHelperKeepsRunning)
{
    harness.stream.start();
    // The start-up check is due exactly 2 s after the launch, so 1.9 s is just before it and
    // another 0.1 s reaches it.
    harness.queue.advance(1.9);
    EXPECT_EQ(harness.unavailable, 0);
    harness.queue.advance(0.1);
    EXPECT_EQ(harness.unavailable, 1);
    // Giving up on a silent helper only reports it; the process is neither ended nor let go.
    EXPECT_TRUE(helpers.launches[0]->held);
    // The check runs once for a launch, so more silence doesn't raise the signal again.
    harness.queue.advance(10);
    EXPECT_EQ(harness.unavailable, 1);
}

TEST_F(NowPlayingStreamTest, MissingOrUnlaunchableHelperGivesUpAtOnce)
{
    // Without a command no launch is even tried, and the signal comes from within start.
    StreamHarness missing(helpers, std::nullopt);
    missing.stream.start();
    EXPECT_EQ(missing.unavailable, 1);
    EXPECT_TRUE(helpers.launches.empty());

    // The fake records failed attempts too, so a size of 1 below means one attempt and no second.
    helpers.launchFails = true;
    harness.stream.start();
    EXPECT_EQ(harness.unavailable, 1);
    harness.queue.advance(10);
    EXPECT_EQ(helpers.launches.size(), 1u) << "no retry";
}

TEST_F(NowPlayingStreamTest, QuickExitsGiveUpAtTheThird)
{
    harness.stream.start();
    std::vector<int> unavailableAtEachExit;
    // One round takes 3 s: launch at 0, exit at 1, start-up check at 2, relaunch at 3.
    for (int launch = 0; launch < 3; ++launch) {
        ASSERT_EQ(helpers.launches.size(), static_cast<std::size_t>(launch + 1));
        harness.queue.advance(1);
        process().exit();
        // Read right after the exit, before this launch's check adds its own signal. The counts
        // run 0, then 1 by the check; 1, then 2; and at the third exit 3 at once, then 4.
        unavailableAtEachExit.push_back(harness.unavailable);
        // The start-up check falls due 2 s after the launch, before the relaunch 2 s after the exit.
        harness.queue.advance(1);
        EXPECT_EQ(harness.unavailable, unavailableAtEachExit.back() + 1);
        harness.queue.advance(1);
    }
    // The third exit gives up at once; its launch's start-up check still follows.
    EXPECT_EQ(unavailableAtEachExit, (std::vector<int> { 0, 1, 3 }));
    harness.queue.advance(60);
    EXPECT_EQ(helpers.launches.size(), 3u);
}

TEST_F(NowPlayingStreamTest, AnUpdateResetsTheQuickExitCount)
{
    harness.stream.start();
    // Six exits directly after a launch would be far beyond the three allowed, but the title
    // printed before each one clears the count. The first launch and six relaunches make 7.
    for (int launch = 0; launch < 6; ++launch) {
        process().print("{\"title\":\"x\"}\n");
        process().exit();
        harness.queue.advance(2);
    }
    EXPECT_EQ(helpers.launches.size(), 7u);
    EXPECT_EQ(harness.unavailable, 0);
}

TEST_F(NowPlayingStreamTest, ALongRunResetsTheCountAndSilenceAfterTheRelaunchGivesUp)
{
    harness.stream.start();
    // Leaves a freshly launched helper behind: it exits after 1 s, and the 2 s that follow end
    // with the relaunch.
    auto quickExit = [&] {
        harness.queue.advance(1);
        process().exit();
        harness.queue.advance(2);
    };
    quickExit();
    quickExit();
    ASSERT_EQ(helpers.launches.size(), 3u);
    // The third helper prints nothing but runs for 10 s. Its exit is therefore not the third quick
    // one, and a fourth launch follows.
    harness.queue.advance(10);
    process().exit();
    harness.queue.advance(2);
    ASSERT_EQ(helpers.launches.size(), 4u);
    // The silent launches so far have raised the signal already, so only the difference counts
    // from here.
    int before = harness.unavailable;
    harness.queue.advance(1.9);
    EXPECT_EQ(harness.unavailable, before);
    harness.queue.advance(0.1);
    EXPECT_EQ(harness.unavailable, before + 1);
    // The count started again at 0: two more quick exits are still relaunched.
    harness.queue.advance(1);
    process().exit();
    harness.queue.advance(2);
    quickExit();
    EXPECT_EQ(helpers.launches.size(), 6u);
}

TEST_F(NowPlayingStreamTest, StopEndsTheHelperAndEveryPendingCall)
{
    harness.stream.start();
    process().exit();
    // Both a relaunch and the start-up check are waiting at this point. Stop has to cancel the two
    // of them, or advancing 10 s would show a second launch or a signal.
    harness.stream.stop();
    harness.queue.advance(10);
    EXPECT_EQ(helpers.launches.size(), 1u);
    EXPECT_EQ(harness.unavailable, 0);
    // A stopped stream can be started again and launches at once.
    harness.stream.start();
    EXPECT_EQ(helpers.launches.size(), 2u);
    harness.stream.stop();
    EXPECT_FALSE(helpers.launches[1]->held);
    harness.queue.advance(10);
    EXPECT_EQ(harness.unavailable, 0);
}

TEST_F(NowPlayingStreamTest, TheOwnerMayDropTheStreamWhenItGivesUp)
{
    auto owned = std::make_unique<NowPlayingStream>(
        harness.queue, helpers, HelperCommand { "/helper", {} }, harness.artwork);
    // The handler runs inside the stream's own signal, so destroying the stream here would pull it
    // from under the code that is still running. It is moved into a queued task instead and dies
    // when that task is gone. The shared_ptr keeps the lambda copyable, which a captured
    // unique_ptr would not.
    Connection dropping = owned->unavailable.connect([&] {
        owned->stop();
        harness.queue.post([stream = std::shared_ptr<NowPlayingStream>(std::move(owned))] {});
    });
    owned->start();
    // Both lines arrive in one chunk, so the stream is already stopped when it comes to the second
    // one.
    process().print("{\"error\":1}\n{\"title\":\"late\"}\n");
    harness.queue.runPending();
    EXPECT_EQ(owned, nullptr);
}

// Real helper scripts, launched through GSubprocess; their exits arrive on the GLib main loop while the
// stream measures time on the virtual clock.
class CountingHelpers final : public HelperProcesses {
public:
    // Only successful launches are counted. The exit counter is connected before the process is
    // handed on, because afterwards the stream owns it.
    Result<std::unique_ptr<HelperProcess>> launch(
        const std::string& executable, const std::vector<std::string>& arguments) override
    {
        auto launched = m_real.launch(executable, arguments);
        if (!launched)
            return launched;
        ++launches;
        m_connections.push_back(launched.value()->exited.connect([this] { ++exits; }));
        return launched;
    }

    int launches { 0 };
    int exits { 0 };

private:
    GioHelperProcesses m_real;
    std::vector<Connection> m_connections;
};

class NowPlayingScriptTest : public ::testing::Test {
protected:
    // The script is passed to /bin/sh as an argument. The file name is fixed, so a second call in
    // one test would overwrite the first script.
    HelperCommand script(const std::string& body)
    {
        auto path = folder.path() / "helper.sh";
        testing::writeText(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return { "/bin/sh", { path.native() } };
    }

    void waitForExits(StreamHarness&, int count)
    {
        // Exits arrive in real time, through the main loop; the virtual clock stands still
        // meanwhile. The count adds up over all launches of the test.
        testing::runUntil([&] { return helpers.exits >= count; });
    }

    testing::TemporaryFolder folder;
    CountingHelpers helpers;
};

TEST_F(NowPlayingScriptTest, ChunkedOutputOfARealHelper)
{
    StreamHarness harness(helpers,
        script("printf '{\"title\":\"o'; sleep 0.1; printf "
               "'ne\"}\\n{\"title\":\"two\"}\\n{\"title\":\"three\"}\\n';"
               " printf 'unfinished'; read line"));
    // The pause in the script splits the first title over two writes. Its final "read line" keeps
    // the helper alive until the test sends something.
    harness.stream.start();
    testing::runUntil([&] { return harness.titles.size() >= 3; });
    EXPECT_EQ(harness.titles, (std::vector<std::string> { "one", "two", "three" }));
    // The word has no meaning to the script; a complete line is what ends its read.
    EXPECT_TRUE(harness.stream.send("quit"));
    waitForExits(harness, 1);
    EXPECT_EQ(harness.titles.size(), 3u);
}

TEST_F(NowPlayingScriptTest, SilentQuickExitsGiveUpAtTheThird)
{
    // Each run waits for a line and ends; the test ends it one second after its launch on the virtual
    // clock.
    StreamHarness harness(helpers, script("read line"));
    harness.stream.start();
    std::vector<int> afterEachCheck;
    for (int launch = 1; launch <= 3; ++launch) {
        ASSERT_EQ(helpers.launches, launch);
        harness.queue.advance(1);
        ASSERT_TRUE(harness.stream.send("end"));
        waitForExits(harness, launch);
        // Runs what the exit has put on the queue before the clock moves on, so that the 2 s until
        // the relaunch count from this moment.
        harness.queue.runPending();
        harness.queue.advance(1);
        afterEachCheck.push_back(harness.unavailable);
        // Completes the 2 s since the exit, so the next helper is running when the loop begins
        // again.
        harness.queue.advance(1);
    }
    // One start-up check after each launch, and the give-up at the third exit.
    EXPECT_EQ(afterEachCheck, (std::vector<int> { 1, 2, 4 }));
    harness.queue.advance(30);
    EXPECT_EQ(helpers.launches, 3);
    EXPECT_EQ(harness.unavailable, 4);
}

TEST_F(NowPlayingScriptTest, AHelperThatPrintsAndExitsIsRelaunchedWithoutEnd)
{
    StreamHarness harness(helpers, script("echo '{\"title\":\"x\"}'"));
    harness.stream.start();
    for (int launch = 1; launch <= 5; ++launch) {
        waitForExits(harness, launch);
        harness.queue.runPending();
        harness.queue.advance(2);
    }
    EXPECT_EQ(helpers.launches, 6);
    // Five exits have led to a sixth launch, but that helper has only just started and its line
    // hasn't been delivered.
    EXPECT_EQ(harness.titles.size(), 5u);
    EXPECT_EQ(harness.unavailable, 0);
    harness.stream.stop();
}

TEST_F(NowPlayingScriptTest, AWriteToAHelperThatHasGoneFails)
{
    // The script closes its standard input before it prints, so the title tells the test that
    // writes can no longer arrive. The sleep keeps the process alive while they are tried.
    StreamHarness harness(helpers, script("exec 0<&-; echo '{\"title\":\"x\"}'; sleep 0.2"));
    harness.stream.start();
    testing::runUntil([&] { return !harness.titles.empty(); });
    // Its standard input is closed: the write fails rather than ending this process.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(harness.stream.send("play"));
    waitForExits(harness, 1);
    // The helper has now exited as well, and the answer to the caller is the same as for a closed
    // input.
    EXPECT_FALSE(harness.stream.send("play"));
    harness.stream.stop();
}

} // namespace
} // namespace zembrio
