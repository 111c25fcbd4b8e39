// The network source: rates, traffic and link kinds from tables of cases, and whole samples over a fixture
// tree with a manual path monitor and a scripted NetworkManager on a virtual clock.
#include "System/NetworkProvider.h"

#include "Platform/Testing/FakeSourcePlatform.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/KernelTree.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using testing::KernelTree;

// Tests the network source from its pure functions up to whole samples. Counters from two readings
// become rates, and rates, counters and addresses become the traffic part of the payload; link
// kinds and the Wi-Fi object are built separately and joined to it. The sample tests put a fixture
// tree, a hand-fed path monitor and a scripted bus behind one provider. A virtual clock sets the
// time between the two counter readings, so the expected rates are exact.
TEST(NetworkProviderTest, Rates)
{
    // Over 0.25 s en0 receives 1500 - 1000 = 500 bytes, which is 2000 per second. The received
    // count of en1 falls from 9000 to 10, as after a counter reset, and gives 0 instead of a
    // negative or wrapped rate. Its sent count still gives (300 - 100) / 0.25 = 800. There is no
    // earlier reading for utun0, so it gets no entry.
    NetworkProvider::Counters previous { { "en0", { "en0", 1000, 500 } }, { "en1", { "en1", 9000, 100 } } };
    std::vector<InterfaceCounters> current { { "en0", 1500, 500 }, { "en1", 10, 300 }, { "utun0", 77, 77 } };
    EXPECT_EQ(NetworkProvider::rates(previous, current, 0.25),
        (NetworkProvider::Rates { { "en0", { 2000, 0 } }, { "en1", { 0, 800 } } }));
    // Without a positive time span no rate can be computed, yet the interfaces known from both
    // readings keep their entries, with zeros.
    for (double seconds : { 0.0, -1.0 })
        EXPECT_EQ(NetworkProvider::rates(previous, current, seconds),
            (NetworkProvider::Rates { { "en0", { 0, 0 } }, { "en1", { 0, 0 } } }))
            << seconds;
    // When a name occurs twice, the first entry is kept.
    EXPECT_EQ(NetworkProvider::index({ { "en0", 1, 1 }, { "en0", 2, 2 } }),
        (NetworkProvider::Counters { { "en0", { "en0", 1, 1 } } }));
}

TEST(NetworkProviderTest, TrafficListsBusyInterfacesAndTotalsTheCountedOnes)
{
    // The rows cover the ways an interface is treated: lo has traffic but is left out, enp3s0 and
    // docker0 have moved no bytes and are left out, and tun0 is listed without being counted.
    std::vector<InterfaceCounters> current { { "lo", 900, 900 }, { "enp3s0", 0, 0 }, { "wlp2s0", 5000, 700 },
        { "tun0", 300, 200 }, { "docker0", 0, 0 } };
    NetworkProvider::Rates rates { { "lo", { 50, 50 } }, { "wlp2s0", { 100.5, 20.25 } },
        { "tun0", { 30, 10 } } };
    NetworkProvider::Addresses addresses { { "wlp2s0", { "192.168.1.20", "fd00::20" } },
        { "lo", { "127.0.0.1" } } };
    // The last argument names the interfaces that enter the totals. A tunnel's bytes also travel
    // through the card beneath it, so adding tun0 would count them twice: the total download is
    // 101, not 131. The rates are rounded to whole bytes, 100.5 to 101 and 20.25 to 20.
    Json traffic = NetworkProvider::traffic(current, rates, addresses, { "enp3s0", "wlp2s0" });
    EXPECT_EQ(traffic,
        (Json { { "download", 101 }, { "upload", 20 }, { "totalDownloaded", 5000 }, { "totalUploaded", 700 },
            { "interfaces",
                Json::array({ { { "name", "wlp2s0" }, { "download", 101 }, { "upload", 20 },
                                  { "totalDownloaded", 5000 }, { "totalUploaded", 700 },
                                  { "addresses", { "192.168.1.20", "fd00::20" } } },
                    { { "name", "tun0" }, { "download", 30 }, { "upload", 10 }, { "totalDownloaded", 300 },
                        { "totalUploaded", 200 }, { "addresses", Json::array() } } }) } }));

    // An interface new since the last reading has no rate yet.
    Json fresh = NetworkProvider::traffic({ { "wlp2s0", 10, 10 } }, {}, {}, { "wlp2s0" });
    // A missing rate is shown as 0 while the byte totals are already filled in.
    EXPECT_EQ(fresh["interfaces"][0]["download"], 0);
    EXPECT_EQ(fresh["download"], 0);
    EXPECT_EQ(fresh["totalDownloaded"], 10);
}

