// The Bluetooth source: one BlueZ report per sample through the shared merge.
#include "System/BluetoothProvider.h"

#include "Platform/Linux/GDBusSystemBus.h"

namespace zembrio {

BluetoothProvider::BluetoothProvider(const SourceServices& services)
    : BluetoothProvider(std::make_unique<GDBusSystemBus>(services.queue))
{
}

BluetoothProvider::BluetoothProvider(std::unique_ptr<SystemBus> bus)
    : m_bus(std::move(bus))
    , m_reader(*m_bus)
{
}

void BluetoothProvider::sample(SampleCallback done)
{
    m_reader.read([done = std::move(done)](BluezReport report) { done(payload(report)); });
}

Json BluetoothProvider::payload(const BluezReport& report)
{
    Json devices = Json::array();
    for (const auto& device : BluetoothParser::merge(report.devices, {}, report.readings))
        devices.push_back(device.dictionary());
    return Json { { "devices", std::move(devices) } };
}

} // namespace zembrio
