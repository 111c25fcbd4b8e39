// The Bluetooth source: one BlueZ report per sample through the shared merge.
#include "System/BluetoothProvider.h"

namespace zembrio {

BluetoothProvider::BluetoothProvider(SystemBus& bus)
    : m_reader(bus)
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
