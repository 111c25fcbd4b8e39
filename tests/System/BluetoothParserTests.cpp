// The Bluetooth parsing layer from tables of literal reports, listings and readings.
#include "System/BluetoothParser.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

using Device = BluetoothParser::Device;
using Reading = BluetoothParser::Reading;

// Takes the arguments in another order than Device stores them: the kind comes last here but third
// in the struct, so that most cases can leave it at "other". Levels left out are empty optionals,
// which differ from a level of 0.
Device device(std::string name, bool connected, std::string address = "",
    std::optional<int> battery = std::nullopt, std::optional<int> left = std::nullopt,
    std::optional<int> right = std::nullopt, std::optional<int> charger = std::nullopt,
    std::string kind = "other")
{
    return Device { std::move(name), std::move(address), std::move(kind), connected, battery, left, right,
        charger };
}

TEST(BluetoothParserTest, ReportsWithoutDevices)
{
    // A wrong shape at any depth gives an empty list and no exception. One odd entry costs its
    // whole list: in the case ending in 7, the well-formed "Mouse" before it is dropped too.
    for (const char* data : { "not json", "[1, 2]", "{}", R"({"SPBluetoothDataType": []})",
             R"({"SPBluetoothDataType": [1]})", R"({"SPBluetoothDataType": {"device_connected": []}})",
             R"({"SPBluetoothDataType": [{"device_connected": [{"Mouse": 5}]}]})",
             R"({"SPBluetoothDataType": [{"device_connected": {"Mouse": {}}}]})",
             R"({"SPBluetoothDataType": [{"device_connected": [{"Mouse": {}}, 7]}]})", "" })
        EXPECT_TRUE(BluetoothParser::parseProfiler(data).empty()) << data;
}

TEST(BluetoothParserTest, ParsesConnectedDevicesFirst)
{
    // Only the first element of the report is read, so "Ignored" in the second does not appear.
    // Connected devices come out first although the report names the other group first. Inside an
    // entry a value that is not an object, such as "note", is skipped without harm to its
    // neighbour. The AirPods carry no minor type, so their kind comes from the name.
    auto devices = BluetoothParser::parseProfiler(R"({"SPBluetoothDataType": [{
        "device_not_connected": [{"Old Speaker": {"device_address": "11-22-33-44-55-66", "device_minorType": "Speaker"}}],
        "device_connected": [
            {"Magic Mouse": {"device_address": "AA:BB:CC:DD:EE:FF", "device_minorType": "Mouse",
                             "device_batteryLevelMain": "80%"}},
            {"AirPods Pro": {"device_address": "aa-bb-cc-00-11-22", "device_batteryLevelLeft": " 90 % ",
                             "device_batteryLevelRight": 60, "device_batteryLevelCase": "abc"},
             "note": "not a device"}
        ]}, {"device_connected": [{"Ignored": {}}]}]})");
    EXPECT_EQ(devices,
        (std::vector<Device> { device("Magic Mouse", true, "aa:bb:cc:dd:ee:ff", 80, std::nullopt,
                                   std::nullopt, std::nullopt, "mouse"),
            device(
                "AirPods Pro", true, "aa:bb:cc:00:11:22", std::nullopt, 90, 60, std::nullopt, "headphones"),
            device("Old Speaker", false, "11:22:33:44:55:66", std::nullopt, std::nullopt, std::nullopt,
                std::nullopt, "speaker") }));

    // A minor type that is not text is treated as absent, and a missing address becomes an empty
    // string; neither costs the device its place.
    auto notConnected = BluetoothParser::parseProfiler(
        R"({"SPBluetoothDataType": [{"device_not_connected": [{"Pad": {"device_minorType": 5}}]}]})");
    EXPECT_EQ(notConnected, (std::vector<Device> { device("Pad", false) }));
}

