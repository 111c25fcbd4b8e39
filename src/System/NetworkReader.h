// Reads what the network source reports from /proc and /sys under a root folder: each interface's byte
// counters, which interfaces are hardware, the interface of the default route and its kind of link, and the
// Wi-Fi interface with its radio state and signal figures; and the interfaces' addresses from getifaddrs.
#pragma once

#include "System/Sysctl.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zembrio {

struct InterfaceCounters {
    std::string name;
    std::uint64_t bytesIn { 0 };
    std::uint64_t bytesOut { 0 };

    bool operator==(const InterfaceCounters&) const = default;
};

// The signal figures the kernel keeps for a Wi-Fi interface, in dBm; nothing where it has none.
struct WirelessSignal {
    std::optional<int> level;
    std::optional<int> noise;

    bool operator==(const WirelessSignal&) const = default;
};

// Safe to use from any thread.
class NetworkReader {
public:
    explicit NetworkReader(Sysctl system = Sysctl());

    // The interfaces of root/proc/net/dev in its order; empty when it cannot be read.
    std::vector<InterfaceCounters> readCounters() const;

    // Whether a device stands behind the interface (root/sys/class/net/NAME/device): hardware, not a
    // bridge, tunnel or other interface made in software.
    bool hasDevice(const std::string& name) const;

    // The interface of the default route with the lowest metric, IPv4 first, then IPv6; nothing without
    // one.
    std::optional<std::string> primaryInterface() const;

    // "wifi", "cellular" or "ethernet" as the interface's sysfs folder tells; nothing for other kinds.
    std::optional<std::string> linkType(const std::string& name) const;

    // The first Wi-Fi interface among the names, in their order, or nothing.
    std::optional<std::string> wirelessInterface(const std::vector<std::string>& names) const;

    // Whether the interface's radio is on: no rfkill switch of its wireless device is blocked.
    bool radioOn(const std::string& name) const;

    // The interface's figures in root/proc/net/wireless; -256 dBm, the kernel's "no figure", is nothing.
    WirelessSignal wirelessSignal(const std::string& name) const;

    // Interface name to its numeric IPv4 and IPv6 addresses in the system's order, without link-local IPv6
    // addresses (those beginning "fe80"); empty when the list cannot be had.
    static std::map<std::string, std::vector<std::string>> readAddresses();

private:
    Sysctl m_system;
};

} // namespace zembrio
