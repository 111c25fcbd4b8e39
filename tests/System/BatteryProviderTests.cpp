// The battery source: describe() from its table of cases, and whole samples over a scripted UPower and a
// fixture sysfs tree.
#include "System/BatteryProvider.h"

#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"
#include "System/KernelTree.h"

#include <gtest/gtest.h>

#include <limits>

namespace zembrio {
namespace {

using testing::KernelTree;

// Describes a battery at 87 of 100 on the charger, neither charging nor full. The extra keys are
// laid over it, so a case names only what differs from this state: an existing key is replaced and
// a new one is added. A key given as nullptr stays in the description with the value null, which
// is how a case takes a capacity away.
Json battery(Json extra = Json::object())
{
    Json description { { "Type", "InternalBattery" }, { "Current Capacity", 87 }, { "Max Capacity", 100 },
        { "Is Charging", false }, { "Is Charged", false }, { "Power Source State", "AC Power" } };
    description.update(extra);
    return description;
}

TEST(BatteryProviderTest, WithoutABatteryThreeKeys)
{
    struct Case {
        std::vector<Json> sources;
        std::optional<std::string> providing;
        Json powerSource;
    };
    // A source counts as a battery by its type, so a UPS or a type that is not text leaves
    // "present" false. The power source comes from the providing text alone: "Battery Power" gives
    // "battery" even with an empty source list, while an unknown or absent text gives null.
    const Case cases[] = {
        { {}, "AC Power", "ac" },
        { {}, std::nullopt, nullptr },
        { { Json { { "Type", "UPS" } } }, "UPS Power", "ups" },
        { {}, "Battery Power", "battery" },
        { {}, "Solar Power", nullptr },
        { { Json { { "Type", 5 } } }, "AC Power", "ac" },
    };
    // Whole objects are compared, so a battery key such as "percent" turning up in the short
    // payload fails the case.
    for (const auto& c : cases)
        EXPECT_EQ(BatteryProvider::describe(c.sources, c.providing, std::nullopt),
            (Json { { "present", false }, { "powerSource", c.powerSource } }));
}

TEST(BatteryProviderTest, DescribeABattery)
{
    struct Case {
        const char* what;
        Json description;
        std::optional<Json> controller;
        // Only the keys a case is about are listed; the loop checks the key count and the two
        // fixed keys for the whole table.
        Json expected; // the keys to compare
    };
    // Worked values: 2 of 3 is 66.7 and rounds to 67. Times arrive in minutes and leave in
    // seconds, cut before the multiplication, so 95.9 becomes 95 * 60 = 5700 and not 5754. Time to
    // full needs charging and time remaining needs battery power. There -1 and 1e300 give null,
    // but 0 is a real time. Health is raw capacity over design capacity: 4321 / 5000 gives 86.4,
    // and 5150 / 5000 is held at 100. A temperature of 3012 is hundredths of a degree, so it
    // becomes 30.1.
    const Case cases[] = {
        { "87 of 100", battery(), std::nullopt,
            { { "percent", 87 }, { "health", nullptr }, { "cycleCount", nullptr },
                { "temperature", nullptr } } },
        { "a maximum of 0 gives the current value", battery({ { "Max Capacity", 0 } }), std::nullopt,
            { { "percent", 87 } } },
        { "no maximum gives null", battery({ { "Max Capacity", nullptr } }), std::nullopt,
            { { "percent", nullptr } } },
        { "2 of 3", battery({ { "Current Capacity", 2 }, { "Max Capacity", 3 } }), std::nullopt,
            { { "percent", 67 } } },
        { "text is no number", battery({ { "Current Capacity", "87" } }), std::nullopt,
            { { "percent", nullptr } } },
        { "charging on the charger",
            battery({ { "Is Charging", true }, { "Time to Full Charge", 95 }, { "Time to Empty", 300 } }),
            std::nullopt, { { "isCharging", true }, { "timeToFull", 5700 }, { "timeRemaining", nullptr } } },
        { "minutes are cut to whole minutes",
            battery({ { "Is Charging", true }, { "Time to Full Charge", 95.9 } }), std::nullopt,
            { { "timeToFull", 5700 } } },
        { "on battery with -1",
            battery({ { "Power Source State", "Battery Power" }, { "Time to Empty", -1 } }), std::nullopt,
            { { "timeRemaining", nullptr }, { "timeToFull", nullptr } } },
        { "on battery with 0", battery({ { "Power Source State", "Battery Power" }, { "Time to Empty", 0 } }),
            std::nullopt, { { "timeRemaining", 0 } } },
        { "a time too large to count",
            battery({ { "Power Source State", "Battery Power" }, { "Time to Empty", 1e300 } }), std::nullopt,
            { { "timeRemaining", nullptr } } },
        { "charged", battery({ { "Is Charged", true }, { "BatteryHealth", "Good" } }), std::nullopt,
            { { "isCharged", true }, { "isCharging", false }, { "condition", "Good" } } },
        { "a condition that is not text", battery({ { "BatteryHealth", 3 } }), std::nullopt,
            { { "condition", nullptr } } },
        { "health capped at 100", battery(),
            Json { { "DesignCapacity", 5000 }, { "AppleRawMaxCapacity", 5150 } }, { { "health", 100.0 } } },
        { "health 86.4", battery(), Json { { "DesignCapacity", 5000 }, { "AppleRawMaxCapacity", 4321 } },
            { { "health", 86.4 } } },
        { "nominal capacity without the raw one", battery(),
            Json { { "DesignCapacity", 5000 }, { "NominalChargeCapacity", 4500 } }, { { "health", 90.0 } } },
        { "design capacity 0", battery(), Json { { "DesignCapacity", 0 }, { "NominalChargeCapacity", 4500 } },
            { { "health", nullptr } } },
        { "temperature and cycles", battery(), Json { { "Temperature", 3012 }, { "CycleCount", 412 } },
            { { "temperature", 30.1 }, { "cycleCount", 412 } } },
        { "a cycle count of the wrong kind", battery(), Json { { "CycleCount", "many" } },
            { { "cycleCount", nullptr } } },
    };
    for (const auto& c : cases) {
        // The UPS stands ahead of the battery, so describe() has to look past the first source to
        // find the one it reports.
        Json payload = BatteryProvider::describe(
            { Json { { "Type", "UPS" } }, c.description }, "AC Power", c.controller);
        // The count is taken before the lookups below, because operator[] on a mutable Json
        // inserts a missing key as null. Taken later, it could hide an absent key, which would
        // then also equal an expected null.
        EXPECT_EQ(payload.size(), 11u) << c.what;
        EXPECT_EQ(payload["present"], true) << c.what;
        EXPECT_EQ(payload["powerSource"], "ac") << c.what;
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(payload[key], value) << c.what << ": " << key;
    }
}

const std::string upower = "org.freedesktop.UPower";
const std::string properties = "org.freedesktop.DBus.Properties";

class BatterySampleTest : public ::testing::Test {
protected:
    // The provider is made in the body, after the tree, queue and bus it works on exist. It is
    // also the last member declared, so it is destroyed before the bus it keeps using. Files and
    // replies that a test adds afterwards are still seen, since they are looked up when a sample
    // is taken.
    BatterySampleTest()
    {
        provider = std::make_unique<BatteryProvider>(PowerSupplyReader(Sysctl(tree.root())), bus);
    }

