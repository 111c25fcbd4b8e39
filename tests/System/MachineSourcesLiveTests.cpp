// The disk, network, processes, battery and Bluetooth sources as the registry builds them, on this machine
// and the real main loop: each payload has exactly its keys, with live values.
#include "System/SourceRegistry.h"

#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Linux/GLibSourcePlatform.h"
#include "Platform/Linux/X11DesktopSession.h"
#include "Platform/Linux/XRandRDisplayList.h"
#include "Platform/Testing/FakeConsent.h"
#include "Platform/Testing/FakeSystemIcons.h"
#include "Support/GLibPtr.h"
#include "System/PrivateBus.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace zembrio {
namespace {

using Keys = std::set<std::string>;

// The use percentage that df reports for a mount point.
std::optional<double> dfPercentage(const char* path)
{
    std::string command = std::string("df --output=pcent ") + path;
    gchar* output = nullptr;
    int status = 0;
    bool ran = g_spawn_command_line_sync(command.c_str(), &output, nullptr, &status, nullptr);
    // Takes ownership before the checks, so that the text is freed on every way out.
    GUniquePtr<char> owned(output);
    if (!ran || !g_spawn_check_wait_status(status, nullptr) || !output)
        return std::nullopt;
    std::string text(output);
    // The output is a heading and then the value, such as "Use%" and " 42%". Searching for the
    // first digit skips the heading and the padding, and std::stod stops at the percent sign,
    // giving 42.
    auto digits = text.find_first_of("0123456789");
    if (digits == std::string::npos)
        return std::nullopt;
    return std::stod(text.substr(digits));
}

// Comparing whole sets catches a missing key as well as an unexpected one, whatever their order.
Keys keysOf(const Json& object)
{
    Keys keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    return keys;
}

class MachineSourcesLiveTest : public ::testing::Test {
protected:
    MachineSourcesLiveTest()
        : services { queue, Sysctl("/"), displays, session, platform.platform() }
        , providers(defaultProviders(services))
    {
    }

    // Throws for an unknown name instead of returning null, so a misspelt or unregistered source
    // fails the test at once.
    SystemProvider& provider(const std::string& name)
    {
        for (auto& provider : providers) {
            if (provider->name() == name)
                return *provider;
        }
        throw std::logic_error("no source " + name);
    }

    // The callback may run straight away or later from the main loop, and waiting on the optional
    // handles both. If no payload has come when the wait ends, the result is a JSON null, which
    // then fails the checks on its keys.
    Json sample(const std::string& name)
    {
        std::optional<Json> payload;
        provider(name).sample([&](Json value) { payload = std::move(value); });
        testing::runUntil([&] { return payload.has_value(); });
        return payload.value_or(Json());
    }

