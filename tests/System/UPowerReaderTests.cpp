// UPower's devices turned into power-source descriptions in the battery source's units.
#include "System/UPowerReader.h"

#include "Platform/Testing/ScriptedSystemBus.h"
#include "Platform/Testing/VirtualMainQueue.h"

#include <gtest/gtest.h>

namespace zembrio {
namespace {

// Feeds UPower device properties to the reader and compares the snapshot it makes of them.
// laptopBattery() gives a complete record of a charging battery, and a case replaces just the
// properties it is about, because update() overwrites the given keys and keeps the rest. Most
// snapshots are made directly from a list of devices; the last test goes through read(), whose
// answer comes by callback.
Json laptopBattery(Json extra = Json::object())
{
    Json device { { "Type", 2 }, { "PowerSupply", true }, { "IsPresent", true }, { "Percentage", 80.5 },
        { "State", 1 }, { "TimeToEmpty", 0 }, { "TimeToFull", 1830 }, { "EnergyFull", 45.0 },
        { "EnergyFullDesign", 50.0 }, { "Temperature", 31.27 }, { "ChargeCycles", 88 } };
    device.update(extra);
    return device;
}

TEST(UPowerReaderTest, Snapshots)
{
    VirtualMainQueue queue;
    ScriptedSystemBus bus(queue);
    UPowerReader reader(bus, PowerSupplyReader(Sysctl("/nonexistent")));

    PowerSnapshot charging
        = reader.snapshot(false, { Json { { "Type", 1 }, { "PowerSupply", true } }, laptopBattery() });
    EXPECT_EQ(charging.providingSource, "AC Power");
    // The line-power device gives no entry of its own. TimeToFull, 1830 seconds, becomes 30.5
    // minutes, and a TimeToEmpty of 0 is left out.
    EXPECT_EQ(charging.powerSources,
        (std::vector<Json> { { { "Type", "InternalBattery" }, { "Current Capacity", 80.5 },
            { "Max Capacity", 100 }, { "Is Charging", true }, { "Is Charged", false },
            { "Power Source State", "AC Power" }, { "Time to Full Charge", 30.5 } } }));
    // The temperature is carried in hundredths of a degree: 31.27 becomes 3127.
    EXPECT_EQ(charging.smartBattery,
        (Json { { "DesignCapacity", 50.0 }, { "NominalChargeCapacity", 45.0 }, { "CycleCount", 88 },
            { "Temperature", 3127.0 } }));

    PowerSnapshot unknowns = reader.snapshot(true,
        { laptopBattery({ { "State", 2 }, { "TimeToEmpty", 3600 }, { "Temperature", 0.0 },
            { "ChargeCycles", -1 }, { "EnergyFullDesign", 0.0 } }) });
    EXPECT_EQ(unknowns.providingSource, "Battery Power");
    EXPECT_EQ(unknowns.powerSources[0]["Time to Empty"], 60.0);
    // A temperature of 0, a cycle count of -1 and a design capacity of 0 count as unknown and give
    // no key, so one of the four is left.
    EXPECT_EQ(unknowns.smartBattery, (Json { { "NominalChargeCapacity", 45.0 } }));

    // A mouse's battery does not power the computer; a UPS that discharges does.
    PowerSnapshot ups = reader.snapshot(true,
        { Json { { "Type", 5 }, { "PowerSupply", false }, { "Percentage", 10.0 } },
            Json { { "Type", 3 }, { "PowerSupply", true }, { "State", 2 } } });
    EXPECT_EQ(ups.providingSource, "UPS Power");
    EXPECT_EQ(ups.powerSources, (std::vector<Json> { { { "Type", "UPS" } } }));
    // Without a battery there is no value here, not an empty object.
    EXPECT_EQ(ups.smartBattery, std::nullopt);

    EXPECT_EQ(reader.snapshot(false, {}), (PowerSnapshot { {}, "AC Power", std::nullopt }));
}

TEST(UPowerReaderTest, WithoutUPowerThereIsNoSnapshot)
{
    VirtualMainQueue queue;
    ScriptedSystemBus bus(queue);
    UPowerReader reader(bus, PowerSupplyReader(Sysctl("/nonexistent")));
    // The check inside the callback would go unnoticed if the callback did not run, so this flag
    // proves that it did.
    bool answered = false;
    reader.read([&](std::optional<PowerSnapshot> snapshot) {
        answered = true;
        EXPECT_EQ(snapshot, std::nullopt);
    });
    queue.runPending();
    EXPECT_TRUE(answered);
}

} // namespace
} // namespace zembrio
