// The Bluetooth source over a scripted BlueZ: payloads, and a BlueZ that hangs for one sample only.
#include "System/BluetoothProvider.h"

#include "Platform/Linux/GDBusSystemBus.h"
#include "Platform/Linux/GLibMainQueue.h"
#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include "System/PrivateBus.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// The call has no arguments and goes to the root path. The scripted bus finds a reply by the whole
// call, so these parts must match what the provider sends.
const SystemBus::Call managedObjects { "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
    "GetManagedObjects", {} };

// The outer array holds the single return value, a map from object path to interfaces to
// properties. The three devices differ on purpose: a connected one with a usable level, a
// disconnected one that still shows 80, and a connected one at 0. The last two have no icon, so
// their kinds must come from their names.
Json objects()
{
    return Json::array({ {
        { "/org/bluez/hci0/dev_1",
            { { "org.bluez.Device1",
                  { { "Address", "AA:BB:CC:DD:EE:01" }, { "Alias", "Mouse" }, { "Icon", "input-mouse" },
                      { "Paired", true }, { "Connected", true } } },
                { "org.bluez.Battery1", { { "Percentage", 55 } } } } },
        { "/org/bluez/hci0/dev_2",
            { { "org.bluez.Device1",
                  { { "Address", "AA:BB:CC:DD:EE:02" }, { "Alias", "Buds" }, { "Paired", true },
                      { "Connected", false } } },
                { "org.bluez.Battery1", { { "Percentage", 80 } } } } },
        { "/org/bluez/hci0/dev_3",
            { { "org.bluez.Device1",
                  { { "Address", "AA:BB:CC:DD:EE:03" }, { "Alias", "Keyboard" }, { "Paired", true },
                      { "Connected", true } } },
                { "org.bluez.Battery1", { { "Percentage", 0 } } } } },
    } });
}

class BluetoothProviderTest : public ::testing::Test {
protected:
    BluetoothProviderTest() { provider = std::make_unique<BluetoothProvider>(bus); }

    // Returns the optional itself, so a test can tell a sample that has not answered from one that
    // answered with null. The callback has to arrive within the wait, because it writes to a local
    // of this method.
    std::optional<Json> sample(double wait = 0)
    {
        std::optional<Json> payload;
        provider->sample([&](Json value) { payload = std::move(value); });
        queue.advance(wait);
        return payload;
    }

    // The order matters: the bus is built on the queue and the provider on the bus, and they are
    // destroyed in reverse.
    VirtualMainQueue queue;
    ScriptedSystemBus bus { queue };
    std::unique_ptr<BluetoothProvider> provider;
};

TEST_F(BluetoothProviderTest, WithoutBlueZThereAreNoDevices)
{
    // Nothing is scripted, yet the payload comes without a wait. An absent service gives an empty
    // list and not a missing payload.
    EXPECT_EQ(sample(), (Json { { "devices", Json::array() } }));
    EXPECT_EQ(provider->name(), "bluetooth");
    EXPECT_EQ(provider->defaultInterval(), 60);
    EXPECT_EQ(provider->minimumInterval(), 15);
}

TEST_F(BluetoothProviderTest, ConnectedDevicesFirstWithTheirLevels)
{
    bus.reply(managedObjects, objects());
    // "Buds" is first by name but last here, because it is not connected. Its level of 80 is
    // withheld for the same reason, and the keyboard's 0 counts as no level, so only the mouse
    // shows one.
    EXPECT_EQ(sample(),
        (Json { { "devices",
            Json::array({
                { { "name", "Keyboard" }, { "address", "aa:bb:cc:dd:ee:03" }, { "kind", "keyboard" },
                    { "connected", true }, { "battery", nullptr }, { "left", nullptr }, { "right", nullptr },
                    { "case", nullptr } },
                { { "name", "Mouse" }, { "address", "aa:bb:cc:dd:ee:01" }, { "kind", "mouse" },
                    { "connected", true }, { "battery", 55 }, { "left", nullptr }, { "right", nullptr },
                    { "case", nullptr } },
                { { "name", "Buds" }, { "address", "aa:bb:cc:dd:ee:02" }, { "kind", "headphones" },
                    { "connected", false }, { "battery", nullptr }, { "left", nullptr }, { "right", nullptr },
                    { "case", nullptr } },
            }) } }));
}