TEST(BluetoothParserTest, Levels)
{
    struct Case {
        const char* level;
        std::optional<int> expected;
    };
    // Levels are JSON source text, so the inner quotes decide between a string and a number.
    // Spaces around the digits, one sign and a percent sign are accepted, but "8 0" and "+-5" are
    // not. Fractions are cut, 61.9 to 61. There is no test for 0 to 100, so "-5%" gives -5, while
    // a value that does not fit an int, such as 99999999999, gives nothing.
    const Case cases[] = {
        { R"("80%")", 80 },
        { R"(" 80 % ")", 80 },
        { "60", 60 },
        { "61.9", 61 },
        { R"("-5%")", -5 },
        { R"("+7")", 7 },
        { R"("abc")", std::nullopt },
        { R"("8 0")", std::nullopt },
        { R"("+-5")", std::nullopt },
        { R"("%")", std::nullopt },
        { "1e300", std::nullopt },
        { "true", std::nullopt },
        { "null", std::nullopt },
        { R"("99999999999")", std::nullopt },
    };
    for (const auto& c : cases) {
        auto devices = BluetoothParser::parseProfiler(
            std::string(
                R"({"SPBluetoothDataType": [{"device_connected": [{"D": {"device_batteryLevelMain": )")
            + c.level + "}}]}]}");
        // An unreadable level empties only that field; the device itself must still be listed.
        ASSERT_EQ(devices.size(), 1u) << c.level;
        EXPECT_EQ(devices[0].battery, c.expected) << c.level;
    }
}