TEST(NetworkProviderTest, TypeNames)
{
    struct Case {
        bool satisfied;
        std::optional<std::string> link;
        const char* expected;
    };
    // An unsatisfied path is "none"; a satisfied path whose link kind is unknown is "other", so
    // being online with an unknown link differs from being offline.
    const Case cases[] = { { true, "wifi", "wifi" }, { true, "ethernet", "ethernet" },
        { true, "cellular", "cellular" }, { true, std::nullopt, "other" }, { false, std::nullopt, "none" } };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkProvider::typeName(NetworkPath { c.satisfied, false }, c.link), c.expected)
            << c.expected;
}

TEST(NetworkProviderTest, TheWifiObject)
{
    EXPECT_EQ(NetworkProvider::wifiObject("wlp2s0", { -56, -92 }, { "Home", 866.7, 36 }),
        (Json { { "interface", "wlp2s0" }, { "ssid", "Home" }, { "rssi", -56 }, { "noise", -92 },
            { "transmitRate", 866.7 }, { "channel", 36 } }));
    // Unknown signal values and an unknown rate become 0, while an unknown name and channel become
    // null. The six keys are present in both cases.
    EXPECT_EQ(NetworkProvider::wifiObject("wlp2s0", {}, {}),
        (Json { { "interface", "wlp2s0" }, { "ssid", nullptr }, { "rssi", 0 }, { "noise", 0 },
            { "transmitRate", 0.0 }, { "channel", nullptr } }));
}

const std::string nm = "org.freedesktop.NetworkManager";