TEST_F(BluetoothProviderTest, ABlueZThatHangsDelaysOneSampleByTheLimitAndTheNextTriesAgain)
{
    bus.reply(managedObjects, objects());
    bus.setSilent("org.bluez", true);
    std::optional<Json> payload;
    provider->sample([&](Json value) { payload = std::move(value); });
    // The limit is 2 seconds: still waiting at 1.9, and the next tenth brings the empty list. A
    // reply is scripted, so an empty list can only mean that the sample gave up.
    queue.advance(1.9);
    EXPECT_FALSE(payload) << "still waiting within the limit";
    queue.advance(0.1);
    EXPECT_EQ(payload, (Json { { "devices", Json::array() } }));

    bus.setSilent("org.bluez", false);
    auto next = sample();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)["devices"].size(), 3u);
    // One call for the sample that timed out and one for the next; the provider neither repeats a
    // call inside a sample nor skips BlueZ after a failure.
    EXPECT_EQ(bus.calls.size(), 2u);
}

TEST_F(BluetoothProviderTest, ItHasNoActions)
{
    std::optional<SystemProvider::ActionResult> result;
    // The queue is never advanced here, so the refusal has to reach the callback during the call
    // itself.
    provider->perform("connect", Json::object(), {},
        [&](SystemProvider::ActionResult value) { result = std::move(value); });
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().description(), "\"bluetooth\" has no action \"connect\"");
}

const char* const objectManager = R"(
<node>
  <interface name="org.freedesktop.DBus.ObjectManager">
    <method name="GetManagedObjects">
      <arg type="a{oa{sa{sv}}}" direction="out"/>
    </method>
  </interface>
</node>)";

// The real bus client against a BlueZ stand-in on a private bus that first never answers, then does.
TEST(BluetoothProviderBusTest, ASilentBlueZOnARealBusIsGivenUpAndAskedAgain)
{
    testing::PrivateBus privateBus;
    // An empty address means the private bus did not start, and nothing after this could work.
    ASSERT_FALSE(privateBus.address().empty()) << "needs dbus-daemon";
    // The reply is GVariant text: angle brackets box a value as a variant, "byte" sets the type of
    // the percentage, and the last comma makes a tuple of one element.
    testing::TestService bluez(privateBus.address(), "org.bluez", "/", objectManager,
        { { "GetManagedObjects",
            "({objectpath '/org/bluez/hci0/dev_AA': {'org.bluez.Device1': {'Address': <'AA:BB:CC:DD:EE:FF'>, "
            "'Alias': <'Trackpad'>, 'Icon': <'input-tablet'>, 'Paired': <true>, 'Connected': <true>}, "
            "'org.bluez.Battery1': {'Percentage': <byte 42>}}},)" } });
    ASSERT_TRUE(bluez.ready());
    GLibMainQueue queue;
    // The limit is cut to 150 milliseconds, since this test waits in real time.
    GDBusSystemBus bus(queue, privateBus.address(), std::chrono::milliseconds(150));
    BluetoothProvider provider(bus);

    auto sample = [&] {
        std::optional<Json> payload;
        provider.sample([&](Json value) { payload = std::move(value); });
        // Replies come through the real main loop, so it has to run until the payload is there;
        // until then the lambda above still refers to a live local.
        testing::runUntil([&] { return payload.has_value(); });
        return payload.value_or(Json());
    };
    // The service keeps its name while silent, so this takes the timeout path and not that of an
    // absent BlueZ.
    bluez.setSilent(true);
    EXPECT_EQ(sample(), (Json { { "devices", Json::array() } }));
    bluez.setSilent(false);
    EXPECT_EQ(sample(),
        (Json { { "devices",
            Json::array({ { { "name", "Trackpad" }, { "address", "aa:bb:cc:dd:ee:ff" },
                { "kind", "trackpad" }, { "connected", true }, { "battery", 42 }, { "left", nullptr },
                { "right", nullptr }, { "case", nullptr } } }) } }));
}

} // namespace
} // namespace zembrio
