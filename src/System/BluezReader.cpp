// BlueZ's object tree: org.bluez.Device1 for each device and org.bluez.Battery1 beside it for its level.
#include "System/BluezReader.h"

namespace zembrio {

namespace {

// Asks BlueZ for its whole object tree in one asynchronous call and turns the answer into a report
// of devices and battery readings. The reply handler first checks that the reader still exists and
// that the reply holds something, then hands its first element to decode, which needs no reader
// and works on a plain JSON value. Properties go through flag and text, where a missing or wrongly
// typed value counts as false or as nothing, so an odd property costs one field and not the
// report.
bool flag(const Json& properties, const char* key)
{
    auto found = properties.find(key);
    return found != properties.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> text(const Json& properties, const char* key)
{
    auto found = properties.find(key);
    if (found == properties.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

BluezReader::BluezReader(SystemBus& bus)
    : m_bus(bus)
{
}

void BluezReader::read(std::function<void(BluezReport)> done)
{
    m_bus.call({ "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", {} },
        [self = m_weakFactory.handle(), done = std::move(done)](SystemBus::Reply reply) {
            // The answer can arrive after the reader is destroyed; the handle is then empty and
            // done is not called.
            if (!self)
                return;
            if (!reply || !reply->is_array() || reply->empty())
                return done({});
            done(decode((*reply)[0]));
        });
}

BluezReport BluezReader::decode(const Json& objects)
{
    BluezReport report;
    if (!objects.is_object())
        return report;
    for (const auto& [path, interfaces] : objects.items()) {
        if (!interfaces.is_object())
            continue;
        auto found = interfaces.find("org.bluez.Device1");
        if (found == interfaces.end() || !found->is_object())
            continue;
        const Json& properties = *found;
        bool connected = flag(properties, "Connected");
        if (!connected && !flag(properties, "Paired"))
            continue;
        BluetoothParser::Device device;
        device.address = BluetoothParser::normalize(text(properties, "Address").value_or(""));
        // An empty Alias counts as missing, so Name is tried next and then the normalised address.
        device.name = text(properties, "Alias").value_or(text(properties, "Name").value_or(device.address));
        auto icon = text(properties, "Icon");
        device.kind = BluetoothParser::kind(icon ? minorType(*icon) : std::nullopt, device.name);
        device.connected = connected;
        if (connected) {
            auto battery = interfaces.find("org.bluez.Battery1");
            if (battery != interfaces.end() && battery->is_object()) {
                // A level that is missing or no integer adds no reading, but the device stays
                // listed. The key is the same normalised address the device carries, which lets
                // the two be matched later.
                if (auto percentage = integerValue<int>(battery->value("Percentage", Json())))
                    report.readings[device.address] = BluetoothParser::Reading { *percentage };
            }
        }
        // The move comes last because the reading above still needs the address.
        report.devices.push_back(std::move(device));
    }
    return report;
}

std::optional<std::string> BluezReader::minorType(const std::string& icon)
{
    static const std::pair<const char*, const char*> icons[] = {
        { "input-mouse", "mouse" },
        { "input-keyboard", "keyboard" },
        // BlueZ gives digitizers, Apple's trackpads among them, this icon.
        { "input-tablet", "trackpad" },
        { "input-gaming", "gamepad" },
        { "audio-headset", "headset" },
        { "audio-headphones", "headphones" },
        { "audio-card", "speaker" },
        { "audio-speakers", "speaker" },
        { "phone", "phone" },
    };
    for (const auto& [name, type] : icons) {
        if (icon == name)
            return type;
    }
    return std::nullopt;
}

} // namespace zembrio
