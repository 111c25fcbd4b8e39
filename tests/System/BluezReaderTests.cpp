// BlueZ's object tree decoded into devices and readings, and the reader over a scripted system bus.
#include "System/BluezReader.h"

#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Device = BluetoothParser::Device;

// Builds the properties of one device. A null icon leaves the key out altogether, as for a device
// that reports none, and is not the same as an empty text.
Json deviceObject(const char* address, const char* alias, const char* icon, bool paired, bool connected)
{
    Json properties { { "Address", address }, { "Alias", alias }, { "Paired", paired },
        { "Connected", connected } };
    if (icon)
        properties["Icon"] = icon;
    return properties;
}

TEST(BluezReaderTest, DecodesPairedAndConnectedDevicesWithTheirBatteries)
{
    // A device is kept when it is paired or connected, so the unpaired and unconnected phone drops
    // out while "Galaxy Buds" stays. Objects without the device interface are passed over. The
    // fifth device has no alias and falls back to its name, and its level "full" is no number, so
    // it gives no reading. The sixth has nothing but "Paired" and still yields a device with empty
    // fields.
    Json objects {
        { "/org/bluez", { { "org.bluez.AgentManager1", Json::object() } } },
        { "/org/bluez/hci0", { { "org.bluez.Adapter1", { { "Powered", true } } } } },
        { "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_01",
            { { "org.bluez.Device1",
                  deviceObject("AA:BB:CC:DD:EE:01", "MX Master 3", "input-mouse", true, true) },
                { "org.bluez.Battery1", { { "Percentage", 55 } } } } },
        { "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_02",
            { { "org.bluez.Device1",
                  deviceObject("AA:BB:CC:DD:EE:02", "WH-1000XM4", "audio-headset", true, false) },
                { "org.bluez.Battery1", { { "Percentage", 70 } } } } },
        { "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_03",
            { { "org.bluez.Device1",
                deviceObject("AA:BB:CC:DD:EE:03", "Stranger's Phone", "phone", false, false) } } },
        { "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_04",
            { { "org.bluez.Device1",
                deviceObject("AA:BB:CC:DD:EE:04", "Galaxy Buds", nullptr, false, true) } } },
        { "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_05",
            { { "org.bluez.Device1",
                  { { "Address", "AA:BB:CC:DD:EE:05" }, { "Paired", true }, { "Name", "Speaker" },
                      { "Icon", "audio-card" }, { "Connected", true } } },
                { "org.bluez.Battery1", { { "Percentage", "full" } } } } },
        { "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_06", { { "org.bluez.Device1", { { "Paired", true } } } } },
    };
    BluezReport report = BluezReader::decode(objects);
    // The devices keep the order of their object paths; sorting is left to the merge. "Galaxy
    // Buds" has no icon, so its kind comes from the name.
    EXPECT_EQ(report.devices,
        (std::vector<Device> {
            Device { "MX Master 3", "aa:bb:cc:dd:ee:01", "mouse", true },
            Device { "WH-1000XM4", "aa:bb:cc:dd:ee:02", "headphones", false },
            Device { "Galaxy Buds", "aa:bb:cc:dd:ee:04", "headphones", true },
            Device { "Speaker", "aa:bb:cc:dd:ee:05", "speaker", true },
            Device { "", "", "other", false },
        }));
    // Only connected devices give readings.
    EXPECT_EQ(report.readings,
        (std::map<std::string, BluetoothParser::Reading> { { "aa:bb:cc:dd:ee:01", { 55 } } }));

    // A tree that is no object, or a path whose value is no object, gives an empty report and no
    // exception.
    EXPECT_EQ(BluezReader::decode(Json::array()), BluezReport {});
    EXPECT_EQ(BluezReader::decode(Json { { "/x", 5 } }), BluezReport {});
}

TEST(BluezReaderTest, IconsName)
{
    struct Case {
        const char* icon;
        std::optional<std::string> minorType;
        const char* kind; // for a device named "Device"
    };
    // The icon is turned into a word that BluetoothParser::kind() understands, and "input-tablet"
    // becomes a trackpad. An icon without a matching word gives no minor type, which leaves the
    // decision to the name. The name "Device" matches no kind, so the last column shows the effect
    // of the icon alone.
    const Case cases[] = {
        { "input-mouse", "mouse", "mouse" },
        { "input-keyboard", "keyboard", "keyboard" },
        { "input-tablet", "trackpad", "trackpad" },
        { "input-gaming", "gamepad", "gamepad" },
        { "audio-headset", "headset", "headphones" },
        { "audio-headphones", "headphones", "headphones" },
        { "audio-card", "speaker", "speaker" },
        { "phone", "phone", "phone" },
        { "computer", std::nullopt, "other" },
        { "", std::nullopt, "other" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BluezReader::minorType(c.icon), c.minorType) << c.icon;
        EXPECT_EQ(BluetoothParser::kind(BluezReader::minorType(c.icon), "Device"), c.kind) << c.icon;
    }
}

const SystemBus::Call managedObjects { "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
    "GetManagedObjects", {} };

TEST(BluezReaderTest, ReadsOverTheBusAndGivesAnEmptyReportWithoutBlueZ)
{
    VirtualMainQueue queue;
    ScriptedSystemBus bus(queue);
    BluezReader reader(bus);
    // The optional tells an empty report from no answer: comparing it with an empty BluezReport
    // fails if the callback never ran.
    std::optional<BluezReport> report;
    reader.read([&](BluezReport value) { report = std::move(value); });
    queue.runPending();
    EXPECT_EQ(report, BluezReport {});

    bus.reply(managedObjects,
        Json::array({ { { "/org/bluez/hci0/dev_1",
            { { "org.bluez.Device1", deviceObject("AA-00", "Keys", "input-keyboard", true, false) } } } } }));
    // Cleared so that the report of the first read cannot stand in for the second.
    report.reset();
    reader.read([&](BluezReport value) { report = std::move(value); });
    queue.runPending();
    ASSERT_TRUE(report);
    // The dashed address comes out with colons, in the form the merge uses to look up levels.
    EXPECT_EQ(report->devices, (std::vector<Device> { Device { "Keys", "aa:00", "keyboard", false } }));
}

} // namespace
} // namespace zembrio
