// The processes source: CPU shares and the two lists from tables of cases, and whole samples over a fixture
// /proc on a virtual clock, with the off-thread readings run inline.
#include "System/ProcessesProvider.h"

#include "Platform/Testing/InlineWorkQueue.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/KernelTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zembrio {
namespace {

using testing::KernelTree;

// Checks the arithmetic from CPU times to percentages, the order of the two lists and the JSON
// fields through direct calls, then runs whole samples against a fixture tree. There a test
// rewrites the tick counts, advances the virtual clock and settles both queues, in that order,
// because the closing reading takes whatever the files hold once the delay is over. Each answer
// lands in one vector, whose size shows whether a sample has answered yet.
ProcessSample process(std::int32_t pid, std::uint64_t cpuTime, std::uint64_t memory = 0)
{
    return ProcessSample { pid, "p" + std::to_string(pid), cpuTime, memory };
}

TEST(ProcessesProviderTest, CPUPercentOfOneCore)
{
    struct Case {
        const char* what;
        ProcessesProvider::CPUTimes previous;
        std::vector<ProcessSample> current;
        std::uint64_t elapsed;
        ProcessesProvider::CPUPercents expected;
    };
    // The share is the gain in CPU time over the elapsed time: (1250 - 1000) / 1000 is 25 percent.
    // A process without a usable earlier time is left out, which differs from an idle one, listed
    // with 0. A smaller time than before means that another process now has the identifier, and
    // subtracting would wrap the unsigned value.
    const Case cases[] = {
        { "a quarter of a core", { { 1, 1000 } }, { process(1, 1250) }, 1000, { { 1, 25 } } },
        { "two cores go above 100", { { 1, 0 } }, { process(1, 2000) }, 1000, { { 1, 200 } } },
        { "idle", { { 1, 500 } }, { process(1, 500) }, 1000, { { 1, 0 } } },
        { "new since the last reading", { { 1, 0 } }, { process(1, 10), process(2, 10) }, 100,
            { { 1, 10 } } },
        { "a reused identifier with less time", { { 1, 9000 } }, { process(1, 10) }, 100, {} },
        { "no time passed", { { 1, 0 } }, { process(1, 10) }, 0, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessesProvider::cpuPercent(c.previous, c.current, c.elapsed), c.expected) << c.what;

    // When an identifier is listed twice the first time stays: 5, not 7.
    EXPECT_EQ(ProcessesProvider::cpuIndex({ process(1, 5), process(2, 6), process(1, 7) }),
        (ProcessesProvider::CPUTimes { { 1, 5 }, { 2, 6 } }));
}

std::vector<std::int32_t> pids(const Json& list)
{
    std::vector<std::int32_t> result;
    for (const auto& object : list)
        result.push_back(object["pid"].get<std::int32_t>());
    return result;
}

TEST(ProcessesProviderTest, TheListsHoldTheFirstTenInOrderWithTiesAsListed)
{
    std::vector<ProcessSample> processes;
    ProcessesProvider::CPUPercents percents;
    for (std::int32_t pid = 1; pid <= 14; ++pid) {
        // Memory 100, 200, ... with 7 and 8 equal; CPU 0 for odd, pid for even, 12 and 14 equal.
        processes.push_back(process(pid, 0, pid == 8 ? 700 : static_cast<std::uint64_t>(pid) * 100));
        if (pid % 2 == 0)
            percents[pid] = pid == 14 ? 12 : pid;
    }
    // By CPU, 12 and 14 tie at 12 percent and keep their listed order. The seven even pids leave
    // three places, which go to 1, 3 and 5, since a pid without a percentage counts as 0. By
    // memory, 7 and 8 tie at 700.
    Json payload = ProcessesProvider::payload(processes, percents);
    EXPECT_EQ(payload["count"], 14);
    EXPECT_EQ(pids(payload["byCpu"]), (std::vector<std::int32_t> { 12, 14, 10, 8, 6, 4, 2, 1, 3, 5 }));
    EXPECT_EQ(pids(payload["byMemory"]), (std::vector<std::int32_t> { 14, 13, 12, 11, 10, 9, 7, 8, 6, 5 }));

    // Without percentages every share is 0, so the CPU list keeps the order given.
    Json few = ProcessesProvider::payload({ process(3, 0, 1), process(4, 0, 2) }, {});
    EXPECT_EQ(pids(few["byCpu"]), (std::vector<std::int32_t> { 3, 4 }));
    EXPECT_EQ(pids(few["byMemory"]), (std::vector<std::int32_t> { 4, 3 }));

    // With no processes both lists are still there as empty arrays, not null.
    Json none = ProcessesProvider::payload({}, {});
    EXPECT_EQ(none, (Json { { "count", 0 }, { "byCpu", Json::array() }, { "byMemory", Json::array() } }));
}

TEST(ProcessesProviderTest, DescribeRoundsTheShareToOnePlace)
{
    struct Case {
        std::optional<double> percent;
        double expected;
    };
    // Halves round away from zero: 12.25 becomes 12.3, where rounding to even would give 12.2. The
    // case without a percentage leaves pid 7 out of the map, and it is described with 0.
    const Case cases[] = { { 12.25, 12.3 }, { 150.04, 150.0 }, { std::nullopt, 0 }, { 0.05, 0.1 } };
    for (const auto& c : cases) {
        ProcessesProvider::CPUPercents percents;
        if (c.percent)
            percents[7] = *c.percent;
        EXPECT_EQ(ProcessesProvider::describe(ProcessSample { 7, "make", 1, 4096 }, percents),
            (Json { { "pid", 7 }, { "name", "make" }, { "cpu", c.expected }, { "memory", 4096 } }));
    }
}

class ProcessesSampleTest : public ::testing::Test {
protected:
    ProcessesSampleTest() { setTicks(100, 100); }

    // Rewrites the files of both processes. The ticks go in as user time and the system time stays
    // 0, so the difference between two calls is the whole CPU time used in between.
    void setTicks(std::uint64_t first, std::uint64_t second)
    {
        auto write = [&](const char* pid, const char* name, std::uint64_t ticks) {
            tree.file(std::string("proc/") + pid + "/stat",
                std::string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " + std::to_string(ticks)
                    + " 0 0 0 20 0 1 0 1 1 1\n");
            tree.file(std::string("proc/") + pid + "/statm", "10 3 1 0 0 0 0\n");
        };
        write("10", "first", first);
        write("20", "second", second);
    }

    // Work may post to the main queue and that may start more work, so the two take turns until no
    // work ran. The last call delivers what was posted without any work. The clock doesn't move
    // here, so a sample that waits for its delay stays waiting.
    void settle()
    {
        while (work->runPending() > 0)
            queue.runPending();
        queue.runPending();
    }

    SystemProvider::SampleCallback record()
    {
        return [this](Json payload) { payloads.push_back(std::move(payload)); };
    }

    // A pid missing from the list gives -1, which can't be taken for an idle process at 0.
    double cpuOf(const Json& payload, std::int32_t pid)
    {
        for (const auto& object : payload["byCpu"]) {
            if (object["pid"] == pid)
                return object["cpu"].get<double>();
        }
        return -1;
    }

    // Asked of the system so that the tests can think in seconds: at 100 ticks a second, a quarter
    // second is 25 ticks.
    const std::uint64_t ticksPerSecond = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    KernelTree tree;
    VirtualMainQueue queue { 50 };
    std::shared_ptr<InlineWorkQueue> work = std::make_shared<InlineWorkQueue>();
    // Built from the tree, the queue and the work queue, so it has to be declared after them.
    ProcessesProvider provider { queue, ProcessReader(Sysctl(tree.root())), work };
    std::vector<Json> payloads;
};

TEST_F(ProcessesSampleTest, TheFirstSampleMeasuresOverHalfASecond)
{
    provider.sample(record());
    settle();
    EXPECT_TRUE(payloads.empty());
    // In half a second the first process used a quarter second of CPU, the second none.
    setTicks(100 + ticksPerSecond / 4, 100);
    queue.advance(ProcessesProvider::baselineDelay);
    settle();
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(payloads[0]["count"], 2);
    // A quarter second of CPU over half a second is 50 percent.
    EXPECT_EQ(cpuOf(payloads[0], 10), 50.0);
    EXPECT_EQ(cpuOf(payloads[0], 20), 0.0);

    // Later samples measure from the one before, without waiting.
    setTicks(100 + ticksPerSecond / 4, 100 + 3 * ticksPerSecond);
    queue.advance(2);
    provider.sample(record());
    settle();
    ASSERT_EQ(payloads.size(), 2u);
    // Three seconds of CPU over the two seconds since the first sample's closing reading is 150
    // percent.
    EXPECT_EQ(cpuOf(payloads[1], 20), 150.0);
    EXPECT_EQ(payloads[1]["byCpu"][0]["pid"], 20);
}

TEST_F(ProcessesSampleTest, StoppingForgetsTheLastReading)
{
    provider.sample(record());
    settle();
    queue.advance(ProcessesProvider::baselineDelay);
    settle();
    provider.stop();
    provider.sample(record());
    settle();
    // Had the reading from before the stop been kept, this sample would have answered at once and
    // made two payloads.
    EXPECT_EQ(payloads.size(), 1u);
    queue.advance(ProcessesProvider::baselineDelay);
    settle();
    EXPECT_EQ(payloads.size(), 2u);
}

TEST_F(ProcessesSampleTest, AReadingThatEndsAfterAStopIsNoBaselineForTheNextRun)
{
    provider.sample(record());
    settle();
    // The stop falls within the half second that the first sample is waiting out.
    provider.stop();
    queue.advance(ProcessesProvider::baselineDelay);
    settle();
    EXPECT_EQ(payloads.size(), 1u) << "the sample in flight still answers";

    // The long gap makes a leftover baseline show: a quarter second of CPU over 60.5 s would come
    // out near 0.4 percent instead of 50.
    queue.advance(60);
    provider.sample(record());
    settle();
    EXPECT_EQ(payloads.size(), 1u) << "the new run waits for a baseline of its own";
    setTicks(100 + ticksPerSecond / 4, 100);
    queue.advance(ProcessesProvider::baselineDelay);
    settle();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(cpuOf(payloads[1], 10), 50.0) << "measured over the new run's half second";
}

} // namespace
} // namespace zembrio
