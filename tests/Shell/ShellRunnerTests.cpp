// ShellRunner for real: /bin/bash commands with their output, error text, folder and environment, the size
// cap, the time limit (SIGTERM, then SIGKILL) and the number of commands that run at once.
#include "Shell/ShellRunner.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace zembrio;
using zembrio::testing::contentsOf;
using zembrio::testing::TemporaryFolder;

namespace {

// Runs real bash commands through both ways in: execute, which blocks and returns the result, and
// run, which queues the command and answers on a main queue. The tests of execute compare output
// and error text for short, large and overdue commands. Those of run use TestLoop, since answers
// arrive only while its context is iterated, and follow the commands through files they write in a
// temporary folder. An environment is handed in each time, so the tester's own does not leak in.
const ShellRunner::Environment plainEnvironment { { "PATH", "/usr/bin:/bin" }, { "LC_ALL", "C" } };

// A main queue on a context of its own, run until a condition holds or a generous bound passes.
class TestLoop {
public:
    TestLoop()
        : m_context(g_main_context_new())
        , m_queue(m_context)
    {
    }
    ~TestLoop() { g_main_context_unref(m_context); }
    TestLoop(const TestLoop&) = delete;
    TestLoop& operator=(const TestLoop&) = delete;

    MainQueue& queue() { return m_queue; }

    // Runs what is ready on the context now.
    void flush()
    {
        // Does not wait for events: it returns as soon as nothing more is ready.
        while (g_main_context_iteration(m_context, false)) { }
    }

    // Runs the context (and checks conditions outside it every few milliseconds); false when the bound
    // passed first.
    template <typename Condition> bool runUntil(Condition condition)
    {
        auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > bound)
                return false;
            // Conditions may depend on files written by the commands, which do not wake the
            // context, so it is polled with a short sleep instead of a blocking wait.
            flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    GMainContext* m_context;
    GLibMainQueue m_queue;
};

// A final line break adds no empty line, while empty lines in between are kept: "x\n\ny" gives
// "x", "" and "y", the last one cut at the end of the text.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

TEST(ShellRunner, ReportsOutputAndErrorText)
{
    TemporaryFolder folder;
    struct Case {
        const char* command;
        ShellResult expected;
    };
    // An empty error stream is reported as no error at all, and an exit code by itself, as in
    // "exit 3", leaves no trace. Bytes that are not UTF-8 become U+FFFD. The expected text is
    // split before the "b" because the compiler would otherwise read it as one more digit of \xBD.
    const Case cases[] = {
        { "echo hi", { "hi\n", std::nullopt } }, { "printf 'oops\\n' >&2", { "", "oops\n" } },
        { "echo out; echo err >&2; exit 1", { "out\n", "err\n" } }, { "exit 3", { "", std::nullopt } },
        { "", { "", std::nullopt } }, { "cat", { "", std::nullopt } }, // standard input is at its end at once
        { "printf 'a\\377b'; printf '\\300' >&2",
            { "a\xEF\xBF\xBD"
              "b",
                "\xEF\xBF\xBD" } },
        { "printf '%s' \"$ZEMBRIO_VALUE\"", { "a b=c", std::nullopt } },
        { "printf '%s' \"${HOME-unset}\"", { "unset", std::nullopt } }, // only the given environment
        { "printf '%s' \"$0$1\"", { "/bin/bash", std::nullopt } }, // the command is one argument
    };
    auto environment = plainEnvironment;
    environment["ZEMBRIO_VALUE"] = "a b=c";
    for (const auto& c : cases)
        EXPECT_EQ(ShellRunner::execute(c.command, folder.path(), 30, environment), c.expected) << c.command;
}

TEST(ShellRunner, RunsInTheGivenFolder)
{
    TemporaryFolder folder;
    auto result = ShellRunner::execute("pwd -P", folder.path(), 30, plainEnvironment);
    // pwd -P prints the path with links resolved, so the expected one is resolved too, in case the
    // temporary folder lies behind a link.
    EXPECT_EQ(
        result, (ShellResult { std::filesystem::canonical(folder.path()).native() + "\n", std::nullopt }));
}

TEST(ShellRunner, MissingFolderIsALaunchFailure)
{
    TemporaryFolder folder;
    auto result = ShellRunner::execute("echo hi", folder.path() / "missing", 30, plainEnvironment);
    // The command would print "hi" if it were run in some other folder instead.
    EXPECT_EQ(result.output, "");
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.error->empty());
}