    // Scripts the four calls of a UPower sample: the device list, the daemon's own properties, and
    // the properties of the line power and battery devices. The outer array in a reply holds the
    // call's return values, so the device list is an array inside an array. Without one of these
    // replies the sample would not have the full picture of a machine running on BAT0.
    void runUPower()
    {
        bus.reply({ upower, "/org/freedesktop/UPower", upower, "EnumerateDevices", {} },
            Json::array({ Json::array({ "/org/freedesktop/UPower/devices/line_power_AC",
                "/org/freedesktop/UPower/devices/battery_BAT0" }) }));
        bus.reply({ upower, "/org/freedesktop/UPower", properties, "GetAll", { upower } },
            Json::array({ { { "OnBattery", true } } }));
        bus.reply({ upower, "/org/freedesktop/UPower/devices/line_power_AC", properties, "GetAll",
                      { upower + ".Device" } },
            Json::array({ { { "Type", 1 }, { "PowerSupply", true }, { "Online", false } } }));
        bus.reply({ upower, "/org/freedesktop/UPower/devices/battery_BAT0", properties, "GetAll",
                      { upower + ".Device" } },
            Json::array({ { { "Type", 2 }, { "PowerSupply", true }, { "IsPresent", true },
                { "Percentage", 54.0 }, { "State", 2 }, { "TimeToEmpty", 7260 }, { "TimeToFull", 0 },
                { "EnergyFull", 50.1 }, { "EnergyFullDesign", 57.0 }, { "Temperature", 0.0 },
                { "ChargeCycles", -1 }, { "NativePath", "BAT0" } } }));
    }

    // Takes one sample and moves the virtual clock on by the given seconds, where 0 still runs
    // work that is already due. The callback has to arrive within that wait, because it writes to
    // a local of this method. If none came, the result is a null Json, which equals no real
    // payload.
    Json sample(double wait = 0)
    {
        std::optional<Json> payload;
        provider->sample([&](Json value) { payload = std::move(value); });
        queue.advance(wait);
        return payload.value_or(Json());
    }

