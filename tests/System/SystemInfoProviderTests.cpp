// SystemInfoProvider: colour and thermal helpers, os-release, and the payload over a fixture root with a
// fake desktop session.
#include "System/SystemInfoProvider.h"

#include "Platform/Testing/FakeDesktopSession.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace zembrio;
using zembrio::testing::TemporaryFolder;
using zembrio::testing::writeText;

// Covers the values SystemInfoProvider works out and the payload it puts together from them. The
// static helpers are tested directly with small inputs: colours, thermal names, os-release text
// and thermal zones. The fixture then writes imitation system files under a temporary root and
// pairs them with a fake session, so that a sample has known values to compare with. The last
// tests cover what stands in for values that can't be read, and that session changes ask for
// samples between start and stop but not after.
TEST(SystemInfoProvider, HexOfSRGBComponents)
{
    struct Case {
        double red, green, blue;
        std::optional<std::string> expected;
    };
    // A component is scaled to 255 and rounded: 0.5 gives 127.5, which becomes 128 or 80 in hex,
    // and 0.2 gives 51 or 33. One component outside 0 to 1, or not a number, makes the whole
    // colour nullopt instead of being clamped.
    const Case cases[] = {
        { 1, 0, 0, "#ff0000" },
        { 0, 0.5, 0, "#008000" },
        { 0.2, 0.4, 1, "#3366ff" },
        { 0, 0, 0, "#000000" },
        { 1.2, 0, 0, std::nullopt },
        { 0, -0.1, 0, std::nullopt },
        { 0, 0, std::nan(""), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemInfoProvider::hex(c.red, c.green, c.blue), c.expected)
            << c.red << " " << c.green << " " << c.blue;
}

TEST(SystemInfoProvider, ThermalStateNames)
{
    EXPECT_EQ(SystemInfoProvider::thermalStateName(0), "nominal");
    EXPECT_EQ(SystemInfoProvider::thermalStateName(1), "fair");
    EXPECT_EQ(SystemInfoProvider::thermalStateName(2), "serious");
    EXPECT_EQ(SystemInfoProvider::thermalStateName(3), "critical");
    // A number outside 0 to 3 gets the same name as no reading at all.
    EXPECT_EQ(SystemInfoProvider::thermalStateName(4), "unknown");
    EXPECT_EQ(SystemInfoProvider::thermalStateName(-1), "unknown");
    EXPECT_EQ(SystemInfoProvider::thermalStateName(std::nullopt), "unknown");
}

TEST(SystemInfoProvider, OsReleaseVersion)
{
    // The value may stand in double quotes, in single quotes or in none, and the last line needs
    // no newline.
    EXPECT_EQ(SystemInfoProvider::osReleaseVersion("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"), "12");
    EXPECT_EQ(SystemInfoProvider::osReleaseVersion("VERSION_ID=22.04\n"), "22.04");
    EXPECT_EQ(SystemInfoProvider::osReleaseVersion("VERSION_ID='3.19.1'"), "3.19.1");
    EXPECT_EQ(SystemInfoProvider::osReleaseVersion("ID=arch\nBUILD_ID=rolling\n"), std::nullopt);
    // An empty version counts as a missing one.
    EXPECT_EQ(SystemInfoProvider::osReleaseVersion("VERSION_ID=\"\"\n"), std::nullopt);
}

namespace {

class SystemInfoFixture : public ::testing::Test {
protected:
    void write(const std::string& path, const std::string& text)
    {
        auto file = Sysctl(root.path()).path(path);
        // The parent folders are made on demand, so a test can write any path without preparing
        // the tree.
        std::filesystem::create_directories(file.parent_path());
        writeText(file, text);
    }
    // Writes a zone the way the kernel lays it out, with a type and a temp file for each numbered
    // trip point. Temperatures are in thousandths of a degree Celsius, so 45000 is 45 degrees.
    void writeZone(int zone, long long temperature, std::vector<std::pair<std::string, long long>> trips)
    {
        std::string folder = "/sys/class/thermal/thermal_zone" + std::to_string(zone);
        write(folder + "/temp", std::to_string(temperature) + "\n");
        for (std::size_t i = 0; i < trips.size(); ++i) {
            write(folder + "/trip_point_" + std::to_string(i) + "_type", trips[i].first + "\n");
            write(folder + "/trip_point_" + std::to_string(i) + "_temp",
                std::to_string(trips[i].second) + "\n");
        }
    }
    // There is no queue here: the provider has to answer before sample returns, or the payload
    // stays null.
    Json sample(SystemInfoProvider& provider)
    {
        Json payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        return payload;
    }

    TemporaryFolder root;
    FakeDesktopSession session;
};

} // namespace

TEST_F(SystemInfoFixture, ThermalStateIsTheWorstTripReached)
{
    // The zones pile up in one root, and each step adds a hotter one, so the result can only rise
    // if the worst zone decides.
    Sysctl system(root.path());
    EXPECT_EQ(SystemInfoProvider::thermalState(system), std::nullopt) << "no zones";
    // 45000 is past the "active" trip at 40000 but below "passive" at 90000, and active cooling
    // alone leaves the state at 0.
    writeZone(0, 45000, { { "active", 40000 }, { "passive", 90000 }, { "critical", 105000 } });
    EXPECT_EQ(SystemInfoProvider::thermalState(system), 0) << "a fan running is nominal";
    writeZone(1, 91000, { { "passive", 90000 }, { "hot", 100000 } });
    EXPECT_EQ(SystemInfoProvider::thermalState(system), 1);
    // 101000 is past "hot", which gives 2. If the critical trip of 0 were counted it would be
    // reached as well, and the result would be 3.
    writeZone(2, 101000, { { "hot", 100000 }, { "critical", 0 } });
    EXPECT_EQ(SystemInfoProvider::thermalState(system), 2) << "a trip point of 0 is not set";
    writeZone(3, 106000, { { "critical", 105000 } });
    EXPECT_EQ(SystemInfoProvider::thermalState(system), 3);
}

TEST_F(SystemInfoFixture, PayloadFromTheSystemFiles)
{
    // The comment line has to be skipped. This file gives hostname and the kernel's gives
    // localHostname, so the two names differ on purpose.
    write("/etc/hostname", "# the static name\nstudio\n");
    write("/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    write("/proc/sys/kernel/hostname", "studio-live\n");
    write("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    write("/sys/class/dmi/id/product_name", "ThinkPad X1 Carbon Gen 11\n");
    write("/proc/cpuinfo", "processor\t: 0\nmodel name\t: 13th Gen Intel(R) Core(TM) i7-1365U\n");
    write("/proc/uptime", "12345.67 54321.00\n");
    // btime is in seconds and the payload's bootTime in milliseconds, hence 1700000000 times 1000
    // below.
    write("/proc/stat", "cpu  1 2 3 4\nbtime 1700000000\n");
    writeZone(0, 50000, { { "passive", 95000 } });
    session.dark = true;
    session.idle = 12.34;

    SystemInfoProvider provider(Sysctl(root.path()), session);
    Json payload = sample(provider);
    EXPECT_EQ(payload["hostname"], "studio");
    EXPECT_EQ(payload["localHostname"], "studio-live");
    EXPECT_EQ(payload["osVersion"], "12");
    EXPECT_EQ(payload["osBuild"], "6.1.0-18-amd64");
    EXPECT_EQ(payload["model"], "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(payload["chip"], "13th Gen Intel(R) Core(TM) i7-1365U");
    EXPECT_EQ(payload["uptime"], 12345);
    // The comparison above would accept 12345.0 too, so the type is checked apart. The fraction of
    // 12345.67 is dropped, not rounded up.
    EXPECT_TRUE(payload["uptime"].is_number_integer());
    EXPECT_EQ(payload["bootTime"], 1'700'000'000'000.0);
    EXPECT_EQ(payload["appearance"], "dark");
    EXPECT_EQ(payload["accentColor"], nullptr);
    EXPECT_EQ(payload["thermalState"], "nominal");
    // The session's 12.34 seconds are reported with one decimal.
    EXPECT_EQ(payload["idleTime"], 12.3);
    // The fixture sets nothing for these four, so the test can ask no more than that they are not
    // empty.
    EXPECT_FALSE(payload["user"].get<std::string>().empty());
    EXPECT_FALSE(payload["fullName"].get<std::string>().empty());
    EXPECT_FALSE(payload["locale"].get<std::string>().empty());
    EXPECT_FALSE(payload["timeZone"].get<std::string>().empty());
}

TEST_F(SystemInfoFixture, UnreadableValuesAreNullOrTheirFallback)
{
    SystemInfoProvider provider(Sysctl(root.path()), session);
    Json payload = sample(provider);
    // A text or time that can't be read is null, while the values checked after this loop have
    // fallbacks of their own type.
    for (const char* key :
        { "hostname", "localHostname", "osBuild", "model", "chip", "bootTime", "accentColor" })
        EXPECT_EQ(payload[key], nullptr) << key;
    EXPECT_EQ(payload["osVersion"], "");
    EXPECT_EQ(payload["uptime"], 0);
    EXPECT_EQ(payload["appearance"], "light");
    EXPECT_EQ(payload["thermalState"], "unknown");
    EXPECT_EQ(payload["idleTime"], 0.0) << "no display";
    // The payload keeps its full set of 16 keys even when nothing could be read.
    EXPECT_EQ(payload.size(), 16u);

    // The same provider is sampled again, which shows that the idle time is read anew for each
    // sample. JSON has no way to write NaN, so it becomes 0.
    session.idle = std::nan("");
    EXPECT_EQ(sample(provider)["idleTime"], 0.0);
}

TEST_F(SystemInfoFixture, ChangesAskForASampleOnlyWhileStarted)
{
    SystemInfoProvider provider(Sysctl(root.path()), session);
    int refreshes = 0;
    // The second callback is the request for a new sample; the first, which takes a payload, is
    // not looked at here.
    provider.start({ [](Json) {}, [&] { ++refreshes; } });
    session.announceChange();
    EXPECT_EQ(refreshes, 1);
    provider.stop();
    EXPECT_FALSE(session.observed());
    // Announced once more after stop: the count must stay at 1.
    session.announceChange();
    EXPECT_EQ(refreshes, 1);
}
