// What NetworkManager knows of the Wi-Fi link (network name, transmit rate, channel) and of the primary
// connection's kind, over the system bus. Without NetworkManager every answer is empty.
#pragma once

#include "Platform/SystemBus.h"
#include "Support/WeakHandle.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace zembrio {

struct WifiDetails {
    std::optional<std::string> ssid; // nothing for a hidden network or when not associated
    double transmitRate { 0 }; // Mbit/s; 0 when not known
    std::optional<int> channel;

    bool operator==(const WifiDetails&) const = default;
};

// Main thread only; answers on the main thread, and never after it is destroyed.
class NetworkManagerReader {
public:
    explicit NetworkManagerReader(SystemBus&);
    NetworkManagerReader(const NetworkManagerReader&) = delete;
    NetworkManagerReader& operator=(const NetworkManagerReader&) = delete;

    // The interface's Wi-Fi link: its device's bit rate and its access point's name and channel.
    void wifiDetails(const std::string& interface, std::function<void(WifiDetails)>);

    // "wifi", "ethernet" or "cellular" for the primary connection's type, or nothing (NetworkManager
    // absent, no connection, or another kind such as a VPN).
    void primaryLinkType(std::function<void(std::optional<std::string>)>);

    // The Wi-Fi channel of a centre frequency in MHz (2.4, 5 and 6 GHz bands), or nothing.
    static std::optional<int> channel(std::int64_t megahertz);
    // The network name from its bytes (a JSON array of numbers), invalid UTF-8 replaced; nothing when empty.
    static std::optional<std::string> ssid(const Json& bytes);
    // "wifi", "ethernet" or "cellular" for a connection type name such as "802-11-wireless", or nothing.
    static std::optional<std::string> linkType(const std::string& connectionType);

private:
    void accessPoint(const std::string& path, WifiDetails, std::function<void(WifiDetails)>);

    SystemBus& m_bus;
    // Interface name to its device's object path, kept while the device answers.
    std::map<std::string, std::string> m_devices;
    WeakHandleFactory<NetworkManagerReader> m_weakFactory { *this };
};

} // namespace zembrio