// Sets up a machine with a wired card, a Wi-Fi card that holds the default route, and a tunnel,
// together with a NetworkManager that knows the Wi-Fi card. Tests change single files or replies
// and then sample. The provider is built but not started, so a test that needs paths from the
// monitor calls start itself.
class NetworkSampleTest : public ::testing::Test {
protected:
    NetworkSampleTest()
    {
        tree.folder("sys/class/net/lo");
        // The device folder marks real hardware. lo and tun0 have none, which keeps them out of
        // the totals.
        tree.folder("sys/class/net/enp3s0/device");
        tree.file("sys/class/net/enp3s0/type", "1\n");
        tree.folder("sys/class/net/wlp2s0/device");
        // There is no uevent file here, so the link kind "wifi" must come from the card's other
        // sysfs entries.
        tree.folder("sys/class/net/wlp2s0/wireless");
        tree.file("sys/class/net/wlp2s0/phy80211/rfkill0/soft", "0\n");
        tree.folder("sys/class/net/tun0");
        tree.file("proc/net/route",
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n");
        // The level -61 is the signal strength; the noise -256 stands for "not measured" and
        // appears as 0 in the payload.
        tree.file("proc/net/wireless",
            "wlp2s0: 0000   54.  -61.  -256        0      0      0      0      0        0\n");
        setCounters(1000, 100);

        // The three replies form the chain from interface name to device to access point, each
        // path leading to the next call. The bytes 76, 97, 98 spell "Lab".
        bus.reply({ nm, "/org/freedesktop/NetworkManager", nm, "GetDeviceByIpIface", { "wlp2s0" } },
            Json::array({ "/dev/3" }));
        bus.reply({ nm, "/dev/3", "org.freedesktop.DBus.Properties", "GetAll", { nm + ".Device.Wireless" } },
            Json::array({ { { "Bitrate", 144000 }, { "ActiveAccessPoint", "/ap/1" } } }));
        bus.reply({ nm, "/ap/1", "org.freedesktop.DBus.Properties", "GetAll", { nm + ".AccessPoint" } },
            Json::array({ { { "Ssid", Json::array({ 76, 97, 98 }) }, { "Frequency", 2437 } } }));
        provider
            = std::make_unique<NetworkProvider>(queue, NetworkReader(Sysctl(tree.root())), monitor, bus, [] {
                  // The address source is passed in as a function, which keeps the real addresses
                  // of the test machine out of the payload.
                  return NetworkProvider::Addresses { { "wlp2s0", { "192.168.2.9" } } };
              });
    }

    void setCounters(std::uint64_t wifiIn, std::uint64_t tunnelIn)
    {
        // The first number after the colon is the bytes received and the ninth the bytes sent. The
        // sent bytes stay at 400 for wlp2s0 and 0 for tun0, so upload rates are 0 throughout.
        tree.file("proc/net/dev",
            "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n"
            "    lo: 500 1 0 0 0 0 0 0 500 1 0 0 0 0 0 0\n"
            "enp3s0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
            "wlp2s0: "
                + std::to_string(wifiIn) + " 1 0 0 0 0 0 0 400 1 0 0 0 0 0 0\n"
                + "  tun0: " + std::to_string(tunnelIn) + " 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    }

    // One sample, with the first sample's wait and the bus's answers run.
    Json sample()
    {
        std::optional<Json> payload;
        provider->sample([&](Json value) { payload = std::move(value); });
        // The first sample needs two counter readings to have a rate; this lets the time between
        // them pass and also runs the queued bus replies.
        queue.advance(NetworkProvider::baselineDelay);
        return payload.value_or(Json());
    }

    KernelTree tree;
    VirtualMainQueue queue { 10 };
    FakeNetworkPathMonitor monitor;
    ScriptedSystemBus bus { queue };
    // Declared last so that it is destroyed first, while the monitor, bus and queue it refers to
    // still exist.
    std::unique_ptr<NetworkProvider> provider;
};

TEST_F(NetworkSampleTest, ASampleBeforeAnyPathHasNullPathKeys)
{
    std::optional<Json> payload;
    provider->sample([&](Json value) { payload = std::move(value); });
    // The change must fall between the two readings: sample has already taken the first, and
    // advancing the clock triggers the second. The 500 bytes more on wlp2s0 over 0.25 s give 2000
    // per second, and the 50 more on tun0 give 200. The total counts the card alone and stays at
    // 2000.
    setCounters(1000 + 500, 100 + 50);
    queue.advance(NetworkProvider::baselineDelay);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload,
        (Json { { "online", nullptr }, { "interface", nullptr }, { "type", nullptr },
            { "expensive", nullptr }, { "constrained", nullptr }, { "download", 2000 }, { "upload", 0 },
            { "totalDownloaded", 1500 }, { "totalUploaded", 400 },
            { "interfaces",
                Json::array({ { { "name", "wlp2s0" }, { "download", 2000 }, { "upload", 0 },
                                  { "totalDownloaded", 1500 }, { "totalUploaded", 400 },
                                  { "addresses", { "192.168.2.9" } } },
                    { { "name", "tun0" }, { "download", 200 }, { "upload", 0 }, { "totalDownloaded", 150 },
                        { "totalUploaded", 0 }, { "addresses", Json::array() } } }) },
            { "wifi",
                { { "interface", "wlp2s0" }, { "ssid", "Lab" }, { "rssi", -61 }, { "noise", 0 },
                    { "transmitRate", 144.0 }, { "channel", 6 } } } }));
}

TEST_F(NetworkSampleTest, APathStatusChangeAsksForASampleAndFillsThePathKeys)
{
    int refreshes = 0;
    // The first callback takes published payloads, which do not matter here; the second is how the
    // provider asks for a new sample.
    provider->start(ProviderContext { [](Json) {}, [&] { ++refreshes; } });
    monitor.deliver({ true, true });
    EXPECT_EQ(refreshes, 1) << "the first path always asks";
    // Just the second value changes. No sample is asked for, but the new path is still stored, as
    // "expensive" being false below shows.
    monitor.deliver({ true, false });
    EXPECT_EQ(refreshes, 1) << "the same status asks for nothing";

    Json payload = sample();
    EXPECT_EQ(payload["online"], true);
    EXPECT_EQ(payload["interface"], "wlp2s0");
    EXPECT_EQ(payload["type"], "wifi");
    EXPECT_EQ(payload["expensive"], false);
    EXPECT_EQ(payload["constrained"], nullptr);

    monitor.deliver({ false, false });
    EXPECT_EQ(refreshes, 2);
    // Emptying the route table removes the default route, so the interface becomes null as well;
    // the online state itself comes from the monitor.
    tree.file("proc/net/route", "");
    payload = sample();
    EXPECT_EQ(payload["online"], false);
    EXPECT_EQ(payload["interface"], nullptr);
    EXPECT_EQ(payload["type"], "none");

    provider->stop();
    EXPECT_FALSE(monitor.watching());
    // Stopping forgets the last path. Sampling still works, with the path keys back to null
    // instead of showing an outdated state.
    payload = sample();
    EXPECT_EQ(payload["online"], nullptr);
    EXPECT_EQ(payload["type"], nullptr);
}

TEST_F(NetworkSampleTest, ALinkSysfsCannotNameIsAskedOfNetworkManager)
{
    provider->start(ProviderContext { [](Json) {}, [] {} });
    monitor.deliver({ true, false });
    // ppp0 holds the default route but has no sysfs folder, so its kind cannot be read there and
    // NetworkManager is asked for the type of the primary connection.
    tree.file("proc/net/route",
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    // No reply is scripted yet, so the kind stays unknown. The failure is not remembered: the next
    // sample asks again and gets "cellular".
    EXPECT_EQ(sample()["type"], "other");
    bus.reply({ nm, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties", "Get",
                  { nm, "PrimaryConnectionType" } },
        Json::array({ "gsm" }));
    EXPECT_EQ(sample()["type"], "cellular");
}

TEST_F(NetworkSampleTest, WithTheRadioOffWifiIsNull)
{
    tree.file("sys/class/net/wlp2s0/phy80211/rfkill0/soft", "1\n");
    Json payload = sample();
    EXPECT_EQ(payload["wifi"], nullptr);
    // The byte counters do not depend on the radio, so the card's earlier traffic still counts.
    EXPECT_EQ(payload["totalDownloaded"], 1000);
}

TEST_F(NetworkSampleTest, AHangingNetworkManagerHoldsASampleUpToTheLimitOnce)
{
    bus.setSilent(nm, true);
    std::optional<Json> payload;
    provider->sample([&](Json value) { payload = std::move(value); });
    // The wait for NetworkManager begins after the baseline delay: at 0.25 + 1.9 = 2.15 s the
    // sample is still held, and by 2.35 s it has been given out.
    queue.advance(NetworkProvider::baselineDelay + 1.9);
    EXPECT_FALSE(payload);
    queue.advance(0.2);
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["wifi"]["ssid"], nullptr);
    // The signal is read from /proc and survives the hang; just the values that come over the bus
    // are missing.
    EXPECT_EQ((*payload)["wifi"]["rssi"], -61);

    // Once the service answers again, the next sample has the name, so one timeout does not
    // disable later queries.
    bus.setSilent(nm, false);
    EXPECT_EQ(sample()["wifi"]["ssid"], "Lab");
}

} // namespace
} // namespace zembrio