TEST(ShellRunner, CutsEachStreamAtFourMegabytesWithoutBlockingTheCommand)
{
    TemporaryFolder folder;
    // The cap is 4194304 bytes for each stream, so 6000000 exceeds it on both.
    const std::size_t limit = 4 * 1024 * 1024;
    auto result = ShellRunner::execute("head -c 6000000 /dev/zero | tr '\\0' a; head -c 6000000 /dev/zero | "
                                       "tr '\\0' b >&2; echo done > marker",
        folder.path(), 60, plainEnvironment);
    EXPECT_EQ(result.output, std::string(limit, 'a'));
    ASSERT_TRUE(result.error);
    // The note about the cut goes at the end of the error text, after the bytes that were kept.
    EXPECT_EQ(*result.error, std::string(limit, 'b') + "\nOutput was cut at 4 MB.");
    // The marker is written after both streams are done. It would be missing if reading stopped at
    // the cap, since the command would then block on a full pipe.
    EXPECT_EQ(contentsOf(folder.path() / "marker"), "done\n");

    // Large streams under the cap come through whole, however the two pipes fill.
    result = ShellRunner::execute("for i in 1 2 3; do head -c 1000000 /dev/zero | tr '\\0' x; "
                                  "head -c 1000000 /dev/zero | tr '\\0' y >&2; done",
        folder.path(), 60, plainEnvironment);
    // The command alternates between the streams, so reading one to its end before the other would
    // hang: the unread pipe fills and the command stops writing.
    EXPECT_EQ(result.output, std::string(3000000, 'x'));
    EXPECT_EQ(result.error, std::string(3000000, 'y'));
}

TEST(ShellRunner, StopsCommandsAtTheirLimit)
{
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string command;
        double limit;
        std::string output;
        std::string wholeSeconds;
    };
    // The limit appears in the message cut to whole seconds, so 1.5 gives "1" and 0.5 gives "0".
    // Output from before the limit is kept, but the message takes the place of the error text:
    // "noise" is not in it.
    const Case cases[] = {
        { "sleeps", "echo before; echo noise >&2; sleep 60", 1.5, "before\n", "1" },
        // SIGTERM is ignored, so only SIGKILL a second later ends it.
        { "ignores SIGTERM", "trap '' TERM; echo stubborn; sleep 60; sleep 60", 0.5, "stubborn\n", "0" },
        // The shell is gone but a background process of its group holds the pipes.
        { "background", "sleep 60 & echo left", 0.5, "left\n", "0" },
    };
    for (const auto& c : cases) {
        auto result = ShellRunner::execute(c.command, folder.path(), c.limit, plainEnvironment);
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(result.error, "Command timed out after " + c.wholeSeconds + "s: " + c.command) << c.name;
    }
}

TEST(ShellRunner, GivesUpPipesHeldOutsideTheCommandsGroup)
{
    TemporaryFolder folder;
    auto pidFile = folder.path() / "escaped.pid";
    // setsid moves the sleep into a session and group of its own, out of reach of signals to the
    // command's group, while it still holds the output pipes. The runner has to return without
    // waiting for them to close.
    std::string command = "setsid sleep 60 & echo $! > '" + pidFile.native() + "'; echo started";
    auto result = ShellRunner::execute(command, folder.path(), 0.5, plainEnvironment);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_EQ(result.error, "Command timed out after 0s: " + command);
    // The escaped process would outlive the test by up to a minute, so it is ended here by the id
    // the command wrote down.
    auto pid = std::stoi(contentsOf(pidFile));
    ::kill(pid, SIGKILL);
}

