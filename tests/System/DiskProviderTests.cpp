// The disk source: volume objects and rates from their tables of cases, and whole samples over a fixture
// tree on a virtual clock, with the off-thread readings run inline.
#include "System/DiskProvider.h"

#include "Platform/Testing/FakeSourcePlatform.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/KernelTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zembrio {
namespace {

using testing::KernelTree;

// Checks DiskProvider from its parts up to whole samples: volumeObject, rate and wholeRate are
// called directly with tables of cases, then DiskSampleTest runs the provider over a small tree of
// kernel files. A sample's readings run on the work queue and come back over the main queue, so a
// test alternates the two with settle() and moves the clock itself. The first sample needs two
// readings baselineDelay apart; later ones measure from the reading before, until stop() forgets
// it. Tests change the counters between readings to get known rates.
DiskVolumeValues values(std::optional<std::uint64_t> total, std::optional<std::uint64_t> available,
    std::optional<std::uint64_t> important)
{
    DiskVolumeValues volume;
    volume.path = "/media/me/Backup";
    volume.name = "Backup";
    volume.totalCapacity = total;
    volume.availableCapacity = available;
    volume.availableCapacityForImportantUsage = important;
    return volume;
}

TEST(DiskProviderTest, VolumeCapacities)
{
    struct Case {
        const char* what;
        DiskVolumeValues volume;
        std::optional<Json> expected; // total, available, used, usage
    };
    // Used is total minus free, and usage is used / (used + available), so space reserved for the
    // administrator counts as neither. With 1000 total, 400 free and 250 available, used is 600
    // and usage 600 / 850 = 70.6 %. More free than total gives 0 used instead of wrapping round,
    // and 0 used with 0 available gives 0 instead of a division by zero. For the rounding, 1 /
    // 2000 is 0.05 %, which becomes 0.1.
    auto capacities = [](std::uint64_t total, std::uint64_t available, std::uint64_t used, double usage) {
        return Json { { "total", total }, { "available", available }, { "used", used }, { "usage", usage } };
    };
    // values(total, free, available for unprivileged users).
    const Case cases[] = {
        { "important usage first", values(1000, 400, 250), capacities(1000, 250, 600, 70.6) },
        { "blocks kept for the administrator are not used", values(1000, 700, 200),
            capacities(1000, 200, 300, 60) },
        { "plain available without it", values(1000, 400, std::nullopt), capacities(1000, 400, 600, 60) },
        { "no free figure: total minus available", values(1000, std::nullopt, 250),
            capacities(1000, 250, 750, 75) },
        { "neither gives 0", values(1000, std::nullopt, std::nullopt), capacities(1000, 0, 1000, 100) },
        { "more available than total", values(1000, 1200, 1500), capacities(1000, 1500, 0, 0) },
        { "all free but reserved", values(1000, 1000, 0), capacities(1000, 0, 0, 0) },
        { "one decimal place", values(3, 2, 2), capacities(3, 2, 1, 33.3) },
        { "halves away from zero", values(2000, 1999, 1999), capacities(2000, 1999, 1, 0.1) },
        { "total of 1", values(1, 0, 0), capacities(1, 0, 1, 100) },
        { "total of 0 is left out", values(0, 0, 0), std::nullopt },
        { "no total is left out", values(std::nullopt, 10, 10), std::nullopt },
        { "huge capacities", values(std::numeric_limits<std::uint64_t>::max(), 0, 0),
            capacities(std::numeric_limits<std::uint64_t>::max(), 0,
                std::numeric_limits<std::uint64_t>::max(), 100) },
    };
    for (const auto& c : cases) {
        auto object = DiskProvider::volumeObject(c.volume);
        // An empty expectation means that the volume gets no object at all, as with a total that
        // is 0 or unknown.
        if (!c.expected) {
            EXPECT_EQ(object, std::nullopt) << c.what;
            continue;
        }
        ASSERT_TRUE(object) << c.what;
        // Compares just the four capacity fields; the object's names and flags have their own
        // test.
        for (const auto& [key, value] : c.expected->items())
            EXPECT_EQ((*object)[key], value) << c.what << ": " << key;
    }
}

TEST(DiskProviderTest, VolumeNamesAndFlags)
{
    // The flags are optional because the system may not state them. An unstated flag counts as
    // false in the payload, but a volume is left out just when it is stated not to be local;
    // "/data" with nothing said is kept. Ejectable alone is enough for isRemovable.
    struct Case {
        const char* what;
        std::string path;
        std::optional<std::string> name;
        std::optional<bool> local, internal, removable, ejectable, root;
        std::optional<Json> expected; // name, isInternal, isRemovable, isRoot
    };
    auto object = [](const char* name, bool internal, bool removable, bool root) {
        return Json { { "name", name }, { "isInternal", internal }, { "isRemovable", removable },
            { "isRoot", root } };
    };
    const Case cases[] = {
        { "label", "/media/me/usb", "My Stick", true, false, true, false, false,
            object("My Stick", false, true, false) },
        { "no label: the mount point's last component", "/media/me/usb", std::nullopt, true, false, false,
            true, false, object("usb", false, true, false) },
        { "the root without a label", "/", std::nullopt, true, true, false, false, true,
            object("/", true, false, true) },
        { "a trailing slash", "/data/", std::nullopt, true, true, false, false, false,
            object("data", true, false, false) },
        { "nothing said gives false", "/data", "Data", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, object("Data", false, false, false) },
        { "not local is left out", "/mnt/share", "share", false, false, false, false, false, std::nullopt },
    };
    for (const auto& c : cases) {
        // Valid capacities, so a volume missing from the result is missing because of its flags.
        DiskVolumeValues volume = values(100, 50, 50);
        volume.path = c.path;
        volume.name = c.name;
        volume.isLocal = c.local;
        volume.isInternal = c.internal;
        volume.isRemovable = c.removable;
        volume.isEjectable = c.ejectable;
        volume.isRootFileSystem = c.root;
        auto made = DiskProvider::volumeObject(volume);
        if (!c.expected) {
            EXPECT_EQ(made, std::nullopt) << c.what;
            continue;
        }
        ASSERT_TRUE(made) << c.what;
        // The path is passed on unchanged: "/data/" keeps its slash although the name made from it
        // is "data".
        EXPECT_EQ((*made)["path"], c.path) << c.what;
        for (const auto& [key, value] : c.expected->items())
            EXPECT_EQ((*made)[key], value) << c.what << ": " << key;
        // Name, path, four capacities and three flags; a field added to the payload has to be
        // counted here.
        EXPECT_EQ(made->size(), 9u) << c.what;
    }
}

TEST(DiskProviderTest, Rates)
{
    // Counts in bytes and the time between them: 1000 more bytes in 0.25 seconds is 4000 a second.
    // A smaller current count must give 0, as the unsigned difference would wrap to a huge number,
    // and so must a time that is zero, negative or not a number.
    struct Case {
        std::uint64_t current, previous;
        double seconds;
        double expected;
    };
    const Case cases[] = {
        { 5000, 4000, 0.25, 4000 },
        { 4000, 4000, 1, 0 },
        { 3000, 4000, 1, 0 }, // a disk went away
        { 5000, 4000, 0, 0 },
        { 5000, 4000, -3, 0 }, // the clock went back
        { 5000, 4000, std::nan(""), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskProvider::rate(c.current, c.previous, c.seconds), c.expected)
            << c.current << " " << c.seconds;

    // Halves round up, 2.5 to 3. A value that is not finite or does not fit 64 bits gives 0, since
    // converting it to an integer would be undefined.
    struct Whole {
        double rate;
        std::int64_t expected;
    };
    const Whole wholes[] = { { 2.5, 3 }, { 2.49, 2 }, { 0, 0 }, { std::nan(""), 0 },
        { std::numeric_limits<double>::infinity(), 0 }, { 1e300, 0 } };
    for (const auto& w : wholes)
        EXPECT_EQ(DiskProvider::wholeRate(w.rate), w.expected) << w.rate;
}

class DiskSampleTest : public ::testing::Test {
protected:
    DiskSampleTest()
    {
        // The partition's folder lies inside the disk's, as in sysfs. The mount table names the
        // device 259:1, whose link leads to the partition, and the removable flag is found on the
        // disk above it.
        const std::string disk = "sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
        tree.file(disk + "/removable", "0\n");
        tree.folder(disk + "/device");
        tree.file(disk + "/nvme0n1p1/partition", "1\n");
        tree.link("sys/block/nvme0n1", disk);
        tree.link("sys/class/block/nvme0n1p1", disk + "/nvme0n1p1");
        tree.link("sys/dev/block/259:1", disk + "/nvme0n1p1");
        tree.file("proc/self/mountinfo", "28 1 259:1 / / rw,relatime - ext4 /dev/nvme0n1p1 rw\n");
        setCounters(1000, 500);

        provider = std::make_unique<DiskProvider>(queue,
            DiskReader(Sysctl(tree.root()),
                [](const std::filesystem::path&) {
                    // The same figures for any path, so the result does not depend on the
                    // machine's own disks: 1000 in total, 250 available to users and 300 free.
                    return DiskReader::Capacity { 1000, 250, 300 };
                }),
            work, mounts);
    }

    // Takes running totals in sectors of 512 bytes, not increases: a test that wants 10 more
    // sectors read after 1200 passes 1210. The line is for the whole disk.
    void setCounters(std::uint64_t readSectors, std::uint64_t writtenSectors)
    {
        tree.file("proc/diskstats",
            "259 0 nvme0n1 10 0 " + std::to_string(readSectors) + " 5 10 0 " + std::to_string(writtenSectors)
                + " 5 0 10 10\n");
    }

    // Runs the off-thread readings and the main queue until nothing more happens without time passing.
    void settle()
    {
        // A reading's answer may lead the main queue to start another reading, so the two take
        // turns until no work is left. The last run serves the main queue when there was no
        // reading to do.
        while (work->runPending() > 0)
            queue.runPending();
        queue.runPending();
    }

    std::vector<Json> payloads;
    // The callback refers to the fixture and may be called long after sample() returns, when the
    // delayed second reading is in.
    SystemProvider::SampleCallback record()
    {
        return [this](Json payload) { payloads.push_back(std::move(payload)); };
    }

    // The provider is declared last so that it is destroyed first, while the queues and mount
    // events it was given still exist.
    KernelTree tree;
    VirtualMainQueue queue { 100 };
    std::shared_ptr<InlineWorkQueue> work = std::make_shared<InlineWorkQueue>();
    FakeMountEvents mounts;
    std::unique_ptr<DiskProvider> provider;
};

TEST_F(DiskSampleTest, TheFirstSampleMeasuresOverAQuarterSecondAndLaterOnesFromTheLast)
{
    provider->sample(record());
    settle();
    EXPECT_TRUE(payloads.empty()) << "the first sample waits for its second reading";
    // Changed between the two readings, so that the first payload has a difference to show.
    setCounters(1000 + 200, 500 + 50);
    queue.advance(DiskProvider::baselineDelay);
    settle();
    ASSERT_EQ(payloads.size(), 1u);
    // 200 sectors are 102400 bytes, and over a quarter of a second that is four times as much a
    // second. Totals come from the second reading alone. For the volume, used is 1000 - 300 = 700
    // and usage is 700 / (700 + 250) = 73.7 %.
    EXPECT_EQ(payloads[0],
        (Json { { "volumes",
                    Json::array({ { { "name", "/" }, { "path", "/" }, { "total", 1000 }, { "available", 250 },
                        { "used", 700 }, { "usage", 73.7 }, { "isInternal", true }, { "isRemovable", false },
                        { "isRoot", true } } }) },
            { "read", 200 * 512 * 4 }, { "write", 50 * 512 * 4 }, { "totalRead", 1200 * 512 },
            { "totalWritten", 550 * 512 } }));

    // 10 more sectors over the 2 seconds since the last reading give 2560 bytes a second; this
    // payload comes without another wait.
    setCounters(1200 + 10, 550);
    queue.advance(2);
    provider->sample(record());
    settle();
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[1]["read"], 10 * 512 / 2);
    EXPECT_EQ(payloads[1]["write"], 0);

    // A disk that went away takes its counts with it: the totals drop and the rates are 0 once.
    setCounters(100, 50);
    queue.advance(1);
    provider->sample(record());
    settle();
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads[2]["read"], 0);
    EXPECT_EQ(payloads[2]["write"], 0);
    EXPECT_EQ(payloads[2]["totalRead"], 100 * 512);
}

