// The data source "bluetooth": the computer's known Bluetooth devices, whether each is connected, its kind
// and the battery levels it reports.
#pragma once

#include "Platform/SystemBus.h"
#include "System/BluezReader.h"
#include "System/SystemProvider.h"

namespace zembrio {

// Main thread only. Keeps nothing between samples: each one asks BlueZ afresh, so a BlueZ that hung for
// one sample (given up at the bus's limit) is asked again by the next.
class BluetoothProvider final : public SystemProvider {
public:
    // BlueZ on the system bus, which outlives the source.
    explicit BluetoothProvider(SystemBus&);

    std::string name() const override { return "bluetooth"; }
    std::optional<double> defaultInterval() const override { return 60; }
    double minimumInterval() const override { return 15; }

    // {"devices": [...]}, each device the parser's eight-key object; [] without BlueZ.
    void sample(SampleCallback) override;

    // The payload of a report: its devices merged with their readings and sorted.
    static Json payload(const BluezReport&);

private:
    BluezReader m_reader;
};

} // namespace zembrio
