// NetworkManager's objects: the device by interface name, its wireless properties, then its access point.
#include "System/NetworkManagerReader.h"

#include "Support/Text.h"

namespace zembrio {

namespace {

// Follows NetworkManager's objects over the system bus: wifiDetails finds the device path of an
// interface, reads its wireless properties, and accessPoint adds the network name and channel to
// the same WifiDetails. When a step fails, the answer is what has been gathered so far, so done
// still gets a value. primaryLinkType is a single property read on its own. Device paths are
// remembered in m_devices between calls, and callbacks do nothing once the reader is gone.
const std::string service = "org.freedesktop.NetworkManager";
const std::string managerPath = "/org/freedesktop/NetworkManager";
const std::string properties = "org.freedesktop.DBus.Properties";

// The first value of a reply when it is an object.
const Json* firstObject(const SystemBus::Reply& reply)
{
    if (!reply || !reply->is_array() || reply->empty() || !(*reply)[0].is_object())
        return nullptr;
    // Points into the reply, so it may be used only while that reply lives; the callers stay
    // within the callback that holds it.
    return &(*reply)[0];
}

} // namespace

NetworkManagerReader::NetworkManagerReader(SystemBus& bus)
    : m_bus(bus)
{
}

void NetworkManagerReader::wifiDetails(const std::string& interface, std::function<void(WifiDetails)> done)
{
    auto self = m_weakFactory.handle();
    // Captures by value because it runs either at once, with a remembered path, or later from the
    // lookup's reply, when the locals of this call are gone.
    auto withDevice = [self, interface, done](const std::string& device) {
        auto* reader = self.get();
        if (!reader)
            return;
        reader->m_bus.call({ service, device, properties, "GetAll", { service + ".Device.Wireless" } },
            [self, interface, done](SystemBus::Reply reply) {
                auto* reader = self.get();
                if (!reader)
                    return;
                const Json* wireless = firstObject(reply);
                if (!wireless) {
                    // The device may have gone; look it up again next time.
                    reader->m_devices.erase(interface);
                    return done({});
                }
                WifiDetails details;
                // The bit rate comes in kbit/s: 866700 becomes 866.7 Mbit/s. Zero, a negative
                // number or no number leaves the rate at 0, meaning not known.
                if (auto kilobits = integerValue<std::int64_t>(wireless->value("Bitrate", Json()));
                    kilobits && *kilobits > 0)
                    details.transmitRate = static_cast<double>(*kilobits) / 1000;
                std::string point = wireless->value("ActiveAccessPoint", Json("/")).is_string()
                    ? (*wireless)["ActiveAccessPoint"].get<std::string>()
                    : "/";
                // The path "/" stands for no object, so there is no access point to ask; the bit
                // rate is still reported.
                if (point.empty() || point == "/")
                    return done(details);
                reader->accessPoint(point, details, done);
            });
    };
    // Saves a bus call on each sample. If the remembered path is stale, this call answers empty
    // and the entry is dropped above, so the following call looks the device up afresh.
    if (auto known = m_devices.find(interface); known != m_devices.end())
        return withDevice(known->second);
    m_bus.call({ service, managerPath, service, "GetDeviceByIpIface", { interface } },
        [self, interface, done, withDevice](SystemBus::Reply reply) {
            auto* reader = self.get();
            if (!reader)
                return;
            // Nothing is stored for a failed lookup, so an interface that NetworkManager learns of
            // later is found then.
            if (!reply || !reply->is_array() || reply->empty() || !(*reply)[0].is_string())
                return done({});
            std::string device = (*reply)[0].get<std::string>();
            reader->m_devices[interface] = device;
            withDevice(device);
        });
}

void NetworkManagerReader::accessPoint(
    const std::string& path, WifiDetails details, std::function<void(WifiDetails)> done)
{
    m_bus.call({ service, path, properties, "GetAll", { service + ".AccessPoint" } },
        [self = m_weakFactory.handle(), details, done](SystemBus::Reply reply) mutable {
            if (!self)
                return;
            // Without a usable reply the details go out as they came in, with the bit rate but no
            // name or channel.
            if (const Json* point = firstObject(reply)) {
                details.ssid = ssid(point->value("Ssid", Json()));
                if (auto frequency = integerValue<std::int64_t>(point->value("Frequency", Json())))
                    details.channel = channel(*frequency);
            }
            done(details);
        });
}

void NetworkManagerReader::primaryLinkType(std::function<void(std::optional<std::string>)> done)
{
    m_bus.call({ service, managerPath, properties, "Get", { service, "PrimaryConnectionType" } },
        [self = m_weakFactory.handle(), done](SystemBus::Reply reply) {
            if (!self)
                return;
            if (!reply || !reply->is_array() || reply->empty() || !(*reply)[0].is_string())
                return done(std::nullopt);
            // Two steps can give nothing here: a reply without a string, and a type that linkType
            // does not know.
            done(linkType((*reply)[0].get<std::string>()));
        });
}

std::optional<int> NetworkManagerReader::channel(std::int64_t megahertz)
{
    // Channel 14 lies off the 5 MHz grid of the others: the formula below would give 15.
    if (megahertz == 2484)
        return 14;
    // 2437 MHz gives (2437 − 2407) / 5 = channel 6.
    if (megahertz >= 2412 && megahertz <= 2472)
        return static_cast<int>((megahertz - 2407) / 5);
    // Channel 2 of the 6 GHz band lies below that band's regular range and does not fit its
    // formula, so it is matched by itself.
    if (megahertz == 5935)
        return 2;
    // Counts from a different base than the 5 GHz band: 5975 MHz gives channel 5 here, while 5180
    // MHz gives channel 36 below. The ranges do not overlap.
    if (megahertz >= 5955 && megahertz <= 7115)
        return static_cast<int>((megahertz - 5950) / 5);
    if (megahertz >= 5150 && megahertz <= 5895)
        return static_cast<int>((megahertz - 5000) / 5);
    return std::nullopt;
}

std::optional<std::string> NetworkManagerReader::ssid(const Json& bytes)
{
    if (!bytes.is_array() || bytes.empty())
        return std::nullopt;
    std::string text;
    for (const auto& byte : bytes) {
        // One element that is not a byte discards the whole name, rather than giving a name with a
        // gap.
        auto value = integerValue<std::uint8_t>(byte);
        if (!value)
            return std::nullopt;
        text.push_back(static_cast<char>(*value));
    }
    // The bytes 72, 111, 109, 101 give "Home". An SSID is raw bytes with no promised encoding,
    // hence the pass through validUTF8 before it goes into the payload.
    return validUTF8(text);
}

std::optional<std::string> NetworkManagerReader::linkType(const std::string& connectionType)
{
    if (connectionType == "802-11-wireless")
        return "wifi";
    if (connectionType == "802-3-ethernet")
        return "ethernet";
    if (connectionType == "gsm" || connectionType == "cdma")
        return "cellular";
    return std::nullopt;
}

} // namespace zembrio