    // The order of these members matters. They are constructed from top to bottom, and services is
    // built from the queue, displays, session and platform above it, then providers from services.
    // Destruction runs the other way, so the providers go before what they were built from.
    GLibMainQueue queue;
    XRandRDisplayList displays;
    X11DesktopSession session;
    FakeSystemIcons platformIcons;
    FakeConsent consent;
    GLibSourcePlatform platform { queue, platformIcons, consent };
    SourceServices services;
    std::vector<std::unique_ptr<SystemProvider>> providers;
};

TEST_F(MachineSourcesLiveTest, Disk)
{
    Json disk = sample("disk");
    EXPECT_EQ(keysOf(disk), (Keys { "volumes", "read", "write", "totalRead", "totalWritten" }));
    // The totals are running counters, so on a machine that has read its system from disk this one
    // is above zero. The rates may well be zero at the moment of the sample.
    EXPECT_GT(disk["totalRead"].get<std::uint64_t>(), 0u);
    EXPECT_GE(disk["read"].get<std::int64_t>(), 0);
    ASSERT_FALSE(disk["volumes"].empty());
    bool root = false;
    for (const auto& volume : disk["volumes"]) {
        EXPECT_EQ(keysOf(volume),
            (Keys { "name", "path", "total", "available", "used", "usage", "isInternal", "isRemovable",
                "isRoot" }));
        EXPECT_GT(volume["total"].get<std::uint64_t>(), 0u);
        // The blocks kept for the administrator are neither used nor available.
        EXPECT_LE(volume["used"].get<std::uint64_t>() + volume["available"].get<std::uint64_t>(),
            volume["total"].get<std::uint64_t>());
        if (volume["isRoot"] == true) {
            root = true;
            // df gives whole percentages rounded up, and other programs write meanwhile.
            auto percent = dfPercentage("/");
            ASSERT_TRUE(percent);
            // A use of 41.2 is shown by df as 42, so the real value lies up to one below the
            // reported number. Taking off 0.5 aims at the middle of that range, which leaves a
            // margin of at least half a point for writes made between the two readings.
            EXPECT_NEAR(volume["usage"].get<double>(), *percent - 0.5, 1) << volume.dump();
        }
    }
    // Without this check the comparison with df could be skipped unnoticed, as it runs only for a
    // volume marked as root.
    EXPECT_TRUE(root) << disk.dump();
}

TEST_F(MachineSourcesLiveTest, Network)
{
    // The same set is checked before and after the start: values that aren't known yet are null,
    // but their keys are already there.
    const Keys keys { "online", "interface", "type", "expensive", "constrained", "download", "upload",
        "totalDownloaded", "totalUploaded", "interfaces", "wifi" };
    Json network = sample("network");
    EXPECT_EQ(keysOf(network), keys);
    EXPECT_EQ(network["online"], nullptr) << "no path before a start";
    EXPECT_GT(network["totalDownloaded"].get<std::uint64_t>(), 0u);
    ASSERT_FALSE(network["interfaces"].empty());
    for (const auto& interface : network["interfaces"]) {
        EXPECT_EQ(keysOf(interface),
            (Keys { "name", "download", "upload", "totalDownloaded", "totalUploaded", "addresses" }));
        // The loopback interface must be left out, since its traffic never leaves the machine.
        EXPECT_FALSE(interface["name"].get<std::string>().starts_with("lo"));
    }
    // The value is null on a machine without Wi-Fi details to report, so the inner keys are
    // checked only when there is an object.
    if (!network["wifi"].is_null()) {
        EXPECT_EQ(keysOf(network["wifi"]),
            (Keys { "interface", "ssid", "rssi", "noise", "transmitRate", "channel" }));
    }

    // Started, the first path asks for a sample and fills the path keys.
    int refreshes = 0;
    // The first callback takes payloads, which this test ignores, and the second is called when
    // the source wants a new sample. The source doesn't push the path itself here: the test waits
    // for the request and then samples again.
    provider("network").start(ProviderContext { [](Json) {}, [&] { ++refreshes; } });
    testing::runUntil([&] { return refreshes > 0; });
    Json started = sample("network");
    EXPECT_EQ(keysOf(started), keys);
    EXPECT_TRUE(started["online"].is_boolean());
    EXPECT_TRUE(started["type"].is_string());
    EXPECT_TRUE(started["expensive"].is_boolean());
    // The refresh callback refers to a local variable, so the source has to stop before this test
    // returns.
    provider("network").stop();
}

TEST_F(MachineSourcesLiveTest, Processes)
{
    Json processes = sample("processes");
    EXPECT_EQ(keysOf(processes), (Keys { "count", "byCpu", "byMemory" }));
    auto count = processes["count"].get<std::size_t>();
    EXPECT_GT(count, 0u);
    // Each list holds ten processes at most, or all of them when there are fewer: with 3 processes
    // both have 3 entries.
    EXPECT_EQ(processes["byCpu"].size(), std::min<std::size_t>(count, 10));
    EXPECT_EQ(processes["byMemory"].size(), std::min<std::size_t>(count, 10));
    for (const char* list : { "byCpu", "byMemory" }) {
        for (const auto& process : processes[list])
            EXPECT_EQ(keysOf(process), (Keys { "pid", "name", "cpu", "memory" })) << list;
    }
    // Kernel threads have no user memory of their own, so a list that put them first would fail
    // here.
    EXPECT_GT(processes["byMemory"][0]["memory"].get<std::uint64_t>(), 0u);
}

TEST_F(MachineSourcesLiveTest, Battery)
{
    Json battery = sample("battery");
    // Checked with an ASSERT because the branch below depends on it. Without a battery the payload
    // shrinks to three keys instead of carrying nulls for the rest.
    ASSERT_TRUE(battery["present"].is_boolean());
    if (battery["present"] == false) {
        EXPECT_EQ(keysOf(battery), (Keys { "present", "powerSource", "lowPowerMode" }));
    } else {
        EXPECT_EQ(keysOf(battery),
            (Keys { "present", "percent", "isCharging", "isCharged", "powerSource", "timeRemaining",
                "timeToFull", "condition", "health", "cycleCount", "temperature", "lowPowerMode" }));
    }
    EXPECT_TRUE(battery["lowPowerMode"].is_boolean());
}

TEST_F(MachineSourcesLiveTest, Bluetooth)
{
    Json bluetooth = sample("bluetooth");
    EXPECT_EQ(keysOf(bluetooth), Keys { "devices" });
    // The array may be empty when no devices are known, and then the loop checks nothing, so the
    // type is tested on its own.
    ASSERT_TRUE(bluetooth["devices"].is_array());
    for (const auto& device : bluetooth["devices"])
        EXPECT_EQ(keysOf(device),
            (Keys { "name", "address", "kind", "connected", "battery", "left", "right", "case" }));
}

} // namespace
} // namespace zembrio