TEST(BluetoothParserTest, Kinds)
{
    struct Case {
        std::optional<std::string> minorType;
        const char* name;
        const char* expected;
    };
    // A recognised minor type beats the name, so "Keyboard" wins over "Magic Mouse". An absent,
    // empty or unrecognised one leaves the choice to the name: "Computer" with "Logitech Keyboard
    // K380" gives a keyboard. Both are searched for words inside longer text and without regard to
    // case, and "other" is left when neither helps.
    const Case cases[] = {
        { "Headset", "Jabra", "headphones" },
        { "Keyboard", "Magic Mouse", "keyboard" },
        { std::nullopt, "My AirPods Pro", "headphones" },
        { std::nullopt, "Studio Buds", "headphones" },
        { std::nullopt, "Beats Flex", "headphones" },
        { std::nullopt, "My iPad", "tablet" },
        { std::nullopt, "Sam's iPhone", "phone" },
        { std::nullopt, "Car Kit", "other" },
        { "Wearable Headset Device", "x", "headphones" },
        { "Hands-Free", "x", "headphones" },
        { "Portable Audio", "x", "speaker" },
        { "LOUDSPEAKER", "x", "speaker" },
        { "Joystick", "x", "gamepad" },
        { "Cellular", "x", "phone" },
        { "Tablet", "x", "tablet" },
        { "Trackpad", "x", "trackpad" },
        { "Computer", "Logitech Keyboard K380", "keyboard" },
        { "", "MX Mouse", "mouse" },
        { std::nullopt, "Magic Trackpad", "trackpad" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BluetoothParser::kind(c.minorType, c.name), c.expected) << c.name;
}

TEST(BluetoothParserTest, Addresses)
{
    // Addresses serve as map keys when levels are merged into devices, so the dashed and the colon
    // spelling must come out equal. An empty address stays empty.
    EXPECT_EQ(BluetoothParser::normalize("AA-BB-CC-DD-EE-FF"), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(BluetoothParser::normalize("aa:bb:cc:dd:ee:ff"), "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(BluetoothParser::normalize(""), "");
}

TEST(BluetoothParserTest, RegistryListings)
{
    struct Case {
        const char* what;
        const char* listing;
        std::map<std::string, int> expected;
    };
    // A "+-o" line begins a new object, and a level counts only when the same object also gives an
    // address, in either order. The last object ends with the text, so its pair must be stored
    // without a following marker. Both spellings of an address share one key, which is why 41
    // replaces 40. The level is not held to a range here, so 250 passes.
    const Case cases[] = {
        { "level first",
            "+-o AppleDeviceManagementHIDEventService  <class AppleDeviceManagementHIDEventService>\n"
            "  | {\n  |   \"BatteryPercent\" = 85\n  |   \"DeviceAddress\" = \"aa-bb-cc-dd-ee-ff\"\n  | }\n",
            { { "aa:bb:cc:dd:ee:ff", 85 } } },
        { "address first, last object without a following marker",
            "+-o A\n    \"DeviceAddress\" = \"AA-BB-CC-DD-EE-FF\"\n\t\"BatteryPercent\" = 85",
            { { "aa:bb:cc:dd:ee:ff", 85 } } },
        { "a level without an address gives nothing", "+-o A\n  | \"BatteryPercent\" = 40\n+-o B\n", {} },
        { "each object on its own",
            "+-o A\n  | \"DeviceAddress\" = \"11-11-11-11-11-11\"\n+-o B\n  | \"BatteryPercent\" = 40\n",
            {} },
        { "a later object replaces the level",
            "+-o A\n | \"DeviceAddress\" = \"aa-aa-aa-aa-aa-aa\"\n | \"BatteryPercent\" = 40\n"
            "+-o B\n | \"DeviceAddress\" = \"AA:AA:AA:AA:AA:AA\"\n | \"BatteryPercent\" = 41\n",
            { { "aa:aa:aa:aa:aa:aa", 41 } } },
        { "no range test", "+-o A\n | \"DeviceAddress\" = \"b\"\n | \"BatteryPercent\" = 250\n",
            { { "b", 250 } } },
        { "an unreadable level", "+-o A\n | \"DeviceAddress\" = \"b\"\n | \"BatteryPercent\" = high\n", {} },
        { "lines without equals", "+-o A\n | {\n | }\n", {} },
        { "empty", "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BluetoothParser::parseBatteries(c.listing), c.expected) << c.what;
}

TEST(BluetoothParserTest, MergeFillsOnlyMissingLevels)
{
    struct Case {
        const char* what;
        Device device;
        std::map<std::string, int> batteries;
        std::map<std::string, Reading> readings;
        Device expected;
    };
    const std::string a = "aa:bb:cc:dd:ee:ff";
    // A reading lists single, combined, left, right and case levels, in that order, and only 1 to
    // 100 fills a gap. The main level comes from the registry first, then the single level, then
    // the combined one. A device that already has a left level skips the registry: with 70 there
    // and a single level of 30 it gets 30. That test looks at the device as it came in, so a left
    // level of 80 found in the reading does not keep the registry's 70 out.
    const Case cases[] = {
        { "a registry level for a mouse", device("Mouse", true, a), { { a, 55 } }, {},
            device("Mouse", true, a, 55) },
        { "earbuds from their reading", device("Buds", true, a), {}, { { a, Reading { 0, 0, 80, 0, 40 } } },
            device("Buds", true, a, std::nullopt, 80, std::nullopt, 40) },
        { "the registry level before the reading's", device("Buds", true, a), { { a, 70 } },
            { { a, Reading { 30, 20, 80, 0, 40 } } }, device("Buds", true, a, 70, 80, std::nullopt, 40) },
        { "single, else combined", device("Buds", true, a), {}, { { a, Reading { 0, 45, 0, 0, 0 } } },
            device("Buds", true, a, 45) },
        { "a left level keeps the registry level out", device("Buds", true, a, std::nullopt, 90),
            { { a, 70 } }, { { a, Reading { 30, 0, 10, 0, 0 } } }, device("Buds", true, a, 30, 90) },
        { "profiler levels are never replaced", device("Buds", true, a, 10, 20, 30, 40), { { a, 70 } },
            { { a, Reading { 50, 60, 70, 80, 90 } } }, device("Buds", true, a, 10, 20, 30, 40) },
        { "0 and 101 fill nothing, 100 fills", device("Buds", true, a), {},
            { { a, Reading { 101, 0, 0, 100, 0 } } },
            device("Buds", true, a, std::nullopt, std::nullopt, 100) },
        { "other addresses do not match", device("Mouse", true, a), { { "11:22:33:44:55:66", 55 } },
            { { "11:22:33:44:55:66", Reading { 50 } } }, device("Mouse", true, a) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            BluetoothParser::merge({ c.device }, c.batteries, c.readings), std::vector<Device> { c.expected })
            << c.what;
}

TEST(BluetoothParserTest, MergeSortsConnectedFirstThenByName)
{
    // The list mixes the sorting rules: connected devices first, then names without regard to case
    // and with digits compared as numbers, so "a2" precedes "a10". "B" and "b" compare equal apart
    // from case and come out in the order given.
    std::vector<Device> devices { device("b", true), device("A", false), device("a2", true),
        device("a10", true), device("B", false, "first"), device("b", false, "second") };
    std::vector<std::string> order;
    for (const auto& merged : BluetoothParser::merge(devices, {}, {}))
        order.push_back(merged.name + merged.address);
    EXPECT_EQ(order, (std::vector<std::string> { "a2", "a10", "b", "A", "Bfirst", "bsecond" }));
}

TEST(BluetoothParserTest, TheDeviceDictionary)
{
    // A missing level stays in the dictionary as null, so readers find the same keys for any
    // device. The charger's level goes out under the key "case".
    EXPECT_EQ(device("Buds", true, "aa", 5, std::nullopt, 7, 8, "headphones").dictionary(),
        (Json { { "name", "Buds" }, { "address", "aa" }, { "kind", "headphones" }, { "connected", true },
            { "battery", 5 }, { "left", nullptr }, { "right", 7 }, { "case", 8 } }));
}

} // namespace
} // namespace zembrio
