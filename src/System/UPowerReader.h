// The computer's power sources as UPower knows them, and Low Power Mode as the power-profiles daemon knows
// it ("power-saver"), over the system bus, in the same description keys and units as the sysfs reader.
#pragma once

#include "Platform/SystemBus.h"
#include "Support/WeakHandle.h"
#include "System/PowerSupplyReader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

// Main thread only; answers on the main thread, and never after it is destroyed.
class UPowerReader {
public:
    // The health texts come from the battery's sysfs folder (UPower's native path), which UPower does not
    // relay.
    UPowerReader(SystemBus&, PowerSupplyReader);
    UPowerReader(const UPowerReader&) = delete;
    UPowerReader& operator=(const UPowerReader&) = delete;

    // The snapshot, or nothing when UPower does not run or does not answer.
    void read(std::function<void(std::optional<PowerSnapshot>)>);

    // Whether the active power profile is "power-saver"; false without a power-profiles daemon.
    void lowPowerMode(std::function<void(bool)>);

    // Asks for `changed` whenever UPower or the power-profiles daemon reports a changed property, a device
    // added or removed; an empty handler ends the subscriptions.
    void watch(std::function<void()> changed);

    // The snapshot of UPower's answers: whether the computer runs on battery, and each device's properties.
    PowerSnapshot snapshot(bool onBattery, const std::vector<Json>& devices) const;

private:
    SystemBus& m_bus;
    PowerSupplyReader m_sysfs;
    std::vector<BusSubscription> m_subscriptions;
    WeakHandleFactory<UPowerReader> m_weakFactory { *this };
};

} // namespace zembrio