TEST_F(DiskSampleTest, StoppingForgetsTheLastReading)
{
    provider->sample(record());
    settle();
    queue.advance(DiskProvider::baselineDelay);
    settle();
    ASSERT_EQ(payloads.size(), 1u);

    // Rates measured across a stop would average over the idle time, so the next sample starts
    // again with two readings.
    provider->stop();
    provider->sample(record());
    settle();
    EXPECT_EQ(payloads.size(), 1u) << "after a stop the next sample waits again";
    queue.advance(DiskProvider::baselineDelay);
    settle();
    EXPECT_EQ(payloads.size(), 2u);
}

TEST_F(DiskSampleTest, WithoutCountersEveryFigureIsZero)
{
    // Without the counters the sample must still be answered. The volumes stay, as they come from
    // the mount table and the capacity function.
    std::filesystem::remove(tree.root() / "proc/diskstats");
    provider->sample(record());
    settle();
    queue.advance(DiskProvider::baselineDelay);
    settle();
    ASSERT_EQ(payloads.size(), 1u);
    for (const char* key : { "read", "write", "totalRead", "totalWritten" })
        EXPECT_EQ(payloads[0][key], 0) << key;
    EXPECT_EQ(payloads[0]["volumes"].size(), 1u);
}

TEST_F(DiskSampleTest, MountingAsksForASampleWhileStarted)
{
    int refreshes = 0;
    // The mount event calls the context's second function, the request for a new sample; stop()
    // must end the watching, so the second event changes nothing.
    provider->start(ProviderContext { [](Json) {}, [&] { ++refreshes; } });
    mounts.fire();
    EXPECT_EQ(refreshes, 1);
    provider->stop();
    EXPECT_FALSE(mounts.watching());
    mounts.fire();
    EXPECT_EQ(refreshes, 1);
}

TEST_F(DiskSampleTest, AReadingThatArrivesAfterTheSourceIsGoneIsDropped)
{
    provider->sample(record());
    settle();
    queue.advance(DiskProvider::baselineDelay);
    // The delay has passed and the second reading is still waiting on the work queue, which
    // outlives the provider. When settle() runs it, the result must neither touch the destroyed
    // provider nor reach the callback.
    provider.reset();
    settle();
    EXPECT_TRUE(payloads.empty());
}

} // namespace
} // namespace zembrio
