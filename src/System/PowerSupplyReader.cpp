// Power supplies from sysfs. Energies are in µWh and charges in µAh (drivers give one or the other), times in
// seconds, "temp" in tenths of a degree Celsius.
#include "System/PowerSupplyReader.h"

namespace zembrio {

// Turns the files under /sys/class/power_supply into a snapshot of the batteries and of what
// powers the computer. The read() pass walks the supplies once: external ones only settle whether
// one is online, while each battery present gets a description, and the first also its controller
// properties. The providing source is settled after the loop, since it depends on all supplies
// together. Nothing is kept between calls except the accessor for the system files, and a value
// that cannot be read leaves its key out.
PowerSupplyReader::PowerSupplyReader(Sysctl system)
    : m_system(std::move(system))
{
}

std::optional<std::string> PowerSupplyReader::health(const std::string& supply) const
{
    // The name becomes one component of the path, so a slash, which would lead to another folder,
    // gives nothing.
    if (supply.find('/') != std::string::npos)
        return std::nullopt;
    auto text = m_system.string("/sys/class/power_supply/" + supply + "/health");
    // A driver that reports "Unknown" counts as one that reports nothing, so the description then
    // has no "BatteryHealth".
    if (!text || *text == "Unknown")
        return std::nullopt;
    return text;
}

Json PowerSupplyReader::batteryDescription(const std::string& folder, const std::string& status) const
{
    auto number = [&](const char* name) { return m_system.value<std::int64_t>(folder + "/" + name); };
    Json description { { "Type", "InternalBattery" } };
    description["Is Charging"] = status == "Charging";
    description["Is Charged"] = status == "Full";
    description["Power Source State"] = status == "Discharging" ? "Battery Power" : "AC Power";

    auto now = number("energy_now");
    auto full = number("energy_full");
    auto power = number("power_now");
    // All three values are replaced together, because energy divided by power and charge divided
    // by current both give hours, but a mix of them would not.
    if (!now || !full) {
        now = number("charge_now");
        full = number("charge_full");
        power = number("current_now");
    }
    // The driver's percentage wins and is paired with a maximum of 100; otherwise the raw pair
    // stands, so readers must divide current by maximum.
    if (auto capacity = number("capacity")) {
        description["Current Capacity"] = *capacity;
        description["Max Capacity"] = 100;
    } else if (now && full) {
        description["Current Capacity"] = *now;
        description["Max Capacity"] = *full;
    }

    // The driver's own estimates, else the rest of the charge at the present draw.
    auto minutes = [](double seconds) { return seconds / 60; };
    // A draw of zero or below gives no estimate, which also keeps the divisions below from
    // dividing by zero. With 30,000,000 µWh left at 15,000,000 µW the result is 2 hours, times 60
    // = 120 minutes.
    bool drawing = power && *power > 0 && now;
    if (auto empty = number("time_to_empty_now"))
        description["Time to Empty"] = minutes(static_cast<double>(*empty));
    else if (status == "Discharging" && drawing)
        description["Time to Empty"] = static_cast<double>(*now) / static_cast<double>(*power) * 60;
    if (auto toFull = number("time_to_full_now"))
        description["Time to Full Charge"] = minutes(static_cast<double>(*toFull));
    else if (status == "Charging" && drawing && full && *full >= *now)
        description["Time to Full Charge"]
            = static_cast<double>(*full - *now) / static_cast<double>(*power) * 60;

    std::string name = folder.substr(folder.rfind('/') + 1);
    if (auto condition = health(name))
        description["BatteryHealth"] = *condition;
    return description;
}

Json PowerSupplyReader::controllerProperties(const std::string& folder) const
{
    auto number = [&](const char* name) { return m_system.value<std::int64_t>(folder + "/" + name); };
    Json properties = Json::object();
    auto design = number("energy_full_design");
    auto full = number("energy_full");
    // Both capacities come from the same pair of files, so that their ratio compares like units.
    if (!design || !full) {
        design = number("charge_full_design");
        full = number("charge_full");
    }
    if (design)
        properties["DesignCapacity"] = *design;
    if (full)
        properties["NominalChargeCapacity"] = *full;
    if (auto cycles = number("cycle_count"))
        properties["CycleCount"] = *cycles;
    // Tenths become hundredths of a degree: 315 (31.5 °C) gives 3150.
    if (auto tenths = number("temp"))
        properties["Temperature"] = *tenths * 10;
    return properties;
}

PowerSnapshot PowerSupplyReader::read() const
{
    PowerSnapshot snapshot;
    bool externalOnline = false;
    bool anyExternal = false;
    bool discharging = false;
    for (const auto& name : m_system.entries("/sys/class/power_supply")) {
        std::string folder = "/sys/class/power_supply/" + name;
        if (m_system.string(folder + "/scope") == std::optional<std::string>("Device"))
            continue;
        auto type = m_system.string(folder + "/type");
        if (!type)
            continue;
        if (*type != "Battery") {
            anyExternal = true;
            externalOnline = externalOnline || m_system.value<int>(folder + "/online") == 1;
            continue;
        }
        // Only an explicit 0 drops the battery; without a "present" file the comparison is false
        // and it stays.
        if (m_system.value<int>(folder + "/present") == 0)
            continue;
        std::string status = m_system.string(folder + "/status").value_or("Unknown");
        discharging = discharging || status == "Discharging";
        snapshot.powerSources.push_back(batteryDescription(folder, status));
        if (!snapshot.smartBattery)
            snapshot.smartBattery = controllerProperties(folder);
    }
    bool batteries = !snapshot.powerSources.empty();
    // An online external supply wins even while a battery discharges. A battery that is not
    // discharging still counts as the source when external supplies are listed but none is online.
    if (externalOnline)
        snapshot.providingSource = "AC Power";
    else if (discharging || (batteries && anyExternal))
        snapshot.providingSource = "Battery Power";
    else
        snapshot.providingSource = "AC Power";
    return snapshot;
}

} // namespace zembrio
