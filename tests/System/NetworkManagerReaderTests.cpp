// NetworkManager's Wi-Fi details and primary link over a scripted system bus, and the small conversions.
#include "System/NetworkManagerReader.h"

#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Drives the Wi-Fi and primary link queries against a bus whose replies are scripted per call, on
// a queue whose time moves when a test advances it. A Wi-Fi reading is a chain: the interface name
// gives a device path, the device's properties give the bit rate and an access point path, and
// that object gives the network name and frequency. The helpers build the calls of this chain,
// both to script replies and to compare with the calls recorded. Steps without a reply, silent
// services and a destroyed reader exercise the ways the chain can end early.
const std::string nm = "org.freedesktop.NetworkManager";
const std::string device = "/org/freedesktop/NetworkManager/Devices/3";
const std::string point = "/org/freedesktop/NetworkManager/AccessPoint/7";

SystemBus::Call deviceLookup(const std::string& interface)
{
    return { nm, "/org/freedesktop/NetworkManager", nm, "GetDeviceByIpIface", { interface } };
}
SystemBus::Call wirelessProperties()
{
    return { nm, device, "org.freedesktop.DBus.Properties", "GetAll", { nm + ".Device.Wireless" } };
}
SystemBus::Call pointProperties()
{
    return { nm, point, "org.freedesktop.DBus.Properties", "GetAll", { nm + ".AccessPoint" } };
}

TEST(NetworkManagerReaderTest, Conversions)
{
    struct Channel {
        std::int64_t megahertz;
        std::optional<int> expected;
    };
    // In the 2.4 GHz band the channel is (MHz - 2407) / 5, so 2437 gives 6, with 2484 as the
    // exception for 14. At 5 GHz it is (MHz - 5000) / 5, so 5180 gives 36. At 6 GHz it is (MHz -
    // 5950) / 5, so 6115 gives 33, with 5935 as the exception for 2. Channel numbers repeat across
    // bands.
    const Channel channels[] = { { 2412, 1 }, { 2437, 6 }, { 2472, 13 }, { 2484, 14 }, { 5180, 36 },
        { 5825, 165 }, { 5955, 1 }, { 5935, 2 }, { 6115, 33 }, { 0, std::nullopt }, { 3000, std::nullopt } };
    for (const auto& c : channels)
        EXPECT_EQ(NetworkManagerReader::channel(c.megahertz), c.expected) << c.megahertz;

    EXPECT_EQ(NetworkManagerReader::ssid(Json::array({ 72, 111, 109, 101 })), "Home");
    EXPECT_EQ(NetworkManagerReader::ssid(Json::array({ 0x43, 0x61, 0x66, 0xc3, 0xa9 })), "Café");
    // A network name is raw bytes and need not be UTF-8; the invalid 0xff becomes the replacement
    // character U+FFFD, so the result can still be put in JSON.
    EXPECT_EQ(NetworkManagerReader::ssid(Json::array({ 0x41, 0xff })), "A\xef\xbf\xbd");
    EXPECT_EQ(NetworkManagerReader::ssid(Json::array()), std::nullopt);
    // 300 does not fit in a byte, so the whole name is refused instead of being cut to its low
    // bits.
    EXPECT_EQ(NetworkManagerReader::ssid(Json::array({ 300 })), std::nullopt);
    EXPECT_EQ(NetworkManagerReader::ssid(Json("Home")), std::nullopt);

    struct Link {
        const char* type;
        std::optional<std::string> expected;
    };
    const Link links[] = { { "802-11-wireless", "wifi" }, { "802-3-ethernet", "ethernet" },
        { "gsm", "cellular" }, { "cdma", "cellular" }, { "vpn", std::nullopt }, { "", std::nullopt } };
    for (const auto& c : links)
        EXPECT_EQ(NetworkManagerReader::linkType(c.type), c.expected) << c.type;
}

class NetworkManagerReaderBusTest : public ::testing::Test {
protected:
    // An empty optional means that the callback did not run, while an empty WifiDetails means that
    // it ran without finding anything. Advancing by 3 seconds goes past the reader's time limit,
    // so a chain that gets no answer ends here too.
    std::optional<WifiDetails> details(const std::string& interface = "wlp2s0")
    {
        std::optional<WifiDetails> result;
        reader.wifiDetails(interface, [&](WifiDetails value) { result = value; });
        queue.advance(3);
        return result;
    }

