// Profiler JSON, registry listing lines, and the merge with its stable sort.
#include "System/BluetoothParser.h"

#include "Support/Text.h"
#include "System/PayloadValues.h"

#include <algorithm>
#include <charconv>

namespace zembrio {

namespace {

// A decimal integer with an optional sign and digits only, in int's range.
std::optional<int> decimal(std::string_view text)
{
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed here. A digit
    // has to follow it, or "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9')
            return std::nullopt;
    }
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing has to reach the end of the text, so "85a" is refused; empty text and numbers beyond
    // int's range set the error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string_view strip(std::string_view text, std::string_view characters)
{
    // Only the two ends are trimmed, and the result is a view into the same text, so it must not
    // outlive it.
    std::size_t start = text.find_first_not_of(characters);
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(characters);
    return text.substr(start, end - start + 1);
}

// A JSON array whose elements are all objects, or nothing.
const Json* arrayOfObjects(const Json* value)
{
    if (!value || !value->is_array())
        return nullptr;
    // A single element of another type rejects the whole array, so callers can look up members in
    // the elements without checking them again.
    for (const auto& element : *value) {
        if (!element.is_object())
            return nullptr;
    }
    return value;
}

const Json* member(const Json& object, const char* key)
{
    // The pointer leads into the object passed in, which has to stay alive and unchanged while it
    // is used.
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

Json BluetoothParser::Device::dictionary() const
{
    // The charger level goes out under "case", a C++ keyword that could not name the field.
    return Json {
        { "name", name },
        { "address", address },
        { "kind", kind },
        { "connected", connected },
        { "battery", js(battery) },
        { "left", js(left) },
        { "right", js(right) },
        { "case", js(charger) },
    };
}

std::optional<int> BluetoothParser::percent(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return integerValue<int>(*value);
    // Percent signs and spaces are trimmed from both ends, so "85%" and "85 %" both give 85. No
    // range is applied here, unlike in level.
    if (value->is_string())
        return decimal(strip(value->get_ref<const std::string&>(), "% "));
    return std::nullopt;
}

std::vector<BluetoothParser::Device> BluetoothParser::parseProfiler(std::string_view data)
{
    auto report = parseJson(data);
    if (!report || !report->is_object())
        return {};
    const Json* types = arrayOfObjects(member(*report, "SPBluetoothDataType"));
    if (!types || types->empty())
        return {};
    // Only the first entry of the list is read. The pointers taken from here on lead into the
    // parsed report, which lives until the method returns.
    const Json& first = (*types)[0];

    std::vector<Device> devices;
    // The connected group is read first, which gives the order of the result. If one group is
    // missing or malformed, only that pass is skipped.
    for (auto [key, connected] :
        { std::pair { "device_connected", true }, std::pair { "device_not_connected", false } }) {
        const Json* groups = arrayOfObjects(member(first, key));
        if (!groups)
            continue;
        for (const auto& group : *groups) {
            // A device's name is the key of its entry, and its properties are the value.
            for (const auto& [name, properties] : group.items()) {
                if (!properties.is_object())
                    continue;
                const Json* address = member(properties, "device_address");
                const Json* minorType = member(properties, "device_minorType");
                Device device;
                device.name = name;
                // Normalised here because merge looks devices up by this text in maps whose keys
                // need the same form. A missing address gives an empty one.
                device.address = normalize(
                    address && address->is_string() ? address->get_ref<const std::string&>() : "");
                device.kind = kind(minorType && minorType->is_string()
                        ? std::optional<std::string>(minorType->get<std::string>())
                        : std::nullopt,
                    name);
                device.connected = connected;
                device.battery = percent(member(properties, "device_batteryLevelMain"));
                device.left = percent(member(properties, "device_batteryLevelLeft"));
                device.right = percent(member(properties, "device_batteryLevelRight"));
                device.charger = percent(member(properties, "device_batteryLevelCase"));
                devices.push_back(std::move(device));
            }
        }
    }
    return devices;
}

std::map<std::string, int> BluetoothParser::parseBatteries(std::string_view text)
{
    std::map<std::string, int> levels;
    std::optional<std::string> address;
    std::optional<int> level;
    // Closes the current object: a level is stored only if an address was seen too, in either
    // order. Both are then reset so that nothing carries over to the next object.
    auto flush = [&] {
        if (address && level)
            levels[normalize(*address)] = *level;
        address.reset();
        level.reset();
    };
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. Then the rest of the text is removed, since end + 1
        // would wrap around to 0 and the loop would never finish.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;
        // This mark opens a new object in the listing, so the one before it is complete.
        if (line.find("+-o ") != std::string_view::npos) {
            flush();
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Tree bars, quotes and blanks around the key are trimmed: a line | "BatteryPercent" = 85
        // gives the key BatteryPercent and the value 85. The split is at the first equals sign, so
        // a value may contain more of them.
        std::string_view key = strip(line.substr(0, equals), " |\"\t");
        std::string_view value = strip(line.substr(equals + 1), " \"\t");
        if (key == "DeviceAddress")
            address = std::string(value);
        else if (key == "BatteryPercent")
            level = decimal(value);
    }
    // No new object follows the last one, so it has to be stored here.
    flush();
    return levels;
}

std::vector<BluetoothParser::Device> BluetoothParser::merge(std::vector<Device> devices,
    const std::map<std::string, int>& batteries, const std::map<std::string, Reading>& readings)
{
    for (auto& device : devices) {
        // The registry's single level is used only for a device with neither a main nor a left
        // level, so it does not join a left level from the report. The readings below come after
        // it and fill only what is still missing.
        if (!device.battery && !device.left) {
            if (auto found = batteries.find(device.address); found != batteries.end())
                device.battery = found->second;
        }
        auto reading = readings.find(device.address);
        if (reading == readings.end())
            continue;
        const Reading& values = reading->second;
        // A reading uses 0 for a level that was not reported; level turns that into nothing, so
        // the field stays empty instead of showing 0 percent.
        if (!device.left)
            device.left = level(values.left);
        if (!device.right)
            device.right = level(values.right);
        if (!device.charger)
            device.charger = level(values.charger);
        if (!device.battery) {
            // The single level goes before the combined one: with single 0 and combined 70 the
            // battery becomes 70, with single 40 it becomes 40.
            device.battery = level(values.single);
            if (!device.battery)
                device.battery = level(values.combined);
        }
    }
    // The sort is stable so that devices with the same state and equal names keep their order from
    // the report.
    std::stable_sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        if (a.connected != b.connected)
            return a.connected;
        return naturalCompare(a.name, b.name) < 0;
    });
    return devices;
}

std::string BluetoothParser::kind(const std::optional<std::string>& minorType, const std::string& name)
{
    static const std::pair<const char*, const char*> types[] = {
        { "mouse", "mouse" },
        { "keyboard", "keyboard" },
        { "trackpad", "trackpad" },
        { "headphones", "headphones" },
        { "headset", "headphones" },
        { "wearable headset device", "headphones" },
        { "hands-free", "headphones" },
        { "speaker", "speaker" },
        { "loudspeaker", "speaker" },
        { "portable audio", "speaker" },
        { "gamepad", "gamepad" },
        { "joystick", "gamepad" },
        { "phone", "phone" },
        { "cellular", "phone" },
        { "tablet", "tablet" },
    };
    std::string type = lowercased(minorType.value_or(""));
    // The whole type has to match, not a part of it; otherwise "microphone" would count as
    // "phone". A missing or unlisted type leaves the decision to the name.
    for (const auto& [text, result] : types) {
        if (type == text)
            return result;
    }
    static const std::pair<const char*, const char*> names[] = {
        { "airpods", "headphones" },
        { "buds", "headphones" },
        { "beats", "headphones" },
        { "keyboard", "keyboard" },
        { "mouse", "mouse" },
        { "trackpad", "trackpad" },
        { "ipad", "tablet" },
        { "iphone", "phone" },
    };
    std::string lowered = lowercased(name);
    // Here a part of the name is enough and the first match in table order wins, so "Buds Mouse"
    // gives "headphones". New entries have to be placed with that in mind.
    for (const auto& [text, result] : names) {
        if (lowered.find(text) != std::string::npos)
            return result;
    }
    return "other";
}

std::string BluetoothParser::normalize(std::string_view address)
{
    // "AA-BB" becomes "aa:bb". The keys of the readings given to merge need this form as well, or
    // their devices are not found.
    std::string result = lowercased(address);
    std::replace(result.begin(), result.end(), '-', ':');
    return result;
}

std::optional<int> BluetoothParser::level(int value)
{
    // Values out of range are dropped, not clamped: 0 and 101 both give nothing.
    if (value >= 1 && value <= 100)
        return value;
    return std::nullopt;
}

} // namespace zembrio
