// Reads the computer's power supplies from /sys/class/power_supply under a root folder, and turns them into
// the power-source descriptions and battery-controller properties the battery source describes: the keys
// and units of its description ("Current Capacity", "Time to Empty" in minutes, "Temperature" in hundredths
// of a degree, ...).
#pragma once

#include "Support/Json.h"
#include "System/Sysctl.h"

#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// What the battery source describes: every power source's description, the type of the one that powers the
// computer ("AC Power", "Battery Power", "UPS Power"), and the first battery's controller properties.
struct PowerSnapshot {
    std::vector<Json> powerSources;
    std::optional<std::string> providingSource;
    std::optional<Json> smartBattery;

    bool operator==(const PowerSnapshot&) const = default;
};

// Safe to use from any thread.
class PowerSupplyReader {
public:
    explicit PowerSupplyReader(Sysctl system = Sysctl());

    // The supplies of the computer itself (a wireless mouse's battery has the scope "Device" and is left
    // out). A battery becomes an "InternalBattery" description; the computer runs on "AC Power" when a
    // mains, USB or other external supply is online, and on "Battery Power" when a battery discharges or no
    // external supply is online; without any supply it runs on "AC Power".
    PowerSnapshot read() const;

    // The battery's condition text as its driver gives it ("Good", "Overheat", ...), or nothing.
    std::optional<std::string> health(const std::string& supply) const;

private:
    Json batteryDescription(const std::string& folder, const std::string& status) const;
    Json controllerProperties(const std::string& folder) const;

    Sysctl m_system;
};

} // namespace zembrio