    KernelTree tree;
    VirtualMainQueue queue;
    ScriptedSystemBus bus { queue };
    std::unique_ptr<BatteryProvider> provider;
};

TEST_F(BatterySampleTest, FromUPower)
{
    runUPower();
    // UPower's reply holds no condition text, so "Good" can only come from this file. The native
    // path "BAT0" in the scripted reply names the folder it lies in.
    tree.file("sys/class/power_supply/BAT0/health", "Good\n");
    // UPower's times are already seconds, so 7260 passes unchanged, unlike the minutes describe()
    // takes. Health is 50.1 / 57.0 = 87.89, rounded to 87.9. The zero time to full, the zero
    // temperature and the cycle count of -1 stand for unknown values and become null.
    EXPECT_EQ(sample(),
        (Json { { "present", true }, { "percent", 54 }, { "isCharging", false }, { "isCharged", false },
            { "powerSource", "battery" }, { "timeRemaining", 7260 }, { "timeToFull", nullptr },
            { "condition", "Good" }, { "health", 87.9 }, { "cycleCount", nullptr },
            { "temperature", nullptr }, { "lowPowerMode", false } }));
}

TEST_F(BatterySampleTest, WithoutUPowerFromSysfs)
{
    // With neither UPower nor a power supply folder the machine counts as one on mains without a
    // battery, and the sample still ends at once.
    EXPECT_EQ(sample(), (Json { { "present", false }, { "powerSource", "ac" }, { "lowPowerMode", false } }));

    tree.file("sys/class/power_supply/BAT1/type", "Battery\n");
    tree.file("sys/class/power_supply/BAT1/status", "Charging\n");
    tree.file("sys/class/power_supply/BAT1/capacity", "40\n");
    tree.file("sys/class/power_supply/AC/type", "Mains\n");
    tree.file("sys/class/power_supply/AC/online", "1\n");
    Json payload = sample();
    EXPECT_EQ(payload["present"], true);
    EXPECT_EQ(payload["percent"], 40);
    EXPECT_EQ(payload["isCharging"], true);
    EXPECT_EQ(payload["powerSource"], "ac");
    // The 11 keys of describe() and "lowPowerMode", which the sample adds.
    EXPECT_EQ(payload.size(), 12u);
}

TEST_F(BatterySampleTest, AHangingUPowerFallsBackToSysfsAtTheLimit)
{
    runUPower();
    // The replies stay scripted but are held back, so the calls neither succeed nor fail and only
    // the time limit can end the sample.
    bus.setSilent(upower, true);
    std::optional<Json> payload;
    provider->sample([&](Json value) { payload = std::move(value); });
    // The two steps enclose the limit: nothing at 1.9 seconds, a payload by 2.1.
    queue.advance(1.9);
    EXPECT_FALSE(payload);
    queue.advance(0.2);
    ASSERT_TRUE(payload);
    // The scripted UPower has a battery and the sysfs tree is empty, so "present" being false
    // proves which source answered.
    EXPECT_EQ((*payload)["present"], false);

    bus.setSilent(upower, false);
    // One timeout does not switch the provider to sysfs for good; the next sample asks UPower
    // again.
    EXPECT_EQ(sample()["present"], true);
}

TEST_F(BatterySampleTest, LowPowerModeIsThePowerSaverProfile)
{
    // The profile daemon is known under two bus names. With only the older one answering, its
    // "power-saver" counts; once the current name answers too, its "balanced" wins although the
    // older reply is still scripted.
    const SystemBus::Call current { "org.freedesktop.UPower.PowerProfiles",
        "/org/freedesktop/UPower/PowerProfiles", properties, "Get",
        { "org.freedesktop.UPower.PowerProfiles", "ActiveProfile" } };
    const SystemBus::Call older { "net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", properties, "Get",
        { "net.hadess.PowerProfiles", "ActiveProfile" } };
    bus.reply(older, Json::array({ "power-saver" }));
    EXPECT_EQ(sample()["lowPowerMode"], true);
    bus.reply(current, Json::array({ "balanced" }));
    EXPECT_EQ(sample()["lowPowerMode"], false);
}

TEST_F(BatterySampleTest, ChangesAskForASampleWhileStarted)
{
    int refreshes = 0;
    // The second callback is the request for a new sample. Signals only ask for one and carry no
    // payload, so the test counts requests.
    provider->start(ProviderContext { [](Json) {}, [&] { ++refreshes; } });
    bus.emit(upower, properties, "PropertiesChanged");
    bus.emit(upower, upower, "DeviceAdded");
    bus.emit("net.hadess.PowerProfiles", properties, "PropertiesChanged");
    EXPECT_EQ(refreshes, 3);
    provider->stop();
    // Stopping must drop the subscriptions themselves. The emit that follows then reaches nobody,
    // and the count stays at 3.
    EXPECT_EQ(bus.subscriptionCount(), 0u);
    bus.emit(upower, properties, "PropertiesChanged");
    EXPECT_EQ(refreshes, 3);
}

} // namespace
} // namespace zembrio