TEST(ShellRunner, RunsAtMostEightCommandsAtOnce)
{
    TestLoop loop;
    TemporaryFolder folder;
    // No limit is passed, so the runner's default applies.
    ShellRunner runner(loop.queue(), [] { return plainEnvironment; });
    auto log = folder.path() / "log";
    // Sized in advance, one more than may run at once; each callback fills its own place by index.
    std::vector<std::optional<ShellResult>> results(9);
    for (int i = 0; i < 9; ++i) {
        auto n = std::to_string(i + 1);
        // Each command logs its start, waits for its own go file, and logs its end.
        std::string command = "echo start " + n + " >> log; while [ ! -e go-" + n
            + " ]; do sleep 0.01; done; echo end " + n + " >> log; echo " + n;
        runner.run(command, folder.path(), 120, [&results, i](ShellResult result) { results[i] = result; });
    }
    auto started = [&] {
        auto lines = linesOf(contentsOf(log));
        return std::count_if(
            lines.begin(), lines.end(), [](auto& line) { return line.starts_with("start"); });
    };
    // No go file exists yet, so none of the eight can end and the ninth has to wait.
    ASSERT_TRUE(loop.runUntil([&] { return started() == 8; }));
    // Lets just the first command end, so the place that the ninth takes must be the one it freed.
    zembrio::testing::writeText(folder.path() / "go-1", "");
    ASSERT_TRUE(loop.runUntil([&] { return started() == 9; }));
    for (int i = 2; i <= 9; ++i)
        zembrio::testing::writeText(folder.path() / ("go-" + std::to_string(i)), "");
    ASSERT_TRUE(loop.runUntil(
        [&] { return std::all_of(results.begin(), results.end(), [](auto& r) { return r.has_value(); }); }));

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(results[i], (ShellResult { std::to_string(i + 1) + "\n", std::nullopt }));
    // Never more than eight between their start and their end; the ninth starts after the first ended.
    auto lines = linesOf(contentsOf(log));
    // Replays the log, adding one for a start and taking one off for an end: eight starts give 8,
    // "end 1" gives 7 and "start 9" gives 8 again.
    int running = 0;
    int most = 0;
    for (auto& line : lines) {
        running += line.starts_with("start") ? 1 : -1;
        most = std::max(most, running);
    }
    EXPECT_EQ(most, 8);
    auto position = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(position("end 1"), position("start 9"));
}

TEST(ShellRunner, WaitingCommandsStartInTheOrderTheyCame)
{
    TestLoop loop;
    TemporaryFolder folder;
    // With a limit of one, each command ends before the next starts, so the order of the log is
    // the order of the starts.
    ShellRunner runner(
        loop.queue(), [] { return plainEnvironment; }, 1);
    std::vector<std::string> completions;
    for (int i = 1; i <= 5; ++i) {
        auto n = std::to_string(i);
        runner.run("echo " + n + " >> log", folder.path(), 30,
            [&completions, n](ShellResult) { completions.push_back(n); });
    }
    ASSERT_TRUE(loop.runUntil([&] { return completions.size() == 5; }));
    EXPECT_EQ(contentsOf(folder.path() / "log"), "1\n2\n3\n4\n5\n");
    // The answers must come in the same order as the commands, not just the starts.
    EXPECT_EQ(completions, (std::vector<std::string> { "1", "2", "3", "4", "5" }));
}

TEST(ShellRunner, GoingAwayEndsRunningCommandsWithoutAnswering)
{
    TestLoop loop;
    TemporaryFolder folder;
    bool answered = false;
    {
        ShellRunner runner(loop.queue(), [] { return plainEnvironment; });
        runner.run(
            "echo started > started; sleep 60", folder.path(), 120, [&](ShellResult) { answered = true; });
        // Makes sure the command is running, and not still waiting, when the runner is destroyed
        // at the end of this block.
        ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(folder.path() / "started"); }));
    }
    // Runs anything left on the queue, so an answer posted during the destruction would show up.
    loop.flush();
    EXPECT_FALSE(answered);
}
