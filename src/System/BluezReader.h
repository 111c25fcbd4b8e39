// The Bluetooth devices BlueZ knows, over the system bus: one GetManagedObjects call gives the paired and
// connected devices with their names, addresses, icons and battery levels, in the parser's own terms.
#pragma once

#include "Platform/SystemBus.h"
#include "Support/WeakHandle.h"
#include "System/BluetoothParser.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct BluezReport {
    // Paired or connected devices, without levels of their own.
    std::vector<BluetoothParser::Device> devices;
    // Normalised address to the battery level of each connected device that reports one.
    std::map<std::string, BluetoothParser::Reading> readings;

    bool operator==(const BluezReport&) const = default;
};

// Main thread only; answers on the main thread, and never after it is destroyed.
class BluezReader {
public:
    explicit BluezReader(SystemBus&);
    BluezReader(const BluezReader&) = delete;
    BluezReader& operator=(const BluezReader&) = delete;

    // Reads the report; an empty one when BlueZ does not run or does not answer within the bus's limit.
    void read(std::function<void(BluezReport)>);

    // The report in GetManagedObjects' answer (object path to interface to property).
    static BluezReport decode(const Json& objects);

    // The minor-type word of the parser's kind table for a BlueZ icon name ("input-mouse" gives "mouse"),
    // or nothing when the icon says nothing the table knows.
    static std::optional<std::string> minorType(const std::string& icon);

private:
    SystemBus& m_bus;
    WeakHandleFactory<BluezReader> m_weakFactory { *this };
};

} // namespace zembrio
