// The sysfs power supplies of fixture trees turned into descriptions, providing sources and controller
// properties in the battery source's units.
#include "System/PowerSupplyReader.h"

#include "System/KernelTree.h"

#include <gtest/gtest.h>

#include <map>

namespace zembrio {
namespace {

using testing::KernelTree;

// Writes small sysfs trees of power supplies, reads them with PowerSupplyReader and compares the
// whole snapshot: the providing source, the list of batteries and the controller's properties. The
// tests go from a full laptop battery, through one that reports charge instead of energy, to a
// table of supply combinations. A supply exists as soon as one of its files is written, and
// writing to it again replaces the files named and keeps the others.
void supply(KernelTree& tree, const std::string& name, const std::map<std::string, std::string>& files)
{
    for (const auto& [file, contents] : files)
        tree.file("sys/class/power_supply/" + name + "/" + file, contents + "\n");
}

TEST(PowerSupplyReaderTest, ALaptopOnBattery)
{
    KernelTree tree;
    supply(tree, "AC", { { "type", "Mains" }, { "online", "0" } });
    supply(tree, "BAT0",
        { { "type", "Battery" }, { "present", "1" }, { "status", "Discharging" }, { "capacity", "54" },
            { "energy_now", "27000000" }, { "energy_full", "50100000" }, { "energy_full_design", "57000000" },
            { "power_now", "9000000" }, { "cycle_count", "412" }, { "temp", "301" }, { "health", "Good" } });
    supply(tree, "hidpp_battery_0",
        { { "type", "Battery" }, { "scope", "Device" }, { "status", "Discharging" }, { "capacity", "90" } });

    PowerSnapshot snapshot = PowerSupplyReader(Sysctl(tree.root())).read();
    EXPECT_EQ(snapshot.providingSource, "Battery Power");
    ASSERT_EQ(snapshot.powerSources.size(), 1u);
    // With a capacity file the level is a percentage out of 100. The time left is 27000000 /
    // 9000000 = 3 hours, given as 180 minutes. The peripheral's battery, marked by its Device
    // scope, is left out.
    EXPECT_EQ(snapshot.powerSources[0],
        (Json { { "Type", "InternalBattery" }, { "Is Charging", false }, { "Is Charged", false },
            { "Power Source State", "Battery Power" }, { "Current Capacity", 54 }, { "Max Capacity", 100 },
            { "Time to Empty", 180.0 }, { "BatteryHealth", "Good" } }));
    // The kernel gives the temperature in tenths of a degree and the snapshot holds hundredths, so
    // 301 becomes 3010. The energy figures pass through unscaled.
    EXPECT_EQ(snapshot.smartBattery,
        (Json { { "DesignCapacity", 57000000 }, { "NominalChargeCapacity", 50100000 }, { "CycleCount", 412 },
            { "Temperature", 3010 } }));
}

TEST(PowerSupplyReaderTest, ChargingOnMainsWithChargesAndTheDriversOwnTimes)
{
    KernelTree tree;
    supply(tree, "ADP1", { { "type", "Mains" }, { "online", "1" } });
    // No present file is written, and the battery still counts.
    supply(tree, "BAT1",
        { { "type", "Battery" }, { "status", "Charging" }, { "charge_now", "1000000" },
            { "charge_full", "4000000" }, { "charge_full_design", "5000000" }, { "current_now", "1500000" },
            { "health", "Unknown" } });
    PowerSnapshot snapshot = PowerSupplyReader(Sysctl(tree.root())).read();
    EXPECT_EQ(snapshot.providingSource, "AC Power");
    ASSERT_EQ(snapshot.powerSources.size(), 1u);
    // Without a capacity file the raw charges serve as level and maximum. The missing 3000000 at a
    // current of 1500000 takes 2 hours, or 120 minutes. A health of "Unknown" is left out, not
    // passed on.
    EXPECT_EQ(snapshot.powerSources[0],
        (Json { { "Type", "InternalBattery" }, { "Is Charging", true }, { "Is Charged", false },
            { "Power Source State", "AC Power" }, { "Current Capacity", 1000000 },
            { "Max Capacity", 4000000 }, { "Time to Full Charge", 120.0 } }));
    // Values without a file, here the cycle count and the temperature, have no key at all.
    EXPECT_EQ(snapshot.smartBattery,
        (Json { { "DesignCapacity", 5000000 }, { "NominalChargeCapacity", 4000000 } }));

    // The driver's own time wins over the computed 120 minutes: 5700 seconds are 95 minutes. Only
    // the status and this time change, and the charge files stay as they were.
    supply(tree, "BAT1", { { "time_to_full_now", "5700" }, { "status", "Full" } });
    snapshot = PowerSupplyReader(Sysctl(tree.root())).read();
    EXPECT_EQ(snapshot.powerSources[0]["Time to Full Charge"], 95.0);
    EXPECT_EQ(snapshot.powerSources[0]["Is Charged"], true);
}

TEST(PowerSupplyReaderTest, ProvidingSources)
{
    struct Case {
        const char* what;
        std::map<std::string, std::map<std::string, std::string>> supplies;
        const char* providing;
        std::size_t batteries;
    };
    // An online charger, mains or USB, means AC power even when the battery is not charging. An
    // offline one means battery power even when the status is unknown. A machine without a battery
    // of its own counts as on AC power, and neither an absent battery nor a peripheral's changes
    // that.
    const Case cases[] = {
        { "a desktop without supplies", {}, "AC Power", 0 },
        { "a battery with its charger online",
            { { "BAT0", { { "type", "Battery" }, { "status", "Not charging" } } },
                { "AC", { { "type", "Mains" }, { "online", "1" } } } },
            "AC Power", 1 },
        { "a battery with its charger offline",
            { { "BAT0", { { "type", "Battery" }, { "status", "Unknown" } } },
                { "AC", { { "type", "Mains" }, { "online", "0" } } } },
            "Battery Power", 1 },
        { "a battery that discharges, nothing else said",
            { { "BAT0", { { "type", "Battery" }, { "status", "Discharging" } } } }, "Battery Power", 1 },
        { "a USB-C charger online",
            { { "BAT0", { { "type", "Battery" }, { "status", "Charging" } } },
                { "ucsi", { { "type", "USB" }, { "online", "1" } } } },
            "AC Power", 1 },
        { "an absent battery", { { "BAT0", { { "type", "Battery" }, { "present", "0" } } } }, "AC Power", 0 },
        { "only a peripheral's battery",
            { { "mouse", { { "type", "Battery" }, { "scope", "Device" }, { "status", "Discharging" } } } },
            "AC Power", 0 },
    };
    for (const auto& c : cases) {
        // A new tree for each case keeps the supplies of one from leaking into the next.
        KernelTree tree;
        for (const auto& [name, files] : c.supplies)
            supply(tree, name, files);
        PowerSnapshot snapshot = PowerSupplyReader(Sysctl(tree.root())).read();
        EXPECT_EQ(snapshot.providingSource, c.providing) << c.what;
        EXPECT_EQ(snapshot.powerSources.size(), c.batteries) << c.what;
        // The controller's properties are there exactly when a battery was counted, even if that
        // battery has none of their files.
        EXPECT_EQ(snapshot.smartBattery.has_value(), c.batteries > 0) << c.what;
    }
}

} // namespace
} // namespace zembrio
