// The data source "battery": whether the computer has a battery and, if so, its charge, charging state,
// time left, condition, health, cycle count and temperature; which kind of power source feeds the computer;
// and whether the power-saver profile (Low Power Mode) is on.
#pragma once

#include "Platform/SystemBus.h"
#include "Support/WeakHandle.h"
#include "System/PowerSupplyReader.h"
#include "System/SystemProvider.h"
#include "System/UPowerReader.h"

#include <memory>
#include <optional>
#include <vector>

namespace zembrio {

// Main thread only. UPower is asked first; without it the sysfs supplies are read on the main thread (a few
// small files).
class BatteryProvider final : public SystemProvider {
public:
    // The system bus outlives the source.
    BatteryProvider(PowerSupplyReader, SystemBus&);
    ~BatteryProvider() override;
    BatteryProvider(const BatteryProvider&) = delete;
    BatteryProvider& operator=(const BatteryProvider&) = delete;

    std::string name() const override { return "battery"; }
    std::optional<double> defaultInterval() const override { return 60; }
    double minimumInterval() const override { return 10; }

    // Asks the hub for a sample whenever UPower or the power-profiles daemon reports a change.
    void start(ProviderContext) override;
    void stop() override;
    // {"present": false, "powerSource", "lowPowerMode"}, or the twelve keys of a computer with a battery.
    void sample(SampleCallback) override;

    // The payload without "lowPowerMode" from the power-source descriptions, the providing source's type
    // and the battery controller's properties.
    static Json describe(const std::vector<Json>& powerSources,
        const std::optional<std::string>& providingSource, const std::optional<Json>& smartBattery);

    // The seconds of a description's time in minutes, or nothing when it is missing, negative or not a
    // number.
    static std::optional<std::int64_t> minutes(const Json& description, const char* key);

private:
    PowerSupplyReader m_sysfs;
    UPowerReader m_upower;
    WeakHandleFactory<BatteryProvider> m_weakFactory { *this };
};

} // namespace zembrio