    // The bus holds the queue and the reader holds the bus, so the order of these members matters
    // for construction and destruction.
    VirtualMainQueue queue;
    ScriptedSystemBus bus { queue };
    NetworkManagerReader reader { bus };
};

TEST_F(NetworkManagerReaderBusTest, ReadsTheDeviceAndItsAccessPoint)
{
    bus.reply(deviceLookup("wlp2s0"), Json::array({ device }));
    // The bus gives the rate in kb/s and the details hold Mb/s: 866700 becomes 866.7.
    bus.reply(
        wirelessProperties(), Json::array({ { { "Bitrate", 866700 }, { "ActiveAccessPoint", point } } }));
    bus.reply(pointProperties(),
        Json::array({ { { "Ssid", Json::array({ 72, 111, 109, 101 }) }, { "Frequency", 5180 },
            { "Strength", 70 } } }));
    EXPECT_EQ(details(), (WifiDetails { "Home", 866.7, 36 }));

    // The device's path is kept: the next reading asks only for its properties.
    bus.calls.clear();
    EXPECT_EQ(details(), (WifiDetails { "Home", 866.7, 36 }));
    // The device lookup is missing from the calls, which proves that the kept path was used. The
    // access point is read again because the card may have roamed to another.
    EXPECT_EQ(bus.calls, (std::vector<SystemBus::Call> { wirelessProperties(), pointProperties() }));

    // Not associated: no access point, no rate.
    bus.reply(wirelessProperties(), Json::array({ { { "Bitrate", 0 }, { "ActiveAccessPoint", "/" } } }));
    EXPECT_EQ(details(), WifiDetails {});
}

TEST_F(NetworkManagerReaderBusTest, WithoutNetworkManagerTheDetailsAreEmpty)
{
    EXPECT_EQ(details(), WifiDetails {});
    bus.reply(deviceLookup("wlp2s0"), Json::array({ device }));
    // The lookup now succeeds but the device's properties have no scripted reply, so the chain
    // fails at its second step.
    EXPECT_EQ(details(), WifiDetails {}) << "the device does not answer";
    // A device that did not answer is looked up again.
    bus.calls.clear();
    details();
    ASSERT_FALSE(bus.calls.empty());
    EXPECT_EQ(bus.calls[0], deviceLookup("wlp2s0"));
}

TEST_F(NetworkManagerReaderBusTest, AServiceThatHangsIsGivenUpAtTheLimit)
{
    // A silent service gives no reply and no error, so the reader's own timer must end the wait.
    // The two checks place the limit between 1.9 and 2.1 seconds.
    bus.setSilent(nm, true);
    std::optional<WifiDetails> result;
    reader.wifiDetails("wlp2s0", [&](WifiDetails value) { result = value; });
    queue.advance(1.9);
    EXPECT_EQ(result, std::nullopt);
    queue.advance(0.2);
    EXPECT_EQ(result, WifiDetails {});
}

TEST_F(NetworkManagerReaderBusTest, ThePrimaryLinkType)
{
    // The outer optional tells whether the callback ran, the inner one whether a link type was
    // found. A single optional could not tell "no answer yet" from "answered with nothing".
    std::optional<std::optional<std::string>> type;
    auto ask = [&] {
        // Clearing the old answer keeps a callback that fails to run from passing with the
        // previous result.
        type.reset();
        reader.primaryLinkType([&](std::optional<std::string> value) { type = value; });
        queue.advance(3);
    };
    ask();
    ASSERT_TRUE(type) << "an answer comes without NetworkManager too";
    EXPECT_EQ(*type, std::nullopt);
    bus.reply({ nm, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Properties", "Get",
                  { nm, "PrimaryConnectionType" } },
        Json::array({ "gsm" }));
    ask();
    ASSERT_TRUE(type);
    EXPECT_EQ(*type, "cellular");
}

TEST_F(NetworkManagerReaderBusTest, AnswersThatArriveAfterTheReaderIsGoneAreDropped)
{
    bus.reply(deviceLookup("wlp2s0"), Json::array({ device }));
    auto own = std::make_unique<NetworkManagerReader>(bus);
    bool called = false;
    own->wifiDetails("wlp2s0", [&](WifiDetails) { called = true; });
    // The reader goes while its first call is still pending, because the queue has not advanced
    // since the request. Advancing afterwards delivers the reply, which must neither touch the
    // destroyed reader nor reach the caller.
    own.reset();
    queue.advance(3);
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zembrio
