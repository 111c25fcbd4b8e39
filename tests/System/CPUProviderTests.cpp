// CPUProvider: tick deltas and percentages, /proc/stat reading, and samples over a fixture tree on a
// virtual clock.
#include "System/CPUProvider.h"

#include "Platform/Testing/VirtualMainQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

TEST(CPUProvider, UsageOfTickDeltas)
{
    struct Case {
        const char* what;
        std::vector<CPUTicks> previous;
        std::vector<CPUTicks> current;
        CPUUsage overall;
        std::vector<CPUUsage> cores;
    };
    // Ticks are listed as user, system, idle and nice, usages as total, user, system and idle. In
    // the first case the differences are 20, 20, 50 and 10, so user with nice is 30 of 100 and the
    // total 50. The overall figure is taken from summed ticks, not from averaged percentages:
    // cores with 0 of 10 and 30 of 40 busy give 30 / 50 = 60. A falling counter adds 0, and no
    // elapsed ticks at all read as fully idle, which avoids a division by zero.
    const Case cases[] = {
        { "user, nice and system are busy", { { 10, 10, 10, 10 } }, { { 30, 30, 60, 20 } },
            { 50, 30, 20, 50 }, { { 50, 30, 20, 50 } } },
        { "nothing changed anywhere", { { 5, 5, 5, 5 }, { 1, 1, 1, 1 } }, { { 5, 5, 5, 5 }, { 1, 1, 1, 1 } },
            { 0, 0, 0, 100 }, { { 0, 0, 0, 100 }, { 0, 0, 0, 100 } } },
        { "one idle core beside a busy one", { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
            { { 100, 0, 0, 0 }, { 0, 0, 0, 0 } }, { 100, 100, 0, 0 },
            { { 100, 100, 0, 0 }, { 0, 0, 0, 100 } } },
        { "a processor the previous reading lacked counts whole", { { 0, 0, 10, 0 } },
            { { 0, 0, 20, 0 }, { 30, 0, 10, 0 } }, { 60, 60, 0, 40 },
            { { 0, 0, 0, 100 }, { 75, 75, 0, 25 } } },
        { "a counter going backwards counts as no time", { { 50, 0, 0, 0 } }, { { 40, 10, 30, 0 } },
            { 25, 0, 25, 75 }, { { 25, 0, 25, 75 } } },
        { "an empty first reading", {}, { { 1, 1, 2, 0 } }, { 50, 25, 25, 50 }, { { 50, 25, 25, 50 } } },
        { "no processors", {}, {}, { 0, 0, 0, 100 }, {} },
    };
    for (const auto& c : cases) {
        auto result = CPUProvider::usage(c.previous, c.current);
        EXPECT_EQ(result.overall, c.overall) << c.what;
        EXPECT_EQ(result.cores, c.cores) << c.what;
    }
}

TEST(CPUProvider, CountsKernelCPULists)
{
    struct Case {
        const char* list;
        std::optional<int> count;
    };
    // Ranges include both ends, so "0-7,16-19" is 8 + 4 = 12. An empty, reversed or non-numeric
    // list gives no count at all, not 0.
    const Case cases[] = {
        { "0-7\n", 8 },
        { "0-7,16-19", 12 },
        { "3", 1 },
        { "0,2,4-5", 4 },
        { "", std::nullopt },
        { "4-2", std::nullopt },
        { "a-b", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPUProvider::countCPUList(c.list), c.count) << c.list;
}

namespace {

class CPUFixture : public ::testing::Test {
protected:
    CPUFixture()
    {
        // The folder has to exist before the files below are written into it.
        std::filesystem::create_directories(root.path() / "proc");
        writeLoad("1.234 5.678 9.999 2/300 4000\n");
        writeText(root.path() / "proc/cpuinfo",
            "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\n\nprocessor\t: 1\nmodel name\t: Test CPU @ "
            "3.00GHz\n");
    }
    // Puts the given core lines between a totals line and unrelated counters, as in a real
    // /proc/stat. The text must end with a newline, or "intr" would join the last core. The totals
    // do not match the cores, so using them would show in a result.
    void writeStat(const std::string& cores)
    {
        writeText(root.path() / "proc/stat",
            "cpu  1 2 3 4 5 6 7 8 0 0\n" + cores + "intr 1 2 3\nctxt 5\nbtime 1700000000\n");
    }
    void writeLoad(const std::string& text) { writeText(root.path() / "proc/loadavg", text); }

    Json sample(CPUProvider& provider)
    {
        std::optional<Json> payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        // A quarter second is just what a provider without an earlier reading waits before it
        // answers.
        queue.advance(0.25);
        return payload.value_or(Json());
    }

    TemporaryFolder root;
    VirtualMainQueue queue;
};

} // namespace

TEST_F(CPUFixture, ReadsProcStatIntoTicks)
{
    writeStat("cpu0 10 1 5 100 4 2 3 7 9 0\ncpu1 20 0 10 200 0 0 0 0 0 0\ncpu2 1 2\n");
    auto ticks = CPUProvider::readTicks(Sysctl(root.path()));
    ASSERT_EQ(ticks.size(), 2u) << "the totals line and a short line are skipped";
    // The idle field takes in the I/O wait, and the system field takes in both interrupt columns.
    // The 7 and 9 further right are not counted.
    EXPECT_EQ(ticks[0], (CPUTicks { 10, 5 + 2 + 3, 100 + 4, 1 }));
    EXPECT_EQ(ticks[1], (CPUTicks { 20, 10, 200, 0 }));
    // A missing file gives an empty list and no exception.
    EXPECT_TRUE(CPUProvider::readTicks(Sysctl(root.path() / "none")).empty());
}

TEST_F(CPUFixture, TheFirstSampleWaitsAQuarterSecondThenLaterOnesDoNot)
{
    // This is the baseline. It must be in place before sample(), which reads the counters at once
    // and again after the wait.
    writeStat("cpu0 100 0 100 800 0 0 0 0 0 0\ncpu1 0 0 0 1000 0 0 0 0 0 0\n");
    CPUProvider provider(queue, Sysctl(root.path()));
    std::optional<Json> payload;
    provider.sample([&](Json value) { payload = std::move(value); });
    EXPECT_FALSE(payload);
    // Against the baseline cpu0 gains 50 user, 50 system and 100 idle ticks, so it is 50 percent
    // busy, and cpu1 gains 200 idle ticks. Together that is 100 of 400, the 25 expected below,
    // with 12.5 each for user and system.
    writeStat("cpu0 150 0 150 900 0 0 0 0 0 0\ncpu1 0 0 0 1200 0 0 0 0 0 0\n");
    queue.advance(0.24);
    EXPECT_FALSE(payload);
    queue.advance(0.01);
    ASSERT_TRUE(payload);
    // Load averages are rounded to two places, so 9.999 becomes 10.0. Core kinds are null because
    // the tree has no hybrid core folders.
    EXPECT_EQ(*payload,
        (Json {
            { "usage", 25.0 },
            { "user", 12.5 },
            { "system", 12.5 },
            { "idle", 75.0 },
            { "cores", Json::array({ { { "usage", 50.0 } }, { { "usage", 0.0 } } }) },
            { "coreCount", 2 },
            { "performanceCores", nullptr },
            { "efficiencyCores", nullptr },
            { "loadAverage", { 1.23, 5.68, 10.0 } },
            { "model", "Test CPU @ 3.00GHz" },
        }));

    // The next sample compares with the last reading at once.
    writeStat("cpu0 150 0 150 1000 0 0 0 0 0 0\ncpu1 100 0 0 1200 0 0 0 0 0 0\n");
    payload.reset();
    provider.sample([&](Json value) { payload = std::move(value); });
    // The clock has not moved since the call, so the answer came during it. cpu0 gained only idle
    // ticks and cpu1 only user ticks, 100 each, which makes 50 overall.
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["cores"], Json::array({ { { "usage", 0.0 } }, { { "usage", 100.0 } } }));
    EXPECT_EQ((*payload)["usage"], 50.0);

    // After a stop the first sample waits again.
    provider.stop();
    payload.reset();
    provider.sample([&](Json value) { payload = std::move(value); });
    EXPECT_FALSE(payload);
    queue.advance(0.25);
    ASSERT_TRUE(payload);
    // stop() discards the last reading, so both readings of this sample see the same file, and a
    // difference of zero reads as idle.
    EXPECT_EQ((*payload)["idle"], 100.0) << "nothing changed in the quarter second";
}

TEST_F(CPUFixture, LoadAveragesNeedAllThreeAndHybridCoresAreCounted)
{
    writeStat("cpu0 1 0 0 1 0 0 0 0 0 0\n");
    // Two numbers instead of three: the provider then gives an empty list and not a partial one.
    writeLoad("0.5 0.25\n");
    std::filesystem::create_directories(root.path() / "sys/devices/cpu_core");
    std::filesystem::create_directories(root.path() / "sys/devices/cpu_atom");
    writeText(root.path() / "sys/devices/cpu_core/cpus", "0-11\n");
    writeText(root.path() / "sys/devices/cpu_atom/cpus", "12-19\n");
    CPUProvider provider(queue, Sysctl(root.path()));
    Json payload = sample(provider);
    EXPECT_EQ(payload["loadAverage"], Json::array());
    // The counts come from the kernel's lists, 0-11 and 12-19, and not from the counters, which
    // show a single core here.
    EXPECT_EQ(payload["performanceCores"], 12);
    EXPECT_EQ(payload["efficiencyCores"], 8);
    EXPECT_EQ(payload["coreCount"], payload["cores"].size());
}

TEST_F(CPUFixture, UnreadableCountersGiveAnEmptyList)
{
    // No stat file was written, so both readings are empty. The sample still completes, with no
    // cores and the idle figure of 100 that usage() gives for no ticks.
    CPUProvider provider(queue, Sysctl(root.path()));
    Json payload = sample(provider);
    EXPECT_EQ(payload["cores"], Json::array());
    EXPECT_EQ(payload["coreCount"], 0);
    EXPECT_EQ(payload["idle"], 100.0);
}
