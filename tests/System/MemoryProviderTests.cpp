// MemoryProvider: the breakdown, the pressure level and the payload over fixture /proc files.
#include "System/MemoryProvider.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

// Checks the memory figures at two levels: the arithmetic and the pressure parsing are called
// directly with tables of values, and whole payloads are sampled from /proc files written under a
// temporary root. The payload tests give the provider a Sysctl rooted at that folder, so the
// expected numbers follow from the fixture text. One provider is sampled repeatedly while its
// files change, which shows what it keeps between readings and what it reads anew.
TEST(MemoryProvider, Breakdown)
{
    using Breakdown = MemoryProvider::Breakdown;
    struct Case {
        const char* what;
        MemoryProvider::Statistics statistics;
        std::uint64_t total;
        Breakdown expected;
    };
    // In the first row wired is 10 + 5 + 5 = 20 and cached is 300 + 40 + 60 = 400. Used is 100 +
    // 20 + 20 = 140, without the cached part, and free is 1000 - 140 = 860. The later rows hold
    // free at 0 where an unsigned subtraction such as 1000 - 1100 would wrap.
    const Case cases[] = {
        { "parts add up", { 100, 10, 5, 5, 20, 300, 40, 60 }, 1000, { 100, 20, 20, 400, 140, 860 } },
        { "used above total gives free 0", { 900, 100, 0, 0, 100, 0, 0, 0 }, 1000,
            { 900, 100, 100, 0, 1100, 0 } },
        { "used equal to total gives free 0", { 1000, 0, 0, 0, 0, 0, 0, 0 }, 1000,
            { 1000, 0, 0, 0, 1000, 0 } },
        { "no total", { 1, 1, 1, 1, 1, 1, 1, 1 }, 0, { 1, 3, 1, 3, 5, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryProvider::breakdown(c.statistics, 1, c.total), c.expected) << c.what;
    // The second argument scales the counts to bytes: 2 * 1024 = 2048.
    EXPECT_EQ(MemoryProvider::breakdown({ 2 }, 1024, 1 << 20).app, 2048u);
}

TEST(MemoryProvider, PressureLevelsAndNames)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> level;
        Json name;
    };
    // The level comes from avg10 of the "some" line, and 10.00 itself already counts as a warning.
    // A text with just a "full" line has no level, which is kept apart from the normal level 1.
    const Case cases[] = {
        { "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
            1, "normal" },
        { "some avg10=9.99 avg60=0 avg300=0 total=1\n", 1, "normal" },
        { "some avg10=10.00 avg60=0 avg300=0 total=1\n", 2, "warning" },
        { "some avg10=45.5 avg60=0 avg300=0 total=1\n", 4, "critical" },
        { "full avg10=50 avg60=0 avg300=0 total=1\n", std::nullopt, nullptr },
        { "", std::nullopt, nullptr },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MemoryProvider::pressureLevel(c.text), c.level) << c.text;
        EXPECT_EQ(MemoryProvider::pressureName(c.level), c.name) << c.text;
    }
    // The levels in use are 1, 2 and 4, so the gap at 3 and the value 0 have no name.
    EXPECT_EQ(MemoryProvider::pressureName(3), Json(nullptr));
    EXPECT_EQ(MemoryProvider::pressureName(0), Json(nullptr));
}

namespace {

Json sampleOf(MemoryProvider& provider)
{
    // The callback writes to this local, so the helper relies on the provider answering before
    // sample returns.
    Json payload;
    provider.sample([&](Json value) { payload = std::move(value); });
    return payload;
}

} // namespace

TEST(MemoryProvider, PayloadFromMeminfo)
{
    TemporaryFolder root;
    std::filesystem::create_directories(root.path() / "proc/pressure");
    writeText(root.path() / "proc/meminfo",
        "MemTotal:        1000 kB\nMemFree:          100 kB\nBuffers:           10 kB\nCached:           200 "
        "kB\n"
        "SwapTotal:        500 kB\nSwapFree:         400 kB\nAnonPages:        300 kB\nKernelStack:       10 "
        "kB\n"
        "PageTables:        20 kB\nSReclaimable:      30 kB\nSUnreclaim:        70 kB\nHugePages_Total:   "
        "0\n");
    writeText(root.path() / "proc/pressure/memory", "some avg10=12.00 avg60=1 avg300=1 total=5\n");
    MemoryProvider provider { Sysctl(root.path()) };
    // Used is AnonPages 300 + KernelStack 10 + PageTables 20 + SUnreclaim 70 = 400 kB, or 409600
    // bytes. Cached is 10 + 200 + 30 = 240 kB. Free is 1000 - 400 = 600 kB, not the MemFree line's
    // 100 kB.
    EXPECT_EQ(sampleOf(provider),
        (Json {
            { "total", 1024000 },
            { "used", 409600 },
            { "free", 614400 },
            { "app", 307200 },
            { "wired", 102400 },
            { "compressed", 0 },
            { "cached", 245760 },
            { "usage", 40.0 },
            { "swapUsed", 102400 },
            { "swapTotal", 512000 },
            { "pressure", "warning" },
        }));

    // The total is read once; swap and pressure become null when the kernel does not report them.
    writeText(root.path() / "proc/meminfo", "MemTotal: 2000 kB\nAnonPages: 100 kB\n");
    std::filesystem::remove(root.path() / "proc/pressure/memory");
    Json payload = sampleOf(provider);
    EXPECT_EQ(payload["total"], 1024000);
    EXPECT_EQ(payload["swapUsed"], nullptr);
    EXPECT_EQ(payload["swapTotal"], nullptr);
    EXPECT_EQ(payload["pressure"], nullptr);
    // Unknown swap and pressure keep their keys with null values, so the payload has the same
    // eleven keys as before.
    EXPECT_EQ(payload.size(), 11u);

    // Without statistics: four keys, three of them null.
    writeText(root.path() / "proc/meminfo", "MemTotal: 2000 kB\n");
    EXPECT_EQ(sampleOf(provider),
        (Json { { "total", 1024000 }, { "used", nullptr }, { "free", nullptr }, { "usage", nullptr } }));
}

TEST(MemoryProvider, NoTotalGivesUsageAndFreeZero)
{
    TemporaryFolder root;
    std::filesystem::create_directories(root.path() / "proc");
    writeText(root.path() / "proc/meminfo", "AnonPages: 100 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    MemoryProvider provider { Sysctl(root.path()) };
    Json payload = sampleOf(provider);
    EXPECT_EQ(payload["total"], 0);
    // With a total of 0 the usage is 0.0 instead of the result of a division by zero.
    EXPECT_EQ(payload["usage"], 0.0);
    EXPECT_EQ(payload["free"], 0);
    // A reported swap size of 0 gives the number 0; null is kept for swap lines that are absent.
    EXPECT_EQ(payload["swapUsed"], 0);
}
