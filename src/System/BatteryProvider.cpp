// The battery source: a snapshot from UPower or sysfs, described, with the power profile added.
#include "System/BatteryProvider.h"

#include "System/PayloadValues.h"

#include <algorithm>
#include <limits>

namespace zembrio {

namespace {

// Takes a battery snapshot and shapes it into the payload. A sample asks UPower first and reads
// sysfs only when that gives no snapshot; the result goes through the static describe, and the
// answer is sent once the low power state is known too. Apart from sampling, start sets a watch
// that asks for a new sample on each change, and both stop and the destructor replace it with an
// empty one.
std::optional<double> number(const Json& object, const char* key)
{
    auto found = object.find(key);
    return found == object.end() ? std::nullopt : numberValue(*found);
}

// A missing key and a value that is not a boolean both count as false.
bool boolean(const Json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

// The reader is copied into the first member and then moved into the second. This relies on the
// members' declaration order; if it were reversed, the copy would be taken from a reader already
// moved from.
BatteryProvider::BatteryProvider(PowerSupplyReader sysfs, SystemBus& bus)
    : m_sysfs(sysfs)
    , m_upower(bus, std::move(sysfs))
{
}

BatteryProvider::~BatteryProvider()
{
    m_upower.watch({});
}

void BatteryProvider::start(ProviderContext context)
{
    m_upower.watch([refresh = std::move(context.refresh)] {
        if (refresh)
            refresh();
    });
}

void BatteryProvider::stop()
{
    m_upower.watch({});
}

void BatteryProvider::sample(SampleCallback done)
{
    // The reply may come after the provider is gone, so the closure holds a weak handle instead of
    // this. In that case it returns without calling the callback.
    m_upower.read([self = m_weakFactory.handle(), done = std::move(done)](
                      std::optional<PowerSnapshot> snapshot) {
        auto* provider = self.get();
        if (!provider)
            return;
        if (!snapshot)
            snapshot = provider->m_sysfs.read();
        Json payload = describe(snapshot->powerSources, snapshot->providingSource, snapshot->smartBattery);
        // This second closure needs no provider, only the payload and the callback. It is mutable
        // because it adds a key to its own payload and then moves it out.
        provider->m_upower.lowPowerMode([payload = std::move(payload), done](bool lowPower) mutable {
            payload["lowPowerMode"] = lowPower;
            done(std::move(payload));
        });
    });
}

std::optional<std::int64_t> BatteryProvider::minutes(const Json& description, const char* key)
{
    auto found = description.find(key);
    if (found == description.end())
        return std::nullopt;
    auto value = integerValue<std::int64_t>(*found);
    // The upper bound keeps the multiplication by 60 from overflowing. A value of 90 minutes gives
    // 5400 seconds, and 0 is allowed.
    if (!value || *value < 0 || *value > std::numeric_limits<std::int64_t>::max() / 60)
        return std::nullopt;
    return *value * 60;
}

Json BatteryProvider::describe(const std::vector<Json>& powerSources,
    const std::optional<std::string>& providingSource, const std::optional<Json>& smartBattery)
{
    Json powerSource = nullptr;
    // An empty optional equals none of these texts, so an unknown or missing source stays null.
    if (providingSource == "AC Power")
        powerSource = "ac";
    else if (providingSource == "Battery Power")
        powerSource = "battery";
    else if (providingSource == "UPS Power")
        powerSource = "ups";

    // The first internal battery is used; entries of another type, or without one, are passed
    // over.
    auto battery = std::find_if(powerSources.begin(), powerSources.end(), [](const Json& description) {
        auto type = description.find("Type");
        return type != description.end() && *type == "InternalBattery";
    });
    if (battery == powerSources.end())
        return Json { { "present", false }, { "powerSource", powerSource } };
    const Json& description = *battery;

    Json percent = nullptr;
    auto current = number(description, "Current Capacity");
    auto maximum = number(description, "Max Capacity");
    if (current && maximum) {
        // 45 of 60 gives 75 percent. When the maximum is not above zero, the current value is
        // taken as the percentage itself, which also avoids dividing by zero.
        double share = *maximum > 0 ? *current / *maximum * 100 : *current;
        percent = wholeNumber(rounded(share, 0)).value_or(0);
    }
    bool charging = boolean(description, "Is Charging");
    // Taken from the battery's own entry, not from the providing source above; it decides whether
    // the time left is given.
    bool onBattery = description.value("Power Source State", Json()) == "Battery Power";

    Json condition = nullptr;
    if (auto text = description.find("BatteryHealth"); text != description.end() && text->is_string())
        condition = *text;

    Json health = nullptr;
    Json cycleCount = nullptr;
    Json temperature = nullptr;
    if (smartBattery && smartBattery->is_object()) {
        auto design = number(*smartBattery, "DesignCapacity");
        auto full = number(*smartBattery, "AppleRawMaxCapacity");
        if (!full)
            full = number(*smartBattery, "NominalChargeCapacity");
        // Needs a design capacity above zero to divide by. 4321 of 5000 gives 86.4, and 5200 of
        // 5000 would give 104 but is capped at 100.
        if (design && *design > 0 && full)
            health = rounded(std::min(*full / *design * 100, 100.0), 1);
        if (auto cycles = smartBattery->find("CycleCount"); cycles != smartBattery->end())
            cycleCount = js(integerValue<std::int64_t>(*cycles));
        // The value comes in hundredths of a degree: 3012 becomes 30.1.
        if (auto hundredths = number(*smartBattery, "Temperature"))
            temperature = rounded(*hundredths / 100, 1);
    }

    // The time left is given only on battery and the time to full only while charging; otherwise
    // they are null.
    return Json {
        { "present", true },
        { "percent", percent },
        { "isCharging", charging },
        { "isCharged", boolean(description, "Is Charged") },
        { "powerSource", powerSource },
        { "timeRemaining", onBattery ? js(minutes(description, "Time to Empty")) : Json() },
        { "timeToFull", charging ? js(minutes(description, "Time to Full Charge")) : Json() },
        { "condition", condition },
        { "health", health },
        { "cycleCount", cycleCount },
        { "temperature", temperature },
    };
}

} // namespace zembrio
